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
}

export const count = (run: Run, collection: string, n = 1): void => {
  run.changes[collection] = (run.changes[collection] ?? 0) + n;
};

/** Writes `next` over `current` when their JSON differs; answers whether it did. */
export function writeIfChanged<T extends object>(run: Run, collection: string, current: T, next: T): boolean {
  const a = JSON.stringify(current);
  const b = JSON.stringify(next);
  if (a === b) return false;
  // Same length: maybe only the key order differs (a field set here after the record was read).
  if (a.length === b.length && sameValue(current, next)) return false;
  // Keys in the new record's order, so that the same Graph record reads as unchanged next time.
  for (const k of Object.keys(current)) delete (current as Obj)[k];
  Object.assign(current, next);
  count(run, collection);
  return true;
}

/** Undefined fields leave the record. */
export function defined<T extends object>(record: T): T {
  for (const [k, v] of Object.entries(record)) if (v === undefined) delete (record as Obj)[k];
  return record;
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
  if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  if (!isObj(a) || !isObj(b)) return false;
  const ka = Object.keys(a).filter((k) => a[k] !== undefined);
  const kb = Object.keys(b).filter((k) => b[k] !== undefined);
  return ka.length === kb.length && ka.every((k) => sameValue(a[k], b[k]));
}
