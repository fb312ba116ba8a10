// Open with, print and keeping synced files on the device: operations only
// some platforms have. They are offered only when the platform object holds
// them; on the Linux desktop it holds none, so no entry or button appears.
import { AppWindow, Printer } from 'lucide-react';
import type { ReactNode } from 'react';
import { t } from '../shell/lang';
import type { FileNode } from '../state/core/records';
import { isInTrash } from '../state/domain/files/fileLookups';
import { getPlatform } from '../state/platform/platform';
import { refreshMenus } from './menu';
import type { MenuEntry } from './menuEntry';
import { cacheGet, cachePut, dropTypeInfo, fileTypeInfo, hasLocalFiles, localPathOf, mirrorSettled, platformErrorText, toast, trackCloudOpen } from './shellLinks';
import { hasKitStore, kitStore } from './storeLink';

export interface OpenWithApp {
  id: string;
  name: string;
  icon?: string;
  default?: boolean;
}

const lists = new Map<string, OpenWithApp[] | 'loading'>();
let syncRoots: string[] | null = null;
let syncRootsAsked = false;

/** The text after the last dot, lower-cased; none when the dot is first or last. */
export function extensionOf(name: string): string {
  const at = name.lastIndexOf('.');
  return at <= 0 || at === name.length - 1 ? '' : name.slice(at + 1).toLowerCase();
}

const trashed = (node: FileNode) => (hasKitStore() ? isInTrash(kitStore().getState(), node) : !!node.trashedAt);

/** A file qualifies for open with when the platform can ask for an app and its storage is on this device. */
export function qualifiesForOpenWith(node: FileNode): boolean {
  return node.kind === 'file' && !trashed(node) && typeof getPlatform()?.files?.openWithDialog === 'function' && hasLocalFiles(node.rootId);
}

/** Runs an action on the local file once the mirror has written what is pending; failures are toasted. */
async function onLocalFile(node: FileNode, action: (path: string) => Promise<unknown> | undefined): Promise<unknown> {
  const path = localPathOf(node);
  if (!path) return undefined;
  try {
    await mirrorSettled();
    return await action(path);
  } catch (error) {
    toast(platformErrorText(error, 'open'));
    return undefined;
  }
}

/** Starts downloading an online-only file before it is opened. */
export function hydrateIfOnline(node: FileNode): void {
  if (node.cloud === 'online') trackCloudOpen(node);
}

function listFor(node: FileNode): OpenWithApp[] | 'loading' {
  const ext = extensionOf(node.name);
  const known = lists.get(ext);
  if (known) return known;
  lists.set(ext, 'loading');
  const cached = cacheGet('openwith', ext);
  if (cached) {
    try {
      lists.set(ext, JSON.parse(cached) as OpenWithApp[]);
    } catch {
      // A damaged cache entry is asked again below.
    }
  }
  const path = localPathOf(node);
  const ask = path ? getPlatform()?.files?.openWithList?.(path) : undefined;
  void Promise.resolve(ask)
    .then((answer) => (Array.isArray(answer) ? (answer as OpenWithApp[]) : []))
    .catch(() => [] as OpenWithApp[])
    .then((apps) => {
      lists.set(ext, apps);
      cachePut('openwith', ext, JSON.stringify(apps));
      refreshMenus();
    });
  return lists.get(ext) ?? 'loading';
}

/** Asks the platform's own chooser; a choice drops every known list so that they are asked again. */
export async function chooseOtherApp(node: FileNode): Promise<void> {
  const chosen = await onLocalFile(node, (path) => getPlatform()?.files?.openWithDialog?.(path));
  if (chosen === true) {
    hydrateIfOnline(node);
    lists.clear();
    dropTypeInfo();
  }
}

const appIcon = (app: OpenWithApp): ReactNode => (app.icon ? <img src={app.icon} alt="" width={16} height={16} /> : <AppWindow size={16} />);

export function openWithEntry(node: FileNode): MenuEntry | null {
  if (!qualifiesForOpenWith(node)) return null;
  const list = listFor(node);
  const rows: MenuEntry[] =
    list === 'loading'
      ? [{ label: t('openWith.loading'), disabled: true }]
      : list.map((app) => ({
          label: app.name,
          icon: appIcon(app),
          hint: app.default ? t('openWith.default') : undefined,
          onSelect: () => {
            hydrateIfOnline(node);
            void onLocalFile(node, (path) => getPlatform()?.files?.openWith?.(path, app.id));
          },
        }));
  return {
    label: t('openWith.menu'),
    icon: <AppWindow size={16} />,
    items: [...rows, rows.length && list !== 'loading' ? 'divider' : null, { label: t('openWith.choose'), onSelect: () => void chooseOtherApp(node) }],
  };
}

export function printEntry(node: FileNode): MenuEntry | null {
  if (!qualifiesForOpenWith(node) || typeof getPlatform()?.files?.print !== 'function' || !fileTypeInfo(node)?.canPrint) return null;
  return {
    label: t('openWith.print'),
    icon: <Printer size={16} />,
    onSelect: () => {
      hydrateIfOnline(node);
      void onLocalFile(node, (path) => getPlatform()?.files?.print?.(path));
    },
  };
}

/** The icon of the app that opens the file, else the fallback. */
export function appIconOr(node: FileNode, fallback: ReactNode): ReactNode {
  const icon = qualifiesForOpenWith(node) ? fileTypeInfo(node)?.appIcon : undefined;
  return icon ? <img src={icon} alt="" width={16} height={16} /> : fallback;
}

const normal = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase();

function loadSyncRoots(): void {
  if (syncRootsAsked) return;
  syncRootsAsked = true;
  void Promise.resolve(getPlatform()?.files?.syncRoots?.())
    .then((roots) => {
      const paths = Array.isArray(roots) ? roots.map((r) => (typeof r === 'string' ? r : (r as { path?: string })?.path ?? '')).filter(Boolean) : [];
      syncRoots = paths.map(normal);
      refreshMenus();
    })
    .catch(() => {
      syncRoots = [];
    });
}

/** True when the path is a synced library or lies below one; no until the libraries are known. */
export function inSyncedLibrary(path: string): boolean {
  loadSyncRoots();
  if (!syncRoots) return false;
  const p = normal(path);
  return syncRoots.some((root) => p === root || p.startsWith(`${root}/`));
}

export function offlineEntries(node: FileNode): MenuEntry[] {
  const platform = getPlatform();
  const path = localPathOf(node);
  if (typeof platform?.files?.setOffline !== 'function' || !path || trashed(node) || !hasLocalFiles(node.rootId) || !inSyncedLibrary(path)) return [];
  const pinned = node.cloud === 'pinned';
  const run = (keep: boolean, key: string) => () =>
    void onLocalFile(node, (p) => platform?.files?.setOffline?.(p, keep)).then(() => toast(t(key, { name: node.name })));
  return [
    { label: t('openWith.keepOnDevice'), checked: pinned, onSelect: run(!pinned, pinned ? 'openWith.freedUp' : 'openWith.keptOffline') },
    { label: t('openWith.freeUpSpace'), disabled: node.cloud === 'online', onSelect: run(false, 'openWith.freedUp') },
  ];
}

/** Test hook: forget the lists and libraries learned so far. */
export function resetOpenWith(): void {
  lists.clear();
  syncRoots = null;
  syncRootsAsked = false;
}
