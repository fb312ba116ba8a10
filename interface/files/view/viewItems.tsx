// What the files view's pieces share: the preferences, the pseudo items that stand for
// archive entries and index rows, icons, sizes and the start location.
import type { Selection } from '../../kit/selection';
import { FileIcon } from '../preview/FileIcon';
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { formatBytes } from '../../state/core/format';
import { childrenOf, nodeById, relativePath } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { type FilesLocation, type SortKey } from './location';
import { zipStats, type ZipEntry } from './filesZip';
import { type IndexItem } from './fileindex';
import { hasLocalFiles, isLocalListed } from '../mirror';
import './filesView.css';

export type ViewMode = 'details' | 'list' | 'tiles';

export interface Prefs {
  view: ViewMode;
  sort: SortKey;
  dir: 1 | -1;
  /** The preview pane beside the list (on unless switched off). */
  preview?: boolean;
  /** Content search hits under the name hits. */
  contents?: boolean;
}

export const PREFS_KEY = 'files:prefs';
export const DRAG_TYPE = 'application/x-drovanta-files';
export const BIG_FOLDER = 2000;

export function readPrefs(): Prefs {
  try {
    const raw = JSON.parse(localStorage.getItem(PREFS_KEY) ?? '{}') as Partial<Prefs>;
    return { view: raw.view ?? 'details', sort: raw.sort ?? 'name', dir: raw.dir === -1 ? -1 : 1, preview: raw.preview !== false, contents: raw.contents !== false };
  } catch {
    return { view: 'details', sort: 'name', dir: 1 };
  }
}

export function writePrefs(p: Prefs): void {
  try {
    const old = JSON.parse(localStorage.getItem(PREFS_KEY) ?? '{}') as object;
    localStorage.setItem(PREFS_KEY, JSON.stringify({ ...old, ...p }));
  } catch {
    // Preferences are a convenience; a full storage keeps the old ones.
  }
}

export { archiveOf, isZip } from './archives';
export const isPseudo = (id: string) => id.startsWith('@');

export function zipPseudo(archive: FileNode, e: ZipEntry, entries: readonly ZipEntry[]): FileNode {
  return {
    id: `@zip:${archive.id}:${e.path}`,
    rootId: archive.rootId,
    parentId: archive.parentId,
    name: e.name,
    kind: e.folder ? 'folder' : 'file',
    size: e.folder ? zipStats(entries, e.path).size : e.size,
    modifiedAt: archive.modifiedAt,
    modifiedBy: archive.modifiedBy,
  };
}

/** The index item behind a row of a big folder. */
export function ixItem(rootId: string, n: FileNode): IndexItem {
  return { rootId, rel: n.id.slice(`@ix:${rootId}:`.length), name: n.name, kind: n.kind, size: n.kind === 'file' ? (n.size ?? 0) : 0, mtimeMs: n.modifiedAt ? Date.parse(n.modifiedAt) : 0 };
}

export function ixPseudo(rootId: string, item: IndexItem | undefined, row: number): FileNode {
  if (!item) return { id: `@ix-wait:${row}`, rootId, parentId: null, name: '…', kind: 'file' };
  return {
    id: `@ix:${rootId}:${item.rel}`,
    rootId,
    parentId: null,
    name: item.name,
    kind: item.kind,
    size: item.kind === 'folder' ? item.count : item.size,
    modifiedAt: item.mtimeMs ? new Date(item.mtimeMs).toISOString() : undefined,
  };
}

export function folderRel(state: AppState, folderId: string | null): string {
  const node = folderId ? nodeById(state, folderId) : undefined;
  return node ? relativePath(state, node).replace(/\\/g, '/') : '';
}

export function startLocation(state: AppState, roots: readonly FileRoot[], item: string | null): { loc: FilesLocation; select: string | null } {
  const node = item ? nodeById(state, item) : undefined;
  if (node && !node.trashedAt) {
    if (node.kind === 'folder') return { loc: { kind: 'folder', rootId: node.rootId, folderId: node.id }, select: null };
    return { loc: { kind: 'folder', rootId: node.rootId, folderId: node.parentId }, select: node.id };
  }
  if (roots.length) return { loc: { kind: 'folder', rootId: roots[0].id, folderId: null }, select: null };
  return { loc: { kind: 'quick' }, select: null };
}

export function iconFor(n: FileNode, size = 16) {
  return <FileIcon node={n} size={size} />;
}

export function sizeText(state: AppState, n: FileNode): string {
  if (n.id.startsWith('@ix-wait')) return '';
  if (n.kind === 'folder') {
    if (isPseudo(n.id)) return n.id.startsWith('@ix:') && n.size !== undefined ? t('files.items2', { count: n.size }) : '';
    // A folder of this device's files whose contents were never listed has no count to tell.
    if (hasLocalFiles(n.rootId) && !isLocalListed(n.rootId, n.id)) return '';
    return t('files.items2', { count: childrenOf(state, n.rootId, n.id).length });
  }
  return formatBytes(n.size ?? 0);
}

/** The size of a selection: files by size, folders by all files below them. */
export function totalSize(state: AppState, nodes: readonly FileNode[]): number {
  let sum = 0;
  const seen = new Set<string>();
  const visit = (n: FileNode) => {
    if (seen.has(n.id)) return;
    seen.add(n.id);
    if (n.kind === 'file') sum += n.size ?? 0;
    else if (!isPseudo(n.id)) for (const c of childrenOf(state, n.rootId, n.id)) visit(c);
  };
  for (const n of nodes) visit(n);
  return sum;
}

export const rowId = (id: string) => `fv-row-${id.replace(/[^A-Za-z0-9_-]/g, '_')}`;


/** The selection with one item added or taken out; the cursor rests on it. */
export function toggled(sel: Selection, id: string): Selection {
  const has = sel.ids.includes(id);
  return { ids: has ? sel.ids.filter((x) => x !== id) : [...sel.ids, id], anchor: id, cursor: id };
}
