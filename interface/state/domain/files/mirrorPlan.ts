// The pure side of the local file mirror: where a root lies on this device,
// the local content key, this device's record, the disk steps that turn one
// version of the file tree into the next (`planOps`) and the merge of a host
// folder scan back into the tree (`mergeScan`). Nothing here touches the disk
// or the host; the mirror (interface/files/mirror.ts) carries the plans out.

import type { AppState, FileNode } from "../../core/records";
import { rawList } from "../../core/indexes";
import { uid } from "../../core/ids";
import { mimeFor } from "./fileKinds";
import { containsRoot, contentKey, joinPath, liveDepths, localKey, parseLocalKey } from "./rootPlaces";

export {
  allRootPaths,
  containsRoot,
  ensureDevice,
  joinPath,
  liveDepths,
  liveIds,
  localKey,
  localRoots,
  numberedFileName,
  parseLocalKey,
  relSegments,
  rootLocalPath,
  sepOf,
  storageLocalPath,
} from "./rootPlaces";

// ------------------------------------------------------------ planning

export type DiskOp =
  | { op: "trash"; id: string; path: string; members: string[] }
  | { op: "purge"; id: string }
  | { op: "move"; id: string; from: string; to: string }
  | { op: "restore"; id: string; to: string }
  | { op: "mkdir"; id: string; path: string }
  | { op: "copy"; id: string; from: string; to: string }
  | { op: "create" | "write"; id: string; path: string; node: FileNode };

export interface DiskPlan {
  ops: DiskOp[];
  adopt: string[];
  skipped: string[];
}

export interface PlanOptions {
  /** Root id -> local folder of the roots mirrored for this change. */
  roots: ReadonlyMap<string, string>;
  sep: string;
  /** Trashed node id -> member ids, from the host's trash index. */
  trashed: ReadonlyMap<string, readonly string[]>;
  source: string;
  /** Ids this run created on disk (mkdir, create, copy). */
  appCreated: { has(id: string): boolean };
  /** Paths that are never trashed (root folders, synced-library folders). */
  protect: readonly string[];
  /**
   * Records that left the tree by being forgotten (released, unlinked,
   * vanished): their folders are somebody's data, so no trash or purge is
   * ever planned for them. Asked with the node id and its root id.
   */
  forgotten?: (id: string, rootId: string) => boolean;
}

interface Pos {
  rootId: string;
  parentId: string | null;
  name: string;
}

function childIndex(files: readonly FileNode[]): Map<string, FileNode[]> {
  const out = new Map<string, FileNode[]>();
  for (const f of files) {
    if (!f.parentId) continue;
    let l = out.get(f.parentId);
    if (!l) out.set(f.parentId, (l = []));
    l.push(f);
  }
  return out;
}

interface TreeIndex {
  byId: Map<string, FileNode>;
  /** Parent id -> every child (trashed ones too); built on first use. */
  kids(): Map<string, FileNode[]>;
  /** Id -> position in the files list; built on first use. */
  at(): Map<string, number>;
}

// One index per files list: the next tree of one change is the previous tree of the next one.
const treeIndexes = new WeakMap<readonly FileNode[], { len: number; index: TreeIndex }>();

function treeIndex(files: readonly FileNode[]): TreeIndex {
  const hit = treeIndexes.get(files);
  if (hit && hit.len === files.length) return hit.index;
  const byId = new Map<string, FileNode>();
  for (const f of files) byId.set(f.id, f);
  let kids: Map<string, FileNode[]> | null = null;
  let at: Map<string, number> | null = null;
  const index: TreeIndex = {
    byId,
    kids() {
      if (kids) return kids;
      kids = new Map();
      for (const f of files) {
        if (!f.parentId) continue;
        let l = kids.get(f.parentId);
        if (!l) kids.set(f.parentId, (l = []));
        l.push(f);
      }
      return kids;
    },
    at() {
      if (at) return at;
      at = new Map();
      for (let i = 0; i < files.length; i++) at.set(files[i].id, i);
      return at;
    },
  };
  treeIndexes.set(files, { len: files.length, index });
  return index;
}

