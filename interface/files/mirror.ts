// The page's file mirror: the mirror of mirrorCore.ts over the page's store,
// platform, message lookup, toasts and notice list. `startFileSync` runs once,
// in the main window (a project or scope window forwards its changes here).
import type { FileNode } from '../state/core/records';
import type { LocalFileMirror } from './mirrorCore';
import type { AppState } from '../state/core/records';
import { createMirror, withoutAsking } from './mirrorCore';
import { createCopyProgress } from './copyProgress';
import { loadBlob, setLocalLoader } from './blobs';
import { refreshDrives, startDrives } from './drives';
import { platformErrorText } from './errors';
import { registerFilesMessages } from './messages';
import { startTransfer, type TransferHandle } from './transfers';
import { getPlatform } from '../state/platform/platform';
import { appLog } from '../shell/applog';
import { t } from '../shell/lang';
import { showToast } from '../layout/frame';
import { dateiabgleichText, meldeDateivorgaenge, meldeFehler, meldeOrdnerFehlt, ordnerBehoben } from '../shell/notices/hinweisMelden';
import * as store from '../state/core/store';
import { detectNeeded, setDownloadsFolder } from '../state/domain/files/downloadsFolder';
import { followPresence } from './cloudOpen';
import { runningTransferFor } from './transfers';

registerFilesMessages();

let mirror: LocalFileMirror | null = null;
let starting: Promise<void> | null = null;
const collected = new Set<string>();

/** Starts the mirror once, when the platform has host file access. */
export function startFileSync(): Promise<void> {
  if (starting) return starting;
  const platform = getPlatform();
  const files = platform?.files;
  if (!platform || !files) return Promise.resolve();
  const progress = createCopyProgress({ state: store.getState, deviceId: platform.info.deviceId, t, counter: () => files.copyProgress(), refreshDrives });
  const m = createMirror({
    store,
    files,
    info: platform.info,
    t,
    toast: (text) => showToast(text),
    log: appLog,
    notices: {
      fileSteps: (errors) => void meldeDateivorgaenge(errors),
      folderMissing: (root, retry) => void meldeOrdnerFehlt(root, retry),
      folderBack: (rootId) => ordnerBehoben(rootId),
      jobFailed: (error) => void meldeFehler(error, { key: 'dateien:abgleich', bereich: 'dateien', was: dateiabgleichText() }),
    },
    blobBytes: async (key) => {
      const blob = await loadBlob(key);
      return blob ? new Uint8Array(await blob.arrayBuffer()) : undefined;
    },
    // Generated demo content is written as a real file of its type, as a download would give it,
    // where the sample maker makes that very type; under any other name (a .dwg, a .txt) its
    // bytes would not match the name, so such a file holds its title as text.
    contentBytes: async (node) => {
      const { canvasRenderer, demoContextFor, demoFileName, renderDemoFile, wordsOf } = await import('./demoFiles');
      const c = node.content;
      if (c?.type !== 'generated' || demoFileName(node.name) !== node.name) {
        return new TextEncoder().encode(c?.type === 'generated' ? c.title : '');
      }
      return (await renderDemoFile({ name: node.name, content: c }, demoContextFor(node, wordsOf(store.getState()), canvasRenderer))).bytes;
    },
    progress,
  });
  mirror = m;
  setLocalLoader((key) => m.loadLocal(key));
  if (platform.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    // The desktop harness also releases projects the way the projects view does.
    const release = (ids: string[]) => import('../state/domain/projects/release').then((r) => store.mutate('release', (d) => void r.releaseIn(d, ids)));
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), mirror: m, release };
  }
  starting = (async () => {
    await m.start();
    await startDrives({ platform, store });
    // The desktop start also brings the downloads folder up to date.
    await detectDownloadsFolder();
  })();
  return starting;
}

export function getMirror(): LocalFileMirror | null {
  return mirror;
}

/** Resolves when every planned disk step is done (at once without a mirror). */
export function settled(): Promise<void> {
  return mirror ? mirror.settled() : Promise.resolve();
}

export function hasLocalFiles(rootId: string): boolean {
  return !!mirror?.hasLocalFiles(rootId);
}

/** Whether the mirror listed this folder's contents into the state (a big folder never is). */
export function isLocalListed(rootId: string, folderId: string | null): boolean {
  return !!mirror?.isLocalListed(rootId, folderId);
}

export function localPathOf(node: FileNode): string | undefined {
  return mirror?.localPathOf(node);
}

/**
 * Creates the folders of these project roots on disk (beneath the company
 * folder they lie in) and resolves once they exist and are listed. Without
 * host file access nothing happens.
 */
export function createProjectFolders(rootIds: readonly string[]): Promise<void> {
  return mirror ? mirror.createProjectFolders(rootIds) : Promise.resolve();
}

/**
 * The user confirmed these deletions. In a project or scope window the ids
 * are collected and travel with the window's next forwarded change
 * (`takeAllowedDeletes`); the main window's mirror honours them.
 */
export function allowDeletes(ids: readonly string[], permanent = false): void {
  if (mirror) mirror.allowDeletes(ids, permanent);
  else for (const id of ids) collected.add(permanent ? `!${id}` : id);
}

/**
 * The nodes when they may go to the trash without asking, else none: at most
 * the hold-back limit, each a file or an empty folder whose contents are known
 * (in a mirrored root: listed from the disk; elsewhere: no Microsoft 365 part).
 */
