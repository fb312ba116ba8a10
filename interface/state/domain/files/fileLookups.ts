// The file tree's lookups: root ids, mounted roots, nodes, children, paths
// and the roots of a place.

import type { AppState, FileNode, FileRoot } from "../../core/records";
import { domainLocale } from "../shared/domainMessages";
import { isPublished, markPublished, rawList, sectionPending } from "../../core/indexes";
import { projectTitle } from "../naming/naming";

// ------------------------------------------------------------ root ids

export const COMPANY_ROOT = "root:company";

export function personalRootId(personId: string): string {
  return `root:personal:${personId}`;
}

export function projectRootId(projectId: string): string {
  return `root:${projectId}`;
}

/** Where a copy, move or new item goes: a folder of a root, or (null) the root's top. */
export interface FileTarget {
  rootId: string;
  parentId: string | null;
}

export function now(): string {
  return new Date().toISOString();
}

// ------------------------------------------------------------ mounted roots
//
// The file mirror keeps this registry: per outer root, the lower-cased
// "/"-path of a folder inside it → the id of the root whose folder that is.
// Nodes under a mount point belong to the inner root.

let mountRegistry = new Map<string, Map<string, string>>();

/** Replaces the registry (outer root id → lower-cased path → inner root id). */
export function setMountRegistry(registry: ReadonlyMap<string, ReadonlyMap<string, string>> | Record<string, Record<string, string>>): void {
  const next = new Map<string, Map<string, string>>();
  const entries = registry instanceof Map ? [...registry.entries()] : Object.entries(registry);
  for (const [outer, inner] of entries) {
    const m = new Map<string, string>();
    const list = inner instanceof Map ? [...inner.entries()] : Object.entries(inner as Record<string, string>);
    for (const [path, id] of list) m.set(normalPath(path).toLowerCase(), id);
    if (m.size) next.set(outer, m);
  }
  mountRegistry = next;
}

export function mounts(): ReadonlyMap<string, ReadonlyMap<string, string>> {
  return mountRegistry;
}

function normalPath(path: string): string {
  return (path ?? "").split(/[\\/]+/).filter(Boolean).join("/");
}

/** Whether other roots are mounted inside this one. */
export function isOuterRoot(rootId: string): boolean {
  return !!mountRegistry.get(rootId)?.size;
}

/**
 * The inner root of the deepest mount at or above `path` inside the outer
 * root, with the rest of the path resolved again inside it; null without one.
 */
export function resolveMount(outerRootId: string, path: string): { inner: string; rest: string } | null {
  let root = outerRootId;
  let rest = normalPath(path);
  let found: { inner: string; rest: string } | null = null;
  for (let hop = 0; hop < 8; hop++) {
    const table = mountRegistry.get(root);
    if (!table) break;
    const lower = rest.toLowerCase();
    let best: string | null = null;
    for (const mount of table.keys()) {
      if (mount === "" || lower === mount || lower.startsWith(`${mount}/`)) {
        if (best === null || mount.length > best.length) best = mount;
      }
    }
    if (best === null) break;
    const inner = table.get(best)!;
    if (inner === root) break;
    rest = best === "" ? rest : rest.slice(best.length + 1);
    root = inner;
    found = { inner, rest };
  }
  return found;
}

/** The file mirror's name for `resolveMount`. */
export const innerRootAt = resolveMount;

/** The id of the root mounted at this folder (null: the root's top), if any. */
export function mountedRoot(state: AppState, rootId: string, parentId: string | null): string | undefined {
  const table = mountRegistry.get(rootId);
  if (!table) return undefined;
  if (parentId === null) return table.get("");
  const node = nodeById(state, parentId);
  if (!node || node.rootId !== rootId) return undefined;
  return table.get(pathInRoot(state, node).toLowerCase());
}

// ------------------------------------------------------------ lookups

export interface FileIndex {
  node(id: string): FileNode | undefined;
  /** Live children by root id + "\u0000" + parent id (empty at the top). */
  children(key: string): FileNode[] | undefined;
}

