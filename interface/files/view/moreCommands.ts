// The view's operations that move bytes across its edge or hand over to the
// kit's dialogs: download, compress, extract, upload (files and folders, with
// the name conflict question), share, properties and the path and link texts.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { getState, mutate, undoThis } from '../../state/core/store';
import { childrenOf, nodeById, rootById, rootLabel, type FileTarget } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { copyText, dismissToast, showToast } from '../../layout/frame';
import { meldeFehler } from '../../shell/notices/hinweisMelden';
import type { Selection } from '../../kit/selection';
import { allowDeletes } from '../mirror';
import { saveDownload } from '../downloads';
import { fileInSlices, prepare, topNames } from '../upload';
import { archiveOf, extractAllStrip, extractEntries, type ArchiveData } from './archives';
import { compressNodes, downloadItems, linkText, pathsText } from './fileActions';
import { askConflict, openProperties, openShare, pickDestination } from './dialogs';
import { zipBuild, zipExtract, type ZipEntry } from './filesZip';
import type { FilesLocation } from './location';

export interface MoreContext {
  loc: FilesLocation;
  target: FileTarget | null;
  /** The listed items (for downloading the shown folder). */
  items?: readonly FileNode[];
  setSel: (next: Selection) => void;
  setQuery: (q: string) => void;
  go: (next: FilesLocation, options?: { select?: string | null }) => void;
}

export interface UploadEntry {
  path: string;
  file: File | Blob | null;
}

// Made right after its change: Undo reverts that change, even when others came after.
const undoAction = () => ({ label: t('common.undo'), run: undoThis() });

function targetName(state: AppState, into: FileTarget): string {
  if (into.parentId) return nodeById(state, into.parentId)?.name ?? '';
  const root = rootById(state, into.rootId);
  return root ? rootLabel(state, root) : '';
}

/** Files picked from a folder dialog carry their path below the picked folder; folders on the way become entries. */
export function entriesOfPicked(files: readonly File[]): UploadEntry[] {
  const out: UploadEntry[] = [];
  const folders = new Set<string>();
  for (const file of files) {
    const rel = (file as File & { webkitRelativePath?: string }).webkitRelativePath || file.name;
    const parts = rel.split('/').filter(Boolean);
    for (let i = 1; i < parts.length; i++) {
      const dir = `${parts.slice(0, i).join('/')}/`;
      if (!folders.has(dir)) {
        folders.add(dir);
        out.push({ path: dir, file: null });
      }
    }
    out.push({ path: parts.join('/'), file });
  }
  return out;
}

