// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { bindKitStore } from '../kit/storeLink';
import type { AppState } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { useFrame } from './frameState';

function fakeStore(first: AppState) {
  let tree = first;
  const listeners = new Set<() => void>();
  const store = {
    getState: () => tree,
    subscribe: (fn: () => void) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    mutate: () => {},
    undoThis: () => () => {},
  };
  bindKitStore(store);
  return (next: AppState) => {
    tree = next;
    for (const fn of [...listeners]) fn();
  };
}

describe('frame selectors', () => {
  it.each([
    // what changes, whether the selector reads files, whether it runs again
    ['files only', false, false],
    ['files only', true, true],
    ['tasks', false, true],
  ] as const)('a change of %s (reads files: %s) runs the selector again: %s', (what, readsFiles, runsAgain) => {
    const start = baseTree();
    start.projects = [project('a', 'Airport')];
    const commit = fakeStore(start);
    let runs = 0;
    const { result } = renderHook(() =>
      useFrame(
        (s) => {
          runs += 1;
          return { projects: s.projects.length, files: s.files.length };
        },
        { projects: 0, files: 0 },
        '',
        readsFiles,
      ),
    );
    const before = runs;
    const first = result.current;
    act(() => commit(what === 'tasks' ? { ...start, tasks: [] } : { ...start, files: [] }));
    expect(runs > before).toBe(runsAgain);
    if (!runsAgain) expect(result.current).toBe(first);
    // A later change of another part is seen whatever came before.
    act(() => commit({ ...start, projects: [] }));
    expect(result.current.projects).toBe(0);
  });
});