// An index is a base built from a whole list plus a small layer of what
// later lists added or replaced. The file mirror's merges commit one new
// list after another that only appends nodes or swaps a few in place; each
// such list gets its index from the last one in time proportional to the
// change, where a full build of tens of thousands of nodes would take a
// long task per commit. Any other change (nodes gone, moved, trashed)
// builds anew.
interface Layered extends FileIndex {
  list: readonly FileNode[];
  len: number;
  baseById: Map<string, FileNode>;
  baseChildren: Map<string, FileNode[]>;
  byId: Map<string, FileNode>;
  kids: Map<string, FileNode[]>;
  /** Parent ids that no node of the list has: a node with such an id changes its siblings' folder. */
  orphans: Set<string>;
}

const LAYER_LIMIT = 4096;
const fileIndexes = new WeakMap<object, Layered>();
let lastIndexed: Layered | null = null;

function childKey(rootId: string, parentId: string | null): string {
  return `${rootId}\u0000${parentId ?? ""}`;
}

function layered(list: readonly FileNode[], len: number, baseById: Map<string, FileNode>, baseChildren: Map<string, FileNode[]>, byId: Map<string, FileNode>, kids: Map<string, FileNode[]>, orphans: Set<string>): Layered {
  return {
    list,
    len,
    baseById,
    baseChildren,
    byId,
    kids,
    orphans,
    node: (id) => byId.get(id) ?? baseById.get(id),
    children: (key) => kids.get(key) ?? baseChildren.get(key),
  };
}

function buildIndex(list: readonly FileNode[]): Layered {
  const byId = new Map<string, FileNode>();
  for (const f of list) if (f && !byId.has(f.id)) byId.set(f.id, f);
  const children = new Map<string, FileNode[]>();
  const orphans = new Set<string>();
  for (const f of list) {
    if (!f || f.trashedAt) continue;
    const parent = f.parentId ? byId.get(f.parentId) : undefined;
    if (f.parentId && !parent) orphans.add(f.parentId);
    const key = childKey(f.rootId, parent && parent.rootId === f.rootId ? parent.id : null);
    let c = children.get(key);
    if (!c) children.set(key, (c = []));
    c.push(f);
  }
  return layered(list, list.length, byId, children, new Map(), new Map(), orphans);
}

/** The index of `list` from the index of an earlier list, or null when the change is not one it can follow. */
function followIndex(prev: Layered, list: readonly FileNode[]): Layered | null {
  const old = prev.list;
  if (old.length !== prev.len || list.length < prev.len) return null;
  const replaced: [FileNode, FileNode][] = [];
  for (let i = 0; i < prev.len; i++) {
    const a = old[i];
    const b = list[i];
    if (a === b) continue;
    if (!a || !b || a.id !== b.id || a.rootId !== b.rootId || a.parentId !== b.parentId || !a.trashedAt !== !b.trashedAt) return null;
    replaced.push([a, b]);
  }
  const added = list.length - prev.len;
  if (prev.byId.size + replaced.length + added > LAYER_LIMIT) return null;
  const byId = new Map(prev.byId);
  const kids = new Map(prev.kids);
  let orphans = prev.orphans;
  const node = (id: string) => byId.get(id) ?? prev.baseById.get(id);
  const owned = new Set<string>();
  const own = (key: string): FileNode[] => {
    if (owned.has(key)) return kids.get(key)!;
    const c = (kids.get(key) ?? prev.baseChildren.get(key) ?? []).slice();
    kids.set(key, c);
    owned.add(key);
    return c;
  };
  const keyOf = (f: FileNode) => {
    const parent = f.parentId ? node(f.parentId) : undefined;
    return childKey(f.rootId, parent && parent.rootId === f.rootId ? parent.id : null);
  };
  for (const [a, b] of replaced) {
    if (node(a.id) === a) byId.set(b.id, b);
    if (a.trashedAt) continue;
    const c = own(keyOf(a));
    const at = c.indexOf(a);
    if (at < 0) return null;
    c[at] = b;
  }
  for (let i = prev.len; i < list.length; i++) {
    const f = list[i];
    if (!f) continue;
    if (orphans.has(f.id)) return null;
    if (!node(f.id)) byId.set(f.id, f);
  }
  for (let i = prev.len; i < list.length; i++) {
    const f = list[i];
    if (!f || f.trashedAt) continue;
    if (f.parentId && !node(f.parentId)) {
      if (orphans === prev.orphans) orphans = new Set(orphans);
      orphans.add(f.parentId);
    }
    own(keyOf(f)).push(f);
  }
  return layered(list, list.length, prev.baseById, prev.baseChildren, byId, kids, orphans);
}

