// What every part of the mapper shares during one run: the state being changed, the pending
// guard, the change counts, and writing a record only when its JSON text differs.
import type { AppState } from '../state/core/records';

export type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
export const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

export interface Run {
  state: AppState;
  pending: ReadonlySet<string>;
  changes: Record<string, number>;
  /** People renamed to their Entra-derived id: old id to new. */
  renamed: Map<string, string>;
  /** The snapshot's time, the "now" of this run. */
  at: string;
  /** Records looked at so far: the run pauses every SLICE_RECORDS of them. */
  steps: number;
}

const peopleByEntraId = new WeakMap<Run, { list: AppState['people']; size: number; writes: number; ids: Map<string, string> }>();

/**
 * The id of the person with this Entra id, from an index kept for the run: the per-record loops
 * (tasks, files, messages) ask once per record, and a scan of the people for each would cost
 * people × records. Rebuilt when the people list was replaced or grew, or a person was written.
 */
export function personIdOfEntra(run: Run, entraId: string): string | undefined {
  const list = run.state.people;
  let index = peopleByEntraId.get(run);
  const writes = run.changes.people ?? 0;
  if (!index || index.list !== list || index.size !== list.length || index.writes !== writes) {
    const ids = new Map<string, string>();
    for (const p of list) if (p.graph?.id && !ids.has(p.graph.id)) ids.set(p.graph.id, p.id);
    index = { list, size: list.length, writes, ids };
    peopleByEntraId.set(run, index);
  }
  return index.ids.get(entraId);
}

/** Records mapped between two pauses of a run in slices. */
export const SLICE_RECORDS = 200;

export const count = (run: Run, collection: string, n = 1): void => {
  run.changes[collection] = (run.changes[collection] ?? 0) + n;
};

/** Writes `next` over `current` when they differ (key order aside); answers whether it did. */
export function writeIfChanged<T extends object>(run: Run, collection: string, current: T, next: T): boolean {
  if (current === next || sameValue(current, next)) return false;
  const into = current as Obj;
  const from = next as Obj;
  // Only keys that went are deleted: deleting turns a record into a slower, larger dictionary.
  for (const k in into) if (!(k in from)) delete into[k];
  for (const k in from) {
    if (from[k] === undefined) delete into[k];
    else into[k] = from[k];
  }
  count(run, collection);
  return true;
}

/** The record without its undefined fields, as a new object (deleting fields would make it slower and larger). */
export function defined<T extends object>(record: T): T {
  const out: Obj = {};
  const from = record as Obj;
  for (const k in from) if (from[k] !== undefined) out[k] = from[k];
  return out as T;
}

/** Removes the records `drop` says are gone from a collection; answers how many went. */
export function removeWhere<T>(run: Run, collection: string, list: T[], drop: (r: T) => boolean): T[] {
  const kept = list.filter((r) => !drop(r));
  if (kept.length !== list.length) count(run, collection, list.length - kept.length);
  return kept;
}

/** Deep equality of JSON values, key order ignored; undefined fields count as absent. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Obj;
  const y = b as Obj;
  let n = 0;
  for (const k in x) {
    if (x[k] === undefined) continue;
    n += 1;
    if (!sameValue(x[k], y[k])) return false;
  }
  for (const k in y) if (y[k] !== undefined) n -= 1;
  return n === 0;
}
