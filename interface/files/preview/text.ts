// Text of a drawing or list file: a byte-order mark decides, else strict UTF-8,
// else Windows-1252 (what older CAD programs write).
export function decodeDrawingText(bytes: Uint8Array): string {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder('utf-8').decode(bytes.subarray(3));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

/** What the text viewer shows of a file: its text, and how many bytes of the middle it left out. */
export interface TextRead {
  text: string;
  skipped: number;
}

export const TEXT_WHOLE_MAX = 4_000_000;
const HEAD = 524_288;
const TAIL = 131_072;

/** Whether the bytes are no text: no UTF-16 mark and more than 2 % of the first 4096 bytes from 0 to 8. */
export function looksBinary(bytes: Uint8Array): boolean {
  if ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff)) return false;
  const n = Math.min(bytes.length, 4096);
  let low = 0;
  for (let i = 0; i < n; i++) if (bytes[i] <= 8) low++;
  return low > 0.02 * n;
}

/** The beginning, "…" and the end from after its first line feed (the cut line is dropped). */
function joinCut(head: Uint8Array, tail: Uint8Array): string {
  const end = decodeDrawingText(tail);
  const nl = end.indexOf('\n');
  return `${decodeDrawingText(head)}\n…\n${nl >= 0 ? end.slice(nl + 1) : end}`;
}

/**
 * Reads a text for showing: small files whole (null when they are binary),
 * large ones as their first 512 KiB and last 128 KiB, by ranges where there are some.
 */
export async function readText(source: { size?: number; bytes(): Promise<Uint8Array | null>; range?(o: number, n: number): Promise<Uint8Array | null> }): Promise<TextRead | null> {
  const size = source.size;
  if (size != null && size > TEXT_WHOLE_MAX && source.range) {
    const [head, tail] = await Promise.all([source.range(0, HEAD), source.range(size - TAIL, TAIL)]);
    if (head && tail) return { text: joinCut(head, tail), skipped: size - HEAD - TAIL };
  }
  const bytes = await source.bytes();
  if (!bytes) return null;
  if (bytes.length > TEXT_WHOLE_MAX) return { text: joinCut(bytes.subarray(0, HEAD), bytes.subarray(bytes.length - TAIL)), skipped: bytes.length - HEAD - TAIL };
  if (looksBinary(bytes)) return null;
  return { text: decodeDrawingText(bytes), skipped: 0 };
}

export const SEPARATORS = [';', ',', '\t', '|'] as const;
export type Separator = (typeof SEPARATORS)[number];

/** The separator of a delimited text, judged from its first 20 non-empty lines. */
export function detectSeparator(text: string): Separator {
  const lines = text
    .split(/\r\n|\r|\n/)
    .filter((l) => l.trim())
    .slice(0, 20)
    .map((l) => l.replace(/"[^"]*"/g, ''));
  let best: Separator = ';';
  let bestScore = 0;
  for (const sep of SEPARATORS) {
    const counts = lines.map((l) => l.split(sep).length - 1);
    if (!counts.length) continue;
    const min = Math.min(...counts);
    const score = min === 0 ? 0 : 10 * min + counts.filter((c) => c === counts[0]).length;
    if (score > bestScore) {
      best = sep;
      bestScore = score;
    }
  }
  return best;
}

/** Rows of a delimited text, at most limit; quotes only at a field's start; empty rows dropped. */
export function parseDelimited(text: string, separator: string, limit = 5000): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  let fieldStart = true;
  const endRow = () => {
    row.push(field);
    if (row.some((c) => c !== '')) rows.push(row);
    row = [];
    field = '';
    fieldStart = true;
  };
  for (let i = 0; i < text.length && rows.length < limit; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else field += ch;
      continue;
    }
    if (ch === '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else if (ch === separator) {
      row.push(field);
      field = '';
      fieldStart = true;
    } else if (ch === '\n' || ch === '\r') {
      if (ch === '\r' && text[i + 1] === '\n') i++;
      endRow();
    } else {
      field += ch;
      fieldStart = false;
    }
  }
  if (rows.length < limit && (field !== '' || row.length)) endRow();
  return rows;
}

const NUMBER = /^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/;

/** Whether the rows look like a point list: of the first 40 (at least 3), 80 % have numbers in cells 2 and 3. */
export function looksLikePoints(rows: readonly string[][]): boolean {
  const first = rows.slice(0, 40);
  if (first.length < 3) return false;
  return first.filter((r) => r.length >= 3 && NUMBER.test(r[1].trim()) && NUMBER.test(r[2].trim())).length >= 0.8 * first.length;
}
