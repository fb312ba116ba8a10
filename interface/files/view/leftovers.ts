// Nodes a name search made from the index exist only so that hits can be
// shown and acted on. When the search ends, those nobody needs go again, so
// that a search over a big tree does not leave thousands of nodes behind.
import type { AppState, FileNode } from '../../state/core/records';
import { nodeById } from '../../state/domain/files/fileTree';

export interface KeepContext {
  /** Folders whose contents are listed (the shown one unless big, the pane's open ones); null for a root's top. */
  listed: readonly { rootId: string; folderId: string | null }[];
  /** Nodes selected or opened in the view since they were made. */
  used: ReadonlySet<string>;
}

/** The made nodes that can go: not in or on the way to a listed folder, not pinned, trashed, attached or used, and not above a kept node. */
export function leftovers(state: AppState, made: ReadonlySet<string>, ctx: KeepContext): Set<string> {
  const candidates = new Map<string, FileNode>();
  for (const id of made) {
    const n = nodeById(state, id);
    if (n) candidates.set(id, n);
  }
  if (!candidates.size) return new Set();
  const attached = new Set<string>();
  for (const task of state.tasks ?? []) for (const a of task.attachments ?? []) if (a.fileId) attached.add(a.fileId);
  const listedTops = new Set(ctx.listed.filter((l) => !l.folderId).map((l) => l.rootId));
  const listedFolders = new Set(ctx.listed.map((l) => l.folderId).filter((id): id is string => !!id));
  const kept = new Set<string>();
  const keepUp = (start: FileNode | undefined) => {
    for (let n = start; n; n = n.parentId ? nodeById(state, n.parentId) : undefined) {
      if (candidates.has(n.id)) {
        if (kept.has(n.id)) return;
        kept.add(n.id);
      }
    }
  };
  for (const n of candidates.values()) {
    const inListed = n.parentId ? listedFolders.has(n.parentId) : listedTops.has(n.rootId);
    if (inListed || n.favorite || n.trashedAt || attached.has(n.id) || ctx.used.has(n.id)) keepUp(n);
  }
  // The way down to a listed folder stays, and so does a made folder that holds anything it did not make.
  for (const id of listedFolders) keepUp(nodeById(state, id));
  for (const f of state.files) if (!candidates.has(f.id) && f.parentId && candidates.has(f.parentId)) keepUp(nodeById(state, f.parentId));
  const out = new Set<string>();
  for (const id of candidates.keys()) if (!kept.has(id)) out.add(id);
  return out;
}
