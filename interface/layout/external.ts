// External links: only the schemes the desktop host also opens. A javascript:
// or data: link out of mail or chat content must never reach the browser.
const ALLOWED_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:', 'ms-word:', 'ms-excel:', 'ms-powerpoint:', 'onenote:', 'msteams:', 'odopen:'];

export function isAllowedExternal(url: string): boolean {
  const text = url.trim();
  const scheme = /^([a-z][a-z0-9+.-]*:)/i.exec(text)?.[1]?.toLowerCase();
  if (!scheme || !ALLOWED_SCHEMES.includes(scheme)) return false;
  // Control characters and blanks inside the scheme part are how filters get fooled.
  return !/[\u0000-\u001f\u007f]/.test(text);
}
