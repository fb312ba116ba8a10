// The main window's Microsoft 365 engine: it owns the Graph client and the outbound queue, turns
// the user's changes of the state tree into queue items 250 ms after the last one, empties the
// queue in push passes, and runs the full rounds on its timers. Everything runs on the page's one
// event loop: timers and the queue's single loop serialise the work, no locks.
import type { AppState, FileNode } from '../state/core/records';
import { projectBases } from '../state/domain/projects/projectBases';
import type { ChangeSource } from '../state/core/store';
import type { AuthAccount, GraphAuth } from './auth';
import { createGraphHttp, type GraphHttp } from './http';
import type { GraphKv } from './kv';
import { registerCalendarReaders } from './calendarReaders';
import { registerContactReaders } from './contactReaders';
import { registerCalendarHandlers } from './calendarPush';
import { registerDocHandlers } from './docHandlers';
import { registerFileHandlers } from './filePush';
import { registerTaskAttachmentHandler } from './taskAttachPush';
import { registerTaskHandlers } from './taskPush';
import { registerTeamsHandlers } from './teamsPush';
import { registerFileReaders } from './fileReaders';
import { registerLinkHandlers } from './linkWrite';
import { registerMailHandlers } from './mailPush';
import { type ApplyResult } from './map';
import { applySnapshotOnCopy } from './mapCopy';
import { applySnapshotInSlices } from './mapSlices';
import { registerNoteReaders } from './noteReaders';
import { registerProjectReaders } from './projectReaders';
import { registerSetupReaders } from './setupFind';
import { registerSetupHandler } from './setupWrite';
import { registerTaskReaders } from './taskReaders';
import { registerTeamReaders } from './teamReaders';
import { appLog, behoben, meldeFehler, t } from './outside';
import { pullAll, FIRST_MAIL_WINDOW_DAYS, type PullContext, type Snapshot } from './pull';
import { copiedGraphIds, planChanges, type PlannedItem, type PlanOptions } from './plan';
import { pushHook, pushPriority, type PushEnv } from './push';
import { searchDrives, type DriveSearch } from './search';
import { createSyncQueue, SEND_DELAY_MS, type QueueItem, type RunCounts, type SyncQueue } from './queue';
import { logPullReads, pullFacts, startSessionLog } from './sessionLog';
import { sameAccount } from './account';
import { createBinding, lacksTeamScope, signinText, type Capabilities, type DecideRestore, type DecideSwitch, type DeviceBackups, type SyncStatus } from './binding';

export { AccountSwitchDeclined, bindingProblem, capabilitiesOf, CONSUMER_TENANT, signinText, type Capabilities, type SyncStatus } from './binding';
import { chatReadUpdates, READ_MARK_SENTINEL } from './prefDocs';
import { setProgress } from './progress';
import { createRoundSteps, type DeviceInfo } from './roundSteps';
import { createSyncActivities, type SyncActivities } from './syncActivities';

export const GRAPH_V1 = 'https://graph.microsoft.com/v1.0';
export const PLAN_DELAY_MS = 250;
export const PUSH_DELAY_MS = 400;
export const MIN_PUSH_GAP_MS = 500;
export const OFFLINE_SPACING_MS = 5 * 60000;
export const INTERVAL_MS = 60000;
export const FOCUS_ROUND_MS = 30000;
export const PROJECT_LOOK_MS = 10000;
export const PREFS_PUSH_MS = 3000;

