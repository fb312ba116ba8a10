import { describe, expect, it } from 'vitest';
import { itemsInRect, listWindow } from './listWindow';

const base = { overscan: 8, windowAbove: 150 };

describe('listWindow', () => {
  // Every visible pixel row lies on a drawn row, and spacers plus drawn rows make up the
  // whole list, at every offset from the top to past the end.
  it.each([
    { name: '10,000 rows of 34 px, a tall box', count: 10000, cols: 1, rowH: 34, height: 990 },
    { name: 'fractional row height', count: 10000, cols: 1, rowH: 33.6, height: 612 },
    { name: 'tiles with a partial last row', count: 1003, cols: 6, rowH: 190, height: 700 },
    { name: 'box taller than the list', count: 160, cols: 1, rowH: 30, height: 6000 },
  ])('covers the view and keeps the scroll height: $name', ({ count, cols, rowH, height }) => {
    const rows = Math.ceil(count / cols);
    const end = rows * rowH;
    const tops = [0, 1, rowH * 3.5, end / 2, end - height - 1, end - height, end, end + 5000];
    let before: ReturnType<typeof listWindow> | null = null;
    for (const top of tops) {
      const w = listWindow({ ...base, count, cols, rowH, top, height });
      if (before && count > base.windowAbove) {
        // While the rows are swapped the box shows the old spacers around the new rows; it
        // must still be as tall as the list, or the offset is pulled back.
        const swapping = before.padTop + (w.lastRow - w.firstRow + 1) * rowH + before.padBottom;
        expect(Math.max(w.minHeight ?? 0, swapping)).toBeGreaterThanOrEqual(end);
      }
      before = w;
      const drawnRows = w.lastRow - w.firstRow + 1;
      expect(w.padTop + drawnRows * rowH + w.padBottom).toBeCloseTo(end, 6);
      const shownTop = Math.min(Math.max(0, top), Math.max(0, end - height));
      const lastVisible = Math.min(rows - 1, Math.ceil((shownTop + Math.min(height, end)) / rowH) - 1);
      expect(w.firstRow * rowH).toBeLessThanOrEqual(shownTop);
      expect(w.lastRow).toBeGreaterThanOrEqual(lastVisible);
      expect(w.to).toBe(Math.min(count, (w.lastRow + 1) * cols));
    }
  });

  it('draws short lists whole', () => {
    expect(listWindow({ ...base, count: 150, cols: 1, rowH: 34, top: 2000, height: 100 })).toMatchObject({ from: 0, to: 150, padTop: 0, padBottom: 0 });
  });
});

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