/** Depth of a live node (-1: not live), worked out on demand and remembered for this plan. */
function liveness(ix: TreeIndex, roots: { has(id: string): boolean }): (id: string) => number {
  const memo = new Map<string, number>();
  return (start: string): number => {
    const chain: string[] = [];
    let id: string | null = start;
    let base = -1;
    let dead = false;
    const seen = new Set<string>();
    while (id) {
      const m = memo.get(id);
      if (m !== undefined) {
        if (m < 0) dead = true;
        else base = m;
        break;
      }
      const n = ix.byId.get(id);
      if (!n || seen.has(id) || n.trashedAt || !roots.has(n.rootId)) {
        dead = true;
        if (n) chain.push(id);
        break;
      }
      seen.add(id);
      chain.push(id);
      if (!n.parentId) break;
      const parent = ix.byId.get(n.parentId);
      if (!parent || parent.rootId !== n.rootId) {
        dead = true;
        break;
      }
      id = n.parentId;
    }
    if (dead) {
      for (const c of chain) memo.set(c, -1);
      return -1;
    }
    for (let i = chain.length - 1; i >= 0; i--) memo.set(chain[i], ++base);
    return memo.get(start) ?? -1;
  };
}

/**
 * The disk steps that turn the previous tree into the next one. Only nodes
 * that changed (by identity) and the nodes below them are looked at, so a
 * rename in a tree of 100,000 nodes costs little more than indexing the lists.
 */
export function planOps(prev: AppState, next: AppState, options: PlanOptions): DiskPlan {
  const { roots, sep } = options;
  const rootSet = { has: (id: string) => roots.has(id) };
  const prevFiles = rawList(prev.files);
  const nextFiles = rawList(next.files);
  const P = treeIndex(prevFiles);
  const N = treeIndex(nextFiles);
  const prevById = P.byId;
  const nextById = N.byId;
  const livePrevDepth = liveness(P, rootSet);
  const liveNextDepth = liveness(N, rootSet);
  const livePrev = { has: (id: string) => livePrevDepth(id) >= 0 };
  const liveNext = { has: (id: string) => liveNextDepth(id) >= 0 };
  const ops: DiskOp[] = [];
  const adopt: string[] = [];
  const skipped: string[] = [];

  // The nodes that changed, and everything below them in either tree.
  const touched = new Set<string>();
  for (const f of nextFiles) if (prevById.get(f.id) !== f) touched.add(f.id);
  for (const f of prevFiles) if (!nextById.has(f.id)) touched.add(f.id);
  // Only folders have nodes below them; a change of files alone needs no child lists.
  const walk = [...touched].filter((id) => prevById.get(id)?.kind === "folder" || nextById.get(id)?.kind === "folder");
  while (walk.length) {
    const id = walk.pop()!;
    for (const ix of [P, N])
      for (const c of ix.kids().get(id) ?? []) {
        if (touched.has(c.id)) continue;
        touched.add(c.id);
        walk.push(c.id);
      }
  }

  const pos = new Map<string, Pos>();
  const posOf = (id: string): Pos | undefined => {
    const o = pos.get(id);
    if (o) return o;
    const f = prevById.get(id);
    return f ? { rootId: f.rootId, parentId: f.parentId, name: f.name } : undefined;
  };
  const pathOf = (id: string): string | undefined => {
    const names: string[] = [];
    const seen = new Set<string>();
    let at = posOf(id);
    let rootId = at?.rootId;
    let cur: string | null = id;
    while (at && cur && !seen.has(cur)) {
      seen.add(cur);
      names.push(at.name);
      rootId = at.rootId;
      cur = at.parentId;
      at = cur ? posOf(cur) : undefined;
    }
    if (cur && !at) return undefined;
    const base = rootId ? roots.get(rootId) : undefined;
    if (base === undefined) return undefined;
    return joinPath(base, names.reverse(), sep);
  };

  // Gone nodes and the top ones among them.
  const gone = new Set<string>();
  for (const id of touched) if (livePrev.has(id) && !liveNext.has(id)) gone.add(id);
  const tops: FileNode[] = [];
  for (const id of gone) {
    const n = prevById.get(id)!;
    if (!n.parentId || !gone.has(n.parentId)) tops.push(n);
  }
  if (tops.length > 1) tops.sort((a, b) => P.at().get(a.id)! - P.at().get(b.id)!);
  const descendants = (id: string): string[] => {
    const out: string[] = [];
    if (prevById.get(id)?.kind !== "folder") return out;
    const stack = [id];
    while (stack.length) {
      for (const c of P.kids().get(stack.pop()!) ?? []) {
        out.push(c.id);
        stack.push(c.id);
      }
    }
    return out;
  };
  const protectedPaths = [...roots.values(), ...options.protect];
  const trashStep = (n: FileNode): DiskOp | null => {
    if (options.forgotten?.(n.id, n.rootId)) return null;
    if (!nextById.has(n.id) && options.source !== "mutate" && !options.appCreated.has(n.id)) {
      skipped.push(n.id);
      return null;
    }
    const path = pathOf(n.id);
    if (!path) return null;
    for (const p of protectedPaths) if (containsRoot(path, p, sep)) return null;
    const members = descendants(n.id).filter((d) => livePrev.has(d) && !liveNext.has(d));
    return { op: "trash", id: n.id, path, members };
  };
  const laterTrash: FileNode[] = [];
  for (const t of tops) {
    if (descendants(t.id).some((d) => liveNext.has(d))) {
      laterTrash.push(t);
      continue;
    }
    const s = trashStep(t);
    if (s) ops.push(s);
  }

  const contentStep = (node: FileNode, path: string, fresh: boolean): void => {
    if (!node.content && node.sourceMailId) return;
    const key = contentKey(node);
    const owner = parseLocalKey(key);
    if (owner === node.id) {
      if (fresh) skipped.push(node.id);
      return;
    }
    if (owner !== undefined) {
      if (posOf(owner) && (livePrev.has(owner) || liveNext.has(owner))) {
        const from = pathOf(owner);
        if (from) {
          ops.push({ op: "copy", id: node.id, from, to: path });
          adopt.push(node.id);
          return;
        }
      }
      skipped.push(node.id);
      return;
    }
    ops.push({ op: fresh ? "create" : "write", id: node.id, path, node });
    adopt.push(node.id);
  };

  const order: [string, number][] = [];
  for (const id of touched) {
    const d = liveNextDepth(id);
    if (d >= 0) order.push([id, d]);
  }
  if (order.length > 1) order.sort((a, b) => a[1] - b[1] || N.at().get(a[0])! - N.at().get(b[0])!);
  const covered = new Set<string>();
  for (const [id] of order) {
    const n = nextById.get(id)!;
    if (livePrev.has(id)) {
      const p = prevById.get(id)!;
      if (p.rootId === n.rootId && p.parentId === n.parentId && p.name === n.name) continue;
      const from = pathOf(id);
      pos.set(id, { rootId: n.rootId, parentId: n.parentId, name: n.name });
      const to = pathOf(id);
      if (from && to && from !== to) ops.push({ op: "move", id, from, to });
      continue;
    }
    pos.set(id, { rootId: n.rootId, parentId: n.parentId, name: n.name });
    if (covered.has(id)) continue;
    const path = pathOf(id);
    if (!path) continue;
    const members = options.trashed.get(id);
    if (members) {
      ops.push({ op: "restore", id, to: path });
      for (const m of members) covered.add(m);
      continue;
    }
    if (n.kind === "folder") ops.push({ op: "mkdir", id, path });
    else contentStep(n, path, true);
  }

  for (const [id] of order) {
    if (!livePrev.has(id)) continue;
    const n = nextById.get(id)!;
    if (n.kind !== "file") continue;
    const p = prevById.get(id)!;
    if (p.content === n.content || JSON.stringify(p.content) === JSON.stringify(n.content)) continue;
    if (parseLocalKey(contentKey(n)) === id) continue;
    const path = pathOf(id);
    if (path) contentStep(n, path, false);
  }

  for (const t of laterTrash) {
    const s = trashStep(t);
    if (s) ops.push(s);
  }

  for (const id of options.trashed.keys()) {
    const p = prevById.get(id);
    if (!p || nextById.has(id) || livePrev.has(id)) continue;
    if (options.forgotten?.(id, p.rootId)) continue;
    ops.push({ op: "purge", id });
  }

  return { ops, adopt, skipped };
}

