// Menu entries about places: sending items to a removable drive (with the
// shell's send-to targets) and keeping a folder of a drive as a place of its own.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { mutate, undoThis } from '../../state/core/store';
import { addDriveFolder, driveFor, driveOf, driveRoots, isDriveRoot, pinDrive } from '../../state/domain/files/drivesModel';
import { personalRootId, rootById, rootLabel } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { showToast, sendToEntries } from '../../layout/frame';
import type { MenuEntries, MenuEntry } from '../../kit/menu';
import { getPlatform } from '../../state/platform/platform';
import { getDrives } from '../drives';
import { folderRel } from './viewItems';
import { getMode } from '../../state/core/store';
import { currentLang } from '../../shell/lang';
import { pickFolder } from '../downloads';
import { fillMyFilesSamples } from '../../content/demoDrives';
import { addMyFilesFolder, lastSegment, missingPresets, moveMyFilesFolder, myFilesRoots, removeMyFilesFolder, type MyFilesPreset } from './myFiles';
import { entriesOfPicked, type UploadEntry } from './moreCommands';

// Made right after its change: Undo reverts that change, even when others came after.
const undo = () => ({ label: t('common.undo'), run: undoThis() });

/** Present removable drives of this device, other than the ones the items lie on. */
export function sendDrives(state: AppState, items: readonly FileNode[], deviceId: string, drives = getDrives()): FileRoot[] {
  if (!drives) return [];
  const own = new Set(items.map((n) => rootById(state, n.rootId)).map((r) => (r ? driveOf(r)?.volume : undefined)).filter(Boolean));
  return driveRoots(state, deviceId).filter((r) => driveOf(r)?.kind === 'removable' && !!r.localPaths?.[deviceId] && !!driveFor(r, drives) && !own.has(driveOf(r)!.volume));
}

/**
 * "Send to": the other tabs' targets and, outside the narrow layout, the removable drives (copied
 * to the drive's top). Labelled "drives.sendTo" when a drive is offered; nothing when no target is.
 */
export function sendToEntry(
  state: AppState,
  items: readonly FileNode[],
  options: { narrow: boolean; copyTo: (root: FileRoot) => void },
): MenuEntry | null {
  const deviceId = getPlatform()?.info?.deviceId ?? '';
  const payload = { kind: 'file' as const, items: items.map((n) => ({ kind: 'file' as const, id: n.id, title: n.name, folder: n.kind === 'folder' })) };
  const tabs = sendToEntries(payload, { exclude: ['files'] });
  const drives = options.narrow ? [] : sendDrives(state, items, deviceId);
  const driveItems = drives.map((r) => ({ label: rootLabel(state, r), onSelect: () => options.copyTo(r) }));
  if (!tabs.length && !driveItems.length) return null;
  const list = [...tabs, ...(tabs.length && driveItems.length ? ['divider' as const] : []), ...driveItems];
  return { label: driveItems.length ? t('drives.sendTo') : t('common.sendTo'), items: list };
}

/** A folder of a drive (not of a favourite folder) can be kept as a place of its own. */
export function drivePinEntry(state: AppState, n: FileNode): MenuEntry | null {
  const root = rootById(state, n.rootId);
  if (n.kind !== 'folder' || !root || !isDriveRoot(root)) return null;
  const platform = getPlatform();
  const deviceId = platform?.info?.deviceId ?? '';
  const sep = platform?.info?.sep || '/';
  return {
    label: t('drives.pin'),
    onSelect: () => {
      const name = n.name;
      mutate(t('drives.pinned', { name }), (d) => void addDriveFolder(d, root.id, folderRel(d, n.id), name, deviceId, sep));
      showToast(t('drives.pinned', { name }), undo());
    },
  };
}

// ------------------------------------------------------------ My files

export function presetLabel(preset: MyFilesPreset): string {
  if (preset === 'downloads') return t('files.downloads');
  if (preset === 'documents') return t('files.documents');
  if (preset === 'pictures') return t('files.pictures');
  return 'Desktop';
}

export interface MyFilesDeps {
  /** Opens the new folder and expands it in the pane. */
  show: (rootId: string) => void;
  /** Uploads picked files into a folder (the browser's "other folder"). */
  upload: (entries: readonly UploadEntry[], into: { rootId: string; parentId: string | null }) => Promise<void>;
}

/** The browser's folder picker: the picked folder's files with their paths below it. */
function pickBrowserFolder(): Promise<File[]> {
  return new Promise((done) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.setAttribute('webkitdirectory', '');
    input.hidden = true;
    input.addEventListener('change', () => {
      done([...(input.files ?? [])]);
      input.remove();
    });
    input.addEventListener('cancel', () => {
      done([]);
      input.remove();
    });
    document.body.append(input);
    input.click();
  });
}

