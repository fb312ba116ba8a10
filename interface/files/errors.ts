// One short user text for any host or platform error. The host writes its
// system errors as "… (os error N)" with the errno of the system it runs on,
// so the numbers are read by that system's table: on Linux 5 is EIO and 32
// EPIPE, which say nothing about permission or a file in use.
import { appLog, errorText } from '../shell/applog';
import { t } from '../shell/lang';
import { getPlatform } from '../state/platform/platform';

type Kind = 'notFound' | 'denied' | 'inUse' | 'diskFull';

// errno of Linux (and the other Unix hosts for these five).
const UNIX: Record<number, Kind> = {
  1: 'denied', // EPERM
  2: 'notFound', // ENOENT
  13: 'denied', // EACCES
  16: 'inUse', // EBUSY
  26: 'inUse', // ETXTBSY
  28: 'diskFull', // ENOSPC
  122: 'diskFull', // EDQUOT
};
// System error codes of Windows.
const WINDOWS: Record<number, Kind> = { 2: 'notFound', 3: 'notFound', 5: 'denied', 13: 'denied', 32: 'inUse', 33: 'inUse', 112: 'diskFull', 28: 'diskFull' };

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') return (error as { message: string }).message;
  return '';
}

const HUMAN_BAD = [/\n/, /os error/i, /Error:/, /\{/, /\bat\s+[\w$.<>]+\s*\(/, /0x[0-9a-f]{4,}/i, /errno/i];
const HUMAN_BAD_EXACT = [/\bE[A-Z]{3,}\b/, /JSON/, /undefined/, /\bnull\b/, /NaN/, /is not a function/, /Cannot read/, /Unexpected token/];

/** The key of the text for a message, or null when the message stands as it is; exported for tests. */
export function errorKey(message: string, platform: string): { key: string; code?: string } | null {
  const os = /os error (\d+)/i.exec(message);
  if (os) {
    const table = platform === 'win32' || platform === 'windows' ? WINDOWS : UNIX;
    const kind = table[Number(os[1])];
    if (kind) return { key: `errors.${kind}` };
  }
  const m = message;
  if (/ENOENT|not found|cannot find|nicht gefunden|nicht finden/i.test(m)) return { key: 'errors.notFound' };
  if (/EACCES|EPERM|access is denied|permission denied|zugriff verweigert|\b403\b/i.test(m)) return { key: 'errors.denied' };
  if (/EBUSY|being used by another process|von einem anderen Prozess verwendet/i.test(m)) return { key: 'errors.inUse' };
  if (/ENOSPC|not enough space|nicht genügend speicher/i.test(m)) return { key: 'errors.diskFull' };
  if (/failed to fetch|networkerror|network error|offline|timed out|ETIMEDOUT|ECONNRE|dns/i.test(m)) return { key: 'errors.offline' };
  if (m && m.length <= 200 && !HUMAN_BAD.some((r) => r.test(m)) && !HUMAN_BAD_EXACT.some((r) => r.test(m))) return null;
  const aad = /AADSTS\d+/.exec(m);
  return aad ? { key: 'errors.generic', code: aad[0] } : { key: 'errors.generic' };
}

/** The text of an error for a toast or notice; logs the error as a warning of `area` first. Never throws. */
export function platformErrorText(error: unknown, area = 'ui'): string {
  try {
    appLog('warn', area, errorText(error));
  } catch {
    // Logging never stops the text.
  }
  const message = messageOf(error);
  if (!message) return t('errors.generic');
  const found = errorKey(message, getPlatform()?.info.platform ?? 'linux');
  if (!found) return message;
  return found.code ? `${t(found.key)} (${found.code})` : t(found.key);
}