// ------------------------------------------------------------ scan merge

export interface ScanEntry {
  rel: string;
  kind: "file" | "folder";
  size: number;
  mtimeMs: number;
  birthtimeMs?: number;
  cloud?: string;
  hidden?: boolean;
}

export interface ScanMerge {
  changed: boolean;
  toCreate: string[];
  needsFull: boolean;
  scope: string[];
  present: string[];
}

export interface MergeOptions {
  rel?: string | null;
  depth?: number | null;
  known: { has(id: string): boolean };
  by: string;
  busy: { has(id: string): boolean };
  now?: number;
}

const iso = (ms: number): string => new Date(ms).toISOString();

/**
 * Merges one folder scan of a root into the working copy. Reads the nodes
 * without drafting them, replaces a node only when it changes, and replaces
 * the `files` list only when nodes go, so unchanged nodes keep their identity.
 */
export function mergeScan(draft: AppState, rootId: string, entries: readonly ScanEntry[], options: MergeOptions): ScanMerge {
  const files = rawList(draft.files);
  const rel = (options.rel ?? "").replace(/^\/+|\/+$/g, "");
  const maxDepth = options.depth ?? Infinity;
  const nowMs = options.now ?? Date.now();
  const byId = new Map<string, FileNode>();
  const at = new Map<string, number>();
  for (let i = 0; i < files.length; i++) {
    const f = files[i];
    if (f.rootId !== rootId) continue;
    byId.set(f.id, f);
    at.set(f.id, i);
  }
  const depths = liveDepths([...byId.values()], { has: (id) => id === rootId }, byId);
  const paths = new Map<string, string>();
  const pathOf = (n: FileNode): string => {
    let p = paths.get(n.id);
    if (p !== undefined) return p;
    p = n.parentId ? `${pathOf(byId.get(n.parentId)!)}/${n.name}` : n.name;
    paths.set(n.id, p);
    return p;
  };
  let top: FileNode | null = null;
  if (rel) {
    const lower = rel.toLowerCase();
    for (const id of depths.keys()) {
      const n = byId.get(id)!;
      if (n.kind !== "folder") continue;
      const p = pathOf(n);
      if (p === rel) {
        top = n;
        break;
      }
      if (!top && p.toLowerCase() === lower) top = n;
    }
    if (!top) return { changed: false, toCreate: [], needsFull: true, scope: [], present: [] };
  }
  const baseDepth = top ? depths.get(top.id)! + 1 : 0;
  const prefix = rel ? `${rel.toLowerCase()}/` : "";
  // In order of depth, by buckets (a comparison sort over many thousand nodes costs more than the merge).
  const buckets: FileNode[][] = [];
  for (const [id, d] of depths) {
    if (top && id === top.id) continue;
    const n = byId.get(id)!;
    if (d - baseDepth + 1 > maxDepth) continue;
    if (prefix && !pathOf(n).toLowerCase().startsWith(prefix)) continue;
    (buckets[d] ??= []).push(n);
  }
  const scope: FileNode[] = [];
  for (const b of buckets) if (b) for (const n of b) scope.push(n);

  const exact = new Map<string, number>();
  for (let i = 0; i < entries.length; i++) exact.set(entries[i].rel, i);
  // The case-blind table is built only when an exact lookup misses.
  let foldedTable: Map<string, number[]> | null = null;
  const folded = (key: string): number[] => {
    if (!foldedTable) {
      foldedTable = new Map();
      for (let i = 0; i < entries.length; i++) {
        const k = entries[i].rel.toLowerCase();
        const l = foldedTable.get(k);
        if (l) l.push(i);
        else foldedTable.set(k, [i]);
      }
    }
    return foldedTable.get(key) ?? [];
  };
  const used = new Set<number>();
  const removed = new Set<string>();
  const absent = new Set<string>();
  const matchedFolder = new Map<string, string>(); // entry rel (lower) -> node id
  const diskRel = new Map<string, string>(); // matched folder id -> its rel as the disk writes it
  const toCreate: string[] = [];
  const present: string[] = [];
  let changed = false;
  const replace = (n: FileNode, changes: Partial<FileNode>, drop: (keyof FileNode)[] = []): void => {
    const copy = { ...n, ...changes } as FileNode;
    for (const k of drop) delete copy[k];
    draft.files[at.get(n.id)!] = copy;
    byId.set(n.id, copy);
    changed = true;
  };

  for (const n of scope) {
    if (n.parentId && removed.has(n.parentId)) {
      removed.add(n.id);
      continue;
    }
    if (n.parentId && absent.has(n.parentId)) {
      absent.add(n.id);
      continue;
    }
    // The node's path below the root, with the parents' names as the disk has them.
    const parentRel = !n.parentId || (top && n.parentId === top.id) ? rel : (diskRel.get(n.parentId) ?? pathOf(byId.get(n.parentId)!));
    const path = parentRel ? `${parentRel}/${n.name}` : n.name;
    let idx = exact.get(path);
    if (idx !== undefined && used.has(idx)) idx = undefined;
    if (idx === undefined) idx = folded(path.toLowerCase()).find((i) => !used.has(i));
    const entry = idx !== undefined ? entries[idx] : undefined;
    if (entry && entry.kind === n.kind && idx !== undefined) {
      used.add(idx);
      present.push(n.id);
      if (n.kind === "folder") {
        matchedFolder.set(entry.rel.toLowerCase(), n.id);
        diskRel.set(n.id, entry.rel);
      }
      if (options.busy.has(n.id)) continue;
      const name = entry.rel.slice(entry.rel.lastIndexOf("/") + 1);
      const changes: Partial<FileNode> = {};
      const drop: (keyof FileNode)[] = [];
      if (name !== n.name) changes.name = name;
      if ((entry.cloud ?? undefined) !== (n.cloud ?? undefined)) {
        if (entry.cloud) changes.cloud = entry.cloud;
        else drop.push("cloud");
      }
      if (!!entry.hidden !== !!n.hidden) {
        if (entry.hidden) changes.hidden = true;
        else drop.push("hidden");
      }
      if (n.kind === "file") {
        const key = localKey(n.id, entry.size, entry.mtimeMs);
        if (n.content?.type !== "blob" || n.content.key !== key) {
          changes.content = { type: "blob", key };
          changes.size = entry.size;
          changes.modifiedAt = iso(entry.mtimeMs || nowMs);
        }
      }
      if (Object.keys(changes).length || drop.length) replace(n, changes, drop);
    } else {
      if (options.busy.has(n.id)) continue;
      if (options.known.has(n.id)) removed.add(n.id);
      else {
        toCreate.push(n.id);
        absent.add(n.id);
      }
    }
  }

  if (removed.size) {
    // Everything below a removed node goes too, also nodes outside the scope.
    const kids = childIndex(rawList(draft.files));
    const walk = [...removed];
    while (walk.length)
      for (const c of kids.get(walk.pop()!) ?? []) {
        if (removed.has(c.id)) continue;
        removed.add(c.id);
        walk.push(c.id);
      }
    draft.files = rawList(draft.files).filter((f) => !removed.has(f.id));
    changed = true;
  }

  const fresh: { e: ScanEntry; parts: number }[] = [];
  entries.forEach((e, i) => {
    if (used.has(i)) return;
    if (prefix && !e.rel.toLowerCase().startsWith(prefix)) return;
    if (!prefix && !e.rel) return;
    fresh.push({ e, parts: e.rel.split("/").length });
  });
  fresh.sort((a, b) => a.parts - b.parts);
  const relLower = rel.toLowerCase();
  for (const { e } of fresh) {
    const cut = e.rel.lastIndexOf("/");
    const parentRel = cut < 0 ? "" : e.rel.slice(0, cut).toLowerCase();
    let parentId: string | null;
    if (parentRel === relLower) parentId = top ? top.id : null;
    else {
      const p = matchedFolder.get(parentRel);
      if (!p) continue;
      parentId = p;
    }
    const id = uid("f");
    const name = e.rel.slice(cut + 1);
    const mtime = e.mtimeMs || nowMs;
    const node: FileNode = {
      id,
      rootId,
      parentId,
      name,
      kind: e.kind,
      createdAt: iso(e.birthtimeMs || mtime),
      modifiedAt: iso(mtime),
      modifiedBy: options.by,
    };
    if (e.kind === "file") {
      node.mime = mimeFor(name);
      node.size = e.size;
      node.content = { type: "blob", key: localKey(id, e.size, e.mtimeMs) };
    }
    if (e.cloud) node.cloud = e.cloud;
    if (e.hidden) node.hidden = true;
    draft.files.push(node);
    if (e.kind === "folder") matchedFolder.set(e.rel.toLowerCase(), id);
    present.push(id);
    changed = true;
  }

  return { changed, toCreate, needsFull: false, scope: scope.map((n) => n.id), present };
}

