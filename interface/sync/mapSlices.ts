// Applying a snapshot without holding the page up: the mapping runs in slices of a few
// milliseconds on a copy of the state as it was when it began, and is committed as one external
// change. A record the user changed in the meantime counts as pending: it is left as the user has
// it, and so is a record the user added or removed.
import type { AppState } from '../state/core/records';
import { applySteps, type ApplyOptions, type ApplyResult } from './map';
import type { Snapshot } from './pull';

export interface SliceHost {
  getState(): AppState;
  /** One external change of the store (no undo entry). */
  applyExternal(recipe: (draft: AppState) => void): void;
}

export interface SliceOptions {
  /** How long one slice may run. */
  budgetMs?: number;
  /** Gives the page its break between slices. */
  pause?: () => Promise<void>;
  now?: () => number;
}

export interface SlicedResult extends ApplyResult {
  slices: number;
  /** The longest slice, in milliseconds. */
  longestMs: number;
}

type Rec = { id?: unknown };
type Obj = Record<string, unknown>;
const COPY_CHUNK = 500;

const pauseOnce = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs `work`'s steps in slices of `budget` ms, pausing between them. */
async function sliced<T>(work: Generator<void, T, void>, o: Required<SliceOptions>, stats: { slices: number; longestMs: number }): Promise<T> {
  for (;;) {
    const started = o.now();
    let next = work.next();
    while (!next.done && o.now() - started < o.budgetMs) next = work.next();
    stats.slices += 1;
    stats.longestMs = Math.max(stats.longestMs, o.now() - started);
    if (next.done) return next.value;
    await o.pause();
  }
}

const isRecordList = (v: unknown): v is Rec[] => Array.isArray(v) && v.every((x) => !!x && typeof x === 'object' && typeof (x as Rec).id === 'string');

/** A deep copy of the state the mapper may change, record by record. */
function* copyState(start: AppState, into: Obj): Generator<void, void, void> {
  for (const [key, value] of Object.entries(start)) {
    if (Array.isArray(value)) {
      const out: unknown[] = new Array(value.length);
      for (let i = 0; i < value.length; i++) {
        out[i] = value[i] && typeof value[i] === 'object' ? structuredClone(value[i]) : value[i];
        if (i % COPY_CHUNK === COPY_CHUNK - 1) yield;
      }
      into[key] = out;
    } else into[key] = value && typeof value === 'object' ? structuredClone(value) : value;
    yield;
  }
}

/** The mapped list, with the user's own changes since the start kept. */
function* mergeList(start: Rec[], current: Rec[], mapped: Rec[]): Generator<void, Rec[], void> {
  if (current === start) return mapped;
  const before = new Map(start.map((r) => [r.id, r]));
  const now = new Map(current.map((r) => [r.id, r]));
  yield;
  const out: Rec[] = [];
  const taken = new Set<unknown>();
  for (let i = 0; i < mapped.length; i++) {
    const r = mapped[i];
    const had = before.get(r.id);
    const has = now.get(r.id);
    taken.add(r.id);
    if (had !== has) {
      if (has) out.push(has);
    } else out.push(r);
    if (i % COPY_CHUNK === COPY_CHUNK - 1) yield;
  }
  // Records the user added (or changed and the run removed) meanwhile stay.
  for (const r of current) if (!taken.has(r.id) && before.get(r.id) !== r) out.push(r);
  return out;
}

function* merge(start: AppState, current: AppState, mapped: AppState): Generator<void, Obj, void> {
  const out: Obj = {};
  const s = start as unknown as Obj;
  const c = current as unknown as Obj;
  const m = mapped as unknown as Obj;
  for (const key of new Set([...Object.keys(m), ...Object.keys(c)])) {
    if (isRecordList(m[key]) && isRecordList(c[key]) && isRecordList(s[key] ?? [])) out[key] = yield* mergeList((s[key] ?? []) as Rec[], c[key] as Rec[], m[key] as Rec[]);
    else if (key === 'graph' && c.graph !== s.graph && m.graph && c.graph) {
      // The engine's own fields of the sync record (pending, status) may have moved meanwhile.
      const g: Obj = { ...(m.graph as Obj) };
      for (const [k, v] of Object.entries(c.graph as Obj)) if (v !== (s.graph as Obj | undefined)?.[k]) g[k] = v;
      out.graph = g;
    } else out[key] = c[key] !== s[key] ? c[key] : m[key];
  }
  return out;
}

/**
 * Applies a snapshot in slices of `budgetMs` (8 unless told) and commits the result as one
 * external change. Records in options.pending, and those the user changed while it ran, are
 * left as they are.
 */
export async function applySnapshotInSlices(host: SliceHost, snapshot: Snapshot, options: ApplyOptions = {}, sliceOptions: SliceOptions = {}): Promise<SlicedResult> {
  const o: Required<SliceOptions> = { budgetMs: sliceOptions.budgetMs ?? 8, pause: sliceOptions.pause ?? pauseOnce, now: sliceOptions.now ?? (() => performance.now()) };
  const stats = { slices: 0, longestMs: 0 };
  const start = host.getState();
  const working = {} as Obj;
  await sliced(copyState(start, working), o, stats);
  const result = await sliced(applySteps(working as unknown as AppState, snapshot, options), o, stats);
  const merged = await sliced(merge(start, host.getState(), working as unknown as AppState), o, stats);
  const began = o.now();
  host.applyExternal((draft) => {
    const d = draft as unknown as Obj;
    for (const [key, value] of Object.entries(merged)) if (d[key] !== value) d[key] = value;
  });
  stats.longestMs = Math.max(stats.longestMs, o.now() - began);
  return { ...result, ...stats };
}
