import { describe, expect, it } from 'vitest';
import { listWindow } from '../../kit/listWindow';
import { itemsInRect, rowSlots } from './listWindow';

describe('itemsInRect', () => {
  const details = { count: 40, cols: 1, rowH: 34, width: 800, padX: 0, gap: 0 };
  // Four columns of (800 - 16 - 12) / 4 = 193 px, 4 px apart, from x = 8.
  const tiles = { count: 10, cols: 4, rowH: 190, width: 800, padX: 8, gap: 4 };
  it.each([
    { name: 'rows a downward drag crosses', g: details, r: { x0: 300, y0: 40, x1: 310, y1: 110 }, hit: [1, 2, 3] },
    { name: 'the same rows dragged upward', g: details, r: { x0: 310, y0: 110, x1: 300, y1: 40 }, hit: [1, 2, 3] },
    { name: 'below the last row', g: details, r: { x0: 0, y0: 34 * 40 + 5, x1: 100, y1: 34 * 40 + 90 }, hit: [] },
    { name: 'from below the last row up into it', g: details, r: { x0: 0, y0: 34 * 40 + 90, x1: 100, y1: 34 * 39 + 2 }, hit: [39] },
    { name: 'tiles: two columns of two rows', g: tiles, r: { x0: 150, y0: 100, x1: 260, y1: 200 }, hit: [0, 1, 4, 5] },
    { name: 'tiles: the gap between columns touches none', g: tiles, r: { x0: 202, y0: 10, x1: 204, y1: 20 }, hit: [] },
    { name: 'tiles: the partial last row', g: tiles, r: { x0: 0, y0: 390, x1: 800, y1: 395 }, hit: [8, 9] },
  ])('$name', ({ g, r, hit }) => {
    expect(itemsInRect(g, r)).toEqual(hit);
  });
});

describe('rowSlots', () => {
  // Every scroll offset of the list, in steps finer than a row and past its end: the drawn
  // items never outnumber the slots, so keys by index modulo the slots stay unique.
  it.each([
    { name: 'details rows, whole-pixel height', count: 10000, cols: 1, rowH: 34, height: 700 },
    { name: 'rows of a fractional height', count: 10000, cols: 1, rowH: 33.6, height: 701.5 },
    { name: 'a box of exactly whole rows', count: 5000, cols: 1, rowH: 30, height: 600 },
    { name: 'tiles, four to a row, a short last row', count: 4003, cols: 4, rowH: 190, height: 827 },
    { name: 'a box lower than one row', count: 1000, cols: 3, rowH: 190, height: 120 },
  ])('$name', ({ count, cols, rowH, height }) => {
    const slots = rowSlots(height, rowH, 8, cols);
    const end = Math.ceil(count / cols) * rowH;
    for (let top = 0; top <= end + rowH; top += rowH / 7) {
      const w = listWindow({ count, cols, rowH, top, height, overscan: 8, windowAbove: 150 });
      expect(w.to - w.from, `at ${top}`).toBeLessThanOrEqual(slots);
      const keys = new Set();
      for (let i = w.from; i < w.to; i++) keys.add(i % slots);
      expect(keys.size).toBe(w.to - w.from);
    }
  });
});