/** Marks a files list as committed by the store, so the lookups may index it. */
export function markCommitted(files: readonly FileNode[]): void {
  markPublished(files);
}

/** The index of a committed files list; undefined for a list inside a change. */
export function indexFiles(state: AppState): FileIndex | undefined {
  if (sectionPending(state, "files")) return undefined;
  const list = state.files;
  if (!isPublished(list)) return undefined;
  const hit = fileIndexes.get(list);
  if (hit && hit.len === list.length) return hit;
  const index = (lastIndexed && followIndex(lastIndexed, list)) || buildIndex(list);
  fileIndexes.set(list, index);
  lastIndexed = index;
  return index;
}

export function nodeById(state: AppState, id: string | null | undefined): FileNode | undefined {
  if (!id) return undefined;
  const ix = indexFiles(state);
  if (ix) return ix.node(id);
  const list = rawList(state.files);
  const at = list.findIndex((f) => f.id === id);
  return at < 0 ? undefined : state.files[at];
}

export function rootById(state: AppState, id: string | null | undefined): FileRoot | undefined {
  if (!id) return undefined;
  return state.fileRoots.find((r) => r.id === id);
}

/** The node's folder as the tree sees it: its parent when that exists in the same root, else the top (null). */
export function parentKey(state: AppState, node: FileNode): string | null {
  if (!node.parentId) return null;
  const parent = nodeById(state, node.parentId);
  return parent && parent.rootId === node.rootId ? parent.id : null;
}

/** Where in the list the live children of the folder stand (null: the root's top). */
function childPositions(list: readonly FileNode[], rootId: string, parentId: string | null): number[] {
  const out: number[] = [];
  if (parentId !== null) {
    // A folder of another root (its first node of that id) holds none of this root's nodes: they
    // stand at this root's top. Asked inside a change, once per folder, on a large company's
    // tree: a map of every node's root for that took most of a filing's time.
    if (list.find((f) => f.id === parentId)?.rootId !== rootId) return out;
    for (let i = 0; i < list.length; i++) {
      const f = list[i];
      if (f.parentId === parentId && f.rootId === rootId && !f.trashedAt) out.push(i);
    }
    return out;
  }
  const rootOf = new Map<string, string>();
  for (const f of list) if (!rootOf.has(f.id)) rootOf.set(f.id, f.rootId);
  for (let i = 0; i < list.length; i++) {
    const f = list[i];
    if (f.rootId !== rootId || f.trashedAt) continue;
    if (!f.parentId || rootOf.get(f.parentId) !== f.rootId) out.push(i);
  }
  return out;
}

export function liveChildrenRaw(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  const ix = indexFiles(state);
  if (ix) return ix.children(childKey(rootId, parentId)) ?? [];
  return childPositions(rawList(state.files), rootId, parentId).map((i) => state.files[i]);
}

/**
 * The same children for looking at only: in a change they come as they read now, not as drafts,
 * since making a draft of each of a folder's thousands of children costs more than the look.
 */
export function peekChildren(state: AppState, rootId: string, parentId: string | null): readonly FileNode[] {
  const ix = indexFiles(state);
  if (ix) return ix.children(childKey(rootId, parentId)) ?? [];
  const list = rawList(state.files);
  return childPositions(list, rootId, parentId).map((i) => list[i]);
}

/** The live children of a folder (null: the root's top); at a mount point those of the mounted root's top. */
export function childrenOf(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  const inner = mountedRoot(state, rootId, parentId);
  if (inner && inner !== rootId) return liveChildrenRaw(state, inner, null);
  return liveChildrenRaw(state, rootId, parentId);
}

