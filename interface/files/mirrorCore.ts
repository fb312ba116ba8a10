// The local file mirror: keeps the file records of the state tree and the
// folders on this computer in step, in both directions. Every user change of
// the file tree becomes disk steps (planOps) carried out through the host's
// file commands on one serial queue; every folder scan and every change the
// host reports comes back through mergeScan. It runs in the main window only
// (and in the browser over the synthetic disk); `createMirror` builds it over
// explicit dependencies, mirror.ts is the page's one instance.

import type { AppState, FileNode } from '../state/core/records';
import type { ChangeSource } from '../state/core/storeCore';
import { rawList } from '../state/core/indexes';
import { browseOnly, COMPANY_ROOT, innerRootAt, searchOverrides } from '../state/domain/files/fileLookups';
import { takeForgotten } from '../state/domain/files/fileForget';
import {
  ensureDevice,
  joinPath,
  liveDepths,
  localRoots,
  parseLocalKey,
  planOps,
  relSegments,
  type DiskPlan,
  type ScanEntry,
} from '../state/domain/files/mirrorPlan';
import type { PlaceRecord } from '../state/domain/files/mirrorMounts';
import { companyBaseFor, folderRel, folderTable, forgottenOf } from './mirrorTree';
import { applyPlaces } from './mirrorPlaces';
import { BIG_FOLDER, defaultIdle, errorOf, PREPARE_GROUP, MAYBE_WRITTEN_MAX, type Diff, type MirrorDeps, type ScanAnswer } from './mirrorTypes';
import { heldDeletes as heldOf, holdBack as holdBackOf, withoutAsking, type HoldCandidate, type HoldContext } from './mirrorHoldBack';
import { mergeAnswers as mergeScanAnswers, type MergeContext } from './mirrorMerge';
import { executePlan, type StepContext } from './mirrorSteps';
import { createFailedSteps } from './failedSteps';
import { materialize as materializeOf, type Materialize, type MaterializeContext } from './mirrorMaterialize';

export { DELETE_HOLD_LIMIT, BIG_FOLDER } from './mirrorTypes';
export { withoutAsking } from './mirrorHoldBack';
export type { MirrorDeps, MirrorStore } from './mirrorTypes';

