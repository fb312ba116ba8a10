// Making a new project's folders on this computer. A project whose folder lies
// in a folder of this computer (the main storage on a local or network drive)
// gets its folder tree made on disk right away; the steps are idempotent, so
// the file mirror making the same folders later finds them there.
import { getPlatform } from '../state/platform/platform';
import { getState } from '../state/core/store';
import type { AppState, FileNode } from '../state/core/records';

/** The absolute folder paths of a project's folder tree, parents first; empty when it has no local folder. */
export function localFolderPaths(state: AppState, projectId: string): string[] {
  const root = state.fileRoots.find((r) => r.id === `root:${projectId}`);
  const storage = root?.storage;
  if (!storage || storage.kind !== 'network' || !storage.url.startsWith('/')) return [];
  const base = [storage.url.replace(/\/+$/, ''), ...storage.path.split('/').filter(Boolean)].join('/');
  const folders = state.files.filter((f): f is FileNode => f.rootId === root.id && f.kind === 'folder' && !f.trashedAt);
  const byId = new Map(folders.map((f) => [f.id, f]));
  const pathOf = (f: FileNode): string[] => {
    const parts: string[] = [];
    for (let at: FileNode | undefined = f; at; at = at.parentId ? byId.get(at.parentId) : undefined) parts.unshift(at.name);
    return parts;
  };
  const paths = folders.map((f) => [base, ...pathOf(f)].join('/'));
  return [base, ...paths.sort((a, b) => a.length - b.length)];
}

export async function createFolderOnDisk(projectId: string): Promise<void> {
  const platform = getPlatform();
  if (!platform || platform.kind === 'web' || !platform.files?.mkdirp) return;
  for (const path of localFolderPaths(getState(), projectId)) {
    try {
      await platform.files.mkdirp(path);
    } catch (e) {
      console.warn('Projektordner nicht angelegt', e);
      return;
    }
  }
}