/** Adds a preset (or another folder) to My files: the system's known folder, else a folder the user picks. */
export async function addToMyFiles(preset: MyFilesPreset | 'custom', deps: MyFilesDeps): Promise<void> {
  const platform = getPlatform();
  const deviceId = platform?.info?.deviceId ?? '';
  let path: string | null = null;
  let auto = false;
  let picked: File[] = [];
  let label = preset === 'custom' ? '' : presetLabel(preset);
  if (platform?.files && deviceId) {
    if (preset !== 'custom') {
      path = await platform.files.knownFolder(preset).catch(() => null);
      auto = !!path;
    }
    path ??= await pickFolder(preset === 'custom' ? t('files.addFolderToMyFiles') : label);
    if (!path) return;
    if (preset === 'custom') label = lastSegment(path) || t('common.folder');
  } else if (preset === 'custom') {
    picked = await pickBrowserFolder();
    if (!picked.length) return;
    const rel = (picked[0] as File & { webkitRelativePath?: string }).webkitRelativePath ?? '';
    label = rel.split('/')[0] || t('common.folder');
  }
  const now = new Date();
  let result = { id: '', added: false };
  mutate(t('files.folderAdded'), (d) => {
    result = addMyFilesFolder(d, { preset, label, path, deviceId, auto, placeText: t('files.thisPc', { label }), now });
    // On demo data a folder without a disk behind it gets a few sample files.
    if (result.added && !path && preset !== 'custom' && getMode() !== 'real') fillMyFilesSamples(d, result.id, preset, currentLang() === 'en' ? 'en' : 'de', now.getTime());
  });
  if (!result.id) return;
  deps.show(result.id);
  if (!result.added) return;
  showToast(t('files.addedToMyFiles', { label }), undo());
  // The picked files, below the picked folder itself, go into the new place.
  if (picked.length) await deps.upload(entriesOfPicked(picked).map((e) => ({ ...e, path: e.path.split('/').slice(1).join('/') })).filter((e) => e.path && e.path !== '/'), { rootId: result.id, parentId: null });
}

/** "Add folder": the presets not added yet and another folder. */
export function addFolderEntry(state: AppState, deps: MyFilesDeps): MenuEntry {
  return {
    label: t('files.addFolder'),
    items: [
      ...missingPresets(state).map((p) => ({ label: presetLabel(p), onSelect: () => void addToMyFiles(p, deps) })),
      { label: t('common.otherFolder'), opens: true, onSelect: () => void addToMyFiles('custom', deps) },
    ],
  };
}

/** A My files folder's own entries: up, down, and out of My files (the folder itself stays). */
export function myFilesRootEntries(state: AppState, root: FileRoot, leave: (rootId: string) => void): MenuEntry[] {
  const list = myFilesRoots(state);
  const at = list.findIndex((r) => r.id === root.id);
  if (at < 0) return [];
  const move = (step: -1 | 1) => mutate(t('files.orderChanged'), (d) => void moveMyFilesFolder(d, root.id, step));
  return [
    { label: t('common.moveUp'), disabled: at === 0, onSelect: () => move(-1) },
    { label: t('common.moveDown'), disabled: at === list.length - 1, onSelect: () => move(1) },
    {
      label: t('files.removeFromMyFiles'),
      onSelect: () => {
        const label = rootLabel(state, root);
        leave(root.id);
        mutate(t('files.folderRemoved'), (d) => void removeMyFilesFolder(d, root.id, new Date()));
        showToast(t('files.removedFromMyFilesThe', { label }), undo());
      },
    },
  ];
}

/**
 * The menu of an own root in the navigation pane: the personal root adds My files folders, a My
 * files folder moves or leaves, a drive's favourite folder can be unpinned. Null when it has none.
 */
export function rootMenuEntries(state: AppState, root: FileRoot, deps: { myFiles?: MyFilesDeps; leave: (rootId: string) => void }): MenuEntries | null {
  if (deps.myFiles && root.id === personalRootId(state.me)) return [addFolderEntry(state, deps.myFiles)];
  const sub = driveOf(root)?.sub;
  if (sub) {
    const name = rootLabel(state, root);
    return [
      {
        label: t('drives.pin'),
        checked: true,
        onSelect: () => {
          deps.leave(root.id);
          mutate(t('drives.unpinned', { name }), (d) => pinDrive(d, root.id, false, getPlatform()?.info?.deviceId ?? ''));
          showToast(t('drives.unpinned', { name }), undo());
        },
      },
    ];
  }
  const own = myFilesRootEntries(state, root, deps.leave);
  if (!own.length) return null;
  return deps.myFiles ? [...own, 'divider', addFolderEntry(state, deps.myFiles)] : own;
}
