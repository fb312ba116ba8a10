// The view's item operations: each is one labelled store change with its toast; the
// selection, rename field and location of the view follow through the context.
import type { FileNode, FileRoot } from '../../state/core/records';
import { NEW_KINDS, type NewKind } from './newKinds';
import { getState, mutate, undoThis } from '../../state/core/store';
import { canTransfer, childrenOf, createFile, createFolder, displayPath, duplicateNodes, emptyTrash, extOf, findConflicts, isInside, isInTrash, nodeById, purgeNodes, removedBetween, renameNode, restoreNodes, rootById, rootLabel, setFavorite, trashNodes, trashOf, validateName } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { showToast, askConfirm, setClip } from '../../layout/frame';
import { askConflict, pickDestination } from './dialogs';
import { transferWithDownloads } from '../../state/domain/files/downloadsFolder';
import { withoutRecycleBin } from '../../state/domain/files/drivesModel';
import type { ConflictChoice } from '../../kit/dialogs';
import { EMPTY_SELECTION, keepSelection, type Selection } from '../../kit/selection';
import { allowDeletes, deletableWithoutAsking, ensureListed, hasLocalFiles, localPathOf, settled } from '../mirror';
import { deleteBlobs } from '../blobs';
import { type FilesLocation } from './location';
import { type ZipEntry } from './filesZip';
import { filesClip, setFilesClip } from './clip';
import { isPseudo } from './viewItems';
import { moreCommands } from './moreCommands';
import { extractAllStrip } from './archives';

export interface CommandContext {
  loc: FilesLocation;
  target: { rootId: string; parentId: string | null } | null;
  ids: readonly string[];
  /** The listed items (for downloading the shown folder). */
  items: readonly FileNode[];
  allRoots: readonly FileRoot[];
  archiveNode: FileNode | undefined;
  archive: { id: string; data: { bytes: Uint8Array; entries: ZipEntry[] } | null | 'loading' } | null;
  selRef: { current: Selection };
  setSel: (next: Selection) => void;
  setRenaming: (r: { id: string; attempt: number; value?: string } | null) => void;
  setQuery: (q: string) => void;
  setExpanded: (f: (old: Set<string>) => Set<string>) => void;
  go: (next: FilesLocation, options?: { select?: string | null; how?: 'go' | 'history' }) => void;
  listRef: { current: HTMLDivElement | null };
}

export type FileCommands = ReturnType<typeof fileCommands>;


