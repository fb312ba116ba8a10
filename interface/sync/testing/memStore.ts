// Test support: a store like the program's for the engine's tests: immutable trees with shared
// untouched parts, every change told with its source, a reset as a new tree, and the mode.
import { produce } from 'immer';
import type { AppState } from '../../state/core/records';
import type { ChangeSource } from '../../state/core/store';

export function memStore(initial: AppState, startMode = 'real') {
  let state = initial;
  let mode = startMode;
  const listeners = new Set<(prev: AppState, next: AppState, source: ChangeSource) => void>();
  const commit = (change: (d: AppState) => unknown, source: ChangeSource) => {
    const prev = state;
    const next = produce(prev, (d) => {
      change(d as AppState);
    });
    if (next === prev) return;
    state = next;
    for (const l of listeners) l(prev, next, source);
  };
  return {
    getState: () => state,
    onStateChange(l: (prev: AppState, next: AppState, source: ChangeSource) => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    applyExternal: (change: (d: AppState) => unknown) => commit(change, 'external'),
    mutate: (_label: string, change: (d: AppState) => unknown) => commit(change, 'mutate'),
    change: (change: (d: AppState) => unknown, source: ChangeSource = 'mutate') => commit(change, source),
    startReal: (next: AppState) => {
      const prev = state;
      state = next;
      mode = 'real';
      for (const l of listeners) l(prev, next, 'reset');
    },
    getMode: () => mode,
    setMode: (m: string) => void (mode = m),
  };
}