/** The store as the engine reaches it; in the desktop host with the device backups. */
export interface SyncStore extends Partial<DeviceBackups> {
  getState(): AppState;
  onStateChange(listener: (prev: AppState, next: AppState, source: ChangeSource) => void): () => void;
  applyExternal(change: (draft: AppState) => unknown): void;
  mutate?(label: string, change: (draft: AppState) => unknown, options?: { undoable?: boolean }): unknown;
  startReal?(state: AppState): void;
  getMode(): string;
  whenHydrated?(): Promise<void>;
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
  /** Stored file content as a Blob (large uploads read it in slices). */
  loadBlob?: PushEnv['loadBlob'];
  /** The transfers list's entry of a large upload. */
  startTransfer?: PushEnv['startTransfer'];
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
  /** From how many records a state is applied in slices rather than at once (SLICED_APPLY_FROM). */
  slicedApplyFrom?: number;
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
  /** The user's answers when another account signs in, and when a kept state is found. */
  decideSwitch?: DecideSwitch;
  decideRestore?: DecideRestore;
  /** This installation for the people file. */
  device?: () => DeviceInfo;
  /** Addresses of the SharePoint libraries a sync client keeps on this device. */
  syncedLibraries?: () => readonly string[];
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

/** Installs the pull's readers and the push handlers of the shared documents; answers their removal. */
export function registerSyncParts(): () => void {
  const offs = [registerSetupReaders(), registerCalendarReaders(), registerContactReaders(), registerNoteReaders(), registerFileReaders(),
    registerProjectReaders(), registerTaskReaders(), registerTeamReaders(), registerDocHandlers(), registerSetupHandler(), registerLinkHandlers(),
    registerMailHandlers(), registerCalendarHandlers(), registerFileHandlers(), registerTaskHandlers(), registerTeamsHandlers(), registerTaskAttachmentHandler()];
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

/** A round whose account changed while it pulled. */
class StaleRound extends Error {}

/**
 * From this many records a state is applied in slices: below it the whole apply takes a few
 * milliseconds, above it it would hold the page up (about a second for 50,000 mails).
 */
export const SLICED_APPLY_FROM = 5000;

const recordCount = (s: AppState) => s.mails.length + s.tasks.length + s.events.length + s.files.length + s.contacts.length + s.chat.length;

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
const isItem = (x: PlannedItem): x is QueueItem => typeof (x as QueueItem).kind === 'string';
const pageEvents = (): PageEvents | null => (typeof window !== 'undefined' ? window : null);

/** What the engine uses of the device preference store besides the documents' own writing. */
interface EnginePrefs {
  group?(prefix: string): Readonly<Record<string, unknown>>;
  dirty?(): readonly string[];
  onDirty?(listener: (doc: string) => void): () => void;
}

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
      // Without an account the state keeps naming the one it belongs to: only a new start for
      // another account replaces it, so a declined switch or a failed backup asks again next time.
      account: a ? { name: a.name, email: a.email, tenantId: a.tenantId, ...(a.userId ? { userId: a.userId } : {}) } : g.account,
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
      context: () => ({ http: transport, state: store.getState(), caps, blob: options.blob, loadBlob: options.loadBlob, startTransfer: options.startTransfer, prefs: options.prefs, now, mutate: store.mutate ? (label: string, change: (d: AppState) => void) => void store.mutate!(label, change) : undefined }),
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

  // ------------------------------------------------------------------ preference documents

  const prefs = options.prefs as EnginePrefs | undefined;
  const readMarksNow = () => ({ ...(prefs?.group?.('chat.read.') ?? {}) });
  // The chat read marks as last sent or pulled: only a mark that moved since is a read of mine.
  let readMarks = readMarksNow();

  /** A "doc.prefs" entry per dirty document; for the chat document the chats read since the marks' picture. */
  function preferenceItems(docs: readonly string[]): boolean {
    if (!active || demo() || stopped || !docs.length) return false;
    const items: QueueItem[] = [...new Set(docs)].map((doc) => ({ key: `doc.prefs:${doc}`, kind: 'doc.prefs', ref: doc }));
    if (docs.includes('chat')) {
      const marks = readMarksNow();
      for (const u of chatReadUpdates(store.getState(), readMarks, marks)) {
        if (u.at !== READ_MARK_SENTINEL) items.push({ key: `chat.read:${u.id}`, kind: 'chat.read', ref: u.id, data: { at: u.at, all: u.all } });
      }
      readMarks = marks;
    }
    queue.enqueue(items, now());
    return true;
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
    kv: options.kv,
    device: options.device,
    syncedLibraries: options.syncedLibraries,
  });

