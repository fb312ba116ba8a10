// Whether a pasted text names a place to open: a web address, a drive path
// ("C:\…" or "C:/…") or a network path ("\\server\…").
export function isLocationText(text: string): boolean {
  const s = text.trim();
  if (/^https?:\/\/\S+$/i.test(s)) return true;
  if (/^[a-z]:[\\/]/i.test(s)) return true;
  return /^\\\\[^\\\s][^\\]*\\/.test(s);
}
