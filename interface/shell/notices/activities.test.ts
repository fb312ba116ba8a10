import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appLog, recentLog, resetLogForTests } from '../applog';
import { initLang } from '../lang';
import {
  OPEN_KEY,
  beginActivity,
  getActivities,
  isStalled,
  resetActivitiesForTests,
  takeInterrupted,
  visibleActivities,
} from './activities';
import { outermostBuilding, startActivityWatch, type WatchedIndex } from './activityWatch';

class MemoryStorage {
  private items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const logged = (part: string) => recentLog().filter((l) => l.includes(part));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
  vi.stubGlobal('localStorage', new MemoryStorage());
  resetActivitiesForTests();
  resetLogForTests();
});
afterEach(() => {
  resetActivitiesForTests();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('progress activities', () => {
  it('forgets a success within the show-after delay: never shown, not logged', () => {
    const a = beginActivity({ key: 'q', kind: 'queue' });
    vi.advanceTimersByTime(1000);
    a.done();
    expect(getActivities()).toEqual([]);
    expect(logged('[aktivitaet]')).toEqual([]);
    expect(localStorage.getItem(OPEN_KEY)).toBeNull();
  });

  it('keeps a quick failure visible as the latest error of its key, with its retry', () => {
    const retry = vi.fn();
    beginActivity({ key: 'q', kind: 'queue', retry }).fail(new Error('Error: nope\nstack'));
    const [record] = getActivities();
    expect(record).toMatchObject({ state: 'error', error: 'nope', canRetry: true });
    expect(visibleActivities()).toEqual([record]);
    expect(logged('q fehlgeschlagen nach 0 ms: nope')).toHaveLength(1);
  });

  it('joins a running key and lets the first finisher end it for both', () => {
    const a = beginActivity({ key: 'k', kind: 'sync', total: 5 });
    const b = beginActivity({ key: 'k', kind: 'sync', total: 9 });
    expect(b.id).toBe(a.id);
    expect(getActivities()).toHaveLength(1);
    expect(getActivities()[0].total).toBe(9);
    vi.advanceTimersByTime(2000);
    b.done();
    a.fail('late');
    expect(getActivities()[0]).toMatchObject({ state: 'done', done: 9 });
  });

  it('shows a quick success of a key that failed before, and it replaces the failure', () => {
    beginActivity({ key: 'k', kind: 'links' }).fail('x');
    const again = beginActivity({ key: 'k', kind: 'links' });
    expect(getActivities().map((a) => a.state)).toEqual(['running', 'error']);
    again.done();
    expect(getActivities()).toEqual([expect.objectContaining({ state: 'done', shown: true })]);
  });

  it('warns once about a stall after two minutes, but never while waiting', () => {
    appLog('warn', 'index', 'Lesefehler in /x');
    const a = beginActivity({ key: 'index:r1', kind: 'index', total: 10, logArea: 'index' });
    a.progress(4);
    const w = beginActivity({ key: 'w', kind: 'fulltext' });
    w.wait('paused on battery');
    vi.advanceTimersByTime(125_000);
    expect(isStalled(getActivities().find((x) => x.key === 'w')!)).toBe(false);
    vi.advanceTimersByTime(60_000);
    const warnings = logged('ohne Fortschritt');
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toMatch(/index:r1 ohne Fortschritt seit 12\d s \(4\/10\) – zuletzt: Lesefehler in \/x$/);
  });

  it('keeps 20 finished records; running ones never count', () => {
    const running = beginActivity({ key: 'run', kind: 'sync' });
    for (let i = 0; i < 21; i++) beginActivity({ key: `f${i}`, kind: 'queue', showAfter: 0 }).cancelled();
    const list = getActivities();
    expect(list.filter((a) => a.state !== 'running')).toHaveLength(20);
    expect(list.some((a) => a.key === 'f0')).toBe(false);
    expect(list.some((a) => a.id === running.id)).toBe(true);
  });

  it('remembers running work other than sync for the next start', () => {
    beginActivity({ key: 'sync', kind: 'sync' });
    beginActivity({ key: 'index:r9', kind: 'index', scope: 'Projekte' });
    expect(takeInterrupted()).toEqual([expect.objectContaining({ key: 'index:r9', kind: 'index', scope: 'Projekte' })]);
    expect(localStorage.getItem(OPEN_KEY)).toBeNull();
    localStorage.setItem(OPEN_KEY, '{broken');
    expect(takeInterrupted()).toEqual([]);
  });
});

function fakeIndex(roots: unknown[], fulltext: unknown[] = []): WatchedIndex & { fire(): void } {
  let listener: (() => void) | null = null;
  const statuses = [...fulltext];
  return {
    status: async () => roots,
    fulltextStatus: async () => (statuses.length > 1 ? statuses.shift() : statuses[0]) ?? Promise.reject(new Error('unbuilt')),
    onChange(cb) {
      listener = () => cb(null);
      return () => {
        listener = null;
      };
    },
    fire: () => listener?.(),
  };
}

describe('activity watcher', () => {
  it('logs the activities the last run left unfinished', () => {
    localStorage.setItem(OPEN_KEY, JSON.stringify([{ key: 'index:a', kind: 'index', startedAt: 1 }, { key: 'fulltext', kind: 'fulltext', startedAt: 2 }]));
    startActivityWatch(null)();
    expect(logged('beim letzten Beenden unterbrochen: index:a, fulltext')).toHaveLength(1);
  });

  it('shows a nested root rebuilt with its parent once, and ends it when building stops', async () => {
    await initLang(['en']);
    const roots = [
      { rootId: 'p', path: '/srv/Projekte/', building: true, files: 1200 },
      { rootId: 'c', path: '/srv/projekte/26-014', building: true, files: 40 },
    ];
    expect(outermostBuilding(roots).map((r) => r.rootId)).toEqual(['p']);
    const index = fakeIndex(roots);
    const stop = startActivityWatch(index);
    await vi.advanceTimersByTimeAsync(1600);
    expect(getActivities()).toEqual([expect.objectContaining({ key: 'index:p', scope: 'Projekte', note: '1200 files' })]);
    roots[0].building = false;
    roots[1].building = false;
    await vi.advanceTimersByTimeAsync(3100);
    expect(getActivities().filter((a) => a.state === 'running')).toEqual([]);
    stop();
  });

  it('counts full-text progress against the largest remaining count seen', async () => {
    const index = fakeIndex([], [
      { enabled: true, pending: 70, ocrPending: 10, running: true },
      { enabled: true, pending: 50, ocrPending: 0, running: true },
    ]);
    const stop = startActivityWatch(index);
    await vi.advanceTimersByTimeAsync(1600);
    await vi.advanceTimersByTimeAsync(3100);
    expect(getActivities()[0]).toMatchObject({ key: 'fulltext', done: 30, total: 80 });
    stop();
    expect(getActivities()).toEqual([]);
    expect(logged('fulltext abgebrochen nach')).toHaveLength(1);
  });
});
