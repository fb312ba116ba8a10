// The view's menus: an item's, the list background's (with its archive and trash forms), view and sort.
import type { AppState, FileNode } from '../../state/core/records';
import { t } from '../../shell/lang';
import { type MenuEntries } from '../../kit/menu';
import { type Selection } from '../../kit/selection';
import { type FilesLocation, type SortKey } from './location';
import { useFilesClip } from './clip';
import { isPseudo, isZip, type Prefs } from './viewItems';
import { extractFolderName } from './filesZip';
import { addFolderEntry, drivePinEntry, sendToEntry, type MyFilesDeps } from './placeMenus';
import { rootLabel } from '../../state/domain/files/fileTree';
import { openDialog, openExternal } from '../../kit/shellLinks';
import { getPlatform } from '../../state/platform/platform';
import { nodeWebUrl, rootWebUrl } from '../../state/domain/m365/m365Links';
import { rootPlaceEnd } from './rootPlace';
import { hasSetupRight } from '../../state/domain/setup/rights';
import { folderNodeStorage } from '../../state/domain/projects/folderProjects';
import type { FileCommands } from './commands';
import { NEW_KIND_ORDER, NEW_KINDS } from './newKinds';
import type { MoreCommands } from './moreCommands';
import { openLocation } from './dialogs';
import { templateFiles } from './templateFiles';
import { fulltextStatus, setFulltext } from './fileindex';
import { shortcutLabel } from '../../kit/shortcut';

/** The keys the files view's menus name, as the help writes them. */
export const MENU_KEYS = ['Mod X', 'Mod C', 'Mod V', 'Mod D', 'F2', 'Del', 'Shift Del', 'Alt Enter', 'Space', 'Mod Shift N', 'Alt P', 'Mod A'] as const;
const keys = (spec: (typeof MENU_KEYS)[number]) => shortcutLabel(spec);

export interface MenuContext {
  state: AppState;
  loc: FilesLocation;
  sel: Selection;
  selectedNodes: readonly FileNode[];
  items: readonly FileNode[];
  ids: readonly string[];
  target: { rootId: string; parentId: string | null } | null;
  projectId: string | null | undefined;
  prefs: Prefs;
  setPrefs: (p: Partial<Prefs>) => void;
  clip: ReturnType<typeof useFilesClip>;
  cmd: FileCommands;
  open: (n: FileNode) => void;
  goUp: () => void;
  setLook: (n: FileNode) => void;
  setSel: (next: Selection) => void;
  setRenaming: (r: { id: string; attempt: number; value?: string } | null) => void;
  go: (next: FilesLocation, options?: { select?: string | null }) => void;
  more: MoreCommands;
  narrow?: boolean;
  /** In the personal place: adding My files folders. */
  myFiles?: MyFilesDeps;
}

