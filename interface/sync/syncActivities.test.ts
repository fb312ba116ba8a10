import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../shell/lang';
import { getActivities, isStalled, resetActivitiesForTests, retryActivity } from '../shell/notices/activities';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { createSyncQueue, type SyncOp } from './queue';
import { createSyncActivities, lastAttemptNote, queueWaitText } from './syncActivities';

registerSyncMessages();

const op = (extra: Partial<SyncOp>): SyncOp => ({ id: 'o', key: 'k', kind: 'task.patch', ref: 'r', createdAt: 0, attempts: 0, waits: 0, nextAt: 0, ...extra });

class MemoryStorage {
  private items = new Map<string, string>();
  getItem = (k: string) => this.items.get(k) ?? null;
  setItem = (k: string, v: string) => void this.items.set(k, v);
  removeItem = (k: string) => void this.items.delete(k);
}

// One storage for the whole file: the activities keep their open list in it.
vi.stubGlobal('localStorage', new MemoryStorage());
beforeAll(() => setLanguage('en'));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
  resetActivitiesForTests();
});
afterEach(() => {
  resetActivitiesForTests();
  vi.useRealTimers();
});

describe('what the waiting changes show', () => {
  it.each([
    ['offline', [op({})], 'offline', 'Waiting for a connection'],
    ['signed out', [op({})], 'auth', 'Waiting for the Microsoft sign-in'],
    ['all wait for membership', [op({ paused: 'member' }), op({ paused: 'team' })], undefined, 'Waiting to be added to the company team'],
    ['all wait for a team', [op({ paused: 'team' })], undefined, 'Waiting for a company team'],
    ['one of them can go', [op({ paused: 'team' }), op({})], undefined, undefined],
  ] as const)('%s', (_l, ops, paused, text) => {
    expect(queueWaitText(ops, paused)).toBe(text);
  });

  it('notes the first entry that was tried and failed, with its first line cut at 160 characters', () => {
    const long = `${'x'.repeat(200)}\nstack`;
    expect(lastAttemptNote([op({ error: 'ignored without attempts' }), op({ attempts: 3, error: long })])).toBe(`Tried 3 times, last: ${'x'.repeat(160)}`);
    expect(lastAttemptNote([op({ attempts: 2 })])).toBeUndefined();
  });
});

describe('the activities follow the queue', () => {
  it('the queue activity counts what went out, shows as stalled when nothing moves for 10 minutes, retries a push and ends when empty', () => {
    const queue = createSyncQueue({ kv: createGraphKv(null), sendDelayMs: 0 });
    const flush = vi.fn();
    const acts = createSyncActivities(queue, flush);
    queue.enqueue([1, 2, 3].map((i) => ({ key: `task.patch:t${i}`, kind: 'task.patch', ref: `t${i}` })), 0);
    acts.update(undefined);
    const find = () => getActivities().find((a) => a.key === 'queue');
    expect(find()).toMatchObject({ kind: 'queue', state: 'running', done: 0, total: 3, showAfter: 3000 });
    // Nothing went out: updates keep the stall clock running.
    vi.advanceTimersByTime(9 * 60000);
    acts.update(undefined);
    vi.advanceTimersByTime(60000 + 1);
    expect(isStalled(find()!)).toBe(true);
    const first = find()!.id;
    retryActivity(first);
    expect(flush).toHaveBeenCalled();
    expect(find()).toMatchObject({ state: 'running', total: 3 });
    expect(find()!.id).not.toBe(first);
    vi.advanceTimersByTime(3001);
    queue.clear();
    acts.update(undefined);
    expect(find()?.state).toBe('done');
  });

  it('link files and a setup move get activities of their own while their entries wait', () => {
    const queue = createSyncQueue({ kv: createGraphKv(null), sendDelayMs: 0 });
    const acts = createSyncActivities(queue, () => {});
    queue.enqueue([
      { key: 'mailLink.set:c1', kind: 'mailLink.set', ref: 'c1', fields: { projectId: 'p1' } },
      { key: 'doc.setup:setup', kind: 'doc.setup', ref: 'setup', data: { move: true } },
    ], 0);
    acts.update('offline');
    const running = () => getActivities().filter((a) => a.state === 'running').map((a) => [a.key, a.kind, a.waiting]);
    expect(running()).toEqual(expect.arrayContaining([['links', 'links', 'Waiting for a connection'], ['setup-move', 'setup', 'Waiting for a connection'], ['queue', 'queue', 'Waiting for a connection']]));
    queue.clear();
    acts.update(undefined);
    expect(running()).toEqual([]);
  });
});
