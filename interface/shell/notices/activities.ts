// Progress activities: long work shown to the user once it takes longer than
// its show-after delay, warned about in the log when it stalls, kept with its
// retry action when it fails, and remembered across an unexpected end so the
// next start can say what was interrupted.
import { useSyncExternalStore } from 'react';
import { appLog, recentLog } from '../applog';

export type ActivityState = 'running' | 'done' | 'error' | 'cancelled';

export interface ProgressActivity {
  id: string;
  key: string;
  kind: string;
  scope?: string;
  total?: number;
  done?: number;
  bytes?: boolean;
  state: ActivityState;
  startedAt: number;
  progressAt: number;
  endedAt?: number;
  stallMs: number;
  showAfter: number;
  shown?: boolean;
  waiting?: string;
  note?: string;
  error?: string;
  logArea?: string;
  canRetry?: boolean;
  canCancel?: boolean;
}

export interface ActivityOptions {
  key: string;
  kind: string;
  scope?: string;
  total?: number;
  bytes?: boolean;
  stallMs?: number;
  showAfter?: number;
  logArea?: string;
  retry?: () => void;
  cancel?: () => void;
}

export interface ActivityHandle {
  id: string;
  progress(done?: number, total?: number): void;
  wait(reason?: string): void;
  note(text: string): void;
  done(): void;
  fail(error: unknown): void;
  cancelled(): void;
}

export interface InterruptedActivity {
  key: string;
  kind: string;
  scope?: string;
  startedAt: number;
}

const SHOW_AFTER_MS = 1500;
const STALL_MS = 120_000;
const FINISHED_KEPT = 20;
const BATCH_MS = 250;
const TICK_MS = 5000;
export const OPEN_KEY = 'dv.activity.open';

let list: readonly ProgressActivity[] = [];
let counter = 0;
const actions = new Map<string, { retry?: () => void; cancel?: () => void }>();
const warnedStall = new Set<string>();
const listeners = new Set<() => void>();
let batchTimer: ReturnType<typeof setTimeout> | null = null;
let ticker: ReturnType<typeof setInterval> | null = null;

function storage(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

function tellNow(): void {
  if (batchTimer !== null) {
    clearTimeout(batchTimer);
    batchTimer = null;
  }
  list = list.slice();
  for (const listener of [...listeners]) listener();
}

function tellSoon(): void {
  if (batchTimer !== null) return;
  batchTimer = setTimeout(() => {
    batchTimer = null;
    tellNow();
  }, BATCH_MS);
}

function replace(id: string, change: (a: ProgressActivity) => ProgressActivity): ProgressActivity | null {
  const at = list.findIndex((a) => a.id === id);
  if (at < 0) return null;
  const next = change(list[at]);
  const copy = list.slice();
  copy[at] = next;
  list = copy;
  return next;
}

function prune(): void {
  let kept = list.filter((a) => a.state === 'running' || a.state === 'error' || a.shown);
  let finished = 0;
  kept = kept.filter((a) => a.state === 'running' || ++finished <= FINISHED_KEPT);
  list = kept;
}

function storeOpen(): void {
  const store = storage();
  if (!store) return;
  try {
    const open = list
      .filter((a) => a.state === 'running' && a.kind !== 'sync')
      .map((a) => ({ key: a.key, kind: a.kind, scope: a.scope, startedAt: a.startedAt }));
    if (open.length) store.setItem(OPEN_KEY, JSON.stringify(open));
    else store.removeItem(OPEN_KEY);
  } catch {
    // A full or refused storage only loses the crash record.
  }
}

/** One line of at most 300 characters for a failure; "?" when empty. */
export function shortError(error: unknown): string {
  let text: string;
  if (error instanceof Error) text = error.message;
  else if (typeof error === 'string') text = error;
  else {
    try {
      text = JSON.stringify(error) ?? String(error);
    } catch {
      text = String(error);
    }
  }
  text = text.replace(/^Error:\s*/, '').split('\n')[0].slice(0, 300);
  return text || '?';
}

/** The newest warning or error line of a log area, without its prefix. */
export function lastWarning(area: string): string | null {
  const lines = recentLog();
  const tag = `[${area}]`;
  for (let i = lines.length - 1; i >= 0; i--) {
    const line = lines[i];
    if (!(line.includes(' warn ') || line.includes(' error ')) || !line.includes(tag)) continue;
    const text = line.replace(/^\+-?[\d.]+s \S+ \[[^\]]*\] /, '');
    return text.split('\n')[0].slice(0, 200);
  }
  return null;
}

export function isStalled(a: ProgressActivity, now = Date.now()): boolean {
  return a.state === 'running' && !a.waiting && now - a.progressAt > a.stallMs;
}

