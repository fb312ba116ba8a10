// The main window's Microsoft 365 engine: it owns the Graph client and the outbound queue, turns
// the user's changes of the state tree into queue items 250 ms after the last one, empties the
// queue in push passes, and runs the full rounds on its timers. Everything runs on the page's one
// event loop: timers and the queue's single loop serialise the work, no locks.
import type { AppState, FileNode } from '../state/core/records';
import type { ChangeSource } from '../state/core/store';
import type { AuthAccount, GraphAuth } from './auth';
import { createGraphHttp, type GraphHttp } from './http';
import type { GraphKv } from './kv';
import { registerCalendarReaders } from './calendarReaders';
import { registerContactReaders } from './contactReaders';
import { registerDocHandlers } from './docHandlers';
import { registerFileReaders } from './fileReaders';
import { registerLinkHandlers } from './linkWrite';
import { applySnapshot, emptyState, type ApplyResult } from './map';
import { registerNoteReaders } from './noteReaders';
import { registerProjectReaders } from './projectReaders';
import { registerSetupReaders } from './setupFind';
import { registerSetupHandler } from './setupWrite';
import { registerTaskReaders } from './taskReaders';
import { registerTeamReaders } from './teamReaders';
import { appLog, behoben, meldeFehler, t } from './outside';
import { pullAll, FIRST_MAIL_WINDOW_DAYS, type PullContext, type Snapshot } from './pull';
import { copiedGraphIds, planChanges, type PlannedItem, type PlanOptions } from './plan';
import { pushHook, pushPriority } from './push';
import { searchDrives, type DriveSearch } from './search';
import { createSyncQueue, SEND_DELAY_MS, type QueueItem, type RunCounts, type SyncQueue } from './queue';
import { logPullReads, startSessionLog } from './sessionLog';
import { createRoundSteps } from './roundSteps';
import { createSyncActivities, type SyncActivities } from './syncActivities';

export const GRAPH_V1 = 'https://graph.microsoft.com/v1.0';
export const PLAN_DELAY_MS = 250;
export const PUSH_DELAY_MS = 400;
export const MIN_PUSH_GAP_MS = 500;
export const OFFLINE_SPACING_MS = 5 * 60000;
export const INTERVAL_MS = 60000;
export const FOCUS_ROUND_MS = 30000;
export const PROJECT_LOOK_MS = 10000;

/** The Microsoft consumer tenant: accounts in it are personal accounts. */
export const CONSUMER_TENANT = '9188040d-6c67-4c5b-b112-36a304b66dad';

export interface Capabilities {
  account: 'personal' | 'work';
  mail: boolean;
  calendar: boolean;
  contacts: boolean;
  onenote: boolean;
  onedrive: boolean;
  teams: boolean;
  channelMessages: boolean;
  chats: boolean;
  tasks: 'planner' | 'todo' | null;
  sharepoint: boolean;
  sharedMailbox: boolean;
  adminConsent: boolean;
  teamMembers: boolean;
  teamMembersWrite?: boolean;
  [area: string]: unknown;
}

export interface SyncStatus {
  account: AuthAccount | null;
  capabilities: Capabilities | null;
  syncing: boolean;
  pending: number;
  limited: string[];
  error?: string;
  paused?: 'offline' | 'auth';
  lastSync?: string;
}

/** The store as the engine reaches it. */
export interface SyncStore {
  getState(): AppState;
  onStateChange(listener: (prev: AppState, next: AppState, source: ChangeSource) => void): () => void;
  applyExternal(change: (draft: AppState) => unknown): void;
  mutate?(label: string, change: (draft: AppState) => unknown, options?: { undoable?: boolean }): unknown;
  startReal?(state: AppState): void;
  getMode(): string;
}

/** A deletion offered to the file mirror's hold-back. */
export interface DeleteCandidate {
  id: string;
  count: number;
  folder: boolean;
}

/** The page events the engine listens to (the window in the program, a stand-in in tests). */
export interface PageEvents {
  addEventListener(name: string, listener: () => void): void;
  removeEventListener(name: string, listener: () => void): void;
}

