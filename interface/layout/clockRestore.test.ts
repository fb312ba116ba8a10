import { describe, expect, it, vi } from 'vitest';
import type { AppState } from '../state/core/records';
import { createChanges } from '../state/core/changes';
import { baseTree } from '../state/domain/shared/testTree';
import { timeClockOn } from '../state/domain/tasks/timeclock';
import { needsClockRestore, startClockRestore } from './clockRestore';

function oldRecord(): AppState {
  const s = baseTree();
  s.personalSetup = { u1: { timeTracking: false } };
  return s;
}

function testStore(initial: AppState) {
  let state = initial;
  const listeners = new Set<() => void>();
  const changes = createChanges({
    current: () => state,
    replica: () => null,
    commit: (next) => {
      state = next;
      for (const l of [...listeners]) l();
    },
  });
  return {
    getState: () => state,
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
    ...changes,
  };
}

describe('restoring the time clock', () => {
  it.each<[string, (s: AppState) => void, boolean]>([
    ['tracking off without a clock record', () => undefined, true],
    ['no settings of mine', (s) => void (s.personalSetup = {}), false],
    ['tracking on', (s) => void (s.personalSetup!.u1.timeTracking = true), false],
    ['a clock record of its own', (s) => void (s.personalSetup!.u1.timeClock = { on: false }), false],
    ['the time module off', (s) => void (s.setup = { modules: { time: false } }), false],
    ['me not among the people', (s) => void (s.people = s.people.filter((p) => p.id !== 'u1')), false],
    ['an account that has not synced yet', (s) => void (s.graph = { account: { id: 'a' } }), false],
    ['an account that has synced', (s) => void (s.graph = { account: { id: 'a' }, lastSync: '2026-03-03T08:00:00Z' }), true],
  ])('%s: %s', (_name, change, expected) => {
    const s = oldRecord();
    change(s);
    expect(needsClockRestore(s)).toBe(expected);
  });

  it('switches the clock on once, not undoably, and the toast hides it again as an undoable change', () => {
    const store = testStore(oldRecord());
    const toast = vi.fn((_text: string, _action?: { label: string; run: () => void }) => undefined);
    const now = new Date('2026-03-03T09:00:00Z');
    const stop = startClockRestore(store, toast, () => now);
    const own = () => store.getState().personalSetup!.u1;
    expect(own()).toMatchObject({ timeTracking: true, timeClock: { on: true, at: now.toISOString() } });
    expect(store.canUndo()).toBe(false);
    expect(toast).toHaveBeenCalledTimes(1);
    toast.mock.calls[0][1]!.run();
    expect(timeClockOn(store.getState())).toBe(false);
    expect(store.canUndo()).toBe(true);
    // Hidden by choice: the record now says so, and nothing brings it back.
    store.mutate('other', (d) => void (d.company.name = 'Neu'));
    expect(toast).toHaveBeenCalledTimes(1);
    expect(own().timeClock?.on).toBe(false);
    stop();
  });

  it('waits for the state to become ready', () => {
    const s = oldRecord();
    s.graph = { account: { id: 'a' } };
    const store = testStore(s);
    const toast = vi.fn();
    startClockRestore(store, toast);
    expect(toast).not.toHaveBeenCalled();
    store.mutate('sync', (d) => void (d.graph = { ...d.graph, lastSync: '2026-03-03T08:00:00Z' }), { undoable: false });
    expect(toast).toHaveBeenCalledTimes(1);
    expect(timeClockOn(store.getState())).toBe(true);
    expect(store.getState().personalSetup!.u1.timeClock?.on).toBe(true);
  });
});