function tick(): void {
  const now = Date.now();
  let changed = false;
  for (const a of list) {
    if (a.state !== 'running') continue;
    if (!a.shown && now - a.startedAt >= a.showAfter) {
      replace(a.id, (x) => ({ ...x, shown: true }));
      changed = true;
    }
    if (isStalled(a, now) && !warnedStall.has(a.id)) {
      warnedStall.add(a.id);
      let text = `${a.key} ohne Fortschritt seit ${Math.round((now - a.progressAt) / 1000)} s`;
      if (a.total !== undefined) text += ` (${a.done ?? 0}/${a.total})`;
      const last = a.logArea ? lastWarning(a.logArea) : null;
      if (last) text += ` – zuletzt: ${last}`;
      appLog('warn', 'aktivitaet', text);
      changed = true;
    }
  }
  if (changed) tellNow();
  if (!list.some((a) => a.state === 'running') && ticker !== null) {
    clearInterval(ticker);
    ticker = null;
  }
}

function finish(id: string, state: 'done' | 'error' | 'cancelled', error?: unknown): void {
  const a = list.find((x) => x.id === id);
  if (!a || a.state !== 'running') return;
  const now = Date.now();
  const elapsed = now - a.startedAt;
  const shown =
    a.shown ||
    elapsed >= a.showAfter ||
    (state === 'done' && list.some((x) => x.key === a.key && x.id !== a.id && x.state === 'error'));
  const text = state === 'error' ? shortError(error) : undefined;
  replace(id, (x) => ({
    ...x,
    state,
    endedAt: now,
    ...(text !== undefined ? { error: text } : {}),
    ...(shown ? { shown: true } : {}),
    ...(state === 'done' && x.total !== undefined ? { done: x.total } : {}),
  }));
  // A success of the key replaces its earlier failure.
  if (state === 'done') list = list.filter((x) => x.id === id || x.key !== a.key || x.state !== 'error');
  const kept = actions.get(id);
  if (state === 'error' && kept?.retry) actions.set(id, { retry: kept.retry });
  else actions.delete(id);
  warnedStall.delete(id);
  prune();
  storeOpen();
  tellNow();
  if (state === 'error') appLog('warn', 'aktivitaet', `${a.key} fehlgeschlagen nach ${elapsed} ms: ${text}`);
  else if (state === 'cancelled') appLog('info', 'aktivitaet', `${a.key} abgebrochen nach ${elapsed} ms`);
  else if (shown) {
    const total = a.total !== undefined ? ` (${a.total})` : '';
    appLog('info', 'aktivitaet', `${a.key} fertig in ${elapsed} ms${total}`);
  }
}

function handleFor(id: string): ActivityHandle {
  let ended = false;
  const live = () => !ended && list.some((a) => a.id === id && a.state === 'running');
  const end = (state: 'done' | 'error' | 'cancelled', error?: unknown) => {
    if (ended) return;
    ended = true;
    finish(id, state, error);
  };
  return {
    id,
    progress(d, t) {
      if (!live()) return;
      let firstTotal = false;
      replace(id, (a) => {
        firstTotal = t !== undefined && t > 0 && a.total === undefined;
        return {
          ...a,
          progressAt: Date.now(),
          ...(d !== undefined ? { done: Math.max(0, d) } : {}),
          ...(t !== undefined && t > 0 ? { total: t } : {}),
        };
      });
      warnedStall.delete(id);
      if (firstTotal) tellNow();
      else tellSoon();
    },
    wait(reason) {
      if (!live()) return;
      const a = list.find((x) => x.id === id);
      if (!a || a.waiting === reason) return;
      replace(id, (x) => {
        const next = { ...x, progressAt: Date.now() };
        if (reason === undefined) delete next.waiting;
        else next.waiting = reason;
        return next;
      });
      tellNow();
    },
    note(text) {
      if (!live()) return;
      const a = list.find((x) => x.id === id);
      if (!a || a.note === text) return;
      replace(id, (x) => ({ ...x, note: text }));
      tellSoon();
    },
    done: () => end('done'),
    fail: (error) => end('error', error),
    cancelled: () => end('cancelled'),
  };
}

/** Begins an activity, or joins the running one of the same key. */
export function beginActivity(options: ActivityOptions): ActivityHandle {
  const running = list.find((a) => a.key === options.key && a.state === 'running');
  if (running) {
    replace(running.id, (a) => ({
      ...a,
      ...(options.total !== undefined ? { total: options.total } : {}),
      ...(options.scope !== undefined ? { scope: options.scope } : {}),
    }));
    actions.set(running.id, { retry: options.retry, cancel: options.cancel });
    return handleFor(running.id);
  }
  const now = Date.now();
  counter += 1;
  const showAfter = options.showAfter ?? SHOW_AFTER_MS;
  const record: ProgressActivity = {
    id: `ac${now.toString(36)}${counter}`,
    key: options.key,
    kind: options.kind,
    ...(options.scope !== undefined ? { scope: options.scope } : {}),
    ...(options.total !== undefined && options.total > 0 ? { total: options.total } : {}),
    ...(options.bytes ? { bytes: true } : {}),
    state: 'running',
    startedAt: now,
    progressAt: now,
    stallMs: options.stallMs ?? STALL_MS,
    showAfter,
    ...(showAfter <= 0 ? { shown: true } : {}),
    ...(options.logArea ? { logArea: options.logArea } : {}),
    ...(options.retry ? { canRetry: true } : {}),
    ...(options.cancel ? { canCancel: true } : {}),
  };
  list = [record, ...list.filter((a) => a.key !== options.key || a.state === 'error')];
  prune();
  storeOpen();
  tellNow();
  if (!record.shown) {
    setTimeout(() => {
      const a = list.find((x) => x.id === record.id);
      if (a && a.state === 'running' && !a.shown) {
        replace(a.id, (x) => ({ ...x, shown: true }));
        tellNow();
      }
    }, showAfter);
  }
  if (ticker === null) ticker = setInterval(tick, TICK_MS);
  actions.set(record.id, { retry: options.retry, cancel: options.cancel });
  return handleFor(record.id);
}

