// Reading the file tree for the mirror: a folder's path inside its root, the
// folders of a root by path, the company folder a path lies in, the nodes and
// roots a change took out as forgotten.

import type { AppState, FileNode } from '../state/core/records';
import { rawList } from '../state/core/indexes';
import { isForgotten } from '../state/domain/files/fileForget';
import { liveDepths, relSegments } from '../state/domain/files/mirrorPlan';

/** The folder's path inside its root ('' for the root itself), or null when it is no live folder of that root. */
export function folderRel(state: AppState, rootId: string, folderId: string): string | null {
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

/** The live folders of a root by their path inside it. */
export function folderTable(state: AppState, rootId: string): Map<string, string> {
  const table = new Map<string, string>();
  const files = rawList(state.files);
  const byId = new Map(files.map((f) => [f.id, f]));
  for (const [id] of liveDepths(files, { has: (r) => r === rootId }, byId)) {
    const n = byId.get(id)!;
    if (n.kind === 'folder') table.set(relSegments(byId, n).join('/'), id);
  }
  return table;
}

/** The mirrored company folder the path lies in (the deepest one), or null. */
export function companyBaseFor(state: AppState, roots: ReadonlyMap<string, string>, path: string): string | null {
  let best: string | null = null;
  const lower = path.replace(/[/\\]+$/, '').toLowerCase();
  for (const [id, p] of roots) {
    const root = state.fileRoots.find((r) => r.id === id);
    if (root?.kind !== 'company') continue;
    const base = p.replace(/[/\\]+$/, '').toLowerCase();
    if ((lower.startsWith(`${base}/`) || lower.startsWith(`${base}\\`)) && (!best || base.length > best.length)) best = p;
  }
  return best;
}

export function forgottenOf(prev: AppState, next: AppState): Set<string> {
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
