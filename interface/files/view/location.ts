// Where the files view stands and what it lists there: locations, the
// back/forward history, Up, the crumbs of the path bar and the sorted list.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { ancestorsOf, childrenOf, favoritesOf, isInTrash, mountedRoot, nodeById, recentFiles, rootById, rootLabel, searchFiles, sortNodes, trashOf } from '../../state/domain/files/fileTree';

export type FilesLocation =
  | { kind: 'folder'; rootId: string; folderId: string | null; via?: { rootId: string; folderId: string }[] }
  | { kind: 'zip'; fileId: string; dir: string }
  | { kind: 'quick' }
  | { kind: 'recent' }
  | { kind: 'trash' }
  | { kind: 'projects' }
  | { kind: 'thispc' };

export type SortKey = 'name' | 'modified' | 'type' | 'size' | 'location' | 'trashed';

export interface History {
  at: FilesLocation;
  back: FilesLocation[];
  forward: FilesLocation[];
}

const HISTORY_KEEP = 50;

export function sameLocation(a: FilesLocation, b: FilesLocation): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === 'folder' && b.kind === 'folder') return a.rootId === b.rootId && (a.folderId ?? null) === (b.folderId ?? null);
  if (a.kind === 'zip' && b.kind === 'zip') return a.fileId === b.fileId && a.dir === b.dir;
  return true;
}

/** A folder that is another root's mount point becomes that root's top, remembering the way in. */
export function throughMounts(state: AppState, loc: FilesLocation): FilesLocation {
  if (loc.kind !== 'folder') return loc;
  let cur = loc;
  for (let i = 0; i < 8 && cur.folderId; i++) {
    const inner = mountedRoot(state, cur.rootId, cur.folderId);
    if (!inner || inner === cur.rootId) break;
    cur = { kind: 'folder', rootId: inner, folderId: null, via: [...(cur.via ?? []), { rootId: cur.rootId, folderId: cur.folderId }] };
  }
  if (cur.via && !cur.via.length) {
    const { via: _drop, ...rest } = cur;
    return rest;
  }
  return cur;
}

export function enter(state: AppState, h: History, next: FilesLocation, how: 'go' | 'history' = 'go'): History {
  const loc = throughMounts(state, next);
  if (how === 'history' || sameLocation(h.at, loc)) return { ...h, at: loc };
  return { at: loc, back: [...h.back, h.at].slice(-HISTORY_KEEP), forward: [] };
}

export function goBack(h: History): History {
  if (!h.back.length) return h;
  return { at: h.back[h.back.length - 1], back: h.back.slice(0, -1), forward: [h.at, ...h.forward] };
}

export function goForward(h: History): History {
  if (!h.forward.length) return h;
  return { at: h.forward[0], back: [...h.back, h.at], forward: h.forward.slice(1) };
}

/** Where Up leads and which item to select there; null at the top. */
export function upFrom(state: AppState, loc: FilesLocation, projectRoots: ReadonlySet<string>): { to: FilesLocation; select: string | null } | null {
  if (loc.kind === 'zip') {
    if (loc.dir) {
      const parts = loc.dir.split('/').filter(Boolean);
      const dir = parts.slice(0, -1).map((p) => `${p}/`).join('');
      return { to: { ...loc, dir }, select: `@zip:${loc.fileId}:${loc.dir}` };
    }
    const file = nodeById(state, loc.fileId);
    return file ? { to: { kind: 'folder', rootId: file.rootId, folderId: file.parentId }, select: file.id } : null;
  }
  if (loc.kind !== 'folder') return null;
  if (loc.folderId) {
    const node = nodeById(state, loc.folderId);
    return { to: { kind: 'folder', rootId: loc.rootId, folderId: node?.parentId ?? null, via: loc.via }, select: loc.folderId };
  }
  if (loc.via?.length) {
    const last = loc.via[loc.via.length - 1];
    const outer = nodeById(state, last.folderId);
    const via = loc.via.slice(0, -1);
    return { to: { kind: 'folder', rootId: last.rootId, folderId: outer?.parentId ?? null, ...(via.length ? { via } : {}) }, select: last.folderId };
  }
  if (projectRoots.has(loc.rootId)) return { to: { kind: 'projects' }, select: `@${loc.rootId}` };
  if (isDriveTop(rootById(state, loc.rootId))) return { to: { kind: 'thispc' }, select: loc.rootId };
  return null;
}

export interface Crumb {
  key: string;
  label: string;
  loc: FilesLocation;
}

export interface CrumbWords {
  projects: string;
  quick: string;
  recent: string;
  trash: string;
  thispc?: string;
}

/** A drive's own root (not a favourite folder of it): Up from its top leads to This PC. */
const isDriveTop = (root: FileRoot | undefined) => !!root?.drive && !(root.drive as { sub?: string }).sub;