export function deletableWithoutAsking(state: AppState, nodes: readonly FileNode[]): FileNode[] {
  const listed = (n: FileNode) => (hasLocalFiles(n.rootId) ? isLocalListed(n.rootId, n.id) : !n.graph);
  return mirror ? mirror.deletableWithoutAsking(state, nodes, listed) : withoutAsking(state, nodes, listed);
}

/** A secondary window hands over the deletions it confirmed since the last call. */
export function takeAllowedDeletes(): { allow: string[]; permanent: string[] } {
  const allow: string[] = [];
  const permanent: string[] = [];
  for (const k of collected) if (k.startsWith('!')) permanent.push(k.slice(1));
    else allow.push(k);
  collected.clear();
  return { allow: [...allow, ...permanent], permanent };
}

export function ensureListed(rootId: string, folderId: string | null) {
  return mirror ? mirror.ensureListed(rootId, folderId) : Promise.resolve({ big: false });
}

export function markMaybeWritten(ids: readonly string[]): void {
  mirror?.markMaybeWritten(ids);
}

export function maybeWritten(id: string): boolean {
  return !!mirror?.maybeWritten(id);
}

async function withPath(node: FileNode, run: (path: string) => Promise<unknown>): Promise<boolean> {
  const path = mirror?.localPathOf(node);
  if (!path) return false;
  await mirror!.settled();
  try {
    await run(path);
  } catch (e) {
    showToast(platformErrorText(e, 'open'));
  }
  return true;
}

export function openLocal(node: FileNode): Promise<boolean> {
  return withPath(node, (p) => getPlatform()!.files!.open(p));
}

export function revealLocal(node: FileNode): Promise<boolean> {
  return withPath(node, (p) => getPlatform()!.files!.reveal(p));
}

const presenceDeps = () => ({ presence: (path: string) => getPlatform()!.files!.presence(path), noAnswer: () => t('transfers.noAnswerFromOnedrive') });

/**
 * An online-only file opened with the system is fetched by the sync client:
 * a "cloud" transfers entry follows its presence until it is on this device.
 */
export function trackCloudOpen(node: FileNode): void {
  const path = mirror?.localPathOf(node);
  if (!path || node.cloud !== 'online' || !getPlatform()?.files) return;
  if (runningTransferFor(node.id)?.kind === 'cloud') return;
  const entry = startTransfer({ name: node.name, kind: 'cloud', total: node.size, nodeId: node.id });
  followPresence(presenceDeps(), path, node.size, entry, true);
}

/** The bytes of a node's local file (fetched from the cloud when online only), with a transfers entry for cloud files. */
export async function downloadLocal(node: FileNode, transfer?: TransferHandle): Promise<Blob> {
  const key = node.content?.type === 'blob' ? node.content.key : undefined;
  const path = mirror?.localPathOf(node);
  if (!mirror || !key || !path) throw new Error(t('errors.notFound'));
  const entry = transfer ?? (node.cloud === 'online' ? startTransfer({ name: node.name, kind: 'cloud', total: node.size, nodeId: node.id }) : undefined);
  // While the sync client fetches an online-only file, its bytes on disk are the progress.
  const poll = entry && node.cloud === 'online' ? followPresence(presenceDeps(), path, node.size, entry, false) : null;
  const blob = await mirror.loadLocal(key, true).finally(() => poll?.stop());
  if (!blob) {
    const error = new Error(t('errors.notFound'));
    entry?.fail(error);
    if (transfer) throw error;
    return new Blob([]);
  }
  entry?.done();
  void mirror.rescanFolder(node.rootId, node.parentId);
  return blob;
}

/** Reads a folder of a mirrored root from the disk again; false when the root is not mirrored here. */
export function rescanFolder(rootId: string, folderId: string | null): Promise<boolean> {
  return mirror ? mirror.rescanFolder(rootId, folderId) : Promise.resolve(false);
}

/** Index entries (automations, search) as nodes of the tree; answers rel -> node id (empty without a mirror). */
export function materialize(rootId: string, items: Parameters<LocalFileMirror['materialize']>[1], madeOut?: string[]): Promise<Map<string, string>> {
  return mirror ? mirror.materialize(rootId, items, madeOut) : Promise.resolve(new Map());
}

/** Nodes made from the index, taken out of the state again (the files stay on disk). */
export function forgetMade(ids: ReadonlySet<string>): void {
  mirror?.forget(ids);
}

/** The system's downloads folder, when the page has host file access and is not on a phone. */
export async function systemDownloadsPath(): Promise<string | null> {
  const platform = getPlatform();
  if (!platform?.files || platform.info.mobile) return null;
  try {
    return (await platform.files.knownFolder('downloads')) ?? null;
  } catch {
    return null;
  }
}

/**
 * Makes the system's downloads folder the user's downloads root unless
 * counting is off or the user chose another folder (the desktop start calls it).
 */
export async function detectDownloadsFolder(): Promise<void> {
  const platform = getPlatform();
  const path = await systemDownloadsPath();
  if (!platform || !path || !detectNeeded(store.getState(), platform.info.deviceId, path)) return;
  store.applyExternal((d) => void setDownloadsFolder(d, { path, deviceId: platform.info.deviceId, label: t('files.downloads'), auto: true }, new Date()));
}

