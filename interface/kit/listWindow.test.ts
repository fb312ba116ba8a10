import { describe, expect, it } from 'vitest';
import { listWindow } from './listWindow';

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

  // A list among other content of its scroll box (the sidebar's groups) may lie wholly below or
  // above the visible part; its offset is then negative or beyond its end.
  it.each([
    // count, top, height, row height -> first and last drawn row
    ['at the top', 300, 0, 460, 46, 0, 19],
    ['in the middle', 300, 4600, 460, 46, 90, 119],
    ['at the end', 300, 13340, 460, 46, 280, 299],
    ['still below the visible part', 300, -2000, 460, 46, 0, 19],
    ['scrolled past: its last screenful', 300, 90000, 460, 46, 280, 299],
    ['no rows', 0, 0, 460, 46, 0, -1],
  ])('%s', (_what, count, top, height, rowH, firstRow, lastRow) => {
    expect(listWindow({ count, cols: 1, rowH, top, height, overscan: 10, windowAbove: 0 })).toMatchObject({ firstRow, lastRow });
  });

  it('draws short lists whole', () => {
    expect(listWindow({ ...base, count: 150, cols: 1, rowH: 34, top: 2000, height: 100 })).toMatchObject({ from: 0, to: 150, padTop: 0, padBottom: 0 });
  });
});

