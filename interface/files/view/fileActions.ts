// What the files view does with the bytes of items: download (through the
// download module), compress items into a new ZIP file next to them, and the texts
// of "copy path" and "copy link". Every change to the tree is one labelled
// store change, made only after the bytes are ready.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { getState, mutate } from '../../state/core/store';
import { childrenOf, createFile, nodeById, rootById, rootLabel, zipEntries, ancestorsOf, displayPath, type FileTarget } from '../../state/domain/files/fileTree';
import { rootFolderOn } from '../../state/domain/files/storagePlaces';
import { getPlatform } from '../../state/platform/platform';
import { t } from '../../shell/lang';
import { putBlob } from '../blobs';
import { downloadNodes, fileBlob } from '../download';
import { zipBuild, zipNameFor, type ZipData } from './filesZip';

/** A project pseudo item ("@" + root id) stands for the top-level items of its root. */
export function expandPseudo(state: AppState, nodes: readonly FileNode[]): FileNode[] {
  const out: FileNode[] = [];
  for (const n of nodes) {
    if (n.id === `@${n.rootId}`) out.push(...childrenOf(state, n.rootId, null));
    else if (!n.id.startsWith('@')) out.push(n);
  }
  return out;
}

/** ZIP entries of the nodes for compressing: files with their bytes (renamed as their bytes say), every folder as "path/". */
async function zipData(state: AppState, nodes: readonly FileNode[]): Promise<ZipData[]> {
  const out: ZipData[] = [];
  const folders = new Set<string>();
  for (const { path, node } of zipEntries(state, nodes)) {
    const parts = path.split('/');
    for (let i = 1; i < parts.length; i++) {
      const dir = `${parts.slice(0, i).join('/')}/`;
      if (!folders.has(dir) && parts[i - 1]) {
        folders.add(dir);
        out.push({ path: dir, data: new Uint8Array(0) });
      }
    }
    if (path.endsWith('/')) continue;
    const { blob, name } = await fileBlob(node);
    out.push({ path: [...parts.slice(0, -1), name].join('/'), data: new Uint8Array(await blob.arrayBuffer()) });
  }
  return out;
}

/** Saves one file as it is, or the items as one ZIP; a project pseudo item gives the top of its root. */
export function downloadItems(state: AppState, given: readonly FileNode[], zipName?: string): Promise<void> {
  const nodes = expandPseudo(state, given);
  const name = zipName ?? (given.length === 1 && given[0].id.startsWith('@') ? `${given[0].name}.zip` : undefined);
  return downloadNodes(state, nodes, name);
}

/** Where "compress" puts its ZIP: the shown folder when every item lies in it, else the first item's folder. */
export function compressTarget(nodes: readonly FileNode[], shown: FileTarget | null): FileTarget {
  if (shown && nodes.every((n) => n.rootId === shown.rootId && n.parentId === shown.parentId)) return shown;
  return { rootId: nodes[0].rootId, parentId: nodes[0].parentId };
}

/** The new ZIP's name: a single file's stem, a single folder's name, else the target folder's name (else "Archive"), made unique. */
export function compressName(state: AppState, into: FileTarget, nodes: readonly FileNode[]): string {
  const folderName = into.parentId ? nodeById(state, into.parentId)?.name : undefined;
  return zipNameFor(state, into.rootId, into.parentId, nodes.map((n) => ({ name: n.name, folder: n.kind === 'folder' })), folderName || t('common.archive'));
}

/** Compresses the live items into a new ZIP file; answers its node id. */
export async function compressNodes(given: readonly FileNode[], shown: FileTarget | null): Promise<{ id: string; name: string }> {
  const state = getState();
  const nodes = given.filter((n) => !n.id.startsWith('@') && !n.trashedAt);
  if (!nodes.length) throw new Error(t('files.compressionFailed'));
  const into = compressTarget(nodes, shown);
  const bytes = zipBuild(await zipData(state, nodes));
  const key = await putBlob(new Blob([bytes as BlobPart], { type: 'application/zip' }));
  const name = compressName(getState(), into, nodes);
  let id = '';
  mutate(nodes.length === 1 ? t('files.compressed', { name: nodes[0].name }) : t('files.itemsCompressed', { count: nodes.length }), (d) => {
    id = createFile(d, { rootId: into.rootId, parentId: into.parentId, name, mime: 'application/zip', size: bytes.length, content: { type: 'blob', key } });
  });
  return { id, name: nodeById(getState(), id)?.name ?? name };
}

function rootLocalPath(state: AppState, root: FileRoot): string | null {
  const deviceId = getPlatform()?.info?.deviceId;
  return deviceId ? (rootFolderOn(state, root.id, deviceId)?.path ?? null) : null;
}

/** "Copy path": the local path on this device where the root has one, else the display path. */
export function pathsText(state: AppState, nodes: readonly FileNode[]): string {
  const lines = nodes.map((n) => {
    const root = rootById(state, n.rootId);
    if (!root) return n.name;
    const base = rootLocalPath(state, root);
    if (n.id === `@${root.id}`) return base || root.location || rootLabel(state, root);
    if (!base) return displayPath(state, n);
    const sep = base.includes('\\') ? '\\' : base.includes('/') ? '/' : (getPlatform()?.info?.sep || '/');
    const segments = [...ancestorsOf(state, n).filter((a) => a.rootId === n.rootId).map((a) => a.name), n.name];
    return [base.replace(/[\\/]+$/, ''), ...segments].join(sep);
  });
  const windows = getPlatform()?.info?.platform === 'windows';
  return lines.join(windows ? '\r\n' : '\n');
}

/** "Copy link": the page address with the route of the item's place and the item. */
export function linkText(state: AppState, node: FileNode, page: { origin: string; pathname: string } = location): string {
  const root = rootById(state, node.rootId);
  const place = root?.kind === 'project' && root.projectId ? `project/${root.projectId}/files` : root?.kind === 'company' ? 'company/files' : 'personal/files';
  const item = node.id.startsWith('@') ? '' : encodeURIComponent(node.id);
  return `${page.origin}${page.pathname}#/${place}?item=${item}`;
}