/** The node's folders from the top down (a repeated id ends the walk). */
export function ancestorsOf(state: AppState, node: FileNode): FileNode[] {
  const out: FileNode[] = [];
  const seen = new Set<string>([node.id]);
  let cur = node.parentId ? nodeById(state, node.parentId) : undefined;
  while (cur && !seen.has(cur.id) && cur.rootId === node.rootId) {
    seen.add(cur.id);
    out.unshift(cur);
    cur = cur.parentId ? nodeById(state, cur.parentId) : undefined;
  }
  return out;
}

function childrenMap(state: AppState): Map<string, FileNode[]> {
  const m = new Map<string, FileNode[]>();
  const list = rawList(state.files);
  for (let i = 0; i < list.length; i++) {
    const f = list[i];
    if (!f.parentId) continue;
    let c = m.get(f.parentId);
    if (!c) m.set(f.parentId, (c = []));
    c.push(state.files[i]);
  }
  return m;
}

/** Every node below a folder, trashed ones included. */
export function descendantsOf(state: AppState, folderId: string): FileNode[] {
  const children = childrenMap(state);
  const out: FileNode[] = [];
  const seen = new Set<string>([folderId]);
  const walk = [folderId];
  while (walk.length) {
    for (const c of children.get(walk.pop()!) ?? []) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      out.push(c);
      walk.push(c.id);
    }
  }
  return out;
}

/** True when the node or one of its folders is in the trash. */
export function isInTrash(state: AppState, node: FileNode): boolean {
  if (node.trashedAt) return true;
  return ancestorsOf(state, node).some((a) => !!a.trashedAt);
}

/** True when the folder is the ancestor itself or lies below it. */
export function isInside(state: AppState, folderId: string | null, ancestorId: string): boolean {
  if (!folderId) return false;
  if (folderId === ancestorId) return true;
  const node = nodeById(state, folderId);
  return !!node && ancestorsOf(state, node).some((a) => a.id === ancestorId);
}

/** The nodes among the ids that have no selected folder above them, each once, in the order given. */
export function topLevel(state: AppState, ids: readonly string[]): FileNode[] {
  const chosen = new Set(ids);
  const out: FileNode[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) continue;
    seen.add(id);
    const node = nodeById(state, id);
    if (!node) continue;
    if (ancestorsOf(state, node).some((a) => chosen.has(a.id))) continue;
    out.push(node);
  }
  return out;
}

/** The "/"-joined path of a node below its root. */
function pathInRoot(state: AppState, node: FileNode): string {
  return [...ancestorsOf(state, node).map((a) => a.name), node.name].join("/");
}

/** Folder names and the node's name joined by "\". */
export function relativePath(state: AppState, node: FileNode): string {
  return [...ancestorsOf(state, node).map((a) => a.name), node.name].join("\\");
}

export function displayPath(state: AppState, node: FileNode, rootId: string = node.rootId): string {
  const root = rootById(state, rootId);
  const label = root ? rootLabel(state, root) : "";
  return label ? `${label}\\${relativePath(state, node)}` : relativePath(state, node);
}

export function fullPath(state: AppState, node: FileNode): string {
  const root = rootById(state, node.rootId);
  const base = root?.location ? root.location.split(" › ").join("\\") : root ? rootLabel(state, root) : "";
  return base ? `${base}\\${relativePath(state, node)}` : relativePath(state, node);
}

/**
 * A typed path ("Root\Folder\Sub", also with "/" or "›"): the first part may
 * name one of the roots (by label, or a project root by its project's name);
 * the rest must be existing folders. Case is ignored.
 */
export function resolvePath(state: AppState, roots: readonly FileRoot[], defaultRootId: string, text: string): FileTarget | null {
  const parts = (text ?? "").split(/[\\/›]/).map((p) => p.trim()).filter(Boolean);
  let rootId = defaultRootId;
  if (parts.length) {
    const first = parts[0].toLowerCase();
    const named = roots.find((r) => {
      if ((r.label ?? "").toLowerCase() === first || rootLabel(state, r).toLowerCase() === first) return true;
      if (r.kind !== "project" || !r.projectId) return false;
      const project = state.projects.find((p) => p.id === r.projectId);
      return !!project && (project.name.toLowerCase() === first || projectTitle(project).toLowerCase() === first);
    });
    if (named) {
      rootId = named.id;
      parts.shift();
    }
  }
  let parentId: string | null = null;
  for (const part of parts) {
    const next: FileNode | undefined = liveChildrenRaw(state, rootId, parentId).find((c) => c.kind === "folder" && c.name.toLowerCase() === part.toLowerCase());
    if (!next) return null;
    parentId = next.id;
  }
  return { rootId, parentId };
}

