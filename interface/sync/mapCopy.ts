// Applying a snapshot on a plain copy of the state rather than on the store's draft: every read
// of a draft goes through a proxy, and the mapper reads each record at least once to find that it
// has not changed, which on a quiet round is nearly all the work. The mapped copy is then laid
// over the state: a record (or any part of one) that came out with the same value is the old
// object again, so only what really changed is written into the draft, and what did not keeps
// its identity for the views and the planner.
import type { AppState } from '../state/core/records';
import { applySnapshot, type ApplyOptions, type ApplyResult } from './map';
import type { Snapshot } from './pull';

type Obj = Record<string, unknown>;

const isPlainObject = (v: object): boolean => {
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/** A deep, mutable copy of a tree of plain objects and arrays (anything else is cloned by the platform). */
export function copyTree<T>(value: T): T {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    const out: unknown[] = new Array(value.length);
    for (let i = 0; i < value.length; i++) out[i] = copyTree(value[i]);
    return out as T;
  }
  if (!isPlainObject(value)) return structuredClone(value);
  const out: Obj = {};
  const from = value as Obj;
  for (const k in from) out[k] = copyTree(from[k]);
  return out as T;
}

const idOf = (v: unknown): unknown => (v && typeof v === 'object' && !Array.isArray(v) ? (v as { id?: unknown }).id : undefined);

/** The list's items by their string id, when every item has one (a list of records); else nothing. */
function byId(list: unknown[]): Map<unknown, unknown> | undefined {
  if (!list.length) return undefined;
  const out = new Map<unknown, unknown>();
  for (const item of list) {
    const id = idOf(item);
    if (typeof id !== 'string') return undefined;
    out.set(id, item);
  }
  return out;
}

/** Whether every item of both lists has a string id and the ids stand in the same order. */
function sameIds(old: unknown[], next: unknown[]): boolean {
  if (old.length !== next.length) return false;
  for (let i = 0; i < old.length; i++) {
    const id = idOf(old[i]);
    if (typeof id !== 'string' || id !== idOf(next[i])) return false;
  }
  return true;
}

function reuseInList(old: unknown[], next: unknown[]): unknown[] {
  // Records usually stand where they stood: matched by position, and by id only when not.
  const index = sameIds(old, next) ? undefined : byId(old);
  let out: unknown[] | undefined = old.length === next.length ? undefined : new Array(next.length);
  for (let i = 0; i < next.length; i++) {
    const item = next[i];
    let before: unknown;
    if (index) {
      const id = idOf(item);
      before = typeof id === 'string' ? index.get(id) : undefined;
    } else before = old[i];
    const kept = before === undefined ? item : reuseSame(before, item);
    if (out) out[i] = kept;
    else if (kept !== old[i]) {
      // The first item that differs: the list is a new one, the items so far the old ones.
      out = new Array(next.length);
      for (let j = 0; j < i; j++) out[j] = old[j];
      out[i] = kept;
    }
  }
  return out ?? old;
}

function reuseInObject(a: Obj, b: Obj): Obj {
  let out: Obj | undefined;
  let defined = 0;
  for (const k in b) {
    const v = b[k];
    if (v === undefined) {
      if (out) out[k] = v;
      continue;
    }
    defined += 1;
    const kept = reuseSame(a[k], v);
    if (out) out[k] = kept;
    else if (kept !== a[k]) {
      // The first field that differs: a new object, the fields so far as they were.
      out = {};
      for (const j in b) {
        if (j === k) break;
        out[j] = b[j] === undefined ? undefined : a[j];
      }
      out[k] = kept;
    }
  }
  if (out) return out;
  for (const k in a) if (a[k] !== undefined) defined -= 1;
  if (defined === 0) return a;
  // Only fields that went: the new object holds the old values of the fields that stayed.
  const rest: Obj = {};
  for (const k in b) rest[k] = b[k] === undefined ? undefined : a[k];
  return rest;
}

/**
 * `next` with every part that has the same value as in `old` (key order aside, undefined fields
 * counting as absent) replaced by the part of `old`; `old` itself when nothing differs. Records of
 * a list are matched by id, other list items by position.
 */
export function reuseSame(old: unknown, next: unknown): unknown {
  if (old === next) return old;
  if (old === null || next === null || typeof old !== 'object' || typeof next !== 'object') return next;
  if (Array.isArray(old)) return Array.isArray(next) ? reuseInList(old, next) : next;
  if (Array.isArray(next) || !isPlainObject(old) || !isPlainObject(next)) return next;
  return reuseInObject(old as Obj, next as Obj);
}

/**
 * Maps the snapshot onto a copy of `state` and answers the mapper's report with the top-level
 * parts of the state that changed (`set`, old objects reused wherever the value is the same) and
 * those the run took away (`removed`). `state` itself is left as it is.
 */
export function applySnapshotOnCopy(state: AppState, snapshot: Snapshot, options: ApplyOptions = {}): { result: ApplyResult; set: Partial<AppState>; removed: string[] } {
  const working = copyTree(state);
  const result = applySnapshot(working, snapshot, options);
  const before = state as unknown as Obj;
  const after = working as unknown as Obj;
  const set: Obj = {};
  for (const k in after) {
    const kept = reuseSame(before[k], after[k]);
    if (kept !== before[k]) set[k] = kept;
  }
  const removed = Object.keys(before).filter((k) => !(k in after));
  return { result, set: set as Partial<AppState>, removed };
}
