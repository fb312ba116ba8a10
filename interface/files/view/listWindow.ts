// Which rows of a long list are drawn: the rows in view plus a few on each side, with spacers
// standing in for the rest so the scroll height stays that of the whole list.

export interface WindowInput {
  /** Number of items; rows hold `cols` items each. */
  count: number;
  cols: number;
  /** Row height in px (measured, may be fractional). */
  rowH: number;
  /** Scroll offset and visible height of the scrolling box. */
  top: number;
  height: number;
  /** Rows drawn before and after the visible ones. */
  overscan: number;
  /** Lists this long or shorter are drawn whole. */
  windowAbove: number;
}

export interface ListWindow {
  firstRow: number;
  /** Inclusive. */
  lastRow: number;
  /** Item range drawn, `to` exclusive. */
  from: number;
  to: number;
  padTop: number;
  padBottom: number;
  /** The whole list's height, held by the list box itself (see below); undefined when drawn whole. */
  minHeight: number | undefined;
}

export function listWindow({ count, cols, rowH, top, height, overscan, windowAbove }: WindowInput): ListWindow {
  const perRow = Math.max(1, cols);
  const rowCount = Math.ceil(count / perRow);
  if (count <= windowAbove || rowCount === 0 || !(rowH > 0)) {
    return { firstRow: 0, lastRow: rowCount - 1, from: 0, to: count, padTop: 0, padBottom: 0, minHeight: undefined };
  }
  // The offset can outrun the list for a moment (the list shrank, the row height was measured
  // anew): the last screenful is what the box will show once it has clamped its offset.
  const view = Math.max(0, height);
  const end = rowCount * rowH;
  const at = Math.min(Math.max(0, top), Math.max(0, end - view));
  const firstRow = Math.max(0, Math.floor(at / rowH) - overscan);
  const lastRow = Math.min(rowCount - 1, Math.ceil((at + view) / rowH) - 1 + overscan);
  return {
    firstRow,
    lastRow,
    from: firstRow * perRow,
    to: Math.min(count, (lastRow + 1) * perRow),
    padTop: firstRow * rowH,
    padBottom: Math.max(0, (rowCount - lastRow - 1) * rowH),
    // When the window jumps, the rows are swapped before the spacers change; for that moment
    // the old spacers and the new rows are shorter than the list, and the web view pulls the
    // offset back (at the end of a long list by a whole window). A box that holds the whole
    // height keeps the offset where the user put it.
    minHeight: end,
  };
}

export interface GridGeometry {
  count: number;
  cols: number;
  rowH: number;
  /** Inner width of the list and, for grids, its side padding and column gap. */
  width: number;
  padX: number;
  gap: number;
}

/** The indexes of the items a rectangle in list coordinates touches (in list order). */
export function itemsInRect(g: GridGeometry, r: { x0: number; y0: number; x1: number; y1: number }): number[] {
  const cols = Math.max(1, g.cols);
  const rows = Math.ceil(g.count / cols);
  const top = Math.min(r.y0, r.y1);
  const bottom = Math.max(r.y0, r.y1);
  const left = Math.min(r.x0, r.x1);
  const right = Math.max(r.x0, r.x1);
  if (!rows || !(g.rowH > 0) || bottom < 0) return [];
  const firstRow = Math.max(0, Math.floor(top / g.rowH));
  const lastRow = Math.min(rows - 1, Math.floor(bottom / g.rowH));
  let firstCol = 0;
  let lastCol = cols - 1;
  if (cols > 1) {
    const colW = (g.width - 2 * g.padX - g.gap * (cols - 1)) / cols;
    const step = colW + g.gap;
    firstCol = cols;
    lastCol = -1;
    for (let c = 0; c < cols; c++) {
      const l = g.padX + c * step;
      if (l <= right && l + colW >= left) {
        firstCol = Math.min(firstCol, c);
        lastCol = Math.max(lastCol, c);
      }
    }
  }
  const out: number[] = [];
  for (let row = firstRow; row <= lastRow; row++) {
    for (let c = firstCol; c <= lastCol; c++) {
      const i = row * cols + c;
      if (i < g.count) out.push(i);
    }
  }
  return out;
}
