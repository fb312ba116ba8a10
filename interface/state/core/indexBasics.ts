// What every index over the state tree stands on: which lists belong to committed trees,
// reads that see through a draft list, values cached by list identity and the small helpers
// the indexes are built with. Kept apart so each index module can use them without the others.

import { isDraft } from "immer";
import { isPendingList } from "./sections";

// ------------------------------------------------------------------ published lists

const published = new WeakSet<object>();

/** Registers every object-valued top-level member of a committed tree (pending sections excepted). */
export function registerCommitted(tree: object): void {
  published.add(tree);
  const t = tree as Record<string, unknown>;
  for (const key of Object.keys(t)) {
    const v = t[key];
    if (v !== null && typeof v === "object" && !isPendingList(v)) published.add(v);
  }
}

export function markPublished(obj: object): void {
  published.add(obj);
}

export function isPublished(obj: unknown): boolean {
  return obj !== null && typeof obj === "object" && published.has(obj);
}

export type PendingCheck = (state: object, key: string) => boolean;
export let pendingCheck: PendingCheck = (state, key) => isPendingList((state as Record<string, unknown>)[key]);

/** The store reports which sections of a tree are still pending. */
export function setPendingCheck(check: PendingCheck): void {
  pendingCheck = check;
}

export function sectionPending(state: object, key: string): boolean {
  return pendingCheck(state, key);
}

// ------------------------------------------------------------------ draft-aware reads

const DRAFT_STATE = Symbol.for("immer-state");

/** The array under a draft list (its copy when changed, else its base) when it has the draft's length; else the list itself. */
export function rawList<T>(list: readonly T[]): readonly T[] {
  if (!isDraft(list)) return list;
  const st = (list as unknown as Record<symbol, { copy_?: T[]; base_: T[] }>)[DRAFT_STATE];
  const under = st?.copy_ ?? st?.base_;
  return under && under.length === list.length ? under : list;
}

/** Tests the underlying array, answers the draft's element at the found position. */
export function findIn<T>(list: readonly T[], pred: (item: T) => boolean): T | undefined {
  const raw = rawList(list);
  for (let i = 0; i < raw.length; i++) {
    if (pred(raw[i])) return list[i];
  }
  return undefined;
}

export function filterIn<T>(list: readonly T[], pred: (item: T) => boolean): T[] {
  const raw = rawList(list);
  const out: T[] = [];
  for (let i = 0; i < raw.length; i++) {
    if (pred(raw[i])) out.push(list[i]);
  }
  return out;
}

// ------------------------------------------------------------------ memo by lists

export const MISSING = {};
export type MemoCache = WeakMap<object, unknown>;

/** A value cached per identity of each list, then per key; undefined when any list is not published. */
export function memoByLists<V>(cache: MemoCache, lists: readonly unknown[], key: string, make: () => V): V | undefined {
  for (const l of lists) if (l !== undefined && l !== null && !isPublished(l)) return undefined;
  let level: WeakMap<object, unknown> = cache;
  for (let i = 0; i < lists.length; i++) {
    const k = (lists[i] ?? MISSING) as object;
    let next = level.get(k);
    if (i === lists.length - 1) {
      if (!next) level.set(k, (next = new Map<string, V>()));
      const map = next as Map<string, V>;
      if (!map.has(key)) map.set(key, make());
      return map.get(key);
    }
    if (!next) level.set(k, (next = new WeakMap()));
    level = next as WeakMap<object, unknown>;
  }
  return make();
}

// ------------------------------------------------------------------ lazy index objects

/** Per list object, valid while the list keeps its length. */
export function perList<T, I>(cache: WeakMap<object, { len: number; index: I }>, list: readonly T[] | undefined, make: (l: readonly T[]) => I): I | undefined {
  if (!list || !isPublished(list)) return undefined;
  const len = list.length;
  const hit = cache.get(list);
  if (hit && hit.len === len) return hit.index;
  const index = make(list);
  cache.set(list, { len, index });
  return index;
}

/** Defines `name` as computed on first access, then fixed. */
export function lazy<T extends object, K extends string, V>(obj: T, name: K, make: () => V): T & Record<K, V> {
  Object.defineProperty(obj, name, {
    configurable: true,
    enumerable: true,
    get() {
      const v = make();
      Object.defineProperty(obj, name, { value: v, enumerable: true });
      return v;
    },
  });
  return obj as T & Record<K, V>;
}

export function byIdMap<T extends { id: string }>(list: readonly T[]): Map<string, T> {
  const m = new Map<string, T>();
  for (const r of list) if (r && !m.has(r.id)) m.set(r.id, r);
  return m;
}

/** Groups by key (items without key skipped), reusing groups of `previous` that are equal item for item. */
export function groupBy<T>(list: readonly T[], key: (item: T) => string | undefined | null, previous?: Map<string, T[]>): Map<string, T[]> {
  const m = new Map<string, T[]>();
  for (const item of list) {
    const k = key(item);
    if (k === undefined || k === null || k === "") continue;
    let g = m.get(k);
    if (!g) m.set(k, (g = []));
    g.push(item);
  }
  if (previous) {
    for (const [k, g] of m) {
      const old = previous.get(k);
      if (old && old.length === g.length && old.every((x, i) => x === g[i])) m.set(k, old);
    }
  }
  return m;
}
