// External links: only the schemes the desktop host also opens. The list is
// one file read by both the interface and the host's build, so the two can
// never drift apart. A javascript:, data: or file: link out of mail or chat
// content must never reach the browser or the system opener.
import schemes from './externalSchemes.json';

const APP_SCHEMES: readonly string[] = schemes.app;
const CONTENT_SCHEMES: readonly string[] = schemes.content;

function schemeOf(url: string): string | null {
  const text = url.trim();
  // Control characters inside the address are how filters get fooled.
  if (/[\u0000-\u001f\u007f]/.test(text)) return null;
  return /^([a-z][a-z0-9+.-]*:)/i.exec(text)?.[1]?.toLowerCase() ?? null;
}

/** Addresses the program itself may hand to the system opener. */
export function isAllowedExternal(url: string): boolean {
  const scheme = schemeOf(url);
  return scheme !== null && APP_SCHEMES.includes(scheme);
}

/** Addresses a link inside mail, chat or Markdown content may open: web and mail only. */
export function isAllowedFromContent(url: string): boolean {
  const scheme = schemeOf(url);
  return scheme !== null && CONTENT_SCHEMES.includes(scheme);
}
