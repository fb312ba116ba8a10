import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTileQueue } from './tileQueue';

describe('tile queue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('never starts a request aborted within the delay', async () => {
    const q = createTileQueue(120, 2);
    const make = vi.fn(async () => 'x');
    const abort = new AbortController();
    const got = q.request(make, abort.signal);
    await vi.advanceTimersByTimeAsync(100);
    abort.abort();
    await vi.advanceTimersByTimeAsync(100);
    expect(await got).toBeNull();
    expect(make).not.toHaveBeenCalled();
  });

  it('makes two at once and then the newest waiting request first', async () => {
    const q = createTileQueue(120, 2);
    const order: string[] = [];
    const gates: Record<string, () => void> = {};
    const job = (name: string) => () =>
      new Promise<string>((resolve) => {
        order.push(name);
        gates[name] = () => resolve(name);
      });
    const s = new AbortController().signal;
    const all = ['a', 'b', 'c', 'd', 'e'].map((n) => q.request(job(n), s));
    await vi.advanceTimersByTimeAsync(120);
    expect(order).toEqual(['a', 'b']);
    expect(q.state()).toEqual({ running: 2, waiting: 3 });
    gates.a();
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['a', 'b', 'e']);
    gates.b();
    gates.e();
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['a', 'b', 'e', 'd', 'c']);
    gates.d();
    gates.c();
    expect(await Promise.all(all)).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('answers null for a waiting request that is aborted, and for a finished one whose row left', async () => {
    const q = createTileQueue(0, 1);
    let release!: () => void;
    const first = new AbortController();
    const second = new AbortController();
    const a = q.request(() => new Promise<string>((r) => (release = () => r('a'))), first.signal);
    const make = vi.fn(async () => 'b');
    const b = q.request(make, second.signal);
    await vi.advanceTimersByTimeAsync(0);
    second.abort();
    first.abort();
    release();
    expect(await a).toBeNull();
    expect(await b).toBeNull();
    expect(make).not.toHaveBeenCalled();
  });
});
