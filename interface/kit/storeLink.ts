// The kit's link to the page's store. The store module starts the store when
// it is imported, so the kit does not import it itself: the entry binds it
// once the boot has loaded it (`bindKitStore`), and tests bind a store of
// their own.
import { useSyncExternalStore } from 'react';
import type { AppState } from '../state/core/records';
import type { MutateOptions, Recipe } from '../state/core/storeCore';

export interface KitStore {
  getState(): AppState;
  subscribe(listener: () => void): () => void;
  mutate(label: string, recipe: Recipe, options?: MutateOptions): void;
  undoThis(): () => void;
}

let bound: KitStore | null = null;
const waiting = new Set<() => void>();

export function bindKitStore(store: KitStore): void {
  bound = store;
  for (const w of [...waiting]) w();
}

export function kitStore(): KitStore {
  if (!bound) throw new Error('kit store not bound');
  return bound;
}

export function hasKitStore(): boolean {
  return bound !== null;
}

/** Subscribes to state changes once a store is bound. */
export function subscribe(listener: () => void): () => void {
  if (bound) return bound.subscribe(listener);
  let off: (() => void) | null = null;
  const attach = () => {
    waiting.delete(attach);
    off = bound!.subscribe(listener);
    listener();
  };
  waiting.add(attach);
  return () => {
    waiting.delete(attach);
    off?.();
  };
}

/** The current state tree for views of the kit; re-renders on every change. */
export function useKitState(): AppState {
  return useSyncExternalStore(subscribe, () => kitStore().getState(), () => kitStore().getState());
}
