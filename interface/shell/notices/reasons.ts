// Classifying raw errors into a few reasons, each with the party that can fix
// it, so that a reporter only has to pass the error it caught.

export type Grund =
  | 'offline'
  | 'denied'
  | 'gone'
  | 'clash'
  | 'locked'
  | 'busy'
  | 'signin'
  | 'rejected'
  | 'tooBig'
  | 'diskFull'
  | 'inUse'
  | 'notFound'
  | 'unknown';

export type Wer = 'du' | 'verwalter' | 'it' | 'teambesitzer' | 'kollege' | 'microsoft' | 'app';

export interface Reason {
  grund: Grund;
  wer: Wer;
  vonSelbst?: boolean;
}

/** The reason of an HTTP status; none or 0 means no answer at all. */
export function grundAusStatus(status?: number | null): Reason {
  if (!status) return { grund: 'offline', wer: 'du', vonSelbst: true };
  if (status === 401) return { grund: 'signin', wer: 'du' };
  if (status === 403) return { grund: 'denied', wer: 'it' };
  if (status === 404 || status === 410) return { grund: 'gone', wer: 'du' };
  if (status === 409 || status === 412) return { grund: 'clash', wer: 'du' };
  if (status === 413) return { grund: 'tooBig', wer: 'du' };
  if (status === 423) return { grund: 'locked', wer: 'kollege', vonSelbst: true };
  if (status === 429 || status >= 500) return { grund: 'busy', wer: 'microsoft', vonSelbst: true };
  return { grund: 'rejected', wer: 'app' };
}

// System error numbers as the host writes them (" (os error N)"). Windows and
// Linux number the same conditions differently: on Linux 5 is EIO and 32 EPIPE,
// which are no access or sharing problems, so each system has its own table.
interface OsNumbers {
  diskFull: number[];
  inUse: number[];
  denied: number[];
  notFound: number[];
}
const WINDOWS_NUMBERS: OsNumbers = { diskFull: [112, 39], inUse: [32, 33], denied: [5], notFound: [2, 3] };
// ENOSPC, EDQUOT; EBUSY, ETXTBSY; EPERM, EACCES, EROFS; ENOENT, ENOTDIR.
const LINUX_NUMBERS: OsNumbers = { diskFull: [28, 122], inUse: [16, 26], denied: [1, 13, 30], notFound: [2, 20] };

let osNumbers: OsNumbers = LINUX_NUMBERS;

/** The host's system ("win32", "linux", …) decides how error numbers are read. */
export function setErrorSystem(platform: string): void {
  osNumbers = platform === 'win32' ? WINDOWS_NUMBERS : LINUX_NUMBERS;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

const DISK_FULL = /ENOSPC|not enough space|nicht genügend speicher|disk full|quota/i;
const IN_USE = /EBUSY|being used by another process|von einem anderen Prozess verwendet/i;
const DENIED = /EACCES|EPERM|access is denied|permission denied|zugriff verweigert/i;
const NOT_FOUND = /ENOENT|cannot find|nicht gefunden|nicht finden|no such file/i;
const OFFLINE = /failed to fetch|networkerror|network error|offline|timed out|ETIMEDOUT|ECONNRE|dns/i;
const STATUS_WORD = /\b(401|403|404|409|410|412|413|423|429|5\d\d)\b/;

/** The reason of any thrown value. */
export function grundAusFehler(error: unknown): Reason {
  if (error && typeof error === 'object' && typeof (error as { status?: unknown }).status === 'number') {
    return grundAusStatus((error as { status: number }).status);
  }
  const text = messageOf(error);
  const os = /os error (\d+)/i.exec(text);
  const code = os ? Number(os[1]) : null;
  const hasCode = (list: number[]) => code !== null && list.includes(code);
  if (hasCode(osNumbers.diskFull) || DISK_FULL.test(text)) return { grund: 'diskFull', wer: 'du' };
  if (hasCode(osNumbers.inUse) || IN_USE.test(text)) return { grund: 'inUse', wer: 'du' };
  if (hasCode(osNumbers.denied) || DENIED.test(text)) return { grund: 'denied', wer: 'du' };
  if (hasCode(osNumbers.notFound) || NOT_FOUND.test(text)) return { grund: 'notFound', wer: 'du' };
  if (OFFLINE.test(text)) return { grund: 'offline', wer: 'du', vonSelbst: true };
  const status = STATUS_WORD.exec(text);
  if (status) return grundAusStatus(Number(status[1]));
  return { grund: 'unknown', wer: 'app' };
}

/** One line of at most 300 characters for a thrown value. */
export function fehlerKurz(error: unknown): string {
  let text: string;
  if (error instanceof Error) text = `${error.name}: ${error.message}`;
  else if (typeof error === 'string') text = error;
  else {
    try {
      text = JSON.stringify(error) ?? String(error);
    } catch {
      text = String(error);
    }
  }
  return text.split('\n')[0].slice(0, 300);
}