export function moreCommands(c: MoreContext) {
  const shown = (into: FileTarget) => !!c.target && c.target.rootId === into.rootId && c.target.parentId === into.parentId;

  async function download(nodes: readonly FileNode[], zipName?: string) {
    if (!nodes.length) return;
    // The working toast goes once the work is done, whatever came of it.
    const working = nodes.length > 1 || nodes[0].kind === 'folder' ? showToast(t('files.creatingZip')) : null;
    try {
      await downloadItems(getState(), nodes, zipName);
    } catch (e) {
      meldeFehler(e, { key: 'dateien:download', bereich: 'dateien', was: t('files.downloadFailed'), erneut: () => void download(nodes, zipName), laut: true });
    } finally {
      if (working !== null) dismissToast(working);
    }
  }

  /** The shown folder's list as one ZIP named after the folder (or root). */
  function downloadFolder() {
    if (c.loc.kind !== 'folder') return;
    const state = getState();
    void download((c.items ?? []).filter((n) => !n.id.startsWith('@')), `${targetName(state, { rootId: c.loc.rootId, parentId: c.loc.folderId })}.zip`);
  }

  async function compress(nodes: readonly FileNode[]) {
    const live = nodes.filter((n) => !n.id.startsWith('@') && !n.trashedAt);
    if (!live.length) return;
    const working = live.length > 3 || live.some((n) => n.kind === 'folder') ? showToast(t('files.compressing')) : null;
    try {
      const made = await compressNodes(live, c.target);
      const node = nodeById(getState(), made.id);
      if (node && c.target && shown({ rootId: node.rootId, parentId: node.parentId })) c.setSel({ ids: [made.id], anchor: made.id, cursor: made.id });
      showToast(t('files.created', { value: made.name }), undoAction());
    } catch (e) {
      meldeFehler(e, { key: 'dateien:zip', bereich: 'dateien', was: t('files.compressionFailed'), erneut: () => void compress(nodes), laut: true });
    } finally {
      if (working !== null) dismissToast(working);
    }
  }

  /** Extracts entries of an archive; a folder target asks about names that exist there. */
  async function extract(archive: FileNode, data: ArchiveData, paths: readonly string[] | undefined, strip: string, into: FileTarget | 'new') {
    try {
      const done = await extractEntries({ archive, data, paths, strip, into }, (names, name) => askConflict('extract', names, name));
      if (!done) return;
      if ('refused' in done) {
        showToast(done.refused);
        return;
      }
      showToast(done.toast, undoAction());
      if (done.tooLong) showToast(done.tooLong);
    } catch (e) {
      meldeFehler(e, { key: 'dateien:entpacken', bereich: 'dateien', was: t('files.extractionFailed'), erneut: () => void extract(archive, data, paths, strip, into), laut: true });
    }
  }

  /** The archive's bytes and listing; an unreadable archive says so and gives nothing. */
  async function dataOf(archive: FileNode): Promise<ArchiveData | null> {
    const data = await archiveOf(archive);
    if (!data) showToast(t('files.canTReadArchive'));
    return data;
  }

  /** The whole archive, from its menu: next to it in a new folder, into its own folder, or into a picked one. */
  async function extractArchive(archive: FileNode, where: 'new' | 'here' | 'pick') {
    const data = await dataOf(archive);
    if (!data) return;
    if (where === 'new') return extract(archive, data, undefined, extractAllStrip(archive, data.entries), 'new');
    if (where === 'here') return extract(archive, data, undefined, '', { rootId: archive.rootId, parentId: archive.parentId });
    const picked = await pickDestination({ title: t('files.extractTo6', { name: archive.name }), saveLabel: t('files.extract'), initial: { rootId: archive.rootId, parentId: archive.parentId } });
    if (picked) await extract(archive, data, undefined, '', picked.target);
  }

  /**
   * Chosen entries of the shown archive, into the archive's folder or a picked one. Their common
   * folder (the shown dir, or a single entry's own folder) is stripped.
   */
  async function extractChosen(archive: FileNode, data: ArchiveData, paths: readonly string[], dir: string, pick: boolean) {
    if (!paths.length) return;
    const strip = paths.length === 1 ? paths[0].replace(/\/$/, '').slice(0, paths[0].replace(/\/$/, '').lastIndexOf('/') + 1) : dir;
    let into: FileTarget = { rootId: archive.rootId, parentId: archive.parentId };
    if (pick) {
      const picked = await pickDestination({ title: t('files.extractTo5'), saveLabel: t('files.extract'), initial: into });
      if (!picked) return;
      into = picked.target;
    }
    await extract(archive, data, paths, strip, into);
  }

  /** One entry into the archive's folder, its folder path stripped. */
  function extractEntry(archive: FileNode, data: ArchiveData, entry: ZipEntry) {
    const dir = entry.path.includes('/') ? entry.path.slice(0, entry.path.lastIndexOf('/') + 1) : '';
    void extract(archive, data, [entry.path], dir, { rootId: archive.rootId, parentId: archive.parentId });
  }

  /** One file entry as it is; several or a folder as a new ZIP of those entries. */
  async function downloadEntries(data: ArchiveData, paths: readonly string[], dir: string) {
    try {
      const single = paths.length === 1 && !paths[0].endsWith('/');
      const out = zipExtract(data.bytes, paths, single ? paths[0].slice(0, paths[0].lastIndexOf('/') + 1) : dir);
      if (single && out[0]) {
        await saveDownload(new Blob([out[0].data as BlobPart]), out[0].path);
        return;
      }
      const name = paths.length === 1 ? `${paths[0].replace(/\/$/, '').split('/').pop()}.zip` : `${t('files.selectionZip')}.zip`;
      await saveDownload(new Blob([zipBuild(out) as BlobPart], { type: 'application/zip' }), name);
    } catch (e) {
      meldeFehler(e, { key: 'dateien:download', bereich: 'dateien', was: t('files.downloadFailed'), erneut: () => void downloadEntries(data, paths, dir), laut: true });
    }
  }

  /** Uploads files and folders into the target, asking first about top-level names that exist there. */
  async function uploadEntries(entries: readonly UploadEntry[], into: FileTarget | null = c.target) {
    if (!into || !entries.length) return;
    const fileCount = entries.filter((e) => !e.path.endsWith('/')).length;
    if (fileCount > 3) showToast(t('files.uploadingFiles', { count: fileCount }));
    let prepared;
    try {
      prepared = await prepare(entries);
    } catch (e) {
      meldeFehler(e, { key: 'dateien:upload', bereich: 'dateien', was: t('files.uploadFailed'), erneut: () => void uploadEntries(entries, into), laut: true });
      return;
    }
    const state = getState();
    const existing = new Set(childrenOf(state, into.rootId, into.parentId).map((n) => n.name.toLowerCase()));
    const clashes = topNames(prepared).filter((n) => existing.has(n.toLowerCase()));
    let mode: 'keep-both' | 'replace' | 'skip' = 'keep-both';
    if (clashes.length) {
      const choice = await askConflict('upload', clashes, targetName(state, into));
      if (!choice) return;
      mode = choice;
    }
    const files = prepared.filter((p) => !p.path.endsWith('/'));
    const result = await fileInSlices(mutate, files.length === 1 ? t('files.uploaded') : t('files.filesUploaded', { count: files.length }), prepared, into, mode);
    if (result.trashed.length) allowDeletes(result.trashed);
    if (shown(into)) {
      c.setQuery('');
      c.setSel({ ids: result.tops, anchor: result.tops[0] ?? null, cursor: result.tops[0] ?? null });
    }
    const onlyFile = files.length === 1 && !files[0].path.includes('/');
    showToast(onlyFile ? t('files.uploaded2', { value: files[0].name }) : t('files.filesUploadedTo', { count: files.length, targetName: targetName(getState(), into) }), undoAction());
  }

  /** Opens the system's file picker (files, or a whole folder) and uploads what was picked. */
  function pickAndUpload(folder: boolean, into: FileTarget | null = c.target) {
    if (!into) return;
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    if (folder) input.setAttribute('webkitdirectory', '');
    input.hidden = true;
    input.addEventListener('change', () => {
      const files = [...(input.files ?? [])];
      input.remove();
      if (files.length) void uploadEntries(folder ? entriesOfPicked(files) : files.map((file) => ({ path: file.name, file })), into);
    });
    input.addEventListener('cancel', () => input.remove());
    document.body.append(input);
    input.click();
  }

  function share(n: FileNode) {
    if (!n.id.startsWith('@')) openShare(n);
  }

  function properties(n: FileNode | null, root?: FileRoot) {
    if (n && n.id === `@${n.rootId}`) openProperties({ root: rootById(getState(), n.rootId) });
    else if (n && !n.id.startsWith('@')) openProperties({ node: n });
    else if (root) openProperties({ root });
  }

  function copyPaths(nodes: readonly FileNode[]) {
    if (!nodes.length) return;
    void copyText(pathsText(getState(), nodes), nodes.length === 1 ? t('common.pathCopied') : t('common.pathsCopied'));
  }

  function copyLink(n: FileNode) {
    void copyText(linkText(getState(), n), t('common.linkCopied'));
  }

  return { download, downloadFolder, compress, extract, extractArchive, extractChosen, extractEntry, downloadEntries, uploadEntries, pickAndUpload, share, properties, copyPaths, copyLink };
}

export type MoreCommands = ReturnType<typeof moreCommands>;
