// The platform object: the interface's way to the host (or, in the browser
// build, to browser storage). Every member that needs the file system, the
// state files, drives, windows, the network or the operating system is here,
// so the rest of the interface runs unchanged in the desktop host, a phone
// host and a plain browser. The desktop variant is filled by `hostPlatform`
// (hostBridge.ts); the browser variant implements the same interface.

export interface DeviceInfo {
  deviceId: string;
  hostName: string;
  userName: string;
  /** The host platform name: "linux", "win32", "darwin", "ios", "android". */
  platform: string;
  version: string;
  sep: string;
  mobile: boolean;
  /** The page runs under the end-to-end test driver. */
  e2e: boolean;
  locales: string[];
  /** When the host's process began, in milliseconds since 1970 (null or missing when unknown). */
  startedAt?: number | null;
}

export interface PlatformCaps {
  localFiles: boolean;
  windowControls: boolean;
  reveal: boolean;
  mobile: boolean;
}

export type Unsubscribe = () => void;

/** A raw body: text (sent as UTF-8) or bytes. Never a Blob (it crashes the web view's request handling). */
export type RawBody = string | Uint8Array | ArrayBuffer;

export interface PlatformJournal {
  /** The journal lines read at start: non-blank lines of the stored journal. */
  load(): Promise<string[]>;
  /** Appends lines (each one JSON object with its `seq`). */
  append(lines: string[]): Promise<void>;
  /**
   * Replaces the snapshot with the joined parts. `seq` is the sequence number
   * the snapshot covers; null writes it without one, which drops the whole
   * stored journal.
   */
  snapshot(parts: string[], seq: number | null): Promise<void>;
  /**
   * The same from parts as they are made (a part "\n" ends a line), so that the whole snapshot's
   * text is never held at once; where absent, the parts are gathered and handed to `snapshot`.
   */
  snapshotStream?(parts: AsyncIterable<string>, seq: number | null): Promise<void>;
  /** The snapshot kept by the journal store itself (browser build); the desktop answers null. */
  loadSnapshot(): Promise<unknown>;
  clear?(): Promise<void>;
}

export interface FilesIndexMembers {
  list(rootId: string, rel: string, options?: { sort?: string; desc?: boolean; offset?: number; limit?: number }): Promise<unknown>;
  search(query: string, scope?: unknown, limit?: number): Promise<unknown>;
  stat(rootId: string, rel: string): Promise<unknown>;
  stats(rootId: string, rels: string[]): Promise<unknown>;
  status(): Promise<unknown>;
  fulltext(query: string, roots?: string[] | null, limit?: number | null): Promise<unknown>;
  fulltextText(rootId: string, rel: string): Promise<unknown>;
  setFulltext(enabled: boolean): Promise<unknown>;
  fulltextStatus(): Promise<unknown>;
  onFulltext(callback: () => void): Unsubscribe;
  onChange(callback: (payload: unknown) => void): Unsubscribe;
}

export interface FilesPreviewMembers {
  dwgToDxf(path: string): Promise<Uint8Array>;
  pointCloud(path: string, size?: number | null): Promise<unknown>;
  /** Null when the host has no system thumbnail (always on Linux). */
  shellImage(path: string, size?: number | null): Promise<Uint8Array | null>;
  tempFile(name: string, body: RawBody): Promise<unknown>;
}

export interface FilesMembers {
  setRoots(roots: unknown): Promise<unknown>;
  scan(root: string, rel?: string | null, maxDepth?: number | null): Promise<unknown>;
  apply(ops: unknown): Promise<unknown>;
  write(path: string, body: RawBody, options?: { createNew?: boolean }): Promise<unknown>;
  read(path: string, options?: { download?: boolean }): Promise<Uint8Array>;
  trashIndex(): Promise<unknown>;
  syncRoots(): Promise<unknown>;
  mkdirp(path: string, base?: string | null): Promise<unknown>;
  open(path: string): Promise<unknown>;
  reveal(path: string): Promise<unknown>;
  pickFolder(title?: string | null, defaultPath?: string | null): Promise<string | null>;
  /** The sub-folders of a local or network folder ({name, mtimeMs}); dot and tilde names are left out. */
  listLocalDirs?(path: string): Promise<unknown>;
  knownFolder(name: "downloads" | "desktop" | "documents" | "pictures"): Promise<string | null>;
  onChange(callback: (payload: unknown) => void): Unsubscribe;
  onAdded(callback: (payload: unknown) => void): Unsubscribe;
  takeAdded(): Promise<unknown>;
  // The seven Windows-only members are absent on other systems; callers test for them.
  typeInfo?(exts: string[]): Promise<unknown>;
  openWithList?(path: string): Promise<unknown>;
  openWith?(path: string, id: string): Promise<unknown>;
  openWithDialog?(path: string): Promise<unknown>;
  print?(path: string): Promise<unknown>;
  systemProperties?(path: string): Promise<unknown>;
  setOffline?(path: string, keep: boolean): Promise<unknown>;
  presence(path: string): Promise<unknown>;
  copyProgress(): Promise<unknown>;
  dragOut(paths: string[]): Promise<unknown>;
  saveDownload(name: string, body: RawBody): Promise<unknown>;
  openDownload(path: string, reveal?: boolean | null): Promise<unknown>;
  readRange(path: string, offset: number, length: number): Promise<Uint8Array>;
  preview: FilesPreviewMembers;
  index: FilesIndexMembers;
}

