// The sync engine as far as it stands: the Graph client on the signed-in configuration, the
// outbound queue read back from storage, and sign-in through the adapter. The follower facade of
// a secondary window forwards what only the main window can do.
import type { AppState } from '../state/core/records';
import type { AuthAccount, GraphAuth } from './auth';
import { createGraphHttp, type GraphHttp } from './http';
import type { GraphKv } from './kv';
import { t } from './outside';
import { pullAll, type PullContext, type Snapshot } from './pull';
import { pushPriority } from './push';
import { createSyncQueue, type SyncQueue } from './queue';
import { registerCalendarReaders } from './calendarReaders';
import { registerContactReaders } from './contactReaders';
import { registerFileReaders } from './fileReaders';
import { registerNoteReaders } from './noteReaders';
import { registerProjectReaders } from './projectReaders';
import { registerSetupReaders } from './setupFind';
import { registerTaskReaders } from './taskReaders';
import { registerTeamReaders } from './teamReaders';
import { searchDrives, type DriveSearch } from './search';
import { registerCalendarHandlers } from './calendarPush';
import { registerDocHandlers } from './docHandlers';
import { registerFileHandlers } from './filePush';
import { registerTaskAttachmentHandler } from './taskAttachPush';
import { registerTaskHandlers } from './taskPush';
import { registerTeamsHandlers } from './teamsPush';
import { registerLinkHandlers } from './linkWrite';
import { registerMailHandlers } from './mailPush';
import { registerSetupHandler } from './setupWrite';

export const GRAPH_BASE_URL = 'https://graph.microsoft.com/v1.0';

/** What the signed-in account can use (filled by the account binding). */
export interface Capabilities {
  account?: string;
  [area: string]: unknown;
}

export interface SyncStatus {
  account: unknown;
  capabilities: Capabilities | null;
  syncing: boolean;
  pending: number;
  lastSync?: string;
  error?: unknown;
  limited: string[];
  paused?: unknown;
}

/** What the interface reaches of the engine (views through the registrations, the windows by name). */
export interface GraphEngine {
  /** The Graph client every reader and writer uses. */
  readonly transport: GraphHttp;
  /** The outbound queue; a secondary window's facade only answers sendPending. */
  readonly queue: Pick<SyncQueue, 'sendPending'> & Partial<SyncQueue>;
  status(): SyncStatus;
  login(): Promise<AuthAccount | null>;
  adopt(account: AuthAccount | null): Promise<AuthAccount | null>;
  logout(): Promise<void>;
  cancelLogin(): void;
  refreshAccess(): Promise<unknown>;
  searchDrives(query: string, urls: readonly string[], options: { personal: boolean }): Promise<DriveSearch>;
  // The rounds: the main window's come with the engine's rounds; a follower forwards them.
  syncNow?(): Promise<unknown>;
  flush?(): Promise<unknown>;
  rebuild?(): Promise<unknown>;
  refreshProject?(projectId: string): Promise<boolean>;
  /** One snapshot pull with the main window's client and delta store. */
  pull?(context: PullContext): Promise<Snapshot>;
  stop(): void;
}

export type CallLeader = (name: string, args?: unknown) => Promise<unknown>;

interface GraphFields {
  account?: unknown;
  pending?: number;
  lastSync?: string;
  error?: unknown;
  chatAccess?: { limited?: string[] };
  paused?: unknown;
}

/** The engine's status as the state tree's `graph` record mirrors it. */
function statusOf(state: AppState | null): SyncStatus {
  const g = (state?.graph ?? {}) as GraphFields;
  return {
    account: g.account ?? null,
    capabilities: null,
    syncing: false,
    pending: g.pending ?? 0,
    lastSync: g.lastSync,
    error: g.error,
    limited: g.chatAccess?.limited ?? [],
    paused: g.paused,
  };
}

export interface MainEngineParts {
  auth: GraphAuth;
  kv: GraphKv;
  getState: () => AppState | null;
}

/** The main window's engine: its Graph client on the configured address and its queue, loaded. */
export async function startMainEngine({ auth, kv, getState }: MainEngineParts): Promise<GraphEngine> {
  registerSetupReaders();
  registerCalendarReaders();
  registerContactReaders();
  registerNoteReaders();
  registerFileReaders();
  registerProjectReaders();
  registerTaskReaders();
  registerTeamReaders();
  // the shared documents' push handlers
  registerDocHandlers();
  registerSetupHandler();
  registerLinkHandlers();
  registerCalendarHandlers();
  registerFileHandlers();
  registerMailHandlers();
  registerTaskHandlers();
  registerTeamsHandlers();
  registerTaskAttachmentHandler();
  const config = await auth.getConfig();
  const transport = createGraphHttp({ baseUrl: config.graphBaseUrl || GRAPH_BASE_URL, getToken: (force) => auth.token(force) });
  const queue = createSyncQueue({ kv, priority: pushPriority });
  queue.load();
  let account: AuthAccount | null = await auth.account().catch(() => null);
  return {
    transport,
    queue,
    status: () => ({ ...statusOf(getState()), account, pending: queue.size }),
    login: async () => (account = await auth.login(null)),
    adopt: async (next) => (account = next),
    logout: async () => {
      await auth.logout();
      account = null;
    },
    cancelLogin: () => void auth.cancel?.().catch(() => {}),
    refreshAccess: async () => (account = (await auth.refreshScopes()) ?? account),
    searchDrives: (query, urls, options) => searchDrives(transport, query, urls, options),
    pull: (context) => pullAll(transport, context, kv),
    stop: () => {},
  };
}

/**
 * The engine of a secondary window: a Graph client of its own, the status read from the state
 * tree, and the rounds forwarded to the main window by name; signing in is left to the main window.
 */
export function followerGraph(auth: GraphAuth, getState: () => AppState | null, callLeader?: CallLeader): GraphEngine {
  const onlyMain = () => Promise.reject(new Error(t('sync.onlyMainWindow')));
  const leader: CallLeader = callLeader ?? onlyMain;
  const make = (baseUrl: string) => createGraphHttp({ baseUrl, getToken: (force) => auth.token(force) });
  let transport = make(GRAPH_BASE_URL);
  void auth.getConfig().then(
    (config) => {
      if (config.graphBaseUrl && config.graphBaseUrl.replace(/\/$/, '') !== transport.baseUrl) transport = make(config.graphBaseUrl);
    },
    () => {},
  );
  const engine: GraphEngine = {
    get transport() {
      return transport;
    },
    queue: { sendPending: () => false },
    status: () => statusOf(getState()),
    syncNow: () => leader('graph.syncNow'),
    flush: async () => {
      await leader('graph.flush');
      return null;
    },
    rebuild: () => leader('graph.rebuild'),
    refreshProject: async () => {
      await leader('graph.syncNow');
      return true;
    },
    login: onlyMain,
    adopt: onlyMain,
    logout: onlyMain,
    cancelLogin: () => {},
    refreshAccess: async () => engine.status().account,
    searchDrives: (query, urls, options) => searchDrives(transport, query, urls, options),
    stop: () => {},
  };
  return engine;
}
