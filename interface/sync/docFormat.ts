// The version gate of the shared documents: every document carries "format" and may carry
// "minApp", the lowest app version that may write it. A document of a format newer than this
// version knows is never applied or overwritten; one that only names a newer minApp is applied
// and announced.

/** The known documents and the format this version reads and writes. */
export const DOC_FORMATS: Readonly<Record<string, number>> = {
  'projekt.json': 1,
  'einrichtung.json': 1,
  'einstellungen.json': 2,
  'zeiten.json': 1,
  'termine.json': 1,
  'mails.json': 1,
  'projekt-team.json': 1,
  'index.json': 1,
  'wegweiser.json': 1,
  'ansichten.json': 1,
  'chat.json': 1,
};

let running = '';

/** The running app version (set by the platform at start), else empty. */
export const appVersion = (): string => running;

export function setAppVersion(version: string | null | undefined): void {
  running = version ?? '';
}

/** Orders two versions by their dot-separated numbers; the part from the first "-" on is ignored. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const parts = (v: string) => String(v ?? '').split('-')[0].split('.').map((p) => (/^\d+$/.test(p.trim()) ? Number(p.trim()) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d) return d > 0 ? 1 : -1;
  }
  return 0;
}

/** The document name at the end of a Graph path (without ":/content") when it is a known document. */
export function docFileName(path: string): string | undefined {
  const clean = String(path ?? '').split('?')[0].replace(/:\/content$/, '').replace(/:$/, '');
  let name = clean.slice(clean.lastIndexOf('/') + 1);
  try {
    name = decodeURIComponent(name);
  } catch {
    // a broken escape is no document name of ours
  }
  return Object.hasOwn(DOC_FORMATS, name) ? name : undefined;
}

export interface FormatCheck {
  file: string;
  unreadable?: true;
  minApp?: string;
}

/** What stands in the way of a document: a newer format (unreadable) or a newer minApp; nothing when it may be used. */
export function checkFormat(doc: unknown, fileName: string): FormatCheck | undefined {
  if (!Object.hasOwn(DOC_FORMATS, fileName) || !doc || typeof doc !== 'object' || Array.isArray(doc)) return undefined;
  const { format, minApp } = doc as { format?: unknown; minApp?: unknown };
  const min = typeof minApp === 'string' && minApp ? minApp : undefined;
  if (typeof format === 'number' && format > DOC_FORMATS[fileName]) return { file: fileName, unreadable: true, ...(min ? { minApp: min } : {}) };
  if (min && compareVersions(min, appVersion()) > 0) return { file: fileName, minApp: min };
  return undefined;
}

/** Whether a document may be applied at all (a newer format never is). */
export const readable = (doc: unknown, fileName: string): boolean => !checkFormat(doc, fileName)?.unreadable;