export interface GraphSyncOptions {
  auth: GraphAuth;
  kv: GraphKv;
  blob?: (key: string) => Promise<string | null | undefined>;
  storeBlob?: (base64: string, mime: string) => Promise<string>;
  onlineRoots?: (state: AppState) => ReadonlySet<string> | readonly string[];
  /** The file mirror's delete hold-back: answers the ids that need the user's confirmation. */
  heldDeletes?: (candidates: DeleteCandidate[]) => Iterable<string>;
  timeSync?: (state: AppState) => PlanOptions['timeSync'];
  prefs?: unknown;
  foregroundOnly?: boolean;
  capabilities?: Capabilities;
  now?: () => number;
  sendDelayMs?: number;
  manual?: boolean;
  intervalMs?: number;
  onStatus?: (status: SyncStatus) => void;
  /** The Graph client; made from the sign-in configuration when not given. */
  http?: GraphHttp;
  /** The Graph address of the sign-in configuration, when the caller read it already. */
  baseUrl?: string;
  online?: () => boolean;
  hidden?: () => boolean;
  events?: PageEvents | null;
  /** Replaces the round's pull and apply (tests of the timers). */
  round?: (engine: GraphSyncEngine) => Promise<void>;
  mailWindowDays?: number;
  firstMailWindowDays?: number;
  /** The phone: a shorter mail window. */
  phone?: boolean;
}

export interface GraphSyncEngine {
  login(): Promise<AuthAccount | null>;
  cancelLogin(): void;
  adopt(account: AuthAccount | null): Promise<AuthAccount | null>;
  refreshAccess(): Promise<AuthAccount | null>;
  logout(options?: { wipe?: boolean }): Promise<void>;
  syncNow(): Promise<void>;
  refreshProject(projectId: string): Promise<boolean>;
  flush(): Promise<RunCounts | null>;
  rebuild(): Promise<'offline' | 'done'>;
  status(): SyncStatus;
  readonly transport: GraphHttp;
  readonly queue: SyncQueue;
  searchDrives(query: string, urls: readonly string[], options: { personal: boolean }): Promise<DriveSearch>;
  /** One snapshot pull with the engine's client and delta store. */
  pull(context: PullContext): Promise<Snapshot>;
  stop(): void;
}

const has = (scopes: Set<string>, ...names: string[]) => names.some((n) => scopes.has(n.toLowerCase()));

/** What an account can use, from its granted scopes (before the probe). */
export function capabilitiesOf(account: Pick<AuthAccount, 'tenantId' | 'scopes'>): Capabilities {
  const s = new Set((account.scopes ?? []).map((x) => x.toLowerCase()));
  const personal = (account.tenantId ?? '').toLowerCase() === CONSUMER_TENANT;
  const base = {
    mail: has(s, 'Mail.ReadWrite'),
    calendar: has(s, 'Calendars.ReadWrite'),
    contacts: has(s, 'Contacts.ReadWrite'),
    onenote: has(s, 'Notes.ReadWrite', 'Notes.ReadWrite.All'),
    onedrive: has(s, 'Files.ReadWrite', 'Files.ReadWrite.All'),
  };
  if (personal) {
    return { account: 'personal', ...base, teams: false, channelMessages: false, chats: false, tasks: has(s, 'Tasks.ReadWrite') ? 'todo' : null,
      sharepoint: false, sharedMailbox: false, adminConsent: false, teamMembers: false };
  }
  return {
    account: 'work',
    ...base,
    teams: has(s, 'Team.ReadBasic.All'),
    channelMessages: has(s, 'ChannelMessage.Read.All'),
    chats: has(s, 'Chat.ReadWrite'),
    tasks: has(s, 'Tasks.ReadWrite') ? 'planner' : null,
    sharepoint: has(s, 'Sites.Read.All', 'Sites.ReadWrite.All') && has(s, 'Files.ReadWrite.All'),
    sharedMailbox: has(s, 'Mail.ReadWrite.Shared'),
    adminConsent: true,
    teamMembers: has(s, 'TeamMember.Read.All', 'TeamMember.ReadWrite.All'),
    teamMembersWrite: has(s, 'TeamMember.ReadWrite.All'),
  };
}