  // ------------------------------------------------------------------ rounds

  let failures = 0;
  let rounds = 0;

  /** Pull, apply and the bookkeeping after it; the push passes around it are the caller's. */
  async function pullAndApply(started: number): Promise<Snapshot> {
    const caps = status.capabilities!;
    const account = status.account;
    const pending = new Set([...queue.pendingRefs(), ...(roundPending ?? [])]);
    const snapshot = await pullAll(transport, {
      ...pullContext(store.getState(), caps, options, now),
      ...steps.pullOptions(store.getState()),
      now,
    }, options.kv);
    // Another account signed in while the pull ran: what it read belongs to neither state.
    if (!active || !sameAccount(status.account, account)) throw new StaleRound();
    if (dirty) plan(store.getState());
    setProgress('apply');
    for (const ref of roundPending ?? []) pending.add(ref);
    await steps.gateSetup(snapshot);
    const applyStart = now();
    const personal = caps.account === 'personal';
    const before = store.getState();
    let result: ApplyResult = { changes: {}, newInbox: [] };
    const applyOptions = { pending, personal, directoryRoles: status.account?.directoryRoles };
    if (recordCount(before) >= (options.slicedApplyFrom ?? SLICED_APPLY_FROM)) {
      // A large state in slices, so that the page never waits long; what the user changes
      // meanwhile stays the user's. Another account signing in meanwhile drops the result.
      result = await applySnapshotInSlices({
        getState: store.getState,
        applyExternal: (recipe) => {
          if (!active || !sameAccount(status.account, account)) throw new StaleRound();
          store.applyExternal(recipe);
        },
      }, snapshot, applyOptions);
    } else {
      // Mapped on a plain copy, and only what changed is written into the store's draft.
      const mapped = applySnapshotOnCopy(before, snapshot, applyOptions);
      result = mapped.result;
      if (Object.keys(mapped.set).length || mapped.removed.length) {
        store.applyExternal((d) => {
          Object.assign(d, mapped.set);
          for (const k of mapped.removed) delete (d as unknown as Record<string, unknown>)[k];
        });
      }
    }
    const applyMs = now() - applyStart;
    const applied = store.getState();
    await steps.afterApply({ snapshot, result });
    // The marks the pull brought are Microsoft 365's own: never sent back as reads.
    readMarks = readMarksNow();
    const s = store.getState();
    logPullReads(before, s, pending, pullFacts(snapshot));
    rounds += 1;
    appLog('info', 'abgleich', `${rounds === 1 ? 'erster Abgleich' : 'Abgleich'} übernommen in ${applyMs} ms (gesamt ${now() - started} ms): ` +
      `${s.mails.length} Mails, ${s.events.length} Termine, ${s.people.length} Personen, ${s.projects.length} Projekte, ${s.tasks.length} Aufgaben, ${s.contacts.length} Kontakte`);
    setProgress('save');
    await steps.afterLog({ before, result, afterApply: applied });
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
        await binding.accountCheck().catch(() => {});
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
        if (snapshot) binding.limitedNotice(snapshot.limited ?? []);
        if (snapshot) steps.finish(snapshot);
        await flush();
        activity.done();
      } catch (error) {
        if (error instanceof StaleRound) appLog('info', 'abgleich', 'Abgleich verworfen: anderes Konto angemeldet');
        else roundFailed(error, activity);
      } finally {
        activity.done();
        // A failed pull leaves its reader's step behind.
        setProgress(null);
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

  // ------------------------------------------------------------------ account binding

  const binding = createBinding({
    store,
    auth: options.auth,
    kv: options.kv,
    queue,
    status,
    now,
    online,
    capabilities: options.capabilities,
    decideSwitch: options.decideSwitch,
    decideRestore: options.decideRestore,
    transport: () => transport,
    renewTransport: async () => {
      if (options.http) return;
      const config = await options.auth.getConfig().catch(() => null);
      if (config?.graphBaseUrl && config.graphBaseUrl.replace(/\/$/, '') !== transport.baseUrl) transport = createGraphHttp({ baseUrl: config.graphBaseUrl, getToken: (force) => options.auth.token(force) });
    },
    isActive: () => active && !stopped,
    setActive: (on) => {
      active = on && !stopped;
      if (!on) return;
      baseline = store.getState();
      dirty = false;
      // Preferences changed while no account was active go out with the adoption's first push.
      readMarks = readMarksNow();
      preferenceItems(prefs?.dirty?.() ?? []);
    },
    enqueue: (items) => {
      queue.enqueue(items, now());
      schedulePush(PUSH_DELAY_MS);
    },
    mirror,
    tell,
    syncNow: () => syncNow(),
    flush: () => flush(),
    settle: () => (round ? round.catch(() => {}) : Promise.resolve()),
  });
  const adopt = binding.adopt;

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
  let unlistenPrefs: (() => void) | undefined;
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
    unlistenPrefs = prefs?.onDirty?.((doc) => {
      // A push already on its way takes these along.
      if (preferenceItems([doc]) && !pushTimer) schedulePush(PREFS_PUSH_MS);
    });
  }

