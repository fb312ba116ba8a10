// The local API's host commands and events, one call each. The host keeps the
// client registry, the tokens and the request log; the interface only shows
// and edits them through these.
import { hostInvoke, shellBridge } from '../shell/hostShell';
import type { ConfirmMode } from './catalog';

export interface ClientRecord {
  id: string;
  name: string;
  scopes: string[];
  confirm: ConfirmMode;
  permissions?: string[] | null;
  createdAt: string;
  lastUsedAt?: string | null;
  expiresAt?: string;
  paired?: boolean;
}

export interface ApiStatus {
  enabled: boolean;
  port: number;
  running?: boolean;
  url: string;
  error?: string;
  clients: ClientRecord[];
  attached?: boolean;
  exe: string;
}

export interface LogEntry {
  at: string;
  clientId?: string | null;
  client: string;
  method: string;
  target: string;
  status: number;
  ms: number;
}

export interface Forward {
  id: number;
  kind: 'mcp' | 'rest';
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  body: string;
  client: ClientRecord;
}

export interface PairRequest {
  id: number;
  name: string;
  scopes: string[];
  program?: string;
  pid?: number | null;
}

export interface Reply {
  status: number;
  body: string;
  contentType?: string;
}

export interface PairAnswer {
  approve: boolean;
  scopes?: string[];
  confirm?: ConfirmMode;
  permissions?: string[];
}

export interface LocalApi {
  status(): Promise<ApiStatus>;
  configure(change: { enabled?: boolean; port?: number }): Promise<ApiStatus>;
  attach(on: boolean): Promise<void>;
  createClient(name: string, scopes: string[], confirm: ConfirmMode, permissions?: string[]): Promise<{ client: ClientRecord; token: string }>;
  updateClient(id: string, change: { name?: string; scopes?: string[]; confirm?: ConfirmMode; permissions?: string[]; renew?: boolean }): Promise<ClientRecord>;
  revokeClient(id: string): Promise<void>;
  log(): Promise<LogEntry[]>;
  clearLog(): Promise<void>;
  answerPairing(id: number, answer: PairAnswer): Promise<boolean>;
  /** Answers every forwarded request; the answer goes back to the host with the request's own
   * call. Returns the function that stops answering. */
  answerRequests(handler: (forward: Forward) => Promise<Reply>): () => void;
  onPair(listener: (request: PairRequest) => void): () => void;
  onPairClosed(listener: (closed: { id: number }) => void): () => void;
  /** Reads the request log (newest first) and from then on hands every new entry to `listener`,
   * until `stop`; the host delivers entries only while someone follows. */
  followLog(listener: (entry: LogEntry) => void): LogFollow;
  onClients(listener: () => void): () => void;
}

export interface LogFollow {
  /** The log when following began; every entry handed to the listener is newer. */
  log: Promise<LogEntry[]>;
  stop(): void;
}

/** True only inside the desktop host. */
export function insideDesktopHost(): boolean {
  return shellBridge() !== null;
}

const listen =
  <T>(event: string) =>
  (listener: (payload: T) => void): (() => void) =>
    shellBridge()?.listen(event, (payload) => listener(payload as T)) ?? (() => {});

const orNull = <T>(v: T | undefined) => (v === undefined ? null : v);

// The port the server listens on, as the host's status said last.
let port: number | null = null;
const noted = (s: ApiStatus) => {
  port = s.port;
  return s;
};

// The views that follow the log now; the host delivers "api-log" while there is one.
let followers = 0;

function followHostLog(listener: (entry: LogEntry) => void): LogFollow {
  const off = listen<LogEntry>('api-log')(listener);
  followers += 1;
  const log = hostInvoke<LogEntry[]>('api_log_follow', { on: true });
  let stopped = false;
  return {
    log,
    stop: () => {
      if (stopped) return;
      stopped = true;
      off();
      followers -= 1;
      if (followers === 0) hostInvoke<LogEntry[]>('api_log_follow', { on: false }).catch(() => {});
    },
  };
}

const nextTurn = () => new Promise<void>((res) => setTimeout(res, 0));

/** Answers the requests of one call of the host: those done by the next turn of the page's loop
 * go back with the call, each later one on its own by `api_respond` (one waiting for a prompt
 * must not hold back the others). */
export async function answerAll(
  forwards: Forward[],
  handler: (forward: Forward) => Promise<Reply>,
  respond: (id: number, reply: Reply) => Promise<unknown> = (id, reply) => hostInvoke('api_respond', { id, reply }),
): Promise<{ id: number; reply: Reply }[]> {
  const ready: { id: number; reply: Reply }[] = [];
  let returned = false;
  const runs = forwards.map((f) =>
    handler(f).then((reply) => {
      if (returned) void respond(f.id, reply).catch(() => {});
      else ready.push({ id: f.id, reply });
    }),
  );
  await Promise.race([Promise.all(runs), nextTurn()]);
  returned = true;
  return ready;
}

/** The wrapper over the desktop host. */
export const hostLocalApi: LocalApi = {
  status: () => hostInvoke<ApiStatus>('api_status').then(noted),
  configure: (c) => hostInvoke<ApiStatus>('api_configure', { enabled: orNull(c.enabled), port: orNull(c.port) }).then(noted),
  attach: (on) => hostInvoke<void>('api_attach', { on }),
  createClient: (name, scopes, confirm, permissions) =>
    hostInvoke('api_client_create', { name, scopes, confirm, ...(permissions && permissions.length ? { permissions } : {}) }),
  updateClient: (id, c) =>
    hostInvoke('api_client_update', {
      id,
      name: orNull(c.name),
      scopes: orNull(c.scopes),
      confirm: orNull(c.confirm),
      permissions: orNull(c.permissions),
      ...(c.renew ? { renew: true } : {}),
    }),
  revokeClient: (id) => hostInvoke<void>('api_client_revoke', { id }),
  log: () => hostInvoke<LogEntry[]>('api_log'),
  clearLog: () => hostInvoke<void>('api_log_clear'),
  answerPairing: (id, answer) => hostInvoke<boolean>('api_pair_answer', { id, answer }),
  answerRequests: (handler) => shellBridge()?.answer('api-request', (forwards) => answerAll(forwards as Forward[], handler)) ?? (() => {}),
  onPair: listen<PairRequest>('api-pair'),
  onPairClosed: listen<{ id: number }>('api-pair-closed'),
  followLog: followHostLog,
  onClients: listen<void>('api-clients'),
};

let current: LocalApi = hostLocalApi;

/** The port of the running server: the last status seen, else asked now. */
export async function knownPort(): Promise<number> {
  if (port !== null) return port;
  const s = await current.status();
  port = s.port;
  return s.port;
}

/** The local API in use; the browser harness puts a fake in its place. */
export function localApi(): LocalApi {
  return current;
}

export function setLocalApi(api: LocalApi): void {
  current = api;
}