export function fileCommands(c: CommandContext) {
  const { loc, target, ids, allRoots, archiveNode, archive, selRef, setSel, setRenaming, setQuery, setExpanded, go, listRef } = c;

  // Made right after its change: Undo reverts that change, even when others came after.
  const undoAction = () => ({ label: t('common.undo'), run: undoThis() });
  const more = moreCommands({ loc, target, items: c.items, setSel, setQuery, go });

  function nameOfTarget(into: { rootId: string; parentId: string | null }): string {
    const st = getState();
    if (into.parentId) return nodeById(st, into.parentId)?.name ?? '';
    const root = rootById(st, into.rootId);
    return root ? rootLabel(st, root) : '';
  }

  function rename(id: string, value: string) {
    const node = nodeById(getState(), id);
    setRenaming(null);
    if (!node) return;
    const name = value.trim();
    if (name === node.name) return;
    const problem = validateName(name);
    const clash = !problem && childrenOf(getState(), node.rootId, node.parentId).some((c) => c.id !== id && c.name.toLowerCase() === name.toLowerCase());
    if (problem || clash) {
      showToast(problem ?? t('files.alreadyExistsInThisFolder2', { trim: name }));
      setRenaming({ id, attempt: Date.now(), value: name });
      return;
    }
    const run = () => {
      let failed: string | null = null;
      mutate(t('files.renamed'), (d) => {
        failed = renameNode(d, id, name);
      });
      if (failed) showToast(failed);
      listRef.current?.focus({ preventScroll: true });
    };
    if (node.kind === 'file' && extOf(node.name) !== extOf(name)) {
      void askConfirm({ title: t('files.changeExtension'), lead: `${node.name} → ${name}`, confirm: t('common.yes') }).then((yes) => (yes ? run() : setRenaming({ id, attempt: Date.now(), value: name })));
      return;
    }
    run();
  }

  function newFolder(into = target) {
    if (!into) return;
    let made = '';
    mutate(t('common.newFolder'), (d) => {
      made = createFolder(d, into.rootId, into.parentId);
    });
    setQuery('');
    setSel({ ids: [made], anchor: made, cursor: made });
    setRenaming({ id: made, attempt: Date.now() });
  }

  /** A new document of a kind in the folder, selected and named like a new folder. */
  function newDocument(kind: NewKind, into = target) {
    if (!into) return;
    const { label, name, content } = NEW_KINDS[kind];
    let made = '';
    mutate(t('files.new', { label: t(label) }), (d) => {
      made = createFile(d, { rootId: into.rootId, parentId: into.parentId, name: t(name), content: content() });
    });
    setQuery('');
    setSel({ ids: [made], anchor: made, cursor: made });
    setRenaming({ id: made, attempt: Date.now() });
  }

  async function upload(files: readonly File[], into = target) {
    await more.uploadEntries(files.map((file) => ({ path: file.name, file })), into);
  }

  function nextAfter(removed: readonly string[]): Selection {
    const gone = new Set(removed);
    const at = ids.findIndex((id) => gone.has(id));
    const after = ids.slice(at + 1).find((id) => !gone.has(id)) ?? ids.slice(0, Math.max(at, 0)).reverse().find((id) => !gone.has(id));
    return after ? { ids: [after], anchor: after, cursor: after } : EMPTY_SELECTION;
  }

  /**
   * Delete to the trash. Files, and empty folders whose contents are known, go
   * at once up to the hold-back limit; anything else asks first, and what the
   * user confirmed the mirror carries out. On a drive without a trash the
   * question is for deleting for good. The toast comes once the mirror has
   * done its part and names only what really went: an item it held back, or
   * whose step failed, is back in the list and reported by the mirror.
   */
  async function trash(nodes: readonly FileNode[]) {
    const st = getState();
    const live = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt && nodeById(st, n.id));
    if (!live.length) return;
    const ids2 = live.map((n) => n.id);
    const one = live.length === 1;
    const noBin = live.map((n) => ({ n, root: rootById(st, n.rootId) })).find(({ n, root }) => !!root && hasLocalFiles(root.id) && withoutRecycleBin(root, localPathOf(n)))?.root;
    let permanent = false;
    if (noBin) {
      const yes = await askConfirm({
        title: one ? t('files.permanentlyDelete', { name: live[0].name }) : t('files.permanentlyDeleteItems', { count: live.length }),
        lead: t('drives.noRecycleBin', { name: rootLabel(st, noBin) }),
        confirm: t('common.deletePermanently'),
        danger: true,
      });
      if (!yes) return;
      allowDeletes(ids2, true);
      permanent = true;
    } else if (deletableWithoutAsking(st, live).length) {
      allowDeletes(live.filter((n) => n.kind === 'file').map((n) => n.id));
    } else {
      const yes = await askConfirm({ title: one ? t('files.trashAsk', { name: live[0].name }) : t('files.trashItemsAsk', { count: live.length }), confirm: t('files.moveToTrash'), danger: true });
      if (!yes) return;
      allowDeletes(ids2);
    }
    const nextSel = nextAfter(ids2);
    mutate(permanent ? t('common.permanentlyDeleted') : one ? t('files.moveToTrash') : t('files.moveItemsToTrash', { count: live.length }), (d) => trashNodes(d, ids2));
    const undo = undoAction();
    setSel(nextSel);
    await settled();
    // A permanent deletion the host carried out leaves the state; a trashed item stays marked.
    const now = getState();
    const done = live.filter((n) => {
      const at = nodeById(now, n.id);
      return !at || isInTrash(now, at);
    });
    if (!done.length) return;
    if (permanent) showToast(t('common.permanentlyDeleted'));
    else showToast(done.length === 1 ? t('files.movedToTrash', { name: done[0].name }) : t('files.itemsMovedToTrash', { count: done.length }), undo);
  }

  async function purge(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id));
    if (!list.length) return;
    const yes = await askConfirm({
      title: list.length === 1 ? t('files.permanentlyDelete', { name: list[0].name }) : t('files.permanentlyDeleteItems', { count: list.length }),
      lead: t('files.contentsAreRemovedFromStorage'),
      confirm: t('common.deletePermanently'),
      danger: true,
    });
    if (!yes) return;
    const ids2 = list.map((n) => n.id);
    allowDeletes(ids2, true);
    const nextSel = nextAfter(ids2);
    let freed: string[] = [];
    mutate(t('common.permanentlyDeleted'), (d) => {
      if (list.some((n) => !n.trashedAt)) trashNodes(d, ids2.filter((id) => !nodeById(d, id)?.trashedAt));
      freed = purgeNodes(d, ids2);
    });
    void deleteBlobs(freed);
    setSel(nextSel);
    showToast(t('common.permanentlyDeleted'));
  }

  function restore(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => n.trashedAt);
    if (!list.length) return;
    mutate(t('common.restored'), (d) => restoreNodes(d, list.map((n) => n.id)));
    setSel(EMPTY_SELECTION);
    showToast(list.length === 1 ? t('files.restored', { name: list[0].name }) : t('files.itemsRestored', { count: list.length }), undoAction());
  }

  async function clearTrash() {
    const all = trashOf(getState(), allRoots.map((r) => r.id));
    if (!all.length) return;
    const yes = await askConfirm({ title: t('files.emptyTrashItems', { count: all.length }), confirm: t('files.emptyTrash'), danger: true });
    if (!yes) return;
    allowDeletes(all.map((n) => n.id), true);
    let freed: string[] = [];
    mutate(t('files.trashEmptied'), (d) => {
      freed = emptyTrash(d, allRoots.map((r) => r.id));
    });
    void deleteBlobs(freed);
  }

  function toClipboard(mode: 'cut' | 'copy', nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt);
    if (!list.length) return;
    setFilesClip({ mode, ids: list.map((n) => n.id) });
    const st = getState();
    setClip('file', mode, list.map((n) => n.id), { label: list.length === 1 ? t('common.file') : t('files.items2', { count: list.length }), text: list.map((n) => displayPath(st, n)).join('\n') });
  }

  async function transfer(idsIn: readonly string[], into: { rootId: string; parentId: string | null }, mode: 'move' | 'copy') {
    const st = getState();
    const list = idsIn.filter((id) => !isPseudo(id) && nodeById(st, id) && !nodeById(st, id)?.trashedAt);
    if (!list.length) return false;
    if (!canTransfer(st, list, into, mode)) {
      if (into.parentId && list.some((id) => into.parentId === id || isInside(st, into.parentId, id))) showToast(t('files.theDestinationFolderIsInside'));
      return false;
    }
    const conflicts = findConflicts(st, list, into);
    let choice: ConflictChoice = 'keep-both';
    if (conflicts.length) {
      const answer = await askConflict(mode, conflicts.map((c) => c.source.name), nameOfTarget(into));
      if (!answer) return false;
      choice = answer;
    }
    // A copy takes what the tree knows of a folder, and a merge moves what the tree knows of
    // it: folders of the disk are listed first, so that their contents are known.
    if (mode === 'copy' || choice === 'replace') await listFolders(list, mode === 'move' ? into : null);
    const before = getState();
    let made: string[] = [];
    mutate(mode === 'move' ? t('files.moved') : t('files.copied'), (d) => {
      made = transferWithDownloads(d, list, into, mode, choice);
    });
    // With "replace" the items replaced go to the trash, and a folder merged into one of its
    // name leaves the tree once its contents moved: the user chose both (the conflict dialog
    // says so), so the mirror carries them out instead of holding them back.
    if (choice === 'replace') allowDeletes(removedBetween(before, getState()));
    if (!made.length) return false;
    const targetName = nameOfTarget(into);
    const shownHere = target && target.rootId === into.rootId && (target.parentId ?? null) === (into.parentId ?? null);
    if (shownHere) setSel({ ids: made, anchor: made[0] ?? null, cursor: made[0] ?? null });
    else if (mode === 'move') setSel(keepSelection({ ...selRef.current, ids: selRef.current.ids.filter((id) => !list.includes(id)) }, ids));
    showToast(
      t('files.to', { value: t('files.items2', { count: list.length }), value2: mode === 'move' ? t('files.moved2') : t('common.copied'), targetName }),
      undoAction(),
      shownHere ? undefined : { label: t('files.goTo', { name: targetName }), run: () => go({ kind: 'folder', rootId: into.rootId, folderId: into.parentId }) },
    );
    return true;
  }

  /**
   * Lists the folders among these items (and below them) that lie in a
   * mirrored root and were not listed yet. With a target, only the folders
   * that meet a folder of the same name there, as a merge takes them, and
   * those folders too.
   */
  async function listFolders(idsIn: readonly string[], into: { rootId: string; parentId: string | null } | null) {
    let level = idsIn.map((id) => ({ id, into }));
    while (level.length) {
      const st = getState();
      const next: typeof level = [];
      const folders: FileNode[] = [];
      for (const { id, into: at } of level) {
        const node = nodeById(st, id);
        if (node?.kind !== 'folder' || !hasLocalFiles(node.rootId)) continue;
        if (!at) {
          folders.push(node);
          continue;
        }
        const same = childrenOf(st, at.rootId, at.parentId).find((c) => c.kind === 'folder' && c.id !== node.id && c.name.toLowerCase() === node.name.toLowerCase());
        if (!same) continue;
        folders.push(node, same);
      }
      if (!folders.length) return;
      await Promise.all(folders.map((f) => ensureListed(f.rootId, f.id)));
      await settled();
      const now = getState();
      for (const f of folders) {
        if (into && !level.some((l) => l.id === f.id)) continue;
        const at = level.find((l) => l.id === f.id)?.into;
        const same = at ? childrenOf(now, at.rootId, at.parentId).find((c) => c.kind === 'folder' && c.id !== f.id && c.name.toLowerCase() === f.name.toLowerCase()) : undefined;
        for (const c of childrenOf(now, f.rootId, f.id)) if (c.kind === 'folder' && !c.trashedAt) next.push({ id: c.id, into: same ? { rootId: same.rootId, parentId: same.id } : null });
      }
      level = next;
    }
  }

  function paste(into = target) {
    const c = filesClip();
    if (!c || !into) return false;
    void transfer(c.ids, into, c.mode === 'cut' ? 'move' : 'copy').then((done) => {
      if (done && c.mode === 'cut') setFilesClip(null);
    });
    return true;
  }

  function duplicate(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt).map((n) => n.id);
    if (!list.length) return;
    let made: string[] = [];
    mutate(t('files.duplicated'), (d) => {
      made = duplicateNodes(d, list);
    });
    setSel({ ids: made, anchor: made[0] ?? null, cursor: made[0] ?? null });
  }

  /** "Move or copy to …": the destination picker, the items themselves excluded as targets. */
  async function moveOrCopyTo(nodes: readonly FileNode[]) {
    const list = nodes.filter((n) => !isPseudo(n.id) && !n.trashedAt);
    if (!list.length) return;
    const picked = await pickDestination({ count: list.length, exclude: list.map((n) => n.id), initial: target });
    if (picked) await transfer(list.map((n) => n.id), picked.target, picked.mode);
  }

  function pin(nodes: readonly FileNode[], on: boolean) {
    const list = nodes.filter((n) => !isPseudo(n.id)).map((n) => n.id);
    if (!list.length) return;
    mutate(on ? t('files.pinnedToQuickAccess') : t('files.unpinnedFromQuickAccess'), (d) => setFavorite(d, list, on));
    if (on) setExpanded((e) => new Set([...e, 'quick']));
  }

  async function extractAll() {
    if (loc.kind !== 'zip' || !archiveNode || !archive?.data || archive.data === 'loading') return;
    await more.extract(archiveNode, archive.data, undefined, extractAllStrip(archiveNode, archive.data.entries), 'new');
  }

  /** Chosen entries of the shown archive: into the archive's folder, or a picked one. */
  async function extractSelected(paths: readonly string[], pick: boolean) {
    if (loc.kind !== 'zip' || !archiveNode || !archive?.data || archive.data === 'loading') return;
    await more.extractChosen(archiveNode, archive.data, paths, loc.dir, pick);
  }

  /** Chosen entries of the shown archive as a download (one file as it is, else a ZIP of them). */
  async function downloadSelected(paths: readonly string[]) {
    if (loc.kind !== 'zip' || !archive?.data || archive.data === 'loading' || !paths.length) return;
    await more.downloadEntries(archive.data, paths, loc.dir);
  }

  function copyPaths(nodes: readonly FileNode[]) {
    more.copyPaths(nodes);
  }

  return { more, undoAction, rename, newFolder, newDocument, upload, trash, purge, restore, clearTrash, toClipboard, transfer, paste, duplicate, moveOrCopyTo, pin, extractAll, extractSelected, downloadSelected, copyPaths };
}
