// Log texts of the sync engine without personal data: names, paths and ids become their short
// hash (`kurz`), Graph paths keep only their known words, and error texts are reduced to a
// message key, an HTTP summary or a hash with the text's length.
import { appLog, etagKurz, etagWechsel, keyForText, kurz, scrub } from './outside';

export { etagKurz, etagWechsel, kurz };

const QUOTES: [string, string][] = [['„', '“'], ['“', '”'], ['"', '"'], ['»', '«'], ['«', '»'], ['‚', '‘']];
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const QUOTED = QUOTES.map(([open, close]) => new RegExp(`${escapeRe(open)}([^${escapeRe(close)}\\n]{1,300})${escapeRe(close)}`, 'g'));
const KEPT_SEGMENTS = new Set(['.drovanta', 'mails', 'content']);
const isJsonName = (s: string) => /^[a-z0-9._-]+\.json$/.test(s);

/** A free text made fit for the log: quoted names, user addresses, storage and disk paths hashed; then the log masking. */
export function anonym(text: string): string {
  let out = text;
  QUOTES.forEach(([open, close], i) => {
    out = out.replace(QUOTED[i], (whole, inner: string) => (/\p{L}/u.test(inner) ? `${open}${kurz(inner)}${close}` : whole));
  });
  out = out.replace(/\/users\/[^/\s?:"]+/g, '/users/…');
  out = out.replace(/\b(approot|root):(\/[^:\s"“”„]*)/g, (_, word: string, path: string) =>
    `${word}:${path.split('/').map((seg) => (!seg || KEPT_SEGMENTS.has(seg) || isJsonName(seg) ? seg : kurz(seg))).join('/')}`);
  out = out.replace(/(?:\b[A-Za-z]:\\|\\\\)[^\s"“”„]*|\/(?:home|Users|mnt|media|root)\/[^\s"“”„]*/g, (path) => `[pfad ${kurz(path)}]`);
  return scrub(out);
}

const PATH_WORDS = new Set([
  'me', 'users', 'groups', 'drive', 'drives', 'items', 'root', 'children', 'content', 'special', 'approot', 'sites', 'lists',
  'permissions', 'createUploadSession', 'copy', 'move', 'send', 'reply', 'replyAll', 'forward', 'attachments', 'planner',
  'plans', 'tasks', 'buckets', 'details', 'todo', 'messages', 'mailFolders', 'events', 'calendar', 'calendars', 'calendarView',
  'contacts', 'contactFolders', 'teams', 'channels', 'chats', 'onenote', 'notebooks', 'sections', 'pages', 'invite', 'members',
  'joinedTeams', 'organization', 'subscriptions', 'delta', '.drovanta', 'mails',
]);

/** The shape of a Graph path: known words kept, every other part hashed, the query dropped. */
export function pfadMuster(path: string): string {
  const q = path.indexOf('?');
  const bare = q >= 0 ? path.slice(0, q) : path;
  return bare
    .split(/([/:])/)
    .map((part) => (part === '/' || part === ':' || part === '' || PATH_WORDS.has(part) || isJsonName(part) ? part : kurz(part)))
    .join('');
}

const GRAPH_FAILURE = /\b(GET|POST|PUT|PATCH|DELETE) (\S+): (\d{3}) (\S+)/;
const ERROR_LINE = /^(TypeError|RangeError|SyntaxError|AbortError|TimeoutError|NetworkError|Error|GraphError|Failed to fetch|Load failed)/;

/** The reason of a failed operation for the log: a message key, an HTTP summary, an anonymised error line, or a hash. */
export function grund(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : String(error ?? '');
  const line = text.split('\n')[0].trim();
  const key = keyForText(line);
  const graph = GRAPH_FAILURE.exec(line);
  const http = graph ? `HTTP ${graph[3]} ${graph[4]} bei ${graph[1]} ${pfadMuster(graph[2])}` : null;
  if (key) return http ? `${key} (${http})` : key;
  if (http) return http;
  const named = error instanceof Error && error.name !== 'Error' && !line.startsWith(error.name) ? `${error.name}: ${line}` : line;
  if (ERROR_LINE.test(named)) return anonym(named).slice(0, 200);
  return `Text ${kurz(line)} (${line.length} Zeichen)`;
}

/** A storage place for the log: an item's hash, a team or library root, the app folder, else the path's hash. */
export function dateiOrt(path: string): string {
  const item = /\/drives\/[^/]+\/items\/([^/:?]+)/.exec(path);
  if (item) return kurz(item[1]);
  const team = /^\/groups\/([^/]+)\/drive\/root/.exec(path);
  if (team) return `team ${kurz(team[1])}`;
  const library = /^\/drives\/([^/]+)\/root/.exec(path);
  if (library) return `bibliothek ${kurz(library[1])}`;
  if (/\/special\/approot/.test(path)) return 'app-ordner';
  return kurz(path);
}

const KEY_WORD = /^[\w.-]{1,40}$/;

/** A list of state keys for the log: the first 30, device keys and odd keys hashed, then how many were left out. */
export function schluessel(keys: readonly string[]): string {
  if (!keys.length) return '–';
  const shown = keys.slice(0, 30).map((k) => (k.startsWith('device.') ? `device.${kurz(k.slice(7))}` : KEY_WORD.test(k) ? k : kurz(k)));
  return shown.join(',') + (keys.length > 30 ? ` (+${keys.length - 30})` : '');
}

/** A warning that a step of the engine was given up, with the ids it concerned as hashes. */
export function abbruch(where: string, what: string, options: { detail?: string; ids?: Record<string, string>; meldung?: boolean } = {}): void {
  let line = `${where}: ${what}`;
  if (options.detail) line += ` (${anonym(options.detail)})`;
  const ids = Object.entries(options.ids ?? {});
  if (ids.length) line += `; ${ids.map(([name, id]) => `${name} ${kurz(id)}`).join(', ')}`;
  line += `; ${options.meldung ? 'mit Meldung' : 'ohne Meldung'}`;
  appLog('warn', 'abbruch', line);
}

const LINE_CHARS = 3000;

/** Writes a long list in lines of at most `max` items and about 3000 characters. */
export function listLines(level: 'info' | 'warn' | 'error', area: string, title: string, items: readonly string[], max = 150): void {
  const lines: string[][] = [];
  let current: string[] = [];
  let chars = 0;
  for (const item of items) {
    if (current.length && (current.length >= max || chars + item.length + 1 > LINE_CHARS)) {
      lines.push(current);
      current = [];
      chars = 0;
    }
    current.push(item);
    chars += item.length + 1;
  }
  if (current.length) lines.push(current);
  lines.forEach((list, i) => appLog(level, area, `${title}${lines.length > 1 ? ` (${i + 1}/${lines.length})` : ''}: ${list.join(' ')}`));
}

export interface LoggedOp {
  kind: string;
  ref: string;
  attempts: number;
  waits: number;
}

export interface LoggedResult {
  status: string;
  error?: string;
  text?: string;
  reason?: string;
  unknown?: boolean;
}

const SUM_AFTER_MS = 3000;
let doneCounts = new Map<string, number>();
let doneMs = 0;
let sumTimer: ReturnType<typeof setTimeout> | null = null;

function writeSum(): void {
  sumTimer = null;
  const total = [...doneCounts.values()].reduce((a, b) => a + b, 0);
  const counts = [...doneCounts].sort((a, b) => b[1] - a[1]).map(([kind, n]) => `${kind} ${n}`).join(', ');
  appLog('info', 'schreiben', `${total} Änderungen übertragen in ${Math.round(doneMs)} ms (${counts})`);
  doneCounts = new Map();
  doneMs = 0;
}

/** The log line of one push: "done" only counted and summed every 3 s, "defer" on every 20th wait. */
export function logOpResult(op: LoggedOp, result: LoggedResult, ms: number): void {
  if (result.status === 'done') {
    doneCounts.set(op.kind, (doneCounts.get(op.kind) ?? 0) + 1);
    doneMs += ms;
    sumTimer ??= setTimeout(writeSum, SUM_AFTER_MS);
    return;
  }
  const wait = op.waits + 1;
  if (result.status === 'defer' && wait % 20 !== 0) return;
  let line = `${op.kind} ${kurz(op.ref)} → ${result.status} nach ${Math.round(ms)} ms`;
  const attempt = op.attempts + (result.status === 'retry' ? 1 : 0);
  if (attempt > 0) line += `, Versuch ${attempt}`;
  if (result.status === 'defer') line += `, ${wait}. Mal`;
  if (result.unknown) line += ', Ausgang des letzten Versuchs unklar (vorher nachsehen, nicht doppelt anlegen)';
  const why = result.error ?? result.text ?? result.reason;
  if (why) line += `: ${grund(why)}`;
  appLog(result.status === 'failed' || result.status === 'conflict' ? 'warn' : 'info', 'schreiben', line);
}
