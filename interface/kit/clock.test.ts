import { describe, expect, it } from 'vitest';
import { startClock, untilBoundary, type ClockEnv } from './clock';

/** A page clock whose time and visibility the test moves. */
function fakePage(start: number) {
  let now = start;
  let hidden = false;
  let timers: { at: number; run: () => void; id: number }[] = [];
  let seq = 0;
  const listeners = new Set<() => void>();
  const env: ClockEnv = {
    now: () => now,
    setTimeout: (run, ms) => {
      timers.push({ at: now + ms, run, id: ++seq });
      return seq;
    },
    clearTimeout: (id) => (timers = timers.filter((t) => t.id !== id)),
    hidden: () => hidden,
    onVisibility: (l) => (listeners.add(l), () => listeners.delete(l)),
  };
  return {
    env,
    pending: () => timers.length,
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers.shift();
        now = next.at;
        next.run();
      }
      now = end;
    },
    setHidden(h: boolean) {
      hidden = h;
      for (const l of listeners) l();
    },
  };
}

describe('a shown clock', () => {
  it('waits until the next boundary of its interval', () => {
    const cases: [number, number, number][] = [
      [10_250, 1000, 750],
      [10_999, 1000, 1],
      [11_000, 1000, 1000],
      [59_000, 60_000, 1000],
      [-250, 1000, 250],
    ];
    for (const [now, interval, wait] of cases) expect(untilBoundary(now, interval), `${now} by ${interval}`).toBe(wait);
  });

  it('ticks once on every full second, just after it', () => {
    const page = fakePage(1_000_400);
    const ticks: number[] = [];
    const stop = startClock(1000, (at) => ticks.push(at), page.env);
    page.advance(3000);
    expect(ticks.map((t) => Math.floor(t / 1000))).toEqual([1001, 1002, 1003]);
    expect(ticks.every((t) => t % 1000 < 20)).toBe(true);
    stop();
    page.advance(3000);
    expect(ticks).toHaveLength(3);
    expect(page.pending()).toBe(0);
  });

  it('stands still while the page is hidden and ticks at once when it is shown', () => {
    const page = fakePage(5_000_000);
    const ticks: number[] = [];
    startClock(1000, (at) => ticks.push(at), page.env);
    page.advance(1500);
    expect(ticks).toHaveLength(1);
    page.setHidden(true);
    page.advance(60_000);
    expect(ticks).toHaveLength(1);
    expect(page.pending()).toBe(0);
    page.setHidden(false);
    expect(ticks).toHaveLength(2);
    const shownAt = ticks[1];
    page.advance(2000);
    expect(ticks.slice(2).map((t) => Math.floor(t / 1000) - Math.floor(shownAt / 1000))).toEqual([1, 2]);
  });
});
