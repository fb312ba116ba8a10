// The drives store of the page: the host's drive list, kept in the state as
// browse roots (drivesModel.ts) and applied again after a reset or when the
// signed-in person changes.
import { useSyncExternalStore } from 'react';
import type { AppState } from '../state/core/records';
import type { ChangeSource, Recipe } from '../state/core/storeCore';
import type { PlatformObject } from '../state/platform/platform';
import { applyDrives, type Drive } from '../state/domain/files/drivesModel';
import { getPlatform } from '../state/platform/platform';
import * as store from '../state/core/store';

interface DriveStoreDeps {
  platform: PlatformObject;
  store: {
    applyExternal(recipe: Recipe): void;
    onStateChange(fn: (prev: AppState, next: AppState, source: ChangeSource) => void): () => void;
  };
}

let list: Drive[] | null = null;
let deps: DriveStoreDeps | null = null;
let starting: Promise<void> | null = null;
const listeners = new Set<() => void>();

function apply(): void {
  if (!deps || !list) return;
  const { platform, store } = deps;
  const drives = list;
  store.applyExternal((d) =>
    applyDrives(d, drives, platform.info.deviceId, platform.info.sep || '/', { now: new Date(), mirror: !!platform.files }) ? undefined : false,
  );
}

function setList(next: unknown): void {
  list = Array.isArray(next) ? (next as Drive[]).filter((d) => d && typeof d.volume === 'string' && typeof d.path === 'string') : [];
  for (const l of [...listeners]) l();
  apply();
}

/** Starts the store once per page: the file mirror's start does it, or the session start where there is no mirror. */
export function startDrives(d: DriveStoreDeps): Promise<void> {
  if (starting) return starting;
  if (!d.platform.drives) return Promise.resolve();
  deps = d;
  const drives = d.platform.drives;
  starting = (async () => {
    d.store.onStateChange((prev, next, source) => {
      if (source === 'reset' || (source === 'undo' && prev.fileRoots !== next.fileRoots) || prev.me !== next.me) queueMicrotask(apply);
    });
    drives.onChange((payload) => setList(payload));
    try {
      setList(await drives.list());
    } catch {
      setList([]);
    }
  })();
  return starting;
}

export async function refreshDrives(): Promise<void> {
  const drives = deps?.platform.drives;
  if (!drives) return;
  try {
    setList(await drives.list());
  } catch {
    // The next change event brings the list.
  }
}

export function getDrives(): readonly Drive[] | null {
  return list;
}

function subscribe(l: () => void): () => void {
  listeners.add(l);
  return () => {
    listeners.delete(l);
  };
}

/** Starts the store with the page's platform and store (for a platform that lists drives but has no file mirror). */
export function startPageDrives(): Promise<void> {
  const platform = getPlatform();
  return platform?.drives ? startDrives({ platform, store }) : Promise.resolve();
}

/** The list as a hook; null until the store has a list (or where the platform lists no drives). */
export function useDrives(): readonly Drive[] | null {
  return useSyncExternalStore(subscribe, getDrives, getDrives);
}

export async function ejectDrive(path: string): Promise<void> {
  const drives = deps?.platform.drives;
  if (!drives) return;
  await drives.eject(path);
  await refreshDrives();
}
