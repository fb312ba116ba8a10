// Which rows of a long list are drawn: the rows in view plus a few on each side, with spacers
// standing in for the rest so the scroll height stays that of the whole list. Every windowed
// list of the program (the files view's list and tiles, the sidebar's and the projects view's
// rows) works its window out here.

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
