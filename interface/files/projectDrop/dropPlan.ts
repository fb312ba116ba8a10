// What a drop onto a project offers: the project's folders down to depth 3,
// its incoming folder (a virtual entry when it has none yet), the names that
// already exist in the chosen folder, and how the headline names the drop.
import type { AppState, FileNode } from '../../state/core/records';
import { childrenOf, nodeById, projectRootId } from '../../state/domain/files/fileTree';
import { topNames } from '../../state/domain/files/uploadImport';
import { incomingPattern, literalName } from '../../state/domain/mail/mailRules';

export const NEW_INBOX = '@new-inbox';
const MAX_DEPTH = 3;
const collator = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });

export interface DropFolder {
  /** The folder's id; null for the project root, NEW_INBOX for the incoming folder still to make. */
  id: string | null;
  name: string;
  depth: number;
}

function patternRegex(pattern: string): RegExp {
  const body = pattern.split('*').map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('.*');
  return new RegExp(`^${body}$`, 'i');
}

/** The project's incoming folder: a top-level folder matching the company's incoming pattern. */
export function incomingFolderOf(state: AppState, projectId: string): FileNode | undefined {
  const pattern = incomingPattern(state);
  const re = patternRegex(pattern.split('/')[0] ?? pattern);
  return childrenOf(state, projectRootId(projectId), null).find((n) => n.kind === 'folder' && re.test(n.name));
}

export function incomingName(state: AppState): string {
  return literalName(incomingPattern(state).split('/')[0] ?? '');
}

/** The root and its folders to depth 3 by name, without the dragged items; the virtual incoming folder after the root. */
export function dropFolders(state: AppState, projectId: string, rootName: string, without: readonly string[] = []): DropFolder[] {
  const rootId = projectRootId(projectId);
  const skip = new Set(without);
  const out: DropFolder[] = [{ id: null, name: rootName, depth: 0 }];
  if (!incomingFolderOf(state, projectId)) out.push({ id: NEW_INBOX, name: incomingName(state), depth: 1 });
  const walk = (parentId: string | null, depth: number) => {
    if (depth > MAX_DEPTH) return;
    const folders = childrenOf(state, rootId, parentId)
      .filter((n) => n.kind === 'folder' && !skip.has(n.id))
      .sort((a, b) => collator.compare(a.name, b.name));
    for (const f of folders) {
      out.push({ id: f.id, name: f.name, depth });
      walk(f.id, depth + 1);
    }
  };
  walk(null, 1);
  return out;
}

/** The default choice: the virtual incoming folder, else the existing one, else the root. */
export function defaultFolder(state: AppState, projectId: string): string | null {
  return incomingFolderOf(state, projectId)?.id ?? NEW_INBOX;
}

/**
 * Top-level names of the drop that already exist in the folder (any case).
 * Not for the virtual folder; for a move an item already in that folder is no clash.
 */
export function clashingNames(state: AppState, projectId: string, folderId: string | null, names: readonly string[], movingIds: readonly string[] = []): string[] {
  if (folderId === NEW_INBOX) return [];
  const moving = new Set(movingIds);
  const there = new Set(
    childrenOf(state, projectRootId(projectId), folderId)
      .filter((n) => !moving.has(n.id))
      .map((n) => n.name.toLowerCase()),
  );
  return [...new Set(names)].filter((n) => there.has(n.toLowerCase()));
}

/** The drop's top-level entries and files of desktop items given by path ("a/b.txt"; folders end in "/"). */
export function dropCounts(items: readonly { path: string }[]): { tops: string[]; files: number } {
  let files = 0;
  for (const { path } of items) if (!path.endsWith('/')) files++;
  return { tops: topNames(items), files };
}

type T = (key: string, vars?: Record<string, string | number>) => string;

/** The headline's naming of what is dropped. */
export function dropName(t: T, tops: readonly string[], files: number | null): string {
  if (tops.length === 1) return t('files.quotedName', { name: tops[0] });
  if (files !== null && files > tops.length) return t('files.itemsFiles', { count: tops.length, count2: files });
  return t('files.items2', { count: tops.length });
}

/** The path of a target folder for the toast: project name › folders. */
export function targetPath(state: AppState, projectName: string, folderId: string | null): string {
  const names: string[] = [];
  let id = folderId;
  const seen = new Set<string>();
  while (id && !seen.has(id)) {
    seen.add(id);
    const node = nodeById(state, id);
    if (!node) break;
    names.unshift(node.name);
    id = node.parentId;
  }
  return [projectName, ...names].join(' › ');
}
