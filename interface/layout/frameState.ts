// The frame's view of the state tree. The root is loaded beside the store, so
// it reaches the tree through the kit's store link, never by importing the
// store module.
import { useRef, useSyncExternalStore } from 'react';
import type { AppState } from '../state/core/records';
import { hasKitStore, kitStore, subscribe } from '../kit/storeLink';

const EMPTY = Symbol('empty');

function same(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    return ka.length === kb.length && ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
  }
  return false;
}

/**
 * Whether two trees differ in nothing but the file tree. The file mirror's
 * merges (many a minute on a large disk) change only `files`; a selector that
 * never reads files keeps its value across them instead of running again.
 */
export function onlyFilesDiffer(a: AppState, b: AppState): boolean {
  const ka = Object.keys(a) as (keyof AppState)[];
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if (k !== 'files' && !Object.is(a[k], b[k])) return false;
  return true;
}

/**
 * Follows the tree but keeps handing back the tree it last handed back while
 * only the file tree changes: whatever reads no files and compares trees by
 * identity then sees no change. Each call of the returned function takes the
 * current tree.
 */
export function besideFiles(): (tree: AppState) => AppState {
  let seen: AppState | null = null;
  return (tree) => {
    if (!seen || (seen !== tree && !onlyFilesDiffer(seen, tree))) seen = tree;
    return seen;
  };
}

/** `besideFiles` for a component: the tree as last seen apart from files-only changes. */
export function useTreeBesideFiles(tree: AppState): AppState {
  const follow = useRef<((tree: AppState) => AppState) | null>(null);
  follow.current ??= besideFiles();
  return follow.current(tree);
}

/**
 * A value of the tree; the caller re-renders only when it changes (shallowly).
 * `key` names the selector's other inputs. `readsFiles` false says the
 * selector never looks at the file tree, so a files-only change keeps it.
 */
export function useFrame<T>(select: (state: AppState) => T, fallback: T, key = '', readsFiles = true): T {
  const memo = useRef<{ tree: AppState | null; key: string; value: T | typeof EMPTY }>({ tree: null, key: '', value: EMPTY });
  const follow = useRef<((tree: AppState) => AppState) | null>(null);
  follow.current ??= besideFiles();
  const read = (): T => {
    if (!hasKitStore()) return fallback;
    const tree = kitStore().getState();
    const seen = readsFiles ? tree : follow.current!(tree);
    const m = memo.current;
    if (m.value !== EMPTY && m.key === key && m.tree === seen) return m.value;
    const next = select(tree);
    const value = m.value !== EMPTY && same(m.value, next) ? m.value : next;
    memo.current = { tree: seen, key, value };
    return value;
  };
  return useSyncExternalStore(subscribe, read, read);
}