/** Every listed file node gets its own local key, with size and time from its stamp. */
export function adoptLocal(draft: AppState, ids: readonly string[], stamps: ReadonlyMap<string, { size: number; mtimeMs: number }>, nowMs = Date.now()): void {
  const want = new Set(ids);
  const files = rawList(draft.files);
  for (let i = 0; i < files.length; i++) {
    const f = files[i];
    if (!want.has(f.id) || f.kind !== "file") continue;
    const s = stamps.get(f.id);
    const key = localKey(f.id, s ? s.size : (f.size ?? 0), s ? s.mtimeMs : nowMs);
    if (f.content?.type === "blob" && f.content.key === key && (!s || f.size === s.size)) continue;
    draft.files[i] = { ...f, content: { type: "blob", key }, ...(s ? { size: s.size } : {}) };
  }
}

/** A copy of the state whose files lack these nodes and everything below them. */
export function without(state: AppState, ids: Iterable<string>): AppState {
  const drop = new Set(ids);
  const files = rawList(state.files);
  const kids = childIndex(files);
  const walk = [...drop];
  while (walk.length)
    for (const c of kids.get(walk.pop()!) ?? []) {
      if (drop.has(c.id)) continue;
      drop.add(c.id);
      walk.push(c.id);
    }
  return { ...state, files: files.filter((f) => !drop.has(f.id)) };
}
