import { describe, expect, it } from 'vitest';
import { pictureMoved, runSliced, type Camera } from './drawVector';

describe('runSliced', () => {
  it('works in slices of the budget, yields between them, and ends with done', () => {
    let clock = 0;
    const stepsRun: number[] = [];
    function* steps() {
      for (let i = 0; i < 10; i++) {
        clock += 3; // each step takes 3 ms
        stepsRun.push(i);
        yield;
      }
    }
    const queued: (() => void)[] = [];
    let done = false;
    runSliced(steps(), () => (done = true), 8, () => clock, (run) => (queued.push(run), () => {}));
    const slices: number[] = [];
    while (queued.length) {
      const before = stepsRun.length;
      queued.shift()!();
      slices.push(stepsRun.length - before);
    }
    // 3 steps of 3 ms pass the 8 ms budget; nothing runs before the first yield to the page.
    expect(slices).toEqual([3, 3, 3, 1]);
    expect(done).toBe(true);
  });

  it('stops for good: the rest never runs and done is not called', () => {
    const queued: (() => void)[] = [];
    let ran = 0;
    let done = false;
    function* steps() {
      for (;;) {
        ran += 1;
        yield;
      }
    }
    let clock = 0;
    const stop = runSliced(steps(), () => (done = true), 8, () => (clock += 5), (run) => (queued.push(run), () => {}));
    queued.shift()!();
    const after = ran;
    stop();
    queued.forEach((run) => run());
    expect(ran).toBe(after);
    expect(done).toBe(false);
  });
});

describe('pictureMoved', () => {
  const screen = (cam: Camera, x: number, y: number, w: number, h: number) => [w / 2 + (x - cam.cx) * cam.scale, h / 2 - (y - cam.cy) * cam.scale];
  it.each([
    ['a pan', { scale: 2, cx: 100, cy: 50 }, { scale: 2, cx: 130, cy: 40 }],
    ['a zoom around another point', { scale: 2, cx: 100, cy: 50 }, { scale: 5, cx: 90, cy: 61 }],
    ['a zoom out', { scale: 4, cx: 0, cy: 0 }, { scale: 0.5, cx: -20, cy: 7 }],
  ])('puts every drawn point where the new camera draws it after %s', (_l, from, to) => {
    const [w, h] = [640, 480];
    const m = pictureMoved(from, to, w, h);
    for (const [x, y] of [[100, 50], [37, -12], [250, 80]]) {
      const [ax, ay] = screen(from, x, y, w, h);
      const [bx, by] = screen(to, x, y, w, h);
      expect(m.x + (ax / w) * m.w).toBeCloseTo(bx, 6);
      expect(m.y + (ay / h) * m.h).toBeCloseTo(by, 6);
    }
  });
});
