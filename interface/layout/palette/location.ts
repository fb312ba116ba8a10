// Whether a pasted text names a place to open: a web address, a drive path
// ("C:\…" or "C:/…") or a network path ("\\server\…"). A path copied from a
// file manager often comes in one pair of double quotes; they are not part
// of it. A text over several lines is never one place.
export function isLocationText(text: string): boolean {
  let s = text.trim();
  if (s.length >= 2 && s.startsWith('"') && s.endsWith('"')) s = s.slice(1, -1);
  if (!s || /[\r\n]/.test(s)) return false;
  if (/^https?:\/\/\S+$/i.test(s)) return true;
  if (/^[a-z]:[\\/]/i.test(s)) return true;
  return /^\\\\[^\\\s][^\\]*\\/.test(s);
}