export function viewMenus(c: MenuContext) {
  const { state, loc, sel, selectedNodes, items, ids, target, projectId, prefs, setPrefs, clip, cmd, open, goUp, setLook, setSel, setRenaming, go, more } = c;
  const { restore, purge, toClipboard, paste, duplicate, trash, pin, extractAll, clearTrash, newFolder, newDocument } = cmd;

  function itemEntries(n: FileNode): MenuEntries {
    const list = sel.ids.includes(n.id) ? selectedNodes : [n];
    const real = list.filter((x) => !isPseudo(x.id));
    if (n.trashedAt) {
      return [
        { label: t('common.restore'), onSelect: () => restore(list) },
        { label: t('common.deletePermanently'), shortcut: keys('Shift Del'), danger: true, onSelect: () => void purge(list) },
        'divider',
        { label: t('common.properties'), shortcut: keys('Alt Enter'), disabled: list.length > 1, onSelect: () => more.properties(n) },
      ];
    }
    const several = list.length > 1 || list.some((x) => x.kind === 'folder');
    const downloadEntry = { label: several ? t('files.downloadAsZip') : t('common.download'), onSelect: () => void more.download(list) };
    if (n.id.startsWith('@ix')) return [{ label: t('common.open2'), onSelect: () => open(n), disabled: list.length > 1 }];
    if (n.id.startsWith('@zip:') && loc.kind === 'zip') {
      const prefix = `@zip:${loc.fileId}:`;
      const paths = list.filter((x) => x.id.startsWith(prefix)).map((x) => x.id.slice(prefix.length) + (x.kind === 'folder' && !x.id.endsWith('/') ? '/' : ''));
      const archive = state.files.find((f) => f.id === loc.fileId);
      const parent = archive ? folderName(archive.rootId, archive.parentId) : '';
      return [
        { label: t('common.open2'), onSelect: () => open(n), disabled: list.length > 1 },
        { label: t('files.extractTo', { parent }), onSelect: () => void cmd.extractSelected(paths, false) },
        { label: t('files.extractTo2'), onSelect: () => void cmd.extractSelected(paths, true) },
        { label: several ? t('files.downloadAsZip') : t('common.download'), onSelect: () => void cmd.downloadSelected(paths) },
      ];
    }
    if (isPseudo(n.id)) {
      return [
        { label: t('common.open2'), onSelect: () => open(n), disabled: list.length > 1 },
        n.id.startsWith('@zip:') ? null : downloadEntry,
        n.id.startsWith('@zip:') ? null : { label: t('files.copyPath'), onSelect: () => more.copyPaths(list) },
        n.id.startsWith('@zip:') ? null : { label: t('common.properties'), shortcut: keys('Alt Enter'), disabled: list.length > 1, onSelect: () => more.properties(n) },
      ];
    }
    const folderTarget = n.kind === 'folder' ? { rootId: n.rootId, parentId: n.id } : null;
    return [
      { label: t('common.open2'), onSelect: () => open(n), disabled: list.length > 1 },
      n.kind === 'file' && !c.narrow ? { label: t('files.quickLook'), shortcut: keys('Space'), onSelect: () => setLook(n) } : null,
      loc.kind !== 'folder' ? { label: t('files.openFileLocation'), disabled: list.length > 1, onSelect: () => go({ kind: 'folder', rootId: n.rootId, folderId: n.parentId }, { select: n.id }) } : null,
      downloadEntry,
      ...(list.length === 1 && isZip(n)
        ? [
            { label: t('files.extractHere'), onSelect: () => void more.extractArchive(n, 'here') },
            { label: t('files.extractTo3', { extractFolderName: extractFolderName(state, n.rootId, n.parentId, n.name) }), onSelect: () => void more.extractArchive(n, 'new') },
            { label: t('files.extractTo4'), onSelect: () => void more.extractArchive(n, 'pick') },
          ]
        : []),
      { label: t('files.compressToZip'), onSelect: () => void more.compress(real) },
      'divider',
      { label: t('common.cut'), shortcut: keys('Mod X'), onSelect: () => toClipboard('cut', real) },
      { label: t('common.copy'), shortcut: keys('Mod C'), onSelect: () => toClipboard('copy', real) },
      folderTarget ? { label: t('files.paste'), shortcut: keys('Mod V'), disabled: !clip, onSelect: () => paste(folderTarget) } : null,
      { label: t('common.duplicate'), shortcut: keys('Mod D'), onSelect: () => duplicate(real) },
      { label: t('files.moveOrCopyTo'), onSelect: () => void cmd.moveOrCopyTo(real) },
      'divider',
      { label: t('common.rename'), shortcut: keys('F2'), disabled: list.length > 1, onSelect: () => setRenaming({ id: n.id, attempt: Date.now() }) },
      { label: t('common.delete'), shortcut: keys('Del'), danger: true, onSelect: () => void trash(real) },
      ...(folderTarget && list.length === 1 ? ['divider' as const, { label: t('common.new'), items: newEntries(folderTarget) }] : []),
      'divider',
      n.favorite ? { label: t('files.unpinFromQuickAccess'), onSelect: () => pin(real, false) } : { label: t('files.pinToQuickAccess'), onSelect: () => pin(real, true) },
      list.length === 1 ? drivePinEntry(state, n) : null,
      { label: t('files.copyPath'), onSelect: () => more.copyPaths(real) },
      { label: t('common.copyLink'), disabled: list.length > 1, onSelect: () => more.copyLink(n) },
      list.length === 1 ? { label: t('files.share'), onSelect: () => more.share(n) } : null,
      sendToEntry(state, real, { narrow: !!c.narrow, copyTo: (r) => void cmd.transfer(real.map((x) => x.id), { rootId: r.id, parentId: null }, 'copy') }),
      'divider',
      { label: t('common.properties'), shortcut: keys('Alt Enter'), disabled: list.length > 1, onSelect: () => more.properties(n) },
      ...asProjectEntry(n, list.length),
    ];
  }

  /** A folder's name, or its root's label at the top. */
  function folderName(rootId: string, folderId: string | null): string {
    if (folderId) return state.files.find((f) => f.id === folderId)?.name ?? '';
    const root = state.fileRoots.find((r) => r.id === rootId);
    return root ? rootLabel(state, root) : '';
  }

  /** A folder that is no project's yet, in a place with a storage, can become a project. */
  function asProjectEntry(n: FileNode, count: number): MenuEntries {
    const root = state.fileRoots.find((r) => r.id === n.rootId);
    if (n.kind !== 'folder' || count > 1 || !root || root.kind === 'project' || !hasSetupRight(state, 'createProjects') || !folderNodeStorage(state, n)) return [];
    return ['divider', { label: t('folderProjects.asProject'), onSelect: () => openDialog({ type: 'new-project', nodeId: n.id }) }];
  }

  function sortEntries(): MenuEntries {
    const keys: [SortKey, string][] = [['name', t('common.name')], ['modified', t('files.dateModified')], ['type', t('common.type2')], ['size', t('files.size')]];
    return [
      ...keys.map(([k, label]) => ({ label, checked: prefs.sort === k, onSelect: () => setPrefs({ sort: k }) })),
      'divider',
      { label: t('files.ascending'), checked: prefs.dir === 1, onSelect: () => setPrefs({ dir: 1 }) },
      { label: t('files.descending'), checked: prefs.dir === -1, onSelect: () => setPrefs({ dir: -1 }) },
    ];
  }

  /** A project folder offers a new document from the project's or the company's Word templates. */
  function templateEntries(into = target): MenuEntries {
    if (!projectId || !into) return [];
    return ['divider', { label: t('docTemplates.menu'), onSelect: () => openDialog({ type: 'doc-from-template', target: into, projectId, files: templateFiles }) }];
  }

  /** The new items menu for a folder: a folder, the documents, and one from a template. */
  function newEntries(into = target): MenuEntries {
    if (!into) return [];
    return [
      { label: t('common.newFolder'), shortcut: into === target ? keys('Mod Shift N') : undefined, onSelect: () => newFolder(into) },
      ...NEW_KIND_ORDER.map((kind) => ({ label: t(NEW_KINDS[kind].label), onSelect: () => newDocument(kind, into) })),
      ...templateEntries(into),
    ];
  }

  // "suche.indexOff" sends the user here: while the host's index is off this item turns it on
  // (and shows contents) instead of only switching the view's preference.
  async function switchContents() {
    const status = await fulltextStatus();
    if (status && !status.enabled) {
      setPrefs({ contents: true });
      await setFulltext(true);
      return;
    }
    setPrefs({ contents: prefs.contents === false });
  }

  function viewEntries(): MenuEntries {
    return [
      { label: t('common.details'), checked: prefs.view === 'details', onSelect: () => setPrefs({ view: 'details' }) },
      { label: t('files.list'), checked: prefs.view === 'list', onSelect: () => setPrefs({ view: 'list' }) },
      { label: t('files.tiles'), checked: prefs.view === 'tiles', onSelect: () => setPrefs({ view: 'tiles' }) },
      ...(c.narrow ? [] : ['divider' as const, { label: t('files.previewPane'), shortcut: keys('Alt P'), checked: prefs.preview !== false, onSelect: () => setPrefs({ preview: prefs.preview === false }) }]),
      { label: t('files.searchFileContents'), checked: prefs.contents !== false, onSelect: () => void switchContents() },
    ];
  }

  function backgroundEntries(): MenuEntries {
    if (loc.kind === 'zip') {
      return [
        { label: t('common.view'), items: viewEntries() },
        { label: t('files.sortBy'), items: sortEntries() },
        { label: t('files.extractAll'), onSelect: () => void extractAll() },
        { label: t('files.extractTo4'), onSelect: () => { const a = state.files.find((f) => f.id === loc.fileId); if (a) void more.extractArchive(a, 'pick'); } },
        { label: t('common.selectAll'), onSelect: () => setSel({ ids: [...ids], anchor: ids[0] ?? null, cursor: ids[0] ?? null }) },
        { label: t('files.closeArchive'), onSelect: goUp },
      ];
    }
    if (loc.kind === 'trash') {
      const empty = !items.length;
      return [
        { label: t('files.restoreAll'), disabled: empty, onSelect: () => restore(items) },
        { label: t('files.emptyTrash'), danger: true, disabled: empty, onSelect: () => void clearTrash() },
        { label: t('files.sortBy'), items: sortEntries() },
      ];
    }
    return [
      { label: t('common.view'), items: viewEntries() },
      { label: t('files.sortBy'), items: sortEntries() },
      { label: t('files.paste'), shortcut: keys('Mod V'), disabled: !clip || !target, onSelect: () => paste() },
      { label: t('common.new'), disabled: !target, items: newEntries() },
      { label: t('files.uploadFiles'), disabled: !target, onSelect: () => more.pickAndUpload(false) },
      { label: t('files.uploadFolder'), disabled: !target, onSelect: () => more.pickAndUpload(true) },
      c.myFiles && loc.kind === 'folder' && !loc.folderId ? addFolderEntry(state, c.myFiles) : null,
      { label: t('common.selectAll'), shortcut: keys('Mod A'), onSelect: () => setSel({ ids: [...ids], anchor: ids[0] ?? null, cursor: ids[0] ?? null }) },
      ...(loc.kind === 'folder' ? folderEntries(loc.rootId, loc.folderId) : []),
    ];
  }

  /** The shown folder's own entries: download it, its path and web address, syncing, its place, its properties. */
  function folderEntries(rootId: string, folderId: string | null): MenuEntries {
    const folder = folderId ? state.files.find((f) => f.id === folderId) : undefined;
    const root = state.fileRoots.find((r) => r.id === rootId);
    const deviceId = getPlatform()?.info?.deviceId ?? '';
    const end = root ? rootPlaceEnd(state, root, deviceId) : null;
    const web = root && !root.drive && root.storage?.kind !== 'network' ? (folder ? nodeWebUrl(state, root, folder) : rootWebUrl(state, root)) : null;
    return [
      'divider',
      { label: t('files.downloadFolderAsZip'), onSelect: () => more.downloadFolder() },
      folder ? { label: t('files.copyPath'), hint: end?.kind === 'path' && end.synced ? t('files.synced2') : undefined, onSelect: () => more.copyPaths([folder]) } : null,
      web ? { label: root?.kind === 'personal' ? t('common.openInOnedrive') : t('common.openInSharepoint'), onSelect: () => openExternal(web) } : null,
      end?.kind === 'sync' ? { label: t('files.syncWithOnedrive'), onSelect: () => openExternal(end.url) } : null,
      'divider',
      // Company and personal roots (not drives nor My files folders) can be connected elsewhere.
      !folder && root && (root.kind === 'company' || root.kind === 'personal') && !root.drive && !root.extra ? { label: t('files.changeLocation'), onSelect: () => openLocation(root.id) } : null,
      projectId && !c.narrow ? { label: t('folderProjects.linkMenu'), onSelect: () => void import('../linkFolder/LinkFolderDialog').then((m) => m.linkFolderInteractive(projectId)) } : null,
      { label: t('common.properties'), shortcut: keys('Alt Enter'), onSelect: () => more.properties(folder ?? null, folder ? undefined : root) },
    ];
  }

  return { itemEntries, sortEntries, viewEntries, backgroundEntries, templateEntries, newEntries };
}