export interface DrivesMembers {
  list(): Promise<unknown>;
  onChange(callback: (payload: unknown) => void): Unsubscribe;
  eject(path: string): Promise<unknown>;
}

export interface WindowMembers {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  onResized(callback: () => void): Promise<Unsubscribe>;
  /** When the callback's promise yields exactly true, the close is cancelled and the window hidden instead. */
  onCloseRequested(callback: () => Promise<unknown> | unknown): Promise<Unsubscribe>;
}

export interface NotificationMembers {
  permission(request: boolean): Promise<unknown>;
  show(notice: Record<string, unknown>): Promise<unknown>;
  schedule(items: unknown[]): Promise<unknown>;
  take(): Promise<unknown>;
}

/** A stored state that the host had to mend while loading it. */
export interface StateRepair {
  /** The rolling backup answered in place of a damaged or missing snapshot, by file name. */
  backup: string | null;
  /** Damaged files and unreadable journal lines set aside beside the originals, by file name. */
  setAside: string[];
  /**
   * The name the whole journal went aside under because neither the snapshot nor any backup
   * could be read (the start began afresh without its changes); null or absent otherwise.
   */
  lostJournal?: string | null;
}

export interface PlatformObject {
  kind: "desktop" | "web";
  caps: PlatformCaps;
  info: DeviceInfo;
  init(): Promise<void>;
  /** The stored snapshot: a text, its bytes in chunks, its lines (each its bytes in pieces), or null when none is stored. */
  loadState(): Promise<string | Uint8Array[] | { lines: Uint8Array[][] } | null>;
  /** Stores the whole state; rejects when the text was not stored (a refused or full store). */
  saveState(text: string): Promise<void>;
  journal?: PlatformJournal;
  /** Removes the whole-state copy once the journal holds a snapshot (the browser build's local storage). */
  dropWholeState?(): Promise<void>;
  /** Keeps the stored state files aside before they could be overwritten; answers where, or null. */
  keepState?(reason: string): Promise<string | null>;
  /** What the last `loadState` found damaged: the backup it answered instead and the files it set aside. */
  stateLoadReport?(): Promise<StateRepair>;
  openUrl(url: string): Promise<void>;
  setLocale?(lang: string): Promise<void>;
  files?: FilesMembers;
  drives?: DrivesMembers;
  window?: WindowMembers;
  net?: { fetch(request: { url: string; method?: string; headers?: Record<string, string>; body?: string }): Promise<unknown> };
  background?: { set(keep: boolean, autostart: boolean): Promise<unknown>; keep(): Promise<unknown> };
  notifications?: NotificationMembers;
}

/**
 * `loadState` rejects with this when the stored state was read but cannot be
 * decoded (a damaged compressed answer, for example). Any other rejection
 * means the platform call itself failed and says nothing about the stored
 * state.
 */
export class UnreadableStateError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "UnreadableStateError";
  }
}

/** True for the rejection of a stored state that was read but cannot be decoded. */
export function isUnreadableState(e: unknown): boolean {
  return e instanceof Error && e.name === "UnreadableStateError";
}

/** The placeholder info before `init`: empty texts but platform "linux" and sep "/". */
export function placeholderInfo(): DeviceInfo {
  return { deviceId: "", hostName: "", userName: "", platform: "linux", version: "", sep: "/", mobile: false, e2e: false, locales: [] };
}

/** The desktop placeholder that `hostPlatform` fills in place. */
export function desktopPlaceholder(): PlatformObject {
  return {
    kind: "desktop",
    caps: { localFiles: true, windowControls: true, reveal: true, mobile: false },
    info: placeholderInfo(),
    init: async () => {},
    loadState: async () => null,
    saveState: async () => {},
    openUrl: async () => {},
  };
}

let current: PlatformObject | null = null;

/** The interface start sets the page's platform object once it is chosen. */
export function setPlatform(p: PlatformObject): void {
  current = p;
}

/** The page's platform object; null before the start chose one (tests, tools). */
export function getPlatform(): PlatformObject | null {
  return current;
}
