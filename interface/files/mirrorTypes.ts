// What the local file mirror is built over (the store, the host's file
// commands, the page's texts and notices) and the small pieces its parts share.

import type { AppState, FileNode, FileRoot } from '../state/core/records';
import type { ChangeSource, Recipe } from '../state/core/storeCore';
import type { DeviceInfo, FilesMembers } from '../state/platform/platform';
import type { ScanEntry } from '../state/domain/files/mirrorPlan';

export const DELETE_HOLD_LIMIT = 20;
export const BIG_FOLDER = 2000;
export const PREPARE_GROUP = 10;
/** Time the merges of one idle slice may take before the slice is committed. */
export const MERGE_BUDGET_MS = 8;
/** How long merged answers may wait in the working copy before they are committed. */
export const MERGE_COMMIT_MS = 1500;
/** How long a merge waits for an idle slice at most. */
export const MERGE_IDLE_WAIT = 250;
export const MAYBE_WRITTEN_MAX = 5000;
export const FREE_NAMES = 50;

export interface MirrorStore {
  getState(): AppState;
  applyExternal(recipe: Recipe): void;
  onStateChange(fn: (prev: AppState, next: AppState, source: ChangeSource) => void): () => void;
  getKnown(): Set<string>;
  setKnown(ids: Iterable<string>): void;
  /**
   * Holds the store's saves under a name until the returned release (or a
   * time limit): the first pass over many roots is saved once at its end, not
   * as a journal line after every commit.
   */
  holdSaves?(name: string): () => void;
}

export interface MirrorDeps {
  store: MirrorStore;
  files: FilesMembers;
  info: DeviceInfo;
  t: (key: string, values?: Record<string, unknown>) => string;
  toast: (text: string) => void;
  log: (level: 'info' | 'warn' | 'error', area: string, message: string) => void;
  /** The notice list: failed disk steps, a missing root folder and its cure, a failed queue job. */
  notices: {
    fileSteps(errors: string[]): void;
    folderMissing(root: FileRoot, retry: () => void): void;
    folderBack(rootId: string): void;
    jobFailed(error: unknown): void;
  };
  /** Bytes of content that is neither text nor a blob-store key (generated demo files). */
  contentBytes: (node: FileNode) => Promise<Uint8Array>;
  /** Bytes behind a blob-store key. */
  blobBytes: (key: string) => Promise<Uint8Array | undefined>;
  /** Copy progress around host batches and item-by-item steps. */
  progress?: {
    tracked<T>(ops: { id: string; op: 'copy' | 'move'; from: string; to: string }[], root: FileRoot | undefined, run: () => Promise<T>): Promise<T>;
    perItem(ops: { id: string; op: string }[]): { step(id: string): void; end(errors: string[]): void };
  };
  /** Waits for idle time (at most `timeout` ms). */
  idle?: (timeout: number) => Promise<void>;
  /** A millisecond clock for the merge budget. */
  now?: () => number;
}

export interface Diff {
  prev: AppState;
  next: AppState;
  source: ChangeSource;
  /** Ids (nodes and roots) that left the tree forgotten, read when the change was made. */
  forgotten: Set<string>;
}

export interface ScanAnswer {
  rootId: string;
  rel: string | null;
  depth: number | null;
  entries: ScanEntry[];
  /** How many plans of the user's changes in its root had been made when the scan read the disk. */
  planned: number;
}

export interface OpResult {
  ok?: boolean;
  error?: string;
  stamp?: { size: number; mtimeMs: number };
  purged?: boolean;
}

export const defaultIdle = (timeout: number) =>
  new Promise<void>((resolve) => {
    const g = globalThis as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => void };
    if (typeof g.requestIdleCallback === 'function') g.requestIdleCallback(() => resolve(), { timeout });
    else setTimeout(resolve, Math.min(timeout, 50));
  });

export const nameOf = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
export const withName = (path: string, name: string) => path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1) + name;
export const errorOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : JSON.stringify(e));