/** Runs a job inside an activity: done on success, failed (and thrown on) on failure. */
export async function withActivity<T>(options: ActivityOptions, job: (handle: ActivityHandle) => Promise<T> | T): Promise<T> {
  const handle = beginActivity(options);
  try {
    const result = await job(handle);
    handle.done();
    return result;
  } catch (e) {
    handle.fail(e);
    throw e;
  }
}

export function getActivities(): readonly ProgressActivity[] {
  return list;
}

export function onActivities(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function retryActivity(id: string): void {
  const retry = actions.get(id)?.retry;
  if (!retry) return;
  actions.delete(id);
  list = list.filter((a) => a.id !== id);
  tellNow();
  retry();
}

export function cancelActivity(id: string): void {
  actions.get(id)?.cancel?.();
}

export function dismissActivity(id: string): void {
  const a = list.find((x) => x.id === id);
  if (!a || a.state === 'running') return;
  actions.delete(id);
  list = list.filter((x) => x.id !== id);
  tellNow();
}

export function clearFinishedActivities(): void {
  for (const a of list) if (a.state !== 'running') actions.delete(a.id);
  list = list.filter((a) => a.state === 'running');
  tellNow();
}

/** Marks progress on the running activity of a key (resets its stall clock). */
export function bumpActivity(key: string): void {
  const a = list.find((x) => x.key === key && x.state === 'running');
  if (!a) return;
  replace(a.id, (x) => ({ ...x, progressAt: Date.now() }));
  warnedStall.delete(a.id);
  tellSoon();
}

/** The newest record of each key, of those the failed ones. */
export function latestErrors(from: readonly ProgressActivity[] = list): ProgressActivity[] {
  const seen = new Set<string>();
  const out: ProgressActivity[] = [];
  for (const a of from) {
    if (seen.has(a.key)) continue;
    seen.add(a.key);
    if (a.state === 'error') out.push(a);
  }
  return out;
}

/** What the panel shows: running records that are shown or stalled, then the latest errors. */
export function visibleActivities(from: readonly ProgressActivity[] = list, now = Date.now()): ProgressActivity[] {
  return [...from.filter((a) => a.state === 'running' && (a.shown || isStalled(a, now))), ...latestErrors(from)];
}

/** 1 when done; done/total clamped to 0..1 with a total; null (indeterminate) otherwise. */
export function fractionDone(a: ProgressActivity): number | null {
  if (a.state === 'done') return 1;
  if (a.total === undefined || a.total <= 0) return null;
  return Math.min(1, Math.max(0, (a.done ?? 0) / a.total));
}

/** Reads and removes the crash record of the activities that ran at the last end. */
export function takeInterrupted(): InterruptedActivity[] {
  const store = storage();
  if (!store) return [];
  try {
    const text = store.getItem(OPEN_KEY);
    store.removeItem(OPEN_KEY);
    const parsed: unknown = text ? JSON.parse(text) : [];
    return Array.isArray(parsed) ? (parsed as InterruptedActivity[]) : [];
  } catch {
    return [];
  }
}

/** The display name of a file item: its last path segment, else library, site or address. */
export function itemDisplayName(item: { path?: string; library?: string; site?: string; url?: string }): string {
  const segment = (item.path ?? '').split(/[\\/]/).filter(Boolean).pop();
  return segment || item.library || item.site || item.url || '';
}

export function useActivities(): readonly ProgressActivity[] {
  return useSyncExternalStore(onActivities, getActivities, getActivities);
}

/** Whether an activity of `kind` runs; draws its caller again only when that changes, not at every step of its progress. */
export function useActivityRunning(kind: string): boolean {
  const running = () => getActivities().some((a) => a.kind === kind && a.state === 'running');
  return useSyncExternalStore(onActivities, running, running);
}

export function useActivityVisible(): boolean {
  return visibleActivities(useActivities()).length > 0;
}

/** For tests: forgets every activity, timer and counter. */
export function resetActivitiesForTests(): void {
  if (batchTimer !== null) clearTimeout(batchTimer);
  if (ticker !== null) clearInterval(ticker);
  batchTimer = null;
  ticker = null;
  list = [];
  counter = 0;
  actions.clear();
  warnedStall.clear();
}
