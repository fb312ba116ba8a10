// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useRowWindow } from './rowWindow';

const nextFrame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));

describe('the window of a long table', () => {
  // jsdom's window is 768 px high: 21 rows of 37 px are in view.
  // The frame that paints the rows in view has them alone; the rows beyond come in the frame after.
  it('draws the rows in view first and the rows beyond them once those were painted, again for a new order', async () => {
    const rows = Array.from({ length: 300 }, (_, i) => i);
    const view = renderHook(({ list }) => useRowWindow(list, 37, 150), { initialProps: { list: rows } });
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 31 });
    view.rerender({ list: [...rows].reverse() });
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 31 });
  });

  it('draws a short list whole, its rows in view first when it is longer than the view, also when a filter shortened a long one', async () => {
    const view = renderHook(({ list }) => useRowWindow(list, 37, 150), { initialProps: { list: Array.from({ length: 150 }, (_, i) => i) } });
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 150 });
    // A list that fits in the view is whole at once.
    view.rerender({ list: Array.from({ length: 9 }, (_, i) => i) });
    expect(view.result.current.range).toEqual({ from: 0, to: 9 });
    // A long list filtered down to a short one: the rows in view first, the rest a frame later.
    view.rerender({ list: Array.from({ length: 300 }, (_, i) => i) });
    await nextFrame();
    await nextFrame();
    view.rerender({ list: Array.from({ length: 120 }, (_, i) => i * 2) });
    expect(view.result.current.range).toEqual({ from: 0, to: 22 });
    await nextFrame();
    await nextFrame();
    expect(view.result.current.range).toEqual({ from: 0, to: 120 });
  });
});