/** The target's real place: the root of its folder, then through up to 8 mounts. */
export function resolveTarget(state: AppState, target: FileTarget): FileTarget {
  let rootId = target.rootId;
  let parentId = target.parentId ?? null;
  if (parentId) {
    const folder = nodeById(state, parentId);
    if (folder && folder.rootId !== rootId) rootId = folder.rootId;
  }
  for (let hop = 0; hop < 8; hop++) {
    const inner = mountedRoot(state, rootId, parentId);
    if (!inner || inner === rootId) break;
    rootId = inner;
    parentId = null;
  }
  return { rootId, parentId };
}

// ------------------------------------------------------------ roots

export function rootLabel(state: AppState, root: FileRoot): string {
  if (root.linked) return root.label;
  if (root.kind === "project") {
    const last = (root.storage?.path ?? "").split("/").filter(Boolean).pop();
    if (last) return last;
    const project = state.projects.find((p) => p.id === root.projectId);
    if (project) return projectTitle(project) || root.label;
    return root.label;
  }
  if (root.id === COMPANY_ROOT) return state.company?.name || root.label;
  return root.label;
}

const numberCollator = () => new Intl.Collator(domainLocale(), { numeric: true, sensitivity: "base" });

/** The roots of non-archived projects (their own folder, not linked ones), by project number. */
export function projectRoots(state: AppState): FileRoot[] {
  const projects = new Map(state.projects.filter((p) => !p.archived).map((p) => [p.id, p]));
  const collator = numberCollator();
  return state.fileRoots
    .filter((r) => r.kind === "project" && !r.linked && !!r.projectId && projects.has(r.projectId) && r.id === projectRootId(r.projectId))
    .sort((a, b) => {
      const pa = projects.get(a.projectId!)!;
      const pb = projects.get(b.projectId!)!;
      return collator.compare(pa.number ?? "", pb.number ?? "") || collator.compare(pa.name ?? "", pb.name ?? "");
    });
}

/** The roots a place shows: a project's own and linked folders; my files and extra folders; the company's files and the projects'. */
export function rootsFor(state: AppState, scope: string, projectId?: string | null): FileRoot[] {
  if (projectId) {
    const own = rootById(state, projectRootId(projectId));
    const linked = state.fileRoots
      .filter((r) => r.projectId === projectId && !!r.linked)
      .sort((a, b) => (a.linked!.order ?? 0) - (b.linked!.order ?? 0));
    return [...(own ? [own] : []), ...linked];
  }
  if (scope === "personal") {
    const own = rootById(state, personalRootId(state.me));
    const extra = state.fileRoots
      .filter((r) => r.kind === "personal" && r.ownerId === state.me && !!r.extra && r.id !== personalRootId(state.me))
      .sort((a, b) => (a.extra!.order ?? 0) - (b.extra!.order ?? 0));
    return [...(own ? [own] : []), ...extra];
  }
  return [...state.fileRoots.filter((r) => r.kind === "company"), ...projectRoots(state)];
}

/** A drive that is only browsed: the whole drive was not included in search (folder choices alone do not index it). */
export function browseOnly(root: FileRoot): boolean {
  if (!root.drive) return false;
  return !(root.drive as { search?: unknown }).search;
}

/** The root's index inclusions and exclusions, paths normalised, each only when non-empty. */
export function searchOverrides(root: FileRoot): { searchInclude?: string[]; searchExclude?: string[] } {
  const out: { searchInclude?: string[]; searchExclude?: string[] } = {};
  const include = (root.search?.include ?? []).map(normalPath);
  const exclude = (root.search?.exclude ?? []).map(normalPath);
  if (include.length) out.searchInclude = include;
  if (exclude.length) out.searchExclude = exclude;
  return out;
}
