// Stands in for iconv-lite in the page's build: the .msg reader decodes its
// 8-bit strings by a code page name, which the browser's TextDecoder knows;
// iconv-lite itself needs Node's Buffer.
const BY_NUMBER: Record<string, string> = { '65001': 'utf-8', '932': 'shift_jis', '936': 'gbk', '949': 'euc-kr', '950': 'big5', '20127': 'us-ascii', '28591': 'iso-8859-1' };

function label(encoding: string): string {
  const name = String(encoding).trim().toLowerCase().replace(/^(cp|win)(?=\d)/, '');
  if (/^\d+$/.test(name)) return BY_NUMBER[name] ?? `windows-${name}`;
  return name;
}

export function decode(bytes: Uint8Array, encoding: string): string {
  try {
    return new TextDecoder(label(encoding)).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

export function encode(): never {
  throw new Error('encoding is not supported');
}

export default { decode, encode };
