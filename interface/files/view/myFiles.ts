// "My files": the personal folders of this computer (Downloads, Desktop,
// Documents, Pictures and any other folder) as extra personal roots of the
// user, in the user's own order. Removing one forgets its records; the folder
// on disk is never touched.
import type { AppState, FileRoot } from '../../state/core/records';
import { uid } from '../../state/core/ids';
import { rawList } from '../../state/core/indexes';
import { forgetRoots } from '../../state/domain/files/fileForget';
import { downloadsRootId, setDownloadsCount, setDownloadsFolder } from '../../state/domain/files/downloadsFolder';

export type MyFilesPreset = 'downloads' | 'desktop' | 'documents' | 'pictures';
export const MY_FILES_PRESETS: readonly MyFilesPreset[] = ['downloads', 'desktop', 'documents', 'pictures'];

/** The user's My files folders, by their order (drive favourite folders are a drive's, not listed here). */
export function myFilesRoots(state: AppState): FileRoot[] {
  return rawList(state.fileRoots)
    .filter((r) => r.kind === 'personal' && r.ownerId === state.me && !!r.extra && !r.drive)
    .sort((a, b) => a.extra!.order - b.extra!.order);
}

/** The presets the user has not added yet. */
export function missingPresets(state: AppState): MyFilesPreset[] {
  const have = new Set(myFilesRoots(state).map((r) => r.extra!.preset));
  return MY_FILES_PRESETS.filter((p) => !have.has(p));
}

const nextOrder = (state: AppState) =>
  Math.max(0, ...rawList(state.fileRoots).filter((r) => r.kind === 'personal' && r.ownerId === state.me && r.extra).map((r) => r.extra!.order + 1));

const norm = (p: string) => p.replace(/[/\\]+$/, '').toLowerCase();

/** The last segment of a path, for an other folder's label. */
export function lastSegment(path: string): string {
  return path.replace(/[/\\]+$/, '').split(/[/\\]/).pop() ?? '';
}

export interface AddFolder {
  preset: MyFilesPreset | 'custom';
  label: string;
  /** The folder on this device; none where the page has no host (the root is then only a place in the state). */
  path: string | null;
  deviceId: string;
  /** The path came from the system's known folder. */
  auto: boolean;
  /** The location text of a root without a path on this device. */
  placeText: string;
  now: Date;
}

/**
 * Adds a My files folder, or answers the one already there (the same preset, or for another
 * folder the same location in any case). Answers the root id and whether it was made now.
 */
export function addMyFilesFolder(draft: AppState, a: AddFolder): { id: string; added: boolean } {
  const existing = myFilesRoots(draft).find((r) => (a.preset === 'custom' ? r.extra!.preset === 'custom' && !!a.path && !!r.location && norm(r.location) === norm(a.path) : r.extra!.preset === a.preset));
  if (existing) return { id: existing.id, added: false };
  if (a.preset === 'downloads') {
    // The downloads folder also starts (or switches back on) the count of downloads to sort.
    setDownloadsCount(draft, 'since', a.now);
    if (a.path) return { id: setDownloadsFolder(draft, { path: a.path, deviceId: a.deviceId, label: a.label, auto: a.auto }, a.now), added: true };
  }
  const id = a.preset === 'downloads' ? downloadsRootId(draft.me) : uid('root:local');
  const root: FileRoot = {
    id,
    kind: 'personal',
    ownerId: draft.me,
    label: a.label,
    location: a.path ?? a.placeText,
    extra: { order: nextOrder(draft), preset: a.preset, ...(a.auto ? { auto: true } : {}) },
  };
  if (a.path) root.localPaths = { [a.deviceId]: a.path };
  draft.fileRoots.push(root);
  return { id, added: true };
}

/** Swaps the folder's place with its neighbour above (-1) or below (1); false at the end. */
export function moveMyFilesFolder(draft: AppState, rootId: string, step: -1 | 1): boolean {
  const list = myFilesRoots(draft);
  const at = list.findIndex((r) => r.id === rootId);
  const other = list[at + step];
  if (at < 0 || !other) return false;
  const a = draft.fileRoots.find((r) => r.id === rootId)!;
  const b = draft.fileRoots.find((r) => r.id === other.id)!;
  const first = a.extra!.order;
  a.extra = { ...a.extra!, order: b.extra!.order };
  b.extra = { ...b.extra!, order: first === b.extra!.order ? first - step : first };
  return true;
}

/** Takes the folder out of My files with its records; a downloads folder also stops counting. */
export function removeMyFilesFolder(draft: AppState, rootId: string, now: Date): boolean {
  const root = myFilesRoots(draft).find((r) => r.id === rootId);
  if (!root) return false;
  if (root.extra!.preset === 'downloads') setDownloadsCount(draft, 'off', now);
  return forgetRoots(draft, [rootId]) > 0;
}
