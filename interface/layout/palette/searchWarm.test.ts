import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyState } from '../../state/core/records';
import { SEARCH_WARM_MS, startSearchWarm } from './searchWarm';

describe('search warm-up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('warms at start and 1500 ms after the last change; a change during a run makes it stale and run again', async () => {
    const listeners: (() => void)[] = [];
    const change = () => listeners.forEach((f) => f());
    const runs: { stale: () => boolean; finish: () => void }[] = [];
    const warm = vi.fn((_s, stale: () => boolean) => new Promise<void>((finish) => runs.push({ stale, finish })));
    const stop = startSearchWarm({ getState: emptyState, onStateChange: (f) => (listeners.push(f), () => {}), warm });
    expect(warm).toHaveBeenCalledTimes(1);
    change();
    expect(runs[0]!.stale()).toBe(true);
    change();
    await vi.advanceTimersByTimeAsync(SEARCH_WARM_MS - 1);
    expect(warm).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    // Still running: the newer run waits for the first to end.
    expect(warm).toHaveBeenCalledTimes(1);
    runs[0]!.finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(warm).toHaveBeenCalledTimes(2);
    expect(runs[1]!.stale()).toBe(false);
    stop();
  });

  it('warms once more when the stored lists are all in', async () => {
    let listsIn = () => {};
    const warm = vi.fn(() => Promise.resolve());
    const stop = startSearchWarm({ getState: emptyState, onStateChange: () => () => {}, listsIn: new Promise<void>((r) => (listsIn = r)), warm });
    await vi.advanceTimersByTimeAsync(0);
    expect(warm).toHaveBeenCalledTimes(1);
    listsIn();
    await vi.advanceTimersByTimeAsync(0);
    expect(warm).toHaveBeenCalledTimes(2);
    stop();
  });
});