export function createMirror(deps: MirrorDeps) {
  const failedSteps = createFailedSteps();
  const { store, files, t } = deps;
  const sep = deps.info.sep || '/';
  const idle = deps.idle ?? defaultIdle;
  const now = deps.now ?? (() => (typeof performance !== 'undefined' ? performance.now() : Date.now()));

  let started = false;
  let mirrored = new Map<string, string>();
  let browseIds = new Set<string>();
  let lastRootsText = '';
  let trashedMembers = new Map<string, string[]>();
  let syncPaths: string[] = [];
  const appCreated = new Set<string>();
  const busy = new Map<string, number>();
  let queue: Promise<void> = Promise.resolve();
  const missing = new Set<string>();
  const listed = new Map<string, Set<string>>();
  let pending: Diff[] = [];
  let planning: Promise<void> | null = null;
  const warnedMain = new Set<string>();
  const confirmed = new Set<string>();
  const confirmedPermanent = new Set<string>();
  const trashFailed = new Set<string>();
  const maybe = new Set<string>();
  const pendingScans = new Set<string>();
  let answers: ScanAnswer[] = [];
  // Counts the plans of the user's changes per root: a scan answer read before the latest one
  // of its root may miss its steps or predate them.
  const planned = new Map<string, number>();
  let mergeQueued = false;
  let shownTimer: ReturnType<typeof setInterval> | null = null;

  // ------------------------------------------------------------ queue

  function enqueue<T>(job: () => Promise<T>): Promise<T | undefined> {
    const run = queue.then(job).catch((e) => {
      console.error('Dateiabgleich', e);
      deps.notices.jobFailed(e);
      return undefined;
    });
    queue = run.then(() => undefined);
    return run;
  }

  function markBusy(ids: Iterable<string>, delta: 1 | -1): void {
    for (const id of ids) {
      const n = (busy.get(id) ?? 0) + delta;
      if (n > 0) busy.set(id, n);
      else busy.delete(id);
    }
  }
  const busyView = { has: (id: string) => busy.has(id) };
  function rootBusy(rootId: string): boolean {
    if (!busy.size) return false;
    for (const f of rawList(store.getState().files)) if (f.rootId === rootId && busy.has(f.id)) return true;
    return false;
  }

  // ------------------------------------------------------------ roots

  function rootsSetup(state: AppState): string[] {
    const next = localRoots(state, deps.info.deviceId);
    const browse = new Set<string>();
    const list: Record<string, unknown>[] = [];
    for (const [id, path] of [...next.entries()].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
      const root = state.fileRoots.find((r) => r.id === id)!;
      if (browseOnly(root)) {
        browse.add(id);
        list.push({ id, path, browse: true });
      } else list.push({ id, path, ...searchOverrides(root) });
    }
    const text = JSON.stringify(list);
    if (text === lastRootsText) return [];
    // The host starts without roots: an empty first list has nothing to tell it.
    if (!lastRootsText && !list.length) {
      lastRootsText = text;
      return [];
    }
    const changed = [...next.entries()].filter(([id, p]) => mirrored.get(id) !== p).map(([id]) => id);
    for (const id of mirrored.keys()) if (!next.has(id)) listed.delete(id);
    mirrored = next;
    browseIds = browse;
    lastRootsText = text;
    for (const id of changed) listed.set(id, new Set(['']));
    void enqueue(async () => {
      const answer = await files.setRoots(list);
      afterSetRoots(Array.isArray(answer) ? (answer as PlaceRecord[]) : null);
    });
    return changed;
  }

  function afterSetRoots(places: PlaceRecord[] | null): void {
    applyPlaces({ store, roots: mirrored, listed }, places);
  }

  /** Makes a project root's folder beneath its company folder (a queued step); nothing for other roots. */
  function makeRootFolder(rootId: string): Promise<unknown> | undefined {
    const path = mirrored.get(rootId);
    if (!path) return undefined;
    const root = store.getState().fileRoots.find((r) => r.id === rootId);
    if (root?.kind !== 'project' || root.linked) return undefined;
    const base = companyBaseFor(store.getState(), mirrored, path);
    return enqueue(async () => {
      try {
        await files.mkdirp(path, base);
      } catch (e) {
        if (!errorOf(e).includes('base-missing') || !base) return;
        missing.add(rootId);
        if (warnedMain.has(base)) return;
        warnedMain.add(base);
        deps.log('warn', 'ablage', 'Hauptablage fehlt auf der Platte, Projektordner nicht angelegt');
        deps.toast(t('platform.mainFolderMissing', { path: base }));
      }
    });
  }

  async function prepareRoot(rootId: string): Promise<void> {
    if (browseIds.has(rootId)) return;
    await makeRootFolder(rootId);
    rescanListed(rootId);
  }

  async function prepareRoots(ids: string[]): Promise<void> {
    // Many roots at once: their merges are saved together when the pass ends.
    const hold = ids.length > PREPARE_GROUP ? store.holdSaves : undefined;
    let release: (() => void) | undefined;
    try {
      for (let i = 0; i < ids.length; i += PREPARE_GROUP) {
        await idle(3000);
        release = hold?.('dateiabgleich');
        // The group's folders first, then its scans: they queue one after
        // another, so one merge takes all their answers.
        const group = ids.slice(i, i + PREPARE_GROUP).filter((id) => mirrored.has(id) && !browseIds.has(id));
        await Promise.all(group.map(makeRootFolder));
        for (const id of group) rescanListed(id);
        await queue;
      }
    } finally {
      release?.();
    }
  }

  // ------------------------------------------------------------ paths of the tree

  function localPathOf(node: FileNode): string | undefined {
    const base = mirrored.get(node.rootId);
    if (base === undefined) return undefined;
    const byId = new Map(rawList(store.getState().files).map((f) => [f.id, f]));
    return joinPath(base, relSegments(byId, node), sep);
  }

  // ------------------------------------------------------------ scans

  function rescanListed(rootId: string): void {
    const set = listed.get(rootId);
    if (!set || !mirrored.has(rootId)) return;
    const state = store.getState();
    for (const id of [...set]) {
      const rel = folderRel(state, rootId, id);
      if (rel === null) {
        set.delete(id);
        continue;
      }
      void scanFolder(rootId, rel || null, 1);
    }
  }

  function scanFolder(rootId: string, rel: string | null, depth: number | null): Promise<unknown> {
    if (rel) {
      const inner = innerRootAt(rootId, rel);
      if (inner && mirrored.has(inner.inner)) return scanFolder(inner.inner, inner.rest || null, depth);
    }
    const key = `${rootId}|${rel ?? '*'}|${depth ?? ''}`;
    if (pendingScans.has(key)) return queue;
    pendingScans.add(key);
    return enqueue(async () => {
      pendingScans.delete(key);
      // Changes not planned yet go first: their steps run before this scan
      // looks at the disk, so the answer never undoes them.
      planWaiting();
      if (rootBusy(rootId)) {
        void scanFolder(rootId, rel, depth);
        return;
      }
      const path = mirrored.get(rootId);
      if (!path) return;
      const readAt = planned.get(rootId) ?? 0;
      const entries = (await files.scan(path, rel, depth)) as ScanEntry[] | null | undefined;
      const root = store.getState().fileRoots.find((r) => r.id === rootId);
      if (!Array.isArray(entries)) {
        if (!missing.has(rootId)) {
          console.warn(`Ablage-Ordner fehlt: ${path}`);
          if (root && root.id !== COMPANY_ROOT) deps.notices.folderMissing(root, () => void scanFolder(rootId, null, 1));
        }
        missing.add(rootId);
        return;
      }
      if (missing.delete(rootId)) deps.notices.folderBack(rootId);
      answers.push({ rootId, rel, depth, entries, planned: readAt });
      if (!mergeQueued) {
        mergeQueued = true;
        void enqueue(mergeAnswers);
      }
    });
  }

  const mergeContext: MergeContext = {
    store,
    busy,
    busyView,
    idle,
    now,
    sep,
    roots: () => mirrored,
    trashed: () => trashedMembers,
    appCreated,
    failedSteps,
    markBusy,
    scanFolder,
    execute,
    planned: (rootId: string) => planned.get(rootId) ?? 0,
    planPending: planWaiting,
  };

  function mergeAnswers(): Promise<void> {
    mergeQueued = false;
    const todo = answers;
    answers = [];
    return mergeScanAnswers(mergeContext, todo);
  }

  function onFilesChanged(payload: unknown): void {
    if (!Array.isArray(payload)) return;
    const state = store.getState();
    const tables = new Map<string, Map<string, string>>();
    const tableOf = (rootId: string) => {
      let table = tables.get(rootId);
      if (table) return table;
      table = folderTable(state, rootId);
      tables.set(rootId, table);
      return table;
    };
    for (const change of payload as { rootId?: string; rel?: string | null }[]) {
      const rootId = change?.rootId;
      if (!rootId || !mirrored.has(rootId)) continue;
      const rel = change.rel ?? null;
      if (rel) {
        const inner = innerRootAt(rootId, rel);
        if (inner && mirrored.has(inner.inner)) continue;
      }
      if (rel === null) {
        rescanListed(rootId);
        continue;
      }
      const set = listed.get(rootId) ?? new Set(['']);
      listed.set(rootId, set);
      if (rel === '') {
        set.add('');
        void scanFolder(rootId, null, 1);
        continue;
      }
      const id = tableOf(rootId).get(rel);
      if (!id) continue;
      set.add(id);
      void scanFolder(rootId, rel, 1);
    }
  }

  // ------------------------------------------------------------ planning

  function onChange(prev: AppState, next: AppState, source: ChangeSource): void {
    if (prev.devices !== next.devices || prev.fileRoots !== next.fileRoots || prev.me !== next.me || prev.projects !== next.projects) {
      const changed = rootsSetup(next);
      if (changed.length) void prepareRoots(changed);
    }
    if (source === 'reset' || (source !== 'external' && prev.me !== next.me)) queueMicrotask(() => applyDevice([]));
    if (source === 'external' || source === 'reset' || source === 'remote') return;
    if (prev.files === next.files || !mirrored.size) return;
    pending.push({ prev, next, source, forgotten: forgottenOf(prev, next) });
    schedulePlanning();
  }

  function schedulePlanning(now = false): Promise<void> {
    if (planning) return planning;
    planning = (now ? Promise.resolve() : idle(500)).then(() => {
      planning = null;
      planPending();
    });
    return planning;
  }

  function planWaiting(): void {
    if (pending.length) planPending();
  }

  function planPending(): void {
    const diffs = pending;
    pending = [];
    for (const diff of diffs) {
      const roots = new Map<string, string>();
      const prevRoots = localRoots(diff.prev, deps.info.deviceId);
      for (const [id, p] of mirrored) if (prevRoots.get(id) === p) roots.set(id, p);
      if (!roots.size) continue;
      const protect = [...mirrored.values(), ...prevRoots.values(), ...localRoots(diff.next, deps.info.deviceId).values(), ...syncPaths];
      const plan = planOps(diff.prev, diff.next, {
        roots,
        sep,
        trashed: trashedMembers,
        source: diff.source,
        appCreated,
        protect,
        forgotten: (id, rootId) => diff.forgotten.has(id) || diff.forgotten.has(rootId),
      });
      takeForgotten(diff.forgotten);
      holdBack(plan, diff);
      for (const o of plan.ops) if (o.op === 'mkdir' || o.op === 'create' || o.op === 'copy') appCreated.add(o.id);
      if (!plan.ops.length && !plan.skipped.length) continue;
      const ids = plan.ops.map((o) => o.id);
      markBusy(ids, 1);
      const touched = rootsOf(ids, diff);
      for (const r of touched) planned.set(r, (planned.get(r) ?? 0) + 1);
      const rescan = diff.source !== 'mutate' ? touched : new Set<string>();
      void enqueue(async () => {
        try {
          await execute(plan, rescan, true, diff.prev);
        } finally {
          markBusy(ids, -1);
        }
      });
    }
  }

  /** The roots of the nodes a plan's steps act on, before or after the change. */
  function rootsOf(ids: readonly string[], diff: { prev: AppState; next: AppState }): Set<string> {
    const wanted = new Set(ids);
    const roots = new Set<string>();
    for (const tree of [diff.next, diff.prev]) for (const f of rawList(tree.files)) if (wanted.has(f.id)) roots.add(f.rootId);
    return roots;
  }

  // ------------------------------------------------------------ hold-back of deletions

  const listedHere = (node: FileNode) => !!listed.get(node.rootId)?.has(node.id);

  function knownEmptyFolder(state: AppState, node: FileNode): boolean {
    if (trashFailed.has(node.id)) return false;
    if (!listedHere(node)) return false;
    return !rawList(state.files).some((f) => f.parentId === node.id);
  }

  function heldDeletes(candidates: HoldCandidate[]): string[] {
    return heldOf(candidates, confirmed);
  }

  const holdContext: HoldContext = {
    deps,
    store,
    t,
    appCreated,
    confirmed,
    trashed: () => trashedMembers,
    knownEmptyFolder,
    rescanListed,
  };

  function holdBack(plan: DiskPlan, diff: Diff): void {
    holdBackOf(holdContext, plan, diff);
  }
  /** The user confirmed these deletions (permanent: for deleting without the desktop trash). */
  function allowDeletes(ids: readonly string[], permanent = false): void {
    for (const id of ids) {
      confirmed.add(id);
      if (permanent) confirmedPermanent.add(id);
    }
  }

  /**
   * The nodes when they may go to the trash without a question, else none:
   * `listed` tells whether a folder's contents are known (by default, whether
   * this mirror listed it).
   */
  function deletableWithoutAsking(state: AppState, nodes: readonly FileNode[], listedOf: (node: FileNode) => boolean = listedHere): FileNode[] {
    return withoutAsking(state, nodes, (n) => !trashFailed.has(n.id) && listedOf(n));
  }

  function markMaybeWritten(ids: readonly string[]): void {
    for (const id of ids) {
      maybe.delete(id);
      maybe.add(id);
    }
    while (maybe.size > MAYBE_WRITTEN_MAX) maybe.delete(maybe.values().next().value as string);
  }

  // ------------------------------------------------------------ executing a plan

  const stepContext: StepContext = {
    deps,
    store,
    files,
    t,
    sep,
    roots: () => mirrored,
    trashed: () => trashedMembers,
    confirmed,
    confirmedPermanent,
    trashFailed,
    maybe,
    failedSteps,
    rescanListed,
  };

  function execute(plan: DiskPlan, rescanRoots: Set<string>, rescanSkipped: boolean, prevState?: AppState): Promise<void> {
    return executePlan(stepContext, plan, rescanRoots, rescanSkipped, prevState);
  }

  // ------------------------------------------------------------ listing

  async function ensureListed(rootId: string, folderId: string | null | undefined): Promise<{ total?: number; big: boolean }> {
    if (!mirrored.has(rootId)) return { big: false };
    const state = store.getState();
    const fid = folderId ?? '';
    const inner = folderId ? state.fileRoots.find((r) => r.id === mountedAt(state, rootId, fid)) : undefined;
    if (inner) return ensureListed(inner.id, null);
    const rel = folderRel(state, rootId, fid);
    if (rel === null) return { big: false };
    let total: number | undefined;
    try {
      const page = (await files.index.list(rootId, rel, { limit: 0 })) as { total?: number } | null;
      total = typeof page?.total === 'number' ? page.total : undefined;
    } catch {
      total = undefined;
    }
    if (total !== undefined && total > BIG_FOLDER) return { total, big: true };
    const set = listed.get(rootId) ?? new Set(['']);
    listed.set(rootId, set);
    const first = !set.has(fid);
    set.add(fid);
    if (browseIds.has(rootId)) {
      watchShown(rootId, fid);
      await scanFolder(rootId, rel || null, 1);
    } else if (first) await scanFolder(rootId, rel || null, 1);
    return { total, big: false };
  }

  function mountedAt(state: AppState, rootId: string, folderId: string): string | undefined {
    const rel = folderRel(state, rootId, folderId);
    if (!rel) return undefined;
    const inner = innerRootAt(rootId, rel);
    return inner && !inner.rest ? inner.inner : undefined;
  }

  function watchShown(rootId: string, folderId: string): void {
    stopWatchingShown();
    const path = mirrored.get(rootId) ?? '';
    const drive = store.getState().fileRoots.find((r) => r.id === rootId)?.drive as { kind?: string } | undefined;
    const every = path.startsWith('\\\\') || drive?.kind === 'network' ? 10_000 : 3000;
    shownTimer = setInterval(() => {
      if (!mirrored.has(rootId) || !browseIds.has(rootId)) return stopWatchingShown();
      if (typeof document !== 'undefined' && document.hidden) return;
      const rel = folderRel(store.getState(), rootId, folderId);
      if (rel !== null) void scanFolder(rootId, rel || null, 1);
    }, every);
  }

  function stopWatchingShown(): void {
    if (shownTimer) clearInterval(shownTimer);
    shownTimer = null;
  }

  async function rescanFolder(rootId: string, folderId: string | null): Promise<boolean> {
    if (!mirrored.has(rootId)) return false;
    const rel = folderRel(store.getState(), rootId, folderId ?? '');
    if (rel === null) return false;
    await scanFolder(rootId, rel || null, 1);
    return true;
  }

  // ------------------------------------------------------------ index entries as nodes

  const materializeContext: MaterializeContext = { store, roots: () => mirrored };

  /** Index entries (automations, search) as nodes of the tree, made where missing; answers rel -> node id. */
  function materialize(rootId: string, items: readonly Materialize[], madeOut?: string[]): Promise<Map<string, string>> {
    return materializeOf(materializeContext, rootId, items, madeOut);
  }

  /**
   * Takes nodes that were made from the index back out of the state, as an
   * outside change: the files stay on disk, and the mirror forgets it knew
   * them so that a later listing makes them afresh.
   */
  function forget(ids: ReadonlySet<string>): void {
    if (!ids.size) return;
    const known = store.getKnown();
    let knownChanged = false;
    for (const id of ids) knownChanged = known.delete(id) || knownChanged;
    if (knownChanged) store.setKnown(known);
    for (const set of listed.values()) for (const id of ids) set.delete(id);
    store.applyExternal((d) => {
      const before = rawList(d.files);
      const kept = before.filter((f) => !ids.has(f.id));
      if (kept.length === before.length) return false;
      d.files = kept;
    });
  }

  // ------------------------------------------------------------ start

  function applyDevice(synced: { url?: string; path?: string }[]): void {
    store.applyExternal((d) => (ensureDevice(d, deps.info, synced, new Date()) ? undefined : false));
  }

  async function start(): Promise<void> {
    if (started) return;
    started = true;
    const [trash, syncs] = await Promise.all([
      files.trashIndex().catch(() => ({})),
      files.syncRoots().catch(() => []),
    ]);
    trashedMembers = new Map(Object.entries((trash as Record<string, string[]>) ?? {}).filter(([, v]) => Array.isArray(v)));
    const list = Array.isArray(syncs) ? (syncs as { url?: string; path?: string }[]) : [];
    syncPaths = list.map((s) => s.path).filter((p): p is string => !!p);
    applyDevice(list);
    store.onStateChange(onChange);
    const first = rootsSetup(store.getState());
    files.onChange(onFilesChanged);
    await prepareRoots(first);
  }

  /** Resolves when every pending change is planned and the file queue is empty. */
  async function settled(): Promise<void> {
    for (;;) {
      if (pending.length) await schedulePlanning(true);
      if (planning) await planning;
      const q = queue;
      await q;
      if (q === queue && !pending.length && !planning) return;
    }
  }

  /**
   * Creates the folders of these project roots on disk now (beneath the
   * company folder they lie in) and lists their tops; resolves when done.
   */
  async function createProjectFolders(rootIds: readonly string[]): Promise<void> {
    rootsSetup(store.getState());
    for (const id of rootIds) await prepareRoot(id);
    await settled();
  }

  return {
    start,
    settled,
    hasLocalFiles: (rootId: string) => mirrored.has(rootId),
    localPathOf,
    ensureListed,
    isLocalListed: (rootId: string, folderId: string | null) => !!listed.get(rootId)?.has(folderId ?? ''),
    rescanFolder,
    stopWatchingShown,
    allowDeletes,
    deletableWithoutAsking,
    heldDeletes,
    markMaybeWritten,
    maybeWritten: (id: string) => maybe.has(id),
    createProjectFolders,
    materialize,
    forget,
    knownLive: (rootId: string) => {
      const known = store.getKnown();
      return [...liveDepths(rawList(store.getState().files), { has: (r) => r === rootId }).keys()].filter((id) => known.has(id));
    },
    /** The bytes of a "local:" key: the node's file as it is on disk now. */
    async loadLocal(key: string, download = false): Promise<Blob | undefined> {
      const id = parseLocalKey(key);
      const node = id ? rawList(store.getState().files).find((f) => f.id === id) : undefined;
      if (!node) return undefined;
      if (node.cloud === 'online' && !download) return undefined;
      const path = localPathOf(node);
      if (!path) return undefined;
      try {
        await settled();
        const bytes = await files.read(path, { download });
        return new Blob([bytes as BlobPart], { type: node.mime || 'application/octet-stream' });
      } catch {
        return undefined;
      }
    },
    /** For tests and the desktop harness: what the mirror holds. */
    inspect: () => ({ mirrored: new Map(mirrored), missing: new Set(missing), trashed: new Map(trashedMembers), busy: busy.size }),
  };
}

export type LocalFileMirror = ReturnType<typeof createMirror>;
