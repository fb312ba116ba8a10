// The local file mirror: keeps the file records of the state tree and the
// folders on this computer in step, in both directions. Every user change of
// the file tree becomes disk steps (planOps) carried out through the host's
// file commands on one serial queue; every folder scan and every change the
// host reports comes back through mergeScan. It runs in the main window only
// (and in the browser over the synthetic disk); `createMirror` builds it over
// explicit dependencies, mirror.ts is the page's one instance.

import type { AppState, FileNode, FileRoot } from '../state/core/records';
import type { ChangeSource, Recipe } from '../state/core/storeCore';
import type { DeviceInfo, FilesMembers } from '../state/platform/platform';
import { createDraft, finishDraft } from 'immer';
import { rawList } from '../state/core/indexes';
import { uid as uidOf } from '../state/core/ids';
import { mimeFor } from '../state/domain/files/fileKinds';
import { browseOnly, COMPANY_ROOT, innerRootAt, searchOverrides, setMountRegistry } from '../state/domain/files/fileLookups';
import { isForgotten, takeForgotten } from '../state/domain/files/fileForget';
import {
  adoptLocal,
  containsRoot,
  ensureDevice,
  joinPath,
  liveDepths,
  localKey,
  localRoots,
  mergeScan,
  numberedFileName,
  parseLocalKey,
  planOps,
  relSegments,
  without,
  type DiskOp,
  type DiskPlan,
  type ScanEntry,
  type ScanMerge,
} from '../state/domain/files/mirrorPlan';
import { mountsFrom, shadowed, type PlaceRecord } from '../state/domain/files/mirrorMounts';
import { volumeKey } from '../state/domain/files/dropMode';
import { createFailedSteps } from './failedSteps';

export const DELETE_HOLD_LIMIT = 20;
export const BIG_FOLDER = 2000;
const PREPARE_GROUP = 10;
/** Time the merges of one idle slice may take before the slice is committed. */
const MERGE_BUDGET_MS = 8;
/** How long merged answers may wait in the working copy before they are committed. */
const MERGE_COMMIT_MS = 1500;
/** How long a merge waits for an idle slice at most. */
const MERGE_IDLE_WAIT = 250;
const MAYBE_WRITTEN_MAX = 5000;
const FREE_NAMES = 50;

/**
 * The deletions that need no question: at most the hold-back limit of nodes,
 * each a file or a folder whose contents are known (`listed`) and that holds
 * no nodes. Answers the nodes, or none when any of them needs the question.
 */
export function withoutAsking(state: AppState, nodes: readonly FileNode[], listed: (node: FileNode) => boolean): FileNode[] {
  if (!nodes.length || nodes.length > DELETE_HOLD_LIMIT) return [];
  const folders = nodes.filter((n) => n.kind !== 'file');
  if (!folders.length) return [...nodes];
  const parents = new Set<string>();
  for (const f of rawList(state.files)) if (f.parentId) parents.add(f.parentId);
  return folders.every((n) => listed(n) && !parents.has(n.id)) ? [...nodes] : [];
}

export interface MirrorStore {
  getState(): AppState;
  applyExternal(recipe: Recipe): void;
  onStateChange(fn: (prev: AppState, next: AppState, source: ChangeSource) => void): () => void;
  getKnown(): Set<string>;
  setKnown(ids: Iterable<string>): void;
  /**
   * Holds the store's saves under a name until the returned release (or a
   * time limit): the first pass over many roots is saved once at its end, not
   * as a journal line after every commit.
   */
  holdSaves?(name: string): () => void;
}

export interface MirrorDeps {
  store: MirrorStore;
  files: FilesMembers;
  info: DeviceInfo;
  t: (key: string, values?: Record<string, unknown>) => string;
  toast: (text: string) => void;
  log: (level: 'info' | 'warn' | 'error', area: string, message: string) => void;
  /** The notice list: failed disk steps, a missing root folder and its cure, a failed queue job. */
  notices: {
    fileSteps(errors: string[]): void;
    folderMissing(root: FileRoot, retry: () => void): void;
    folderBack(rootId: string): void;
    jobFailed(error: unknown): void;
  };
  /** Bytes of content that is neither text nor a blob-store key (generated demo files). */
  contentBytes: (node: FileNode) => Promise<Uint8Array>;
  /** Bytes behind a blob-store key. */
  blobBytes: (key: string) => Promise<Uint8Array | undefined>;
  /** Copy progress around host batches and item-by-item steps. */
  progress?: {
    tracked<T>(ops: { id: string; op: 'copy' | 'move'; from: string; to: string }[], root: FileRoot | undefined, run: () => Promise<T>): Promise<T>;
    perItem(ops: { id: string; op: string }[]): { step(id: string): void; end(errors: string[]): void };
  };
  /** Waits for idle time (at most `timeout` ms). */
  idle?: (timeout: number) => Promise<void>;
  /** A millisecond clock for the merge budget. */
  now?: () => number;
}

