// The queue's records: the items the change planner hands in, the stored entries, what a push
// answers, the hooks and counts of a run, and the queue's own face.
import type { AppState } from '../state/core/records';
import type { GraphKv } from './kv';

/** A queue item as the change planner makes it. */
export interface QueueItem {
  key: string;
  kind: string;
  ref: string;
  fields?: Record<string, unknown>;
  base?: Record<string, unknown>;
  data?: Record<string, unknown>;
}

/** A queued entry: the item with its id, times and outcome so far. */
export interface SyncOp extends QueueItem {
  id: string;
  createdAt: number;
  attempts: number;
  waits: number;
  pauses?: number;
  nextAt: number;
  started?: boolean;
  unknown?: boolean;
  paused?: 'offline' | 'auth' | 'member' | 'team';
  error?: string;
  stillTrying?: boolean;
}

/** Removes the waiting entries of a key instead of adding one. */
export interface OpCancel {
  cancel: string;
}

export type StateChange = (draft: AppState) => void;

export interface PushResult {
  status: 'done' | 'defer' | 'retry' | 'offline' | 'member' | 'conflict' | 'failed' | 'auth';
  apply?: StateChange;
  log?: string;
  follow?: QueueItem[];
  keepMark?: boolean;
  reason?: string;
  error?: string;
  afterMs?: number;
  unknown?: boolean;
  noTeam?: boolean;
  text?: string;
}

export type PushContext = Record<string, unknown> & { unknown: boolean };

export interface RunHooks {
  /** The handler context without `unknown` (Graph client, state, capabilities, blob reader, preferences). */
  context: () => Record<string, unknown> | Promise<Record<string, unknown>>;
  /** Carries one entry out (the push runtime); receives a copy of the entry. */
  push: (op: SyncOp, context: PushContext) => Promise<PushResult>;
  /** Applies a change to the state tree as an external change. */
  apply: (change: StateChange) => void;
  now?: () => number;
}

export interface RunCounts {
  done: number;
  deferred: number;
  retried: number;
  conflicts: number;
  failed: number;
  offline?: string;
  auth?: string;
}

export interface QueueOptions {
  kv: GraphKv;
  /** Told the number of entries after every change. */
  onChange?: (count: number) => void;
  /** The push priority of a kind: smaller runs first (the push runtime's table). */
  priority?: (kind: string) => number;
  /** The first delay of "mail.send" (the undo window of a sent mail). */
  sendDelayMs?: number;
  /** The engine-wide counter that numbers entries and sync log entries. */
  counter?: () => number;
  /** How long a refused storage write waits before it is tried again. */
  saveRetryMs?: number;
}

export interface SyncQueue {
  load(): void;
  enqueue(items: readonly (QueueItem | OpCancel)[], now?: number): number;
  sendPending(mailId: string): boolean;
  pendingRefs(): Set<string>;
  clear(): void;
  restore(entries: readonly SyncOp[], now?: number): void;
  requeue(entries: readonly SyncOp[]): void;
  run(hooks: RunHooks): Promise<RunCounts>;
  waits(): { member?: number; team?: number };
  wakeMember(now?: number): number;
  /** Makes every entry paused for a lost connection due now (the browser is online again). */
  wakeOffline(now?: number): number;
  readonly size: number;
  nextDue(): number | undefined;
  ops(): readonly SyncOp[];
  /** Entries not yet in storage (a refused write). */
  unsaved(): number;
}
