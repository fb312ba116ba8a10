// Where a project's folder is on this computer or phone, planned or real,
// and the provisioning lines that name a project.
import type { AppState, Device, Project, StorageLocation, SyncLogEntry } from '../state/core/records';
import { currentDevice, isMobileDevice, syncState } from '../state/domain/files/storage';
import { rootFolderOn, syncedPathOf } from '../state/domain/files/storagePlaces';

export type PlannedPlace =
  | { online: true }
  | { online: false; device: Device; path: string | null; missing: boolean };

/** Where a folder planned in this storage will land on this device; online when the library is only online or the device is a phone. */
export function plannedPlace(state: AppState, mobile: boolean, storage: StorageLocation): PlannedPlace {
  const device = currentDevice(state, mobile);
  const sync = syncState(device, storage);
  if (!device || sync === 'online') return { online: true };
  return { online: false, device, path: syncedPathOf(device, storage), missing: sync === 'missing' };
}

export interface RootPlace {
  device: Device | undefined;
  phone: boolean;
  path: string | null;
  /** The path was chosen for this device (not derived from a synced library). */
  chosen: boolean;
  /** No path yet, but the root's library could be synced here. */
  canSync: boolean;
}

export function rootPlace(state: AppState, mobile: boolean, rootId: string): RootPlace {
  const device = currentDevice(state, mobile);
  const root = state.fileRoots.find((r) => r.id === rootId);
  const phone = isMobileDevice(device);
  const found = device ? rootFolderOn(state, rootId, device.id) : null;
  // A network share is reached where it is; there is no library to sync.
  const syncable = !!root?.storage && root.storage.kind !== 'network';
  return { device, phone, path: found?.path ?? null, chosen: found?.source === 'chosen', canSync: !found && !!device && !phone && syncable };
}

/** The newest provisioning lines that name the project, by name or by its number. */
export function provisioningLog(state: AppState, project: Pick<Project, 'name' | 'number'>, limit = 6): SyncLogEntry[] {
  const name = project.name.trim();
  const number = project.number.trim();
  // Whole words only: a short number such as "12" must not match a date or another project's number.
  const word = (x: string) => new RegExp(`(^|[^\\p{L}\\p{N}])${x.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}($|[^\\p{L}\\p{N}])`, 'u');
  const words = [name, number].filter(Boolean).map(word);
  const names = (text: string) => words.some((w) => w.test(text));
  return state.sync
    .map((entry, i) => ({ entry, i }))
    .filter(({ entry }) => names(entry.text))
    .sort((a, b) => b.entry.at.localeCompare(a.entry.at) || b.i - a.i)
    .slice(0, limit)
    .map(({ entry }) => entry);
}
