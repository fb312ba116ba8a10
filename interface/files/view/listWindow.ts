// Which items of the files view's list or tiles a dragged selection rectangle touches, and how
// many row slots a window of drawn rows needs. The window itself comes from the kit's list window.

/**
 * The most items the kit's list window draws for a box of this height: the rows in view, one
 * more for the rows cut at its edges, and the overscan on both sides. The drawn rows are keyed by
 * their index modulo this number, so none of them may ever share it.
 */
export function rowSlots(height: number, rowH: number, overscan: number, cols: number): number {
  return (Math.ceil(Math.max(0, height) / Math.max(1, rowH)) + 1 + 2 * overscan) * Math.max(1, cols);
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
