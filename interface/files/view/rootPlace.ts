// Where the shown root lies, for the status line and the background menu: its
// folder on this device (a drive's or a synced library's), a library that
// could be synced here, or the place's own text; and for a company root that
// follows the company's main storage, which part of the library it came from.
import type { AppState, Device, FileRoot } from '../../state/core/records';
import { currentDevice } from '../../state/domain/files/storage';
import { derivedFromMain, rootFolderOn, oneDriveSyncUrl, storageLabel, storageUrl, syncedPathOf, usesFallback } from '../../state/domain/files/storagePlaces';

export type RootPlaceEnd =
  /** A folder on this device: a drive's, a chosen one or a synced library's; a click copies it. */
  | { kind: 'path'; path: string; synced: boolean }
  /** A library that is not synced on this device: the sync client's link. */
  | { kind: 'sync'; url: string }
  /** Anything else: the place's text, opening the library in the browser where there is one. */
  | { kind: 'location'; text: string; url?: string };

/** This computer's device record: the platform's, else the one of mine seen last. */
export function deviceOf(state: AppState, deviceId: string): Device | undefined {
  return (state.devices ?? []).find((d) => d.id === deviceId) ?? currentDevice(state, false);
}

const isLibrary = (root: FileRoot) => !!root.storage && root.storage.kind !== 'network';

export function rootPlaceEnd(state: AppState, root: FileRoot, deviceId: string): RootPlaceEnd | null {
  const device = deviceOf(state, deviceId);
  const id = deviceId || device?.id || '';
  if (root.drive) {
    const path = root.localPaths?.[id];
    return path ? { kind: 'path', path, synced: false } : null;
  }
  const local = device ? rootFolderOn(state, root.id, device.id) : null;
  if (local) return { kind: 'path', path: local.path, synced: local.source === 'sync' || isLibrary(root) };
  // A company root whose library is synced here only in part is reached through that part.
  const part = device && root.storageFallback && usesFallback(root, device, (storage, d) => syncedPathOf(d, storage)) ? syncedPathOf(device, root.storageFallback) : null;
  if (part) return { kind: 'path', path: part, synced: true };
  if (root.storage && isLibrary(root) && device) return { kind: 'sync', url: oneDriveSyncUrl(root.storage) };
  if (!root.location) return null;
  return { kind: 'location', text: root.location, ...(root.storage && isLibrary(root) ? { url: storageUrl(root.storage) } : {}) };
}

/** A library root not synced on this device: what "Sync with OneDrive" opens. */
export function syncLinkOf(state: AppState, root: FileRoot, deviceId: string): string | null {
  const end = rootPlaceEnd(state, root, deviceId);
  return end?.kind === 'sync' ? end.url : null;
}

export interface CompanyDetected {
  /** The part of the library the root reaches here, with its folder on this device. */
  place: string;
  tip: string;
  /** Only part of the library is synced here: the rest opens in the browser. */
  partial: boolean;
  libraryUrl?: string;
}

/** For a company root that follows the company's main storage: where it was found. */
export function companyDetected(state: AppState, root: FileRoot, deviceId: string): CompanyDetected | null {
  if (!derivedFromMain(root) || !root.storage) return null;
  const device = deviceOf(state, deviceId);
  const partial = !!device && usesFallback(root, device, (storage, d) => syncedPathOf(d, storage));
  const storage = partial && root.storageFallback ? root.storageFallback : root.storage;
  const local = device ? rootFolderOn(state, root.id, device.id)?.path ?? syncedPathOf(device, storage) : null;
  return {
    place: local ? `${storageLabel(storage)} (${local})` : storageLabel(storage),
    tip: local ?? root.location ?? '',
    partial,
    ...(isLibrary(root) ? { libraryUrl: storageUrl(root.storage) } : {}),
  };
}
