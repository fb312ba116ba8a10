// The few shell services the kit calls: toasts, the dialog host, navigation,
// item selection, external links, the item clipboard, and the file mirror's
// and transfers' entry points that the file and task widgets hand work to.
// The frame and each area add the real ones for their part with `addKitShell`;
// until then the kit logs what it would have shown, so that nothing a widget
// says is lost silently.
import type { ReactNode } from 'react';
import type { FileContent, FileNode, Task } from '../state/core/records';
import type { MenuEntry } from './menuEntry';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface RoutePart {
  scope?: 'personal' | 'company';
  projectId?: string | null;
  tab?: string;
  item?: string | null;
}

export interface KitShell {
  toast(text: string, action?: ToastAction, second?: ToastAction): void;
  openDialog(request: { type: string; [field: string]: unknown }): void;
  navigate(route: RoutePart): void;
  selectItem(id: string | null): void;
  openExternal(url: string): void;
  clipboardItems(mode: 'copy' | 'cut', kind: string, ids: readonly string[]): void;
  /** Recently used projects, most recent first. */
  recentProjectIds(): readonly string[];
  /** Hands a new mail to the mail view, which opens it when its tab shows next. */
  requestCompose(request: ComposeRequest): void;
  /** Saves stored file content as a download. */
  downloadAttachment(file: { name: string; mime: string; content: FileContent | undefined }): void;
  /** A running entry of the transfers list. */
  startTransfer(entry: { name: string; kind: string; total?: number; nodeId?: string; quiet?: boolean }): TransferHandle;
  /** Saves bytes into the downloads folder, completing the transfer. */
  saveDownload(blob: Blob, name: string, handle?: TransferHandle): Promise<void>;
  /** Keeps bytes in the blob store; answers their key. */
  putBlob(blob: Blob): Promise<string>;
  /** The features the sync engine reports as limited ("projectsDrive", or {text "sync.temporary", name} for a passing failure); none without an engine. */
  syncLimited(): readonly SyncLimit[];
  /** A request over the sync engine's Graph client; null when there is none (signed out, offline). */
  graphRequest: ((request: GraphRequest) => Promise<{ status: number; headers?: Record<string, string>; body: unknown }>) | null;
  /** Reports the notice of an attachment with an error to the notice list. */
  reportAttachmentNotice(task: Task, attachment: NonNullable<Task['attachments']>[number]): void;
  /** The project file picker of the files view. */
  projectFilePicker(props: { projectId: string; onPick: (nodes: readonly FileNode[]) => void; onClose: () => void }): ReactNode;
  /** Files chosen on the computer, filed into the task's project and attached to the task; null where nothing can. */
  uploadToTask: ((task: Task) => void) | null;
  /** One notice row with its ways out. */
  noticeRow(notice: { id: string; was: string; warum?: string }): ReactNode;
  /** The shell's icon and colour chooser. */
  iconColorPicker(props: { icon: string; color: string; onIcon: (icon: string) => void; onColor: (color: string) => void }): ReactNode;
  /** The file mirror: a node's path on this device, whether a storage has one, and the end of pending writes. */
  localPathOf(node: FileNode): string | undefined;
  hasLocalFiles(rootId: string): boolean;
  mirrorSettled(): Promise<void>;
  /** Starts downloading an online-only file and follows it in the transfers list. */
  trackCloudOpen(node: FileNode): void;
  /** The interface's disk cache. */
  cacheGet(group: string, key: string): string | undefined;
  cachePut(group: string, key: string, text: string): void;
  /** What the system knows about a file's type (name, the opening app's icon, printable), once asked. */
  fileTypeInfo(node: FileNode): { typeName?: string; appName?: string; appIcon?: string; canPrint?: boolean } | undefined;
  dropTypeInfo(): void;
  /** A platform failure in the user's words (and logged). */
  platformErrorText(error: unknown, area: string): string;
  /** The menu entry that opens an item in a Microsoft 365 app (its mark, "↗"); none until the shell has one. */
  m365MenuItem(app: string, url: string, label?: string): MenuEntry | null;
  /** "Send to" with one row per app that can take the items; none when no row remains. */
  sendToEntry(payload: { kind: string; items: readonly unknown[] }, options?: { exclude?: readonly string[] }): MenuEntry | null;
}

export type SyncLimit = string | { text: string; name: string };

export interface ComposeRequest {
  to: { name: string; email: string }[];
  subject: string;
  body: string;
  projectId: string | null;
}

export interface TransferHandle {
  id: string;
  progress(loaded: number, total?: number): void;
  done(result?: { path?: string; name?: string }): void;
  fail(error: unknown): void;
}

export interface GraphRequest {
  method: string;
  path: string;
  responseType?: 'base64';
  onProgress?: (loaded: number, total?: number) => void;
}

const quietTransfer = (): TransferHandle => ({ id: '', progress: () => {}, done: () => {}, fail: () => {} });

