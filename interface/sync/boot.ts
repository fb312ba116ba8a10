// The one start of Microsoft 365 for a page: the sign-in adapter (the desktop host's, or the
// mock for browser tests), then the engine of the main window or the facade of a secondary
// window, wired to the interface through what it registers.
import type { AppState } from '../state/core/records';
import { setAppVersion } from './docFormat';
import { desktopAuth, mockAuth, type AuthAccount, type GraphAuth, type Invoke } from './auth';
import { followerGraph, startMainEngine, type CallLeader, type GraphEngine } from './engine';
import { deviceBackups } from './binding';
import { registerSyncParts, startGraphSync, type GraphSyncOptions, type SyncStore } from './graphSync';
import { createGraphHttp } from './http';
import { createGraphKv, type GraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { getHinweise } from './outside';
import { createSyncQueue } from './queue';
import { graphBatch, graphGetAll } from './util';
import { planChanges } from './plan';
import { runPush } from './push';
import { timeSyncOf } from './timecal';

export { base64ToBytes, bytesToBase64, createGraphHttp, retryAfter, TimeoutError } from './http';
export { graphArea, logGraphFailure, tokenFailure } from './failures';
export { getProgress, useProgress, type SyncProgress } from './progress';
export { mailDocument, sanitizeMailHtml } from './mailHtml';
export { buildMime } from './mime';
export { AccountSwitchDeclined, deviceBackups, type DeviceBackups } from './binding';

/** The sign-in screen's consent hooks. */
export type ConsentHooks = {
  pending: () => Promise<AuthAccount | null>;
  check: () => Promise<boolean>;
  consentSelf: (hint?: string | null) => Promise<unknown>;
  tenantOf: (email: string) => Promise<string | null>;
  accountHint: () => Promise<string | null>;
};

export interface GraphBootParts {
  /** The page runs inside the desktop host; `invoke` is its bridge. */
  inHost: boolean;
  invoke?: Invoke | null;
  /** The page address's query (graphMock, graphUser). */
  search: string;
  /** A secondary window: the main window runs the engine. */
  follower: boolean;
  callLeader?: CallLeader;
  getState: () => AppState | null;
  /** The interface's registrations: the running engine, the sign-in action, the sign-in screen's consent hooks. */
  setEngine: (engine: GraphEngine | null) => void;
  setSignIn: (signIn: { login: () => Promise<unknown>; adopts?: boolean } | null) => void;
  setConsent: (hooks: ConsentHooks | null) => void;
  /** Puts the engine where the end-to-end tests reach it. */
  testHandle?: boolean;
  kv?: GraphKv;
  /** The running version, which the shared documents' version gate compares with. */
  appVersion?: string;
  /** The store: with it the main window runs the whole engine (planning, pushes and rounds). */
  store?: SyncStore;
  syncOptions?: Omit<Partial<GraphSyncOptions>, 'auth' | 'kv'>;
  /** Inside the desktop host: what the device backups need besides the host commands. */
  backups?: { flush?: () => Promise<unknown>; deleteBlobs?: (keys: string[]) => Promise<unknown>; reload?: () => void };
}

let engine: GraphEngine | null = null;
let adapter: GraphAuth | null = null;
let started: Promise<GraphEngine | null> | null = null;

/** The running engine, or null. */
export const graphSync = (): GraphEngine | null => engine;
/** The sign-in adapter in use, or null. */
export const graphAuth = (): GraphAuth | null => adapter;

/** Chooses the adapter: the desktop host's, else the mock when the address names one, else none. */
function chooseAdapter(parts: GraphBootParts): GraphAuth | null {
  if (parts.inHost) return desktopAuth(parts.invoke);
  const q = new URLSearchParams(parts.search);
  const mock = q.get('graphMock');
  return mock ? mockAuth(mock, q.get('graphUser')) : null;
}

const orNull = async <T>(work: (() => Promise<T>) | undefined): Promise<T | null> => {
  try {
    return work ? await work() : null;
  } catch {
    return null;
  }
};

/** Starts sign-in and sync once for the page; a second call answers the same engine. */
export function bootGraph(parts: GraphBootParts): Promise<GraphEngine | null> {
  started ??= start(parts);
  return started;
}

async function start(parts: GraphBootParts): Promise<GraphEngine | null> {
  registerSyncMessages();
  setAppVersion(parts.appVersion);
  const auth = chooseAdapter(parts);
  if (!auth) return null;
  adapter = auth;
  const kv = parts.kv ?? createGraphKv();
  if (parts.follower) engine = followerGraph(auth, parts.getState, parts.callLeader);
  else if (parts.store) {
    registerSyncParts();
    const config = await auth.getConfig().catch(() => null);
    // Inside the desktop host the store keeps a backup of the state before it starts anew.
    const store = parts.inHost && parts.invoke
      ? { ...parts.store, ...deviceBackups({ invoke: parts.invoke, getState: parts.store.getState, ...parts.backups }) }
      : parts.store;
    // My time records go to the time calendar once the account is known to have calendars.
    const timeSync: GraphSyncOptions['timeSync'] = (state) => timeSyncOf(state, { calendar: engine?.status().capabilities?.calendar });
    engine = startGraphSync(store, { timeSync, ...parts.syncOptions, auth, kv, baseUrl: config?.graphBaseUrl });
  } else engine = await startMainEngine({ auth, kv, getState: parts.getState });
  const running = engine;

  parts.setEngine(running);
  // The main window's engine puts the account into the state itself when it adopts it.
  parts.setSignIn({ login: () => running.login(), adopts: !parts.follower && !!parts.store });
  parts.setConsent({
    pending: async () => (await orNull(auth.pending)) ?? null,
    check: async () => {
      const account = await auth.checkConsent?.();
      if (!account) return false;
      await running.adopt(account);
      return true;
    },
    consentSelf: async (hint) => (auth.consentSelf ? running.adopt(await auth.consentSelf(hint)) : running.login()),
    tenantOf: (email) => orNull(auth.tenantOf && (() => auth.tenantOf!(email))),
    accountHint: () => orNull(auth.accountHint),
  });
  if (parts.testHandle) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), graph: { engine: running, auth, kv, createGraphHttp, createSyncQueue, graphBatch, graphGetAll, notices: getHinweise, planChanges, runPush, store: parts.store } };
  }
  return running;
}