interface Diff {
  prev: AppState;
  next: AppState;
  source: ChangeSource;
  /** Ids (nodes and roots) that left the tree forgotten, read when the change was made. */
  forgotten: Set<string>;
}

interface ScanAnswer {
  rootId: string;
  rel: string | null;
  depth: number | null;
  entries: ScanEntry[];
}

interface OpResult {
  ok?: boolean;
  error?: string;
  stamp?: { size: number; mtimeMs: number };
  purged?: boolean;
}

const defaultIdle = (timeout: number) =>
  new Promise<void>((resolve) => {
    const g = globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => void };
    if (typeof g.requestIdleCallback === 'function') g.requestIdleCallback(() => resolve(), { timeout });
    else setTimeout(resolve, Math.min(timeout, 50));
  });

const nameOf = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
const withName = (path: string, name: string) => path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1) + name;
const errorOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : JSON.stringify(e));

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
    const records = (places ?? []).filter((p) => mirrored.has(p.id));
    const mounts = mountsFrom(records);
    const registry: Record<string, Record<string, string>> = {};
    for (const m of mounts) (registry[m.outer] ??= {})[m.rel.toLowerCase()] = m.inner;
    setMountRegistry(registry);
    const { drop, points } = shadowed(store.getState(), mounts);
    if (!drop.size && !points.size) return;
    for (const set of listed.values()) for (const id of [...set]) if (drop.has(id) || points.has(id)) set.delete(id);
    const known = store.getKnown();
    let knownChanged = false;
    for (const id of drop) knownChanged = known.delete(id) || knownChanged;
    if (knownChanged) store.setKnown(known);
    if (drop.size) store.applyExternal((d) => {
      const before = rawList(d.files);
      const kept = before.filter((f) => !drop.has(f.id));
      if (kept.length === before.length) return false;
      d.files = kept;
    });
  }

  function companyBaseFor(path: string): string | null {
    let best: string | null = null;
    const lower = path.replace(/[/\\]+$/, '').toLowerCase();
    for (const [id, p] of mirrored) {
      const root = store.getState().fileRoots.find((r) => r.id === id);
      if (root?.kind !== 'company') continue;
      const base = p.replace(/[/\\]+$/, '').toLowerCase();
      if ((lower.startsWith(`${base}/`) || lower.startsWith(`${base}\\`)) && (!best || base.length > best.length)) best = p;
    }
    return best;
  }

  /** Makes a project root's folder beneath its company folder (a queued step); nothing for other roots. */
  function makeRootFolder(rootId: string): Promise<unknown> | undefined {
    const path = mirrored.get(rootId);
    if (!path) return undefined;
    const root = store.getState().fileRoots.find((r) => r.id === rootId);
    if (root?.kind !== 'project' || root.linked) return undefined;
    const base = companyBaseFor(path);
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

  function folderRel(state: AppState, rootId: string, folderId: string): string | null {
    if (!folderId) return '';
    const files = rawList(state.files);
    const byId = new Map(files.map((f) => [f.id, f]));
    const node = byId.get(folderId);
    if (!node || node.rootId !== rootId || node.kind !== 'folder') return null;
    const live = liveDepths([node, ...ancestors(byId, node)], { has: (id) => id === rootId }, byId);
    if (!live.has(node.id)) return null;
    return relSegments(byId, node).join('/');
  }

  function ancestors(byId: Map<string, FileNode>, node: FileNode): FileNode[] {
    const out: FileNode[] = [];
    const seen = new Set<string>();
    let at = node.parentId ? byId.get(node.parentId) : undefined;
    while (at && !seen.has(at.id)) {
      seen.add(at.id);
      out.push(at);
      at = at.parentId ? byId.get(at.parentId) : undefined;
    }
    return out;
  }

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
      if (pending.length) planPending();
      if (rootBusy(rootId)) {
        void scanFolder(rootId, rel, depth);
        return;
      }
      const path = mirrored.get(rootId);
      if (!path) return;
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
      answers.push({ rootId, rel, depth, entries });
      if (!mergeQueued) {
        mergeQueued = true;
        void enqueue(mergeAnswers);
      }
    });
  }

  async function mergeAnswers(): Promise<void> {
    mergeQueued = false;
    const todo = answers;
    answers = [];
    const before = store.getKnown();
    const known = new Set(before);
    const results: { rootId: string; merge: ScanMerge }[] = [];
    const busyRoots = new Set<string>();
    if (busy.size) for (const f of rawList(store.getState().files)) if (busy.has(f.id)) busyRoots.add(f.rootId);
    // Merging runs in idle slices of a few milliseconds each, into a working
    // copy of the files that is committed to the store once per batch (at
    // most every MERGE_COMMIT_MS): every commit makes the page's views read
    // the whole tree again, so a pass over many roots costs a few commits
    // instead of one per slice. When something else changes the files
    // between two slices the batch is dropped and its answers are merged
    // again on the new files, then one commit per slice, as that one did.
    const mergeOne = (d: AppState, a: ScanAnswer, into: { changed: boolean }) => {
      if (!mirrored.has(a.rootId)) return;
      // A scan taken before steps that are still in flight is taken again after them.
      if (busyRoots.has(a.rootId)) {
        void scanFolder(a.rootId, a.rel, a.depth);
        return;
      }
      const merge = mergeScan(d, a.rootId, a.entries, { rel: a.rel, depth: a.depth, known, by: d.me, busy: busyView });
      if (!merge.needsFull) {
        for (const id of merge.scope) known.delete(id);
        for (const id of merge.present) known.add(id);
      }
      results.push({ rootId: a.rootId, merge });
      into.changed = into.changed || merge.changed;
    };
    let at = 0;
    let batched = todo.length > 1;
    while (at < todo.length) {
      await idle(MERGE_IDLE_WAIT);
      if (!batched) {
        const until = now() + MERGE_BUDGET_MS;
        store.applyExternal((d) => {
          const into = { changed: false };
          do mergeOne(d, todo[at++], into);
          while (at < todo.length && now() < until);
          return into.changed ? undefined : false;
        });
        continue;
      }
      const base = store.getState();
      const from = at;
      const knownBefore = new Set(known);
      const resultsBefore = results.length;
      const draft = createDraft(base);
      const into = { changed: false };
      const commitBy = now() + MERGE_COMMIT_MS;
      let dropped = false;
      for (;;) {
        const until = now() + MERGE_BUDGET_MS;
        do mergeOne(draft, todo[at++], into);
        while (at < todo.length && now() < until);
        if (at >= todo.length || now() >= commitBy) break;
        await idle(MERGE_IDLE_WAIT);
        if (store.getState().files !== base.files) {
          dropped = true;
          break;
        }
      }
      if (dropped || store.getState().files !== base.files) {
        at = from;
        known.clear();
        for (const id of knownBefore) known.add(id);
        results.length = resultsBefore;
        batched = false;
        continue;
      }
      if (!into.changed) continue;
      const files = finishDraft(draft).files;
      store.applyExternal((d) => {
        d.files = files;
      });
    }
    // An unchanged set is not handed back: it would only schedule a save.
    let same = known.size === before.size;
    if (same) for (const id of known) if (!before.has(id)) {
      same = false;
      break;
    }
    if (!same) store.setKnown(known);
    for (const r of results) {
      const state = store.getState();
      // An item whose step failed for good is not handed back by every scan.
      let toCreate = r.merge.toCreate;
      if (toCreate.length && failedSteps.any()) {
        const wanted = new Set(toCreate);
        const held = new Set(rawList(state.files).filter((f) => wanted.has(f.id) && failedSteps.final(f)).map((f) => f.id));
        toCreate = toCreate.filter((id) => !held.has(id));
      }
      if (!toCreate.length) continue;
      const plan = planOps(without(state, toCreate), state, {
        roots: mirrored,
        sep,
        trashed: trashedMembers,
        source: 'mutate',
        appCreated,
        protect: [],
      });
      if (!plan.ops.length) continue;
      const ids = plan.ops.map((o) => o.id);
      for (const o of plan.ops) if (o.op === 'mkdir' || o.op === 'create' || o.op === 'copy') appCreated.add(o.id);
      markBusy(ids, 1);
      try {
        await execute(plan, new Set(), false);
      } finally {
        markBusy(ids, -1);
      }
    }
  }

  function onFilesChanged(payload: unknown): void {
    if (!Array.isArray(payload)) return;
    const state = store.getState();
    const tables = new Map<string, Map<string, string>>();
    const tableOf = (rootId: string) => {
      let table = tables.get(rootId);
      if (table) return table;
      table = new Map();
      const files = rawList(state.files);
      const byId = new Map(files.map((f) => [f.id, f]));
      for (const [id] of liveDepths(files, { has: (r) => r === rootId }, byId)) {
        const n = byId.get(id)!;
        if (n.kind === 'folder') table.set(relSegments(byId, n).join('/'), id);
      }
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

  function forgottenOf(prev: AppState, next: AppState): Set<string> {
    const out = new Set<string>();
    if (prev.files !== next.files) {
      const marked = rawList(prev.files).filter((f) => isForgotten(f.id) || isForgotten(f.rootId));
      if (marked.length) {
        const still = new Set(rawList(next.files).map((f) => f.id));
        for (const f of marked) {
          if (still.has(f.id)) continue;
          if (isForgotten(f.id)) out.add(f.id);
          if (isForgotten(f.rootId)) out.add(f.rootId);
        }
      }
    }
    if (prev.fileRoots !== next.fileRoots) for (const r of prev.fileRoots) if (isForgotten(r.id)) out.add(r.id);
    return out;
  }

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
      const rescan = new Set<string>();
      if (diff.source !== 'mutate') for (const o of plan.ops) {
        const n = diff.next.files.find((f) => f.id === o.id) ?? diff.prev.files.find((f) => f.id === o.id);
        if (n) rescan.add(n.rootId);
      }
      void enqueue(async () => {
        try {
          await execute(plan, rescan, true, diff.prev);
        } finally {
          markBusy(ids, -1);
        }
      });
    }
  }

  // ------------------------------------------------------------ hold-back of deletions

  const listedHere = (node: FileNode) => !!listed.get(node.rootId)?.has(node.id);

  function knownEmptyFolder(state: AppState, node: FileNode): boolean {
    if (trashFailed.has(node.id)) return false;
    if (!listedHere(node)) return false;
    return !rawList(state.files).some((f) => f.parentId === node.id);
  }

  function heldDeletes(candidates: { id: string; count: number; folder: boolean }[]): string[] {
    const open = candidates.filter((c) => !confirmed.has(c.id));
    const sum = open.reduce((n, c) => n + Math.max(1, c.count), 0);
    return (sum > DELETE_HOLD_LIMIT ? open : open.filter((c) => c.folder)).map((c) => c.id);
  }

  function holdBack(plan: DiskPlan, diff: Diff): void {
    const candidates: { id: string; count: number; folder: boolean }[] = [];
    const prevById = new Map(rawList(diff.prev.files).map((f) => [f.id, f]));
    for (const o of plan.ops) {
      if (o.op === 'purge') candidates.push({ id: o.id, count: 1 + (trashedMembers.get(o.id)?.length ?? 0), folder: false });
      if (o.op === 'trash' && appCreated.has(o.id) && o.members.every((m) => appCreated.has(m))) {
        // What this run itself made (a copy, a new folder and what went into it) is no file of
        // the user's that the hold-back protects: taking it away again, as the undo of a copy
        // does, goes through, and the host is told so, since it refuses a folder with content
        // that nobody confirmed.
        confirmed.add(o.id);
        continue;
      }
      if (o.op === 'trash') {
        const node = prevById.get(o.id);
        const empty = !o.members.length && (appCreated.has(o.id) || (!!node && knownEmptyFolder(diff.prev, node)));
        candidates.push({ id: o.id, count: 1 + o.members.length, folder: !!node && node.kind !== 'file' && !empty });
      }
    }
    if (!candidates.length) return;
    const held = new Set(heldDeletes(candidates));
    if (!held.size) return;
    const m = candidates.filter((c) => held.has(c.id)).reduce((n, c) => n + Math.max(1, c.count), 0);
    deps.log('warn', 'ablage', `Löschen ohne Rückfrage zurückgehalten: ${held.size} Vorgänge, ${m} Einträge`);
    plan.ops = plan.ops.filter((o) => !((o.op === 'trash' || o.op === 'purge') && held.has(o.id)));
    store.applyExternal((d) => {
      const list = rawList(d.files);
      let changed = false;
      for (let i = 0; i < list.length; i++) {
        if (!held.has(list[i].id) || !list[i].trashedAt) continue;
        const { trashedAt: _gone, ...rest } = list[i];
        d.files[i] = rest;
        changed = true;
      }
      return changed ? undefined : false;
    });
    deps.toast(t('platform.deleteHeld', { count: m }));
    const roots = new Set<string>();
    for (const id of held) {
      const n = prevById.get(id);
      if (n) roots.add(n.rootId);
    }
    for (const r of roots) rescanListed(r);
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

  async function bytesOf(node: FileNode): Promise<Uint8Array> {
    const c = node.content;
    if (c?.type === 'text') return new TextEncoder().encode(c.text);
    if (c?.type === 'blob') return (await deps.blobBytes(c.key)) ?? new Uint8Array();
    return deps.contentBytes(node);
  }

  const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

  function diskForm(o: DiskOp): Record<string, unknown> {
    switch (o.op) {
      case 'mkdir':
        return { op: 'mkdir', path: o.path };
      case 'copy':
      case 'move':
        return { op: o.op, from: o.from, to: o.to };
      case 'trash': {
        const form: Record<string, unknown> = { op: 'trash', id: o.id, path: o.path, members: o.members, confirmed: confirmed.has(o.id) };
        if (confirmedPermanent.has(o.id)) form.permanent = true;
        return form;
      }
      case 'restore':
        return { op: 'restore', id: o.id, to: o.to };
      case 'purge':
        return { op: 'purge', id: o.id, confirmed: confirmed.has(o.id) };
      default:
        return {};
    }
  }

  function touchesDrive(o: DiskOp): boolean {
    const paths = o.op === 'copy' || o.op === 'move' ? [o.from, o.to] : [];
    const state = store.getState();
    for (const [id, p] of mirrored) {
      const root = state.fileRoots.find((r) => r.id === id);
      if (!root?.drive) continue;
      if (paths.some((x) => containsRoot(p, x, sep))) return true;
    }
    return false;
  }

  async function execute(plan: DiskPlan, rescanRoots: Set<string>, rescanSkipped: boolean, prevState?: AppState): Promise<void> {
    const known = store.getKnown();
    const stamps = new Map<string, { size: number; mtimeMs: number }>();
    const succeeded = new Set<string>();
    const errors: string[] = [];
    const failedTrash = new Set<string>();
    const purged = new Set<string>();
    const renamed: { id: string; name: string; other: string }[] = [];
    const state = store.getState();
    const nodeOf = (id: string) => rawList(state.files).find((f) => f.id === id) ?? (prevState ? rawList(prevState.files).find((f) => f.id === id) : undefined);
    const hasProgress = !!deps.progress;
    const perItemOps = plan.ops.filter(
      (o) => (o.op === 'copy' || (o.op === 'move' && volumeKey(o.from) !== volumeKey(o.to))) && !touchesDrive(o),
    );
    const perItemSet = new Set(perItemOps);
    const item = hasProgress && perItemOps.length ? deps.progress!.perItem(perItemOps.map((o) => ({ id: o.id, op: o.op }))) : null;
    const itemErrors: string[] = [];

    const handle = (o: DiskOp, r: OpResult | undefined): void => {
      if (!r || r.ok === false) {
        const text = r?.error || t('platform.unknownError');
        errors.push(text);
        const failedNode = nodeOf(o.id);
        if (failedNode) failedSteps.note(failedNode);
        if (o.op === 'trash') {
          failedTrash.add(o.id);
          if (!confirmed.has(o.id)) trashFailed.add(o.id);
        }
        return;
      }
      succeeded.add(o.id);
      failedSteps.clear(o.id);
      if (r.stamp) stamps.set(o.id, r.stamp);
      if (o.op === 'mkdir' || o.op === 'copy') known.add(o.id);
      if (o.op === 'trash') {
        known.delete(o.id);
        for (const m of o.members) known.delete(m);
        if (r.purged) {
          purged.add(o.id);
          for (const m of o.members) purged.add(m);
        } else trashedMembers.set(o.id, o.members);
        confirmed.delete(o.id);
        confirmedPermanent.delete(o.id);
      }
      if (o.op === 'restore') {
        known.add(o.id);
        for (const m of trashedMembers.get(o.id) ?? []) known.add(m);
        trashedMembers.delete(o.id);
      }
      if (o.op === 'purge') {
        trashedMembers.delete(o.id);
        confirmed.delete(o.id);
      }
    };

    const send = async (batch: DiskOp[]): Promise<void> => {
      if (!batch.length) return;
      const run = async () => {
        try {
          const res = (await files.apply(batch.map(diskForm))) as OpResult[];
          return Array.isArray(res) ? res : [];
        } catch (e) {
          return batch.map(() => ({ ok: false, error: errorOf(e) }));
        }
      };
      const moves = batch.filter((o): o is Extract<DiskOp, { op: 'copy' | 'move' }> => (o.op === 'copy' || o.op === 'move') && touchesDrive(o));
      let results: OpResult[];
      if (moves.length && deps.progress) {
        const root = state.fileRoots.find((r) => mirrored.has(r.id) && containsRoot(mirrored.get(r.id)!, moves[0].to, sep));
        results = await deps.progress.tracked(moves.map((o) => ({ id: o.id, op: o.op, from: o.from, to: o.to })), root, run).catch((e) => batch.map(() => ({ ok: false, error: errorOf(e) })));
      } else results = await run();
      batch.forEach((o, i) => handle(o, results[i]));
    };

    const writeFile = async (o: Extract<DiskOp, { op: 'create' | 'write' }>): Promise<void> => {
      let bytes: Uint8Array;
      try {
        bytes = await bytesOf(o.node);
      } catch (e) {
        handle(o, { ok: false, error: errorOf(e) });
        return;
      }
      if (known.has(o.id)) {
        try {
          const stamp = (await files.write(o.path, bytes)) as { size: number; mtimeMs: number };
          handle(o, { ok: true, stamp });
          known.add(o.id);
        } catch (e) {
          handle(o, { ok: false, error: errorOf(e) });
        }
        return;
      }
      const name = nameOf(o.path);
      for (let n = 1; n <= FREE_NAMES; n++) {
        const tryName = n === 1 ? name : numberedFileName(name, n);
        const path = n === 1 ? o.path : withName(o.path, tryName);
        try {
          const stamp = (await files.write(path, bytes, { createNew: true })) as { size: number; mtimeMs: number };
          handle(o, { ok: true, stamp });
          known.add(o.id);
          if (n > 1) renamed.push({ id: o.id, name, other: tryName });
          return;
        } catch (e) {
          const text = errorOf(e);
          if (!text.includes('exists')) {
            handle(o, { ok: false, error: text });
            return;
          }
          if (n === 1 && maybe.has(o.id)) {
            try {
              const there = await files.read(o.path);
              if (sameBytes(there, bytes)) {
                handle(o, { ok: true, stamp: { size: bytes.length, mtimeMs: Date.now() } });
                known.add(o.id);
                return;
              }
            } catch {
              // Not readable: look for a free name.
            }
          }
        }
      }
      handle(o, { ok: false, error: t('platform.noFreeName', { name }) });
    };

    let batch: DiskOp[] = [];
    for (const o of plan.ops) {
      if (o.op === 'create' || o.op === 'write') {
        await send(batch);
        batch = [];
        await writeFile(o);
      } else if (perItemSet.has(o) && item) {
        await send(batch);
        batch = [];
        const before = errors.length;
        await send([o]);
        if (errors.length > before) itemErrors.push(errors[before]);
        const n = nodeOf(o.id);
        if (n) item.step(o.id);
      } else batch.push(o);
    }
    await send(batch);

    item?.end(itemErrors);
    store.setKnown(known);
    if (renamed.length) {
      const names = new Map(renamed.map((r) => [r.id, r.other]));
      store.applyExternal((d) => {
        const list = rawList(d.files);
        for (let i = 0; i < list.length; i++) {
          const other = names.get(list[i].id);
          if (other && list[i].name !== other) d.files[i] = { ...list[i], name: other };
        }
      });
      deps.toast(t('platform.savedUnderOtherName', { name: renamed[0].name, other: renamed[0].other }));
    }
    const adopted = plan.adopt.filter((id) => succeeded.has(id));
    if (adopted.length) store.applyExternal((d) => adoptLocal(d, adopted, stamps));
    if (failedTrash.size || purged.size)
      store.applyExternal((d) => {
        const list = rawList(d.files);
        let changed = false;
        const kept: FileNode[] = [];
        for (const f of list) {
          if (purged.has(f.id)) {
            changed = true;
            continue;
          }
          if (failedTrash.has(f.id) && f.trashedAt) {
            const { trashedAt: _t, ...rest } = f;
            kept.push(rest);
            changed = true;
          } else kept.push(f);
        }
        if (!changed) return false;
        d.files = kept;
      });
    const roots = new Set(rescanRoots);
    if (errors.length) {
      deps.notices.fileSteps(errors);
      for (const id of mirrored.keys()) roots.add(id);
    }
    if (rescanSkipped) for (const id of plan.skipped) {
      const n = nodeOf(id);
      if (n) roots.add(n.rootId);
    }
    for (const r of roots) rescanListed(r);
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

  interface Materialize {
    rel: string;
    kind?: 'file' | 'folder';
    size?: number;
    mtimeMs?: number;
    cloud?: string;
    hidden?: boolean;
  }

  /** Index entries (automations, search) as nodes of the tree, made where missing; answers rel -> node id. */
  async function materialize(rootId: string, items: readonly Materialize[], madeOut?: string[]): Promise<Map<string, string>> {
    const out = new Map<string, string>();
    const own: Materialize[] = [];
    const moved = new Map<string, { first: string; item: Materialize }[]>();
    for (const item of items) {
      const inner = innerRootAt(rootId, item.rel);
      if (inner && inner.rest && mirrored.has(inner.inner)) {
        const list = moved.get(inner.inner) ?? [];
        list.push({ first: item.rel, item: { ...item, rel: inner.rest } });
        moved.set(inner.inner, list);
      } else own.push(item);
    }
    for (const [inner, list] of moved) {
      const got = await materialize(inner, list.map((m) => m.item), madeOut);
      for (const m of list) {
        const id = got.get(m.item.rel);
        if (id) out.set(m.first, id);
      }
    }
    if (!own.length) return out;
    const known = store.getKnown();
    const made: string[] = [];
    store.applyExternal((d) => {
      const list = rawList(d.files);
      const kids = new Map<string, FileNode>();
      for (const f of list) if (f.rootId === rootId && !f.trashedAt) kids.set(`${f.parentId ?? ''}/${f.name.toLowerCase()}`, f);
      const nowMs = Date.now();
      for (const item of own) {
        const parts = item.rel.split('/').filter(Boolean);
        let parent: string | null = null;
        for (let i = 0; i < parts.length; i++) {
          const last = i === parts.length - 1;
          const key = `${parent ?? ''}/${parts[i].toLowerCase()}`;
          let node = kids.get(key);
          if (!node) {
            const kind = last ? (item.kind ?? 'file') : 'folder';
            const mtime = (last && item.mtimeMs) || nowMs;
            const id = uidOf('f');
            node = { id, rootId, parentId: parent, name: parts[i], kind, createdAt: new Date(mtime).toISOString(), modifiedAt: new Date(mtime).toISOString(), modifiedBy: d.me };
            if (kind === 'file') {
              node.mime = mimeFor(parts[i]);
              node.size = item.size ?? 0;
              node.content = { type: 'blob', key: localKey(id, item.size ?? 0, item.mtimeMs ?? 0) };
            }
            if (last && item.cloud) node.cloud = item.cloud;
            if (last && item.hidden) node.hidden = true;
            d.files.push(node);
            kids.set(key, node);
            made.push(id);
          }
          parent = node.id;
        }
        if (parent) out.set(item.rel, parent);
      }
      return made.length ? undefined : false;
    });
    if (made.length) {
      for (const id of made) known.add(id);
      store.setKnown(known);
      madeOut?.push(...made);
    }
    return out;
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
