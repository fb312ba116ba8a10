// How Graph failures are classified and logged: a token failure becomes a sign-in answer (401)
// or an outage (0); a failed answer gives one log line per kind and minute, with the address
// reduced to its words so that no id, name or address reaches the log.
import { appLog } from './outside';
import type { GraphAnswer, GraphRequest } from './records';

const SIGNIN_CODE = /AADSTS\d+|invalid_client|unauthorized_client|invalid_request/i;
const NOT_SIGNIN = /temporarily_unavailable|server_error|AADSTS50196|AADSTS90033/i;
const SIGNIN_WORD = /interaction_required|admin_consent_required|consent_declined|no_account|Nicht angemeldet|Not signed in|Kein Refresh-Token|No refresh token/i;

/** The answer for a failed token request: 401 "signin" when only a new sign-in helps, else 0 "network". */
export function tokenFailure(error: unknown): GraphAnswer {
  const message = error instanceof Error ? error.message : String(error);
  const signin = (SIGNIN_CODE.test(message) && !NOT_SIGNIN.test(message)) || SIGNIN_WORD.test(message);
  return signin
    ? { status: 401, headers: {}, body: { error: { code: 'signin', message } } }
    : { status: 0, headers: {}, body: { error: { code: 'network', message } } };
}

const AREA_WORD = /^[A-Za-z$][A-Za-z$.]{1,39}(:|:…:)?$/;

/** The words of a Graph address for the log: "/me/mailFolders/AAMk…/messages?$top=5" → "me/mailFolders/…/messages". */
export function graphArea(path: string): string {
  let p = path.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, '');
  const q = p.indexOf('?');
  if (q >= 0) p = p.slice(0, q);
  p = p.replace(/^\/?(v1\.0|beta)(?=\/|$)/, '');
  // A path-addressed part keeps its closing colon, so the segments after it stay words.
  p = p.replace(/:\/[^:]*(:?)/g, ':…$1');
  const parts = p.split('/').filter(Boolean).slice(0, 7);
  const words = parts.map((part) => (AREA_WORD.test(part) && !part.includes('..') ? part : '…'));
  return words.length ? words.join('/') : '/';
}

const SHORT_CODE = /^[A-Za-z0-9_.-]{1,60}$/;
const WINDOW_MS = 60000;
const MEMORY_LIMIT = 500;
const written = new Map<string, { at: number; count: number }>();

function errorCodes(body: unknown): string {
  const error = (body as { error?: { code?: unknown; innerError?: { code?: unknown }; innererror?: { code?: unknown } } } | null)?.error;
  if (!error || typeof error !== 'object') return '';
  const inner = (error.innerError ?? error.innererror)?.code;
  return [error.code, inner].filter((c): c is string => typeof c === 'string' && SHORT_CODE.test(c)).join('/');
}

/**
 * Writes one app-log line for a failed answer, at most one per method, area and status a minute;
 * the next line after the minute tells how many were swallowed. Answers the line, or null.
 */
export function logGraphFailure(req: Pick<GraphRequest, 'method' | 'path'>, answer: GraphAnswer, now: number): string | null {
  if (answer.status >= 200 && answer.status <= 399) return null;
  const key = `${req.method} ${graphArea(req.path)} ${answer.status}`;
  const before = written.get(key);
  if (before && now - before.at < WINDOW_MS) {
    before.count += 1;
    return null;
  }
  if (written.size > MEMORY_LIMIT) written.clear();
  written.set(key, { at: now, count: 0 });
  let line = key;
  const codes = errorCodes(answer.body);
  if (codes) line += ` ${codes}`;
  if (answer.headers['request-id']) line += ` request-id ${answer.headers['request-id']}`;
  if (before?.count) line += ` (+${before.count} gleiche)`;
  appLog(answer.status === 404 ? 'info' : 'warn', 'graph', line);
  return line;
}

/** Forgets the written keys (tests). */
export function resetGraphFailureLog(): void {
  written.clear();
}
