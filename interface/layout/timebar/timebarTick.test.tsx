// @vitest-environment jsdom
import '../../kit/testing/dom';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { createStore } from '../../state/core/storeCore';
import type { SeedSource } from '../../state/core/seeds';
import type { Recipe } from '../../state/core/storeCore';
import { baseTree, bucket, project, task } from '../../state/domain/shared/testTree';
import { clockIn, clockOut, startActivity, takeBreak } from '../../state/domain/tasks/timeclock';
import { bindKitStore } from '../../kit/storeLink';
import { AWAY_AFTER_MS, installMotionRest } from '../../shell/motion';
import { TimeBar } from './TimeBar';
import { runNow, snapshotParts } from '../../state/core/snapshot';
import { isPendingList } from '../../state/core/sections';
import { awaitFirstView, firstViewShown } from '../../state/core/firstView';

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

// 10:00:00.250 local time: a quarter second after the full second, as a clock rarely stands exactly on it.
const START = new Date(2026, 2, 3, 10, 0, 0, 250).getTime();
let store: ReturnType<typeof createStore>;

function tree() {
  const s = baseTree();
  s.projects = [project('p1', 'Brücke')];
  s.buckets = [bucket('open', 'p1', 'Offen', 'open', 0)];
  s.tasks = [task('t1', 'p1', 'open', 0, { assigneeIds: ['u1'] }), task('t2', 'p1', 'open', 1, { assigneeIds: ['u1'] })];
  // Clocked in at 8:00, on task t1 since 9:30.
  clockIn(s, new Date(2026, 2, 3, 8, 0));
  startActivity(s, 'p1', 't1', new Date(2026, 2, 3, 9, 30));
  return s;
}

const change = (recipe: Recipe) => act(() => store.mutate('test', recipe, { undoable: false }));
const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

function mount() {
  let commits = 0;
  const view = render(
    <Profiler id="bar" onRender={() => void commits++}>
      <TimeBar lang="de" />
    </Profiler>,
  );
  const q = (sel: string) => view.container.querySelector(sel);
  return {
    worked: () => q('.timebar-worked')?.textContent ?? null,
    running: () => q('.timebar-running')?.textContent ?? null,
    beat: () => q('.timebar-work')?.getAttribute('data-beat') ?? null,
    state: () => q('.timebar-work')?.className ?? '',
    commits: () => commits,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: START, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the time bar clock', () => {
  it('renews the worked and running time and the beat every second without rendering the bar again', () => {
    const bar = mount();
    expect([bar.worked(), bar.running(), bar.beat()]).toEqual(['02:00:00', '00:30:00', '0']);
    const settled = bar.commits();
    const seen: (string | null)[][] = [];
    for (let i = 0; i < 3; i++) {
      tick(1000);
      seen.push([bar.worked(), bar.running(), bar.beat()]);
    }
    expect(seen).toEqual([
      ['02:00:01', '00:30:01', '1'],
      ['02:00:02', '00:30:02', '0'],
      ['02:00:03', '00:30:03', '1'],
    ]);
    expect(bar.commits()).toBe(settled);
  });

  it('leaves the beat while the window has been in the background, and the digits go on', () => {
    let focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    const undo = installMotionRest(window);
    try {
      const bar = mount();
      focused = false;
      window.dispatchEvent(new Event('blur'));
      tick(AWAY_AFTER_MS + 1000);
      const left = bar.beat();
      const beats: (string | null)[] = [];
      for (let i = 0; i < 3; i++) {
        tick(1000);
        beats.push(bar.beat());
      }
      expect(beats).toEqual([left, left, left]);
      expect(bar.worked()).toBe('02:00:07');
      // Back in front, the next second beats again.
      focused = true;
      window.dispatchEvent(new Event('focus'));
      tick(1000);
      expect([bar.worked(), bar.beat()]).toEqual(['02:00:08', '0']);
    } finally {
      undo();
      vi.restoreAllMocks();
    }
  });

  it('draws what a change of state brings, and the figures go on from it', () => {
    const bar = mount();
    tick(5000);
    expect(bar.running()).toBe('00:30:05');
    // Another task, from the full second on: the running time starts again, though its element stays.
    change((d) => startActivity(d, 'p1', 't2', new Date(2026, 2, 3, 10, 0, 5)));
    expect(bar.running()).toBe('00:00:00');
    tick(2000);
    expect([bar.worked(), bar.running()]).toEqual(['02:00:07', '00:00:02']);
    change((d) => takeBreak(d, new Date(Date.now())));
    expect([bar.state(), bar.running()]).toEqual(['timebar-work is-paused', null]);
    // A break leaves no figure moving: the bar waits for the minute and writes nothing meanwhile.
    const paused = bar.commits();
    tick(10_000);
    expect([bar.worked(), bar.commits()]).toEqual(['02:00:07', paused]);
  });

  it('clocked out, it still turns over to the new day at midnight', () => {
    vi.setSystemTime(new Date(2026, 2, 3, 23, 59, 30));
    store.startReal(tree());
    change((d) => clockOut(d, new Date(2026, 2, 3, 18, 0)));
    const bar = mount();
    expect([bar.state(), bar.worked()]).toEqual(['timebar-work is-out', '10:00:00']);
    tick(29_000);
    expect(bar.worked()).toBe('10:00:00');
    tick(2000);
    expect(bar.worked()).toBe('00:00:00');
  });
});

describe('the time bar on a stored state whose lists are still coming in', () => {
  it('brings its lists in through the store a slice per task instead of reading them whole, then shows its figures', async () => {
    vi.useRealTimers();
    const listsReady = vi.fn(async (keys: readonly string[]) => {
      void keys;
      await Promise.resolve();
      for (const key of keys) void (store.getState() as unknown as Record<string, unknown[]>)[key].length;
    });
    vi.doMock('../../state/core/store', () => ({ listsReady }));
    // Enough earlier records that the stored lists come in as sections of their own.
    const big = tree();
    for (let i = 0; i < 600; i++) {
      const start = new Date(2026, 1, 1 + (i % 25), 8, 0).toISOString();
      const end = new Date(2026, 1, 1 + (i % 25), 9, 0).toISOString();
      big.work.push({ ...big.work[0], id: `w${i}`, start, end });
      big.activities.push({ ...big.activities[0], id: `a${i}`, start, end });
    }
    const snapshot = runNow(snapshotParts({ format: 1, mode: 'real', state: big, known: [], savedAt: '2026-01-01T00:00:00.000Z', seq: 1, digest: { v: 10 } })).join('');
    store = createStore({ platform: () => null, stored: { snapshot, journal: [] }, seeds: () => noSeeds, web: false, secondary: false });
    bindKitStore(store);
    expect([isPendingList(store.getState().work), isPendingList(store.getState().activities)]).toEqual([true, true]);
    // A start, whose first view is still to come.
    void awaitFirstView(10_000);
    const bar = mount();
    // Not before the start's first view is up: the lists' slices would hold its render back.
    await new Promise((r) => setTimeout(r, 50));
    expect(listsReady).not.toHaveBeenCalled();
    firstViewShown();
    await vi.waitFor(() => expect(listsReady).toHaveBeenCalledWith(['work', 'activities']), { timeout: 10_000 });
    await vi.waitFor(() => expect(bar.running()).not.toBeNull(), { timeout: 10_000 });
    vi.doUnmock('../../state/core/store');
  });
});