const fallback: KitShell = {
  toast: (text) => console.info('[kit] toast:', text),
  openDialog: (request) => console.info('[kit] dialog:', request.type),
  navigate: () => {},
  selectItem: () => {},
  openExternal: (url) => {
    if (typeof window !== 'undefined' && /^(https?|mailto):/i.test(url)) window.open(url, '_blank', 'noopener,noreferrer');
  },
  clipboardItems: () => {},
  recentProjectIds: () => [],
  requestCompose: (request) => console.info('[kit] compose:', request.subject),
  downloadAttachment: (file) => console.info('[kit] download:', file.name),
  startTransfer: () => quietTransfer(),
  saveDownload: async (_blob, name, handle) => {
    console.info('[kit] save download:', name);
    handle?.done({ name });
  },
  putBlob: () => Promise.reject(new Error('Kein Dateispeicher')),
  syncLimited: () => [],
  graphRequest: null,
  reportAttachmentNotice: () => {},
  projectFilePicker: () => null,
  uploadToTask: null,
  noticeRow: (notice) => notice.was,
  iconColorPicker: () => null,
  localPathOf: () => undefined,
  hasLocalFiles: () => false,
  mirrorSettled: async () => {},
  trackCloudOpen: () => {},
  cacheGet: () => undefined,
  cachePut: () => {},
  fileTypeInfo: () => undefined,
  dropTypeInfo: () => {},
  platformErrorText: (error) => (error instanceof Error ? error.message : String(error)),
  m365MenuItem: () => null,
  sendToEntry: () => null,
};

let shell: KitShell = fallback;

/** Sets the links anew: the given ones, the fallbacks for the rest (tests start from here). */
export function setKitShell(next: Partial<KitShell>): void {
  shell = { ...fallback, ...next };
}

/** Adds one part's links to those already set: the frame sets its own, each area its own. */
export function addKitShell(part: Partial<KitShell>): void {
  shell = { ...shell, ...part };
}

export const toast: KitShell['toast'] = (text, action, second) => shell.toast(text, action, second);
export const openDialog: KitShell['openDialog'] = (request) => shell.openDialog(request);
export const navigate: KitShell['navigate'] = (route) => shell.navigate(route);
/**
 * The files tab of an item's place: its project's tab, else the company's for
 * a company root and the personal one for any other.
 */
export function filesTabRoute(place: { projectId?: string | null; kind?: string } | null | undefined, item: string | null): RoutePart {
  return place?.projectId ? { projectId: place.projectId, tab: 'files', item } : { scope: place?.kind === 'company' ? 'company' : 'personal', projectId: null, tab: 'files', item };
}
/** Opens an item (a file or folder id, or null for the place itself) in the files tab of its place. */
export const openInFilesTab = (place: Parameters<typeof filesTabRoute>[0], item: string | null): void => navigate(filesTabRoute(place, item));
export const selectItem: KitShell['selectItem'] = (id) => shell.selectItem(id);
export const openExternal: KitShell['openExternal'] = (url) => shell.openExternal(url);
export const clipboardItems: KitShell['clipboardItems'] = (mode, kind, ids) => shell.clipboardItems(mode, kind, ids);
export const recentProjectIds = () => shell.recentProjectIds();
export const requestCompose: KitShell['requestCompose'] = (request) => shell.requestCompose(request);
export const downloadAttachment: KitShell['downloadAttachment'] = (file) => shell.downloadAttachment(file);
export const startTransfer: KitShell['startTransfer'] = (entry) => shell.startTransfer(entry);
export const saveDownload: KitShell['saveDownload'] = (blob, name, handle) => shell.saveDownload(blob, name, handle);
export const putBlob: KitShell['putBlob'] = (blob) => shell.putBlob(blob);
export const graphRequest = () => shell.graphRequest;
export const syncLimited = () => shell.syncLimited();
export const reportAttachmentNotice: KitShell['reportAttachmentNotice'] = (task, attachment) => shell.reportAttachmentNotice(task, attachment);
export const projectFilePicker: KitShell['projectFilePicker'] = (props) => shell.projectFilePicker(props);
export const uploadToTask = () => shell.uploadToTask;
export const noticeRow: KitShell['noticeRow'] = (notice) => shell.noticeRow(notice);
export const iconColorPicker: KitShell['iconColorPicker'] = (props) => shell.iconColorPicker(props);
export const localPathOf: KitShell['localPathOf'] = (node) => shell.localPathOf(node);
export const hasLocalFiles: KitShell['hasLocalFiles'] = (rootId) => shell.hasLocalFiles(rootId);
export const mirrorSettled: KitShell['mirrorSettled'] = () => shell.mirrorSettled();
export const trackCloudOpen: KitShell['trackCloudOpen'] = (node) => shell.trackCloudOpen(node);
export const cacheGet: KitShell['cacheGet'] = (group, key) => shell.cacheGet(group, key);
export const cachePut: KitShell['cachePut'] = (group, key, text) => shell.cachePut(group, key, text);
export const fileTypeInfo: KitShell['fileTypeInfo'] = (node) => shell.fileTypeInfo(node);
export const dropTypeInfo: KitShell['dropTypeInfo'] = () => shell.dropTypeInfo();
export const platformErrorText: KitShell['platformErrorText'] = (error, area) => shell.platformErrorText(error, area);
export const m365MenuItem: KitShell['m365MenuItem'] = (app, url, label) => shell.m365MenuItem(app, url, label);
export const sendToEntry: KitShell['sendToEntry'] = (payload, options) => shell.sendToEntry(payload, options);
