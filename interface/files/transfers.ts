// The list of running and finished transfers of this page (downloads,
// uploads, copies, moves, files fetched from the cloud), which the transfers
// button and the files view show.
import { useSyncExternalStore } from 'react';

export type TransferKind = 'download' | 'attachment' | 'upload' | 'copy' | 'move' | 'cloud';

export interface TransferEntry {
  id: string;
  name: string;
  kind: TransferKind;
  nodeId?: string;
  state: 'running' | 'done' | 'error';
  loaded: number;
  total?: number;
  quiet?: boolean;
  startedAt: number;
  endedAt?: number;
  path?: string;
  error?: string;
  mirrored?: boolean;
}

export interface TransferHandle {
  id: string;
  progress(loaded: number, total?: number): void;
  done(result?: { path?: string; name?: string }): void;
  fail(error: unknown): void;
}

const KEEP_FINISHED = 30;
const PROGRESS_MS = 120;

let list: TransferEntry[] = [];
let counter = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();
const added = new Set<(entry: TransferEntry) => void>();
const dismissedMirrors = new Set<string>();

function notify(): void {
  if (timer) {
    clearTimeout(timer);
    timer = null;
  }
  list = list.slice();
  for (const l of [...listeners]) l();
}

function notifySoon(): void {
  if (timer) return;
  timer = setTimeout(() => {
    timer = null;
    notify();
  }, PROGRESS_MS);
}

function trim(): void {
  let finished = 0;
  list = list.filter((e) => e.state === 'running' || ++finished <= KEEP_FINISHED);
}

function update(id: string, fn: (e: TransferEntry) => TransferEntry | null): boolean {
  const at = list.findIndex((e) => e.id === id);
  if (at < 0) return false;
  const next = fn(list[at]);
  if (!next) return false;
  list = list.slice();
  list[at] = next;
  return true;
}

/** The failure text of an entry: the message without a leading "Error:", at most 300 characters. */
export function failureText(error: unknown): string {
  let text: string;
  if (error instanceof Error) text = error.message;
  else if (typeof error === 'string') text = error;
  else {
    try {
      text = JSON.stringify(error) ?? '';
    } catch {
      text = String(error);
    }
  }
  text = text.replace(/^\s*Error:\s*/, '').trim().slice(0, 300);
  return text || '?';
}

export function startTransfer(input: { name: string; kind: TransferKind; total?: number; nodeId?: string; quiet?: boolean }): TransferHandle {
  counter += 1;
  const id = `tr${Date.now().toString(36)}${counter}`;
  const entry: TransferEntry = { id, name: input.name, kind: input.kind, state: 'running', loaded: 0, startedAt: Date.now() };
  if (input.total && input.total > 0) entry.total = input.total;
  if (input.nodeId) entry.nodeId = input.nodeId;
  if (input.quiet) entry.quiet = true;
  list = [entry, ...list];
  trim();
  notify();
  for (const l of [...added]) l(entry);
  let ended = false;
  return {
    id,
    progress(loaded, total) {
      if (ended) return;
      if (update(id, (e) => ({ ...e, loaded: Math.max(loaded, 0), ...(total && total > 0 ? { total } : {}) }))) notifySoon();
    },
    done(result) {
      if (ended) return;
      ended = true;
      update(id, (e) => ({
        ...e,
        state: 'done',
        endedAt: Date.now(),
        loaded: e.total ?? e.loaded ?? 0,
        ...(result?.path ? { path: result.path } : {}),
        ...(result?.name ? { name: result.name } : {}),
      }));
      trim();
      notify();
    },
    fail(error) {
      if (ended) return;
      ended = true;
      update(id, (e) => ({ ...e, state: 'error', endedAt: Date.now(), error: failureText(error) }));
      trim();
      notify();
    },
  };
}

/** A running entry that is told it lost its total (other copies ran at the same time) goes on without one. */
export function dropTotal(id: string): void {
  if (update(id, (e) => (e.state === 'running' && e.total !== undefined ? (({ total: _t, ...rest }) => rest)(e) : null))) notifySoon();
}

export function getTransfers(): readonly TransferEntry[] {
  return list;
}

export function subscribeTransfers(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function onTransferAdded(listener: (entry: TransferEntry) => void): () => void {
  added.add(listener);
  return () => {
    added.delete(listener);
  };
}

export function useTransfers(): readonly TransferEntry[] {
  return useSyncExternalStore(subscribeTransfers, getTransfers, getTransfers);
}

export function runningTransferFor(nodeId: string): TransferEntry | undefined {
  return list.find((e) => e.nodeId === nodeId && e.state === 'running');
}

export function useRunningTransferFor(nodeId: string): TransferEntry | undefined {
  useTransfers();
  return runningTransferFor(nodeId);
}

export function transferFraction(e: TransferEntry): number | undefined {
  if (e.state === 'done') return 1;
  if (e.total && e.total > 0) return Math.min(1, Math.max(0, e.loaded / e.total));
  return undefined;
}

export function showsInTransferBar(e: TransferEntry): boolean {
  return !e.quiet && (e.kind === 'download' || e.kind === 'attachment' || e.kind === 'upload' || e.kind === 'copy' || e.kind === 'move');
}

export function dismissTransfer(id: string): void {
  const e = list.find((x) => x.id === id);
  if (!e || e.state === 'running') return;
  if (e.mirrored) dismissedMirrors.add(id);
  list = list.filter((x) => x.id !== id);
  notify();
}

export function clearFinishedTransfers(): void {
  for (const e of list) if (e.mirrored && e.state !== 'running') dismissedMirrors.add(e.id);
  list = list.filter((e) => e.state === 'running');
  notify();
}

/** The main window's own copy and move entries, for its secondary windows. */
export function localCopyTransfers(): TransferEntry[] {
  return list.filter((e) => !e.mirrored && (e.kind === 'copy' || e.kind === 'move'));
}

/** A secondary window takes the main window's copy and move entries. */
export function mirrorTransfers(entries: readonly TransferEntry[]): void {
  const before = new Set(list.map((e) => e.id));
  const mirrored = entries
    .map((e) => ({ ...e, id: `fenster:${e.id}`, mirrored: true }))
    .filter((e) => !dismissedMirrors.has(e.id));
  const own = list.filter((e) => !e.mirrored);
  list = [...mirrored, ...own].sort((a, b) => b.startedAt - a.startedAt);
  notify();
  for (const e of mirrored) if (!before.has(e.id)) for (const l of [...added]) l(e);
}

/** Tests start from an empty list. */
export function resetTransfersForTests(): void {
  list = [];
  dismissedMirrors.clear();
  if (timer) clearTimeout(timer);
  timer = null;
}
