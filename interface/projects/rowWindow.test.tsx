// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useRowWindow } from './rowWindow';

const nextFrame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));

describe('the window of a long table', () => {
  // jsdom's window is 768 px high: 21 rows of 37 px are in view.
  // A new list draws the rows in view ten a frame, each step a frame after the last was
  // painted (two frame callbacks), and the rows beyond them once the view is full.
  const steps = async (view: { result: { current: { range: { from: number; to: number } } } }) => {
    const seen = [view.result.current.range.to];
    for (let i = 0; i < 4; i++) {
      await nextFrame();
      await nextFrame();
      seen.push(view.result.current.range.to);
    }
    return seen;
  };

  it('draws the rows in view a few at a time, then the rows beyond them, again for a new order', async () => {
    const rows = Array.from({ length: 300 }, (_, i) => i);
    const view = renderHook(({ list }) => useRowWindow(list, 37, 150), { initialProps: { list: rows } });
    expect(view.result.current.range).toEqual({ from: 0, to: 10 });
    await nextFrame();
    // One frame callback is not yet a painted step.
    expect(view.result.current.range).toEqual({ from: 0, to: 10 });
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 20 });
    await nextFrame();
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 31 });
    view.rerender({ list: [...rows].reverse() });
    expect(await steps(view)).toEqual([10, 20, 22, 31, 31]);
  });

  it('draws a short list whole, its rows in view first when it is longer than the view, also when a filter shortened a long one', async () => {
    const view = renderHook(({ list }) => useRowWindow(list, 37, 150), { initialProps: { list: Array.from({ length: 150 }, (_, i) => i) } });
    expect(await steps(view)).toEqual([10, 20, 22, 150, 150]);
    // A list that fits in a step is whole at once.
    view.rerender({ list: Array.from({ length: 9 }, (_, i) => i) });
    expect(view.result.current.range).toEqual({ from: 0, to: 9 });
    // A long list filtered down to a short one: the rows in view step by step, the rest after them.
    view.rerender({ list: Array.from({ length: 300 }, (_, i) => i) });
    await steps(view);
    view.rerender({ list: Array.from({ length: 120 }, (_, i) => i * 2) });
    expect(await steps(view)).toEqual([10, 20, 22, 120, 120]);
  });
});