/** Installs the pull's readers and the push handlers of the shared documents; answers their removal. */
export function registerSyncParts(): () => void {
  const offs = [registerSetupReaders(), registerCalendarReaders(), registerContactReaders(), registerNoteReaders(), registerFileReaders(),
    registerProjectReaders(), registerTaskReaders(), registerTeamReaders(), registerDocHandlers(), registerSetupHandler(), registerLinkHandlers()];
  return () => {
    for (const off of offs) if (typeof off === 'function') off();
  };
}

export const DELETE_HOLD_LIMIT = 20;

/** The hold-back without the mirror's confirmations: all when more than the limit, else the folders. */
export function unconfirmedDeletes(candidates: DeleteCandidate[]): string[] {
  const sum = candidates.reduce((n, c) => n + Math.max(1, c.count), 0);
  return (sum > DELETE_HOLD_LIMIT ? candidates : candidates.filter((c) => c.folder)).map((c) => c.id);
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const isItem = (x: PlannedItem): x is QueueItem => typeof (x as QueueItem).kind === 'string';
const pageEvents = (): PageEvents | null => (typeof window !== 'undefined' ? window : null);

export function startGraphSync(store: SyncStore, options: GraphSyncOptions): GraphSyncEngine {
  const now = options.now ?? (() => Date.now());
  const online = options.online ?? (() => typeof navigator === 'undefined' || navigator.onLine !== false);
  const hidden = options.hidden ?? (() => typeof document !== 'undefined' && document.visibilityState === 'hidden');
  const status: SyncStatus = { account: null, capabilities: null, syncing: false, pending: 0, limited: [] };
  let activities: SyncActivities | null = null;
  const tell = () => {
    options.onStatus?.({ ...status });
    activities?.update(status.paused);
  };
  // The picture of the setup and of my situation in the app log, and its changes with their trigger.
  const sessionLog = startSessionLog(store);

  // Refs enqueued while a full round runs: the mapper keeps these records local.
  let roundPending: Set<string> | null = null;
  let transport: GraphHttp =
    options.http ?? createGraphHttp({ baseUrl: options.baseUrl || GRAPH_V1, getToken: (force) => options.auth.token(force) });
  const queue = createSyncQueue({
    kv: options.kv,
    priority: pushPriority,
    sendDelayMs: options.sendDelayMs ?? SEND_DELAY_MS,
    onChange: (count) => {
      status.pending = count;
      if (roundPending) for (const op of queue.ops()) roundPending.add(op.ref);
      tell();
    },
  });
  queue.load();
  status.pending = queue.size;
  activities = createSyncActivities(queue, () => void flush());

  let active = false;
  let stopped = false;
  let baseline = store.getState();
  let dirty = false;
  // Engine-made changes (separating copies, holding back deletes) are not the user's.
  let own = false;
  let planTimer: ReturnType<typeof setTimeout> | null = null;
  let pushTimer: ReturnType<typeof setTimeout> | null = null;
  let offlineSince: number | undefined;
  let round: Promise<void> | null = null;
  let lastFocusRound = 0;

  const demo = () => store.getMode() === 'demo';

  function ownChange(change: (draft: AppState) => unknown): void {
    own = true;
    try {
      store.applyExternal(change);
    } finally {
      own = false;
    }
  }

  /** Writes the status into the state's `graph` part, only when it differs. */
  function mirror(): void {
    if (demo()) return;
    const state = store.getState();
    const g = state.graph ?? {};
    const a = status.account;
    const caps = status.capabilities;
    const want: Record<string, unknown> = {
      account: a ? { name: a.name, email: a.email, tenantId: a.tenantId, ...(a.userId ? { userId: a.userId } : {}) } : undefined,
      lastSync: status.lastSync,
      pending: queue.size,
      error: status.error,
      paused: status.paused === 'auth' || (status.paused && queue.size) ? status.paused : undefined,
      available: caps ? { tasks: !!caps.tasks, chat: !!(caps.teams || caps.chats), notes: !!caps.onenote } : g.available,
    };
    const waits = queue.waits();
    want.waits = waits.member || waits.team ? waits : undefined;
    const changed = Object.keys(want).filter((k) => !sameJson(g[k], want[k]));
    if (!changed.length) return;
    store.applyExternal((d) => {
      const graph = (d.graph ??= {});
      for (const k of changed) {
        if (want[k] === undefined) delete graph[k];
        else graph[k] = JSON.parse(JSON.stringify(want[k]));
      }
    });
  }

  // ------------------------------------------------------------------ planning

  function plan(upTo: AppState): void {
    if (planTimer) clearTimeout(planTimer);
    planTimer = null;
    if (!dirty) return;
    dirty = false;
    if (!active || demo()) {
      baseline = upTo;
      return;
    }
    let next = upTo;
    const current = upTo === store.getState();
    const copies = current ? copiedGraphIds(baseline, next) : [];
    if (copies.length) {
      ownChange((d) => {
        for (const { list, id } of copies) {
          const rec = ((d as unknown as Record<string, { id: string; graph?: unknown }[]>)[list] ?? []).find((r) => r.id === id);
          if (rec) delete rec.graph;
        }
      });
      next = store.getState();
    }
    let items = planChanges(baseline, next, {
      onlineRoots: options.onlineRoots?.(next) ?? [],
      timeSync: options.timeSync?.(next) ?? null,
    });
    baseline = next;
    const held = holdBack(items, next);
    if (held.size) items = items.filter((x) => !(isItem(x) && x.kind === 'file.delete' && held.has(x.ref)));
    if (items.length) {
      queue.enqueue(items, now());
      schedulePush(PUSH_DELAY_MS);
    }
    if (held.size && current) {
      ownChange((d) => {
        for (const f of d.files as unknown as FileNode[]) if (held.has(f.id)) delete f.trashedAt;
      });
      baseline = store.getState();
    }
  }

  /** The file deletions the mirror's check holds back; they are logged here and leave the trash. */
  function holdBack(items: PlannedItem[], state: AppState): Set<string> {
    const deletes = items.filter((x): x is QueueItem => isItem(x) && x.kind === 'file.delete');
    if (!deletes.length) return new Set();
    const files = new Map((state.files as unknown as FileNode[]).map((f) => [f.id, f]));
    const check = options.heldDeletes ?? unconfirmedDeletes;
    const held = new Set(check(deletes.map((x) => ({ id: x.ref, count: 1, folder: (files.get(x.ref)?.kind ?? 'file') !== 'file' }))));
    const n = deletes.filter((x) => held.has(x.ref)).length;
    if (n) appLog('warn', 'ablage', `Löschen in Microsoft 365 ohne Rückfrage zurückgehalten: ${n} Einträge`);
    return held;
  }

  const unlisten = store.onStateChange((prev, next, source) => {
    if (own) return;
    if (demo()) {
      baseline = next;
      dirty = false;
      return;
    }
    if (source === 'external' || source === 'reset' || source === 'remote') {
      if (dirty) plan(prev);
      baseline = next;
      return;
    }
    dirty = true;
    if (planTimer) clearTimeout(planTimer);
    planTimer = setTimeout(() => plan(store.getState()), PLAN_DELAY_MS);
  });

  // ------------------------------------------------------------------ push passes

  function schedulePush(ms: number): void {
    if (stopped) return;
    if (pushTimer) clearTimeout(pushTimer);
    pushTimer = setTimeout(() => {
      pushTimer = null;
      void flush();
    }, ms);
  }

  async function flush(): Promise<RunCounts | null> {
    if (!active || !status.capabilities || demo() || stopped) return null;
    if (dirty) plan(store.getState());
    if (!online()) {
      const t = now();
      if (offlineSince === undefined || t - offlineSince < OFFLINE_SPACING_MS) {
        offlineSince ??= t;
        if (queue.size) status.paused = 'offline';
        mirror();
        tell();
        if (queue.size) schedulePush(offlineSince + OFFLINE_SPACING_MS - t);
        return null;
      }
      offlineSince = t;
    } else {
      offlineSince = undefined;
    }
    const caps = status.capabilities;
    const counts = await queue.run({
      context: () => ({ http: transport, state: store.getState(), caps, blob: options.blob, prefs: options.prefs, now }),
      push: pushHook,
      apply: (change) => store.applyExternal(change),
      now,
    });
    if (counts.auth !== undefined) {
      status.error = signinText(counts.auth);
      status.paused = 'auth';
    } else {
      if (counts.conflicts || counts.failed) status.error = undefined;
      const first = queue.ops().find((op) => op.paused === 'offline' || op.paused === 'auth');
      status.paused = first ? (first.paused as 'offline' | 'auth') : undefined;
    }
    mirror();
    tell();
    const due = queue.nextDue();
    if (due !== undefined) schedulePush(Math.max(MIN_PUSH_GAP_MS, due - now()));
    return counts;
  }

  /** An engine-made local change under a label: planned like the user's own. */
  function localChange(label: string, change: (draft: AppState) => unknown): void {
    if (store.mutate) {
      store.mutate(label, change, { undoable: false });
      return;
    }
    if (dirty) plan(store.getState());
    ownChange(change);
    dirty = true;
    plan(store.getState());
  }

  const steps = createRoundSteps({
    getState: () => store.getState(),
    applyExternal: (change) => store.applyExternal(change),
    localChange,
    queue,
    http: () => transport,
    now,
    account: () => status.account,
    personal: () => status.capabilities?.account === 'personal',
    refreshAccess: () => engine.refreshAccess(),
    syncNow: () => syncNow(),
    flush: () => flush(),
    storeBlob: options.storeBlob,
    prefs: options.prefs,
  });

  // ------------------------------------------------------------------ rounds

  let failures = 0;
  let rounds = 0;

  /** Pull, apply and the bookkeeping after it; the push passes around it are the caller's. */
  async function pullAndApply(started: number): Promise<Snapshot> {
    const caps = status.capabilities!;
    const pending = new Set([...queue.pendingRefs(), ...(roundPending ?? [])]);
    const snapshot = await pullAll(transport, {
      ...pullContext(store.getState(), caps, options, now),
      ...steps.pullOptions(store.getState()),
      now,
    }, options.kv);
    if (dirty) plan(store.getState());
    for (const ref of roundPending ?? []) pending.add(ref);
    await steps.gateSetup(snapshot);
    const applyStart = now();
    const personal = caps.account === 'personal';
    const before = store.getState();
    let result: ApplyResult = { changes: {}, newInbox: [] };
    store.applyExternal((d) => {
      result = applySnapshot(d, snapshot, { pending, personal, directoryRoles: status.account?.directoryRoles });
    });
    const applyMs = now() - applyStart;
    await steps.afterApply({ snapshot, result });
    const s = store.getState();
    logPullReads(before, s, pending, { limited: snapshot.limited });
    rounds += 1;
    appLog('info', 'abgleich', `${rounds === 1 ? 'erster Abgleich' : 'Abgleich'} übernommen in ${applyMs} ms (gesamt ${now() - started} ms): ` +
      `${s.mails.length} Mails, ${s.events.length} Termine, ${s.people.length} Personen, ${s.projects.length} Projekte, ${s.tasks.length} Aufgaben, ${s.contacts.length} Kontakte`);
    await steps.afterLog({ before, result });
    return snapshot;
  }

  function roundFailed(error: unknown, activity: { cancelled(): void; fail(e: unknown): void }): void {
    const message = error instanceof Error ? error.message : String(error);
    appLog('error', 'abgleich', `abgebrochen: ${message}`);
    if (!online() || /network|failed to fetch|networkerror|nicht erreichbar|not reachable/i.test(message)) {
      if (queue.size) status.paused = 'offline';
      activity.cancelled();
      return;
    }
    if (/401|Anmeld|interaction|no_account|signin|AADSTS/.test(message)) {
      status.error = signinText(message);
      status.paused = 'auth';
      activity.fail(status.error);
      return;
    }
    status.error = message;
    activity.fail(error);
    failures += 1;
    if (failures >= 2) {
      meldeFehler(error, { key: 'abgleich', bereich: 'abgleich', was: t('hw.sync.failed'), erneut: () => void syncNow().catch(() => {}), aktionen: [{ id: 'neuLaden' } as never] });
    }
  }

  function syncNow(): Promise<void> {
    if (!active || !status.capabilities || demo() || stopped) return Promise.resolve();
    round ??= (async () => {
      const started = now();
      const activity = activities!.round(() => void syncNow().catch(() => {}));
      status.syncing = true;
      roundPending = new Set();
      tell();
      try {
        await steps.checkScopes();
        await flush();
        if (options.round) await options.round(engine);
        const snapshot = options.round ? null : await pullAndApply(started);
        status.lastSync = snapshot?.at ?? new Date(now()).toISOString();
        status.error = undefined;
        status.limited = [...(snapshot?.limited ?? [])];
        if (status.paused !== 'auth') status.paused = undefined;
        failures = 0;
        behoben('abgleich');
        if (snapshot) steps.finish(snapshot);
        await flush();
        activity.done();
      } catch (error) {
        roundFailed(error, activity);
      } finally {
        activity.done();
        roundPending = null;
        status.syncing = false;
        mirror();
        tell();
      }
    })().finally(() => {
      round = null;
    });
    return round;
  }

  // ------------------------------------------------------------------ account (binding follows)

  async function adopt(account: AuthAccount | null): Promise<AuthAccount | null> {
    if (!account) return null;
    leaveDemo();
    if (!options.http) {
      const config = await options.auth.getConfig().catch(() => null);
      if (config?.graphBaseUrl && config.graphBaseUrl.replace(/\/$/, '') !== transport.baseUrl) transport = createGraphHttp({ baseUrl: config.graphBaseUrl, getToken: (force) => options.auth.token(force) });
    }
    status.account = account;
    status.capabilities = options.capabilities ?? capabilitiesOf(account);
    status.error = undefined;
    baseline = store.getState();
    dirty = false;
    active = true;
    mirror();
    tell();
    void syncNow().catch(() => {});
    return account;
  }

  /** A sign-in from the sample data starts the account's own state from empty. */
  function leaveDemo(): void {
    if (!demo() || !store.startReal) return;
    appLog('info', 'konto', 'Neubeginn: aus-demo');
    store.startReal(emptyState());
  }

  // A project's view opened: one cheap look at its projekt.json, a round only when it changed.
  const projectLooks = new Map<string, number>();
  async function refreshProject(projectId: string): Promise<boolean> {
    if (!active || demo() || stopped) return false;
    const p = store.getState().projects.find((x) => x.id === projectId);
    const extra = (p?.graph?.extra ?? {}) as { driveId?: string; folderId?: string };
    if (!p?.graph?.id || !extra.driveId || !extra.folderId) return false;
    const t = now();
    if (t - (projectLooks.get(projectId) ?? -Infinity) < PROJECT_LOOK_MS) return false;
    projectLooks.set(projectId, t);
    try {
      const a = await transport.request({ method: 'GET', path: `/drives/${extra.driveId}/items/${extra.folderId}:/.drovanta/projekt.json?$select=id,eTag` });
      const etag = (a.body as { eTag?: string } | null)?.eTag;
      if (a.status !== 200 || !etag || etag === p.graph.etag) return false;
      void syncNow().catch(() => {});
      return true;
    } catch {
      return false;
    }
  }

  // ------------------------------------------------------------------ timers and listeners

  const events = options.events === undefined ? pageEvents() : options.events;
  let interval: ReturnType<typeof setInterval> | null = null;
  const onOnline = () => {
    offlineSince = undefined;
    queue.wakeOffline(now());
    void syncNow().catch(() => {});
  };
  const onHidden = () => {
    if (hidden()) {
      if (queue.size) void flush();
      return;
    }
    onFocus();
  };
  const onFocus = () => {
    const t = now();
    const last = status.lastSync ? Date.parse(status.lastSync) : 0;
    if (t - lastFocusRound < FOCUS_ROUND_MS || t - last < FOCUS_ROUND_MS) return;
    lastFocusRound = t;
    void syncNow().catch(() => {});
  };
  if (!options.manual) {
    interval = setInterval(() => {
      if (options.foregroundOnly && hidden()) return;
      void syncNow().catch(() => {});
    }, options.intervalMs ?? INTERVAL_MS);
    events?.addEventListener('online', onOnline);
    events?.addEventListener('visibilitychange', onHidden);
    events?.addEventListener('focus', onFocus);
  }

  const engine: GraphSyncEngine = {
    login: async () => adopt(await options.auth.login(status.account?.email ?? null)),
    cancelLogin: () => void options.auth.cancel?.().catch(() => {}),
    adopt,
    refreshAccess: async () => {
      const account = await options.auth.refreshScopes();
      if (account) {
        status.account = account;
        status.capabilities = options.capabilities ?? capabilitiesOf(account);
        tell();
      }
      return account;
    },
    logout: async () => {
      active = false;
      // The waiting changes stay stored until parking them for the account takes them aside.
      await options.auth.logout();
      status.account = null;
      status.capabilities = null;
      status.error = undefined;
      status.paused = undefined;
      tell();
    },
    syncNow,
    refreshProject,
    flush,
    rebuild: async () => (active && !demo() && online() ? (await syncNow(), 'done') : 'offline'),
    status: () => ({ ...status, pending: queue.size }),
    searchDrives: (query, urls, o) => searchDrives(transport, query, urls, o),
    pull: (context) => pullAll(transport, context, options.kv),
    get transport() {
      return transport;
    },
    queue,
    stop: () => {
      stopped = true;
      active = false;
      sessionLog.stop();
      activities?.stop();
      if (interval) clearInterval(interval);
      if (planTimer) clearTimeout(planTimer);
      if (pushTimer) clearTimeout(pushTimer);
      unlisten();
      events?.removeEventListener('online', onOnline);
      events?.removeEventListener('visibilitychange', onHidden);
      events?.removeEventListener('focus', onFocus);
    },
  };

  void options.auth
    .account()
    .then((account) => (account && !stopped && !demo() ? adopt(account) : null))
    .catch((e: unknown) => appLog('warn', 'konto', `Start: ${e instanceof Error ? e.message : String(e)}`));
  return engine;
}

/** The text shown for a failed sign-in: company policy, a blocked account, or a new sign-in. */
export function signinText(error: string): string {
  const policy = /AADSTS(53\d{3}|530\d{3})(?!\d)/.exec(error);
  if (policy) return t('sync.signinBlockedByPolicy', { code: `AADSTS${policy[1]}` });
  const blocked = /AADSTS(50057|50053|50034)(?!\d)/.exec(error);
  if (blocked) return t('sync.signinAccountBlocked', { code: `AADSTS${blocked[1]}` });
  return t('sync.microsoftSigninRequired');
}

const DAY = 86400000;

/** What the pull reads and with which windows and known versions, from the state. */
export function pullContext(state: AppState, caps: Capabilities, options: Pick<GraphSyncOptions, 'onlineRoots' | 'mailWindowDays' | 'firstMailWindowDays' | 'phone'>, now: () => number = Date.now): PullContext {
  const t = now();
  const online = new Set(options.onlineRoots?.(state) ?? []);
  const docEtags = new Map<string, string>();
  for (const p of state.projects) {
    const g = p.graph as { id?: string; etag?: string; stale?: boolean; merged?: boolean } | undefined;
    if (g?.id && g.etag && !g.stale && !g.merged) docEtags.set(g.id, g.etag);
  }
  // The setup, personal and time documents as last applied.
  for (const d of Object.values((state.graph?.docs ?? {}) as Record<string, { id?: string; etag?: string; stale?: boolean } | undefined>)) {
    if (d?.id && d.etag && !d.stale) docEtags.set(d.id, d.etag);
  }
  const setup = state.setup;
  return {
    caps: caps as PullContext['caps'],
    ...(setup?.teamId ? { teamId: setup.teamId } : {}),
    ...(state.company.teamName ? { teamName: state.company.teamName } : {}),
    sharedMailbox: (setup as { sharedMailbox?: string } | undefined)?.sharedMailbox,
    projectsStorage: setup?.projectsStorage as PullContext['projectsStorage'],
    projectDepth: (setup as { projectDepth?: number } | undefined)?.projectDepth,
    onlineRoots: state.fileRoots.filter((r) => online.has(r.id) && r.storage).map((r) => ({ rootId: r.id, storage: r.storage as never })),
    mailWindowDays: options.mailWindowDays ?? (options.phone ? 30 : 120),
    firstMailWindowDays: options.firstMailWindowDays ?? FIRST_MAIL_WINDOW_DAYS,
    calendarFrom: new Date(t - 60 * DAY).toISOString(),
    calendarTo: new Date(t + 366 * DAY).toISOString(),
    known: { docEtag: (itemId) => docEtags.get(itemId) },
  };
}