  const engine: GraphSyncEngine = {
    login: async () => {
      const hint = status.account?.email ?? (await options.auth.accountHint?.().catch(() => null)) ?? null;
      return adopt(await options.auth.login(hint));
    },
    cancelLogin: () => void options.auth.cancel?.().catch(() => {}),
    adopt,
    refreshAccess: binding.refreshAccess,
    logout: binding.logout,
    syncNow,
    refreshProject,
    flush,
    rebuild: binding.rebuild,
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
      steps.stop();
      activities?.stop();
      if (interval) clearInterval(interval);
      if (planTimer) clearTimeout(planTimer);
      if (pushTimer) clearTimeout(pushTimer);
      unlisten();
      unlistenPrefs?.();
      events?.removeEventListener('online', onOnline);
      events?.removeEventListener('visibilitychange', onHidden);
      events?.removeEventListener('focus', onFocus);
    },
  };

  void options.auth
    .account()
    .then(async (account) => {
      if (!account || stopped || demo()) return;
      await adopt(account);
      // A work account without the team scopes may have been granted them since.
      if (active && status.capabilities?.account === 'work' && lacksTeamScope(account)) await binding.refreshAccess();
    })
    .catch((e: unknown) => appLog('warn', 'konto', `Start: ${e instanceof Error ? e.message : String(e)}`));
  return engine;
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
  const rosterEtag = (state.graph?.roster as { etag?: string } | undefined)?.etag;
  return {
    caps: caps as PullContext['caps'],
    ...(rosterEtag ? { rosterEtag } : {}),
    ...(setup?.teamId ? { teamId: setup.teamId } : {}),
    ...(state.company.teamName ? { teamName: state.company.teamName } : {}),
    sharedMailbox: (setup as { sharedMailbox?: string } | undefined)?.sharedMailbox,
    projectsStorage: setup?.projectsStorage as PullContext['projectsStorage'],
    projectDepth: (setup as { projectDepth?: number } | undefined)?.projectDepth,
    personalBases: projectBases(state).filter((b) => b.scope === 'personal').map((b) => ({ id: b.id, storage: b.storage, depth: b.depth })),
    onlineRoots: state.fileRoots.filter((r) => online.has(r.id) && r.storage).map((r) => ({ rootId: r.id, storage: r.storage as never })),
    mailWindowDays: options.mailWindowDays ?? (options.phone ? 30 : 120),
    firstMailWindowDays: options.firstMailWindowDays ?? FIRST_MAIL_WINDOW_DAYS,
    calendarFrom: new Date(t - 60 * DAY).toISOString(),
    calendarTo: new Date(t + 366 * DAY).toISOString(),
    known: { docEtag: (itemId) => docEtags.get(itemId) },
  };
}