export function crumbsOf(state: AppState, loc: FilesLocation, projectRoots: ReadonlySet<string>, words: CrumbWords): Crumb[] {
  if (loc.kind === 'quick') return [{ key: 'quick', label: words.quick, loc }];
  if (loc.kind === 'recent') return [{ key: 'recent', label: words.recent, loc }];
  if (loc.kind === 'trash') return [{ key: 'trash', label: words.trash, loc }];
  if (loc.kind === 'projects') return [{ key: 'projects', label: words.projects, loc }];
  if (loc.kind === 'thispc') return [{ key: 'thispc', label: words.thispc ?? '', loc }];
  const out: Crumb[] = [];
  const folderCrumbs = (rootId: string, folderId: string | null, via?: { rootId: string; folderId: string }[]) => {
    const root = rootById(state, rootId);
    if (!root) return;
    const top: FilesLocation = { kind: 'folder', rootId, folderId: null, ...(via?.length ? { via } : {}) };
    out.push({ key: `root|${rootId}`, label: rootLabel(state, root), loc: top });
    const node = folderId ? nodeById(state, folderId) : undefined;
    if (!node) return;
    for (const a of [...ancestorsOf(state, node), node]) out.push({ key: a.id, label: a.name, loc: { kind: 'folder', rootId, folderId: a.id, ...(via?.length ? { via } : {}) } });
  };
  if (loc.kind === 'folder') {
    const first = loc.via?.[0]?.rootId ?? loc.rootId;
    if (projectRoots.has(first)) out.push({ key: 'projects', label: words.projects, loc: { kind: 'projects' } });
    else if (words.thispc && isDriveTop(rootById(state, first))) out.push({ key: 'thispc', label: words.thispc, loc: { kind: 'thispc' } });
    const via = loc.via ?? [];
    for (let i = 0; i < via.length; i++) {
      folderCrumbs(via[i].rootId, via[i].folderId, via.slice(0, i));
    }
    // The mount point itself stands for the inner root's top: drop the duplicate.
    if (via.length) out.pop();
    folderCrumbs(loc.rootId, loc.folderId, loc.via);
    return out;
  }
  const file = nodeById(state, loc.fileId);
  if (!file) return out;
  folderCrumbs(file.rootId, file.parentId);
  out.push({ key: file.id, label: file.name, loc: { kind: 'zip', fileId: file.id, dir: '' } });
  let dir = '';
  for (const part of loc.dir.split('/').filter(Boolean)) {
    dir += `${part}/`;
    out.push({ key: `zip:${dir}`, label: part, loc: { kind: 'zip', fileId: file.id, dir } });
  }
  return out;
}

/** What a location lists from the state (archives and big folders are listed elsewhere). */
export function listFor(state: AppState, loc: FilesLocation, roots: readonly FileRoot[], query: string, sort: SortKey, dir: number, projectItems: () => FileNode[]): FileNode[] {
  const ids = roots.map((r) => r.id);
  const q = query.trim();
  let nodes: FileNode[];
  switch (loc.kind) {
    case 'folder':
      nodes = q ? searchFiles(state, [loc.rootId], loc.folderId, q) : childrenOf(state, loc.rootId, loc.folderId);
      break;
    case 'quick':
      nodes = favoritesOf(state, ids);
      break;
    case 'recent':
      nodes = recentFiles(state, ids);
      break;
    case 'trash': {
      const words = q.toLowerCase().split(/\s+/).filter(Boolean);
      nodes = trashOf(state, ids).filter((n) => words.every((w) => n.name.toLowerCase().includes(w)));
      break;
    }
    case 'projects':
      nodes = projectItems();
      break;
    default:
      nodes = [];
  }
  if (q && loc.kind !== 'folder' && loc.kind !== 'trash') {
    nodes = loc.kind === 'projects' ? searchFiles(state, ids, null, q) : nodes.filter((n) => n.name.toLowerCase().includes(q.toLowerCase()));
  }
  if (q && loc.kind !== 'trash') nodes = nodes.filter((n) => !isInTrash(state, n));
  if (loc.kind === 'recent') return nodes;
  return sortNodes(state, nodes, sort, dir);
}

/** The nearest live place for a location whose folder went away. */
export function keepValid(state: AppState, loc: FilesLocation, fallback: () => FilesLocation): FilesLocation {
  if (loc.kind === 'folder') {
    if (!rootById(state, loc.rootId)) return fallback();
    if (!loc.folderId) return loc;
    let node = nodeById(state, loc.folderId);
    if (node && node.rootId !== loc.rootId && !loc.via) return { kind: 'folder', rootId: node.rootId, folderId: node.id };
    while (node && (node.trashedAt || isInTrash(state, node))) node = node.parentId ? nodeById(state, node.parentId) : undefined;
    if (!node) return { ...loc, folderId: null };
    return node.id === loc.folderId ? loc : { ...loc, folderId: node.id };
  }
  if (loc.kind === 'zip') {
    const file = nodeById(state, loc.fileId);
    if (!file || file.trashedAt || isInTrash(state, file)) return file ? { kind: 'folder', rootId: file.rootId, folderId: file.parentId } : fallback();
  }
  return loc;
}
