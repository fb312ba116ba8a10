// A windowed list: long lists render only the rows near the visible part of
// their scroll container, with two spacers standing for the rows before and
// after. Short lists render every row.
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { listWindow } from '../kit/listWindow';

export interface VirtualListProps {
  count: number;
  render: (index: number) => ReactNode;
  /** Rows rendered beyond each end of the visible part. */
  overscan?: number;
  /** Lists of at most this many rows render them all. */
  from?: number;
  /** The row height assumed until rows are measured. */
  estimate?: number;
  /** A selector of the scroll container; else the nearest ancestor that scrolls vertically. */
  scrollRoot?: string;
  /** A row to bring into view (nearest edge) whenever this changes. */
  reveal?: number;
  /** Inside a table: the spacers are rows with one cell spanning this many columns. */
  tableColumns?: number;
  /**
   * A row that stays rendered wherever the window is, such as the row that
   * holds the focus: unmounting it would drop the focus to the page.
   */
  keep?: number;
  /** A stable key of a row, so that a row keeps its element (and focus) when rows move. */
  itemKey?: (index: number) => string;
}

export interface WindowRange {
  start: number;
  end: number;
}

/** The scroll position that brings a row into view at the nearest edge, or null when it is in view. */
export function revealTop(rowTop: number, rowHeight: number, scrollTop: number, viewHeight: number): number | null {
  if (rowTop < scrollTop) return rowTop;
  if (rowTop + rowHeight > scrollTop + viewHeight) return rowTop + rowHeight - viewHeight;
  return null;
}

function scrollerOf(el: HTMLElement, selector: string | undefined): HTMLElement | null {
  if (selector) {
    const root = el.closest<HTMLElement>(selector);
    if (root) return root;
  }
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return null;
}

const FIRST: WindowRange = { start: 0, end: 50 };

type Ref = React.MutableRefObject<HTMLElement | null>;

export function VirtualList({ count, render, overscan = 10, from = 120, estimate = 32, scrollRoot, reveal, tableColumns, keep, itemKey }: VirtualListProps) {
  const windowed = count > from;
  const [range, setRange] = useState<WindowRange>(FIRST);
  const [rowHeight, setRowHeight] = useState(estimate);
  /** The list's first element, the spacer just before the rendered range and the one just after it. */
  const head = useRef<HTMLElement | null>(null);
  const before = useRef<HTMLElement | null>(null);
  const after = useRef<HTMLElement | null>(null);
  const corrections = useRef(0);
  const heightRef = useRef(rowHeight);
  heightRef.current = rowHeight;

  const update = useCallback(() => {
    const first = head.current;
    const box = first && scrollerOf(first, scrollRoot);
    if (!first || !box) return;
    // The offset of the container's top into the list: negative while the list starts below it.
    const offset = box.getBoundingClientRect().top - first.getBoundingClientRect().top;
    const w = listWindow({ count, cols: 1, rowH: heightRef.current, top: offset, height: box.clientHeight, overscan, windowAbove: from });
    setRange((r) => (r.start === w.from && r.end === w.to ? r : { start: w.from, end: w.to }));
  }, [count, overscan, scrollRoot, from]);

  const start = windowed ? Math.min(range.start, Math.max(0, count - 1)) : 0;
  const end = windowed ? Math.max(start, Math.min(range.end, count)) : count;
  // The range of the rows in the page, for the measuring below (a render may not be committed).
  const drawn = useRef({ start, end });
  useLayoutEffect(() => {
    drawn.current = { start, end };
  }, [start, end]);

  // The real row height: the distance between the spacers around the range over its rows; at
  // most 3 corrections per scroll. A short list draws every row and needs no height.
  const measure = useCallback(() => {
    const { start: s, end: e } = drawn.current;
    if (e - s < 3 || !before.current || !after.current) return;
    const measured = (after.current.getBoundingClientRect().top - before.current.getBoundingClientRect().bottom) / (e - s);
    if (measured > 4 && Math.abs(measured - heightRef.current) > 0.5 && corrections.current < 3) {
      corrections.current += 1;
      heightRef.current = measured;
      setRowHeight(measured);
    }
  }, []);

  // Sizes are read where the browser has just laid the page out: a resize observer's callback
  // runs after layout, so reading the boxes there costs nothing, where reading them in the
  // commit made the browser lay out the page synchronously, once per list when a render mounts
  // several (the sidebar's groups). It watches the scroll container and the element holding the
  // rows, whose height changes whenever rows come out higher or lower than assumed; its first
  // call comes with the first layout after observing.
  useLayoutEffect(() => {
    const first = windowed ? head.current : null;
    const box = first ? scrollerOf(first, scrollRoot) : null;
    if (!first || !box) return;
    const onScroll = () => {
      corrections.current = 0;
      measure();
      update();
    };
    box.addEventListener('scroll', onScroll, { passive: true });
    if (typeof ResizeObserver !== 'function') {
      update();
      return () => box.removeEventListener('scroll', onScroll);
    }
    const resize = new ResizeObserver(() => {
      measure();
      update();
    });
    resize.observe(box);
    if (first.parentElement && first.parentElement !== box) resize.observe(first.parentElement);
    return () => {
      box.removeEventListener('scroll', onScroll);
      resize.disconnect();
    };
  }, [windowed, scrollRoot, update, measure]);

  useEffect(() => {
    const first = head.current;
    const box = first && scrollerOf(first, scrollRoot);
    if (reveal === undefined || reveal < 0 || reveal >= count || !first || !box) return;
    const h = heightRef.current;
    const rowTop = first.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop + reveal * h;
    const to = revealTop(rowTop, h, box.scrollTop, box.clientHeight);
    if (to !== null) box.scrollTop = to;
  }, [reveal, count, scrollRoot]);

  const row = (i: number) => <Fragment key={itemKey ? itemKey(i) : i}>{render(i)}</Fragment>;
  const spacer = (key: string, rows: number, ...refs: Ref[]) => <Spacer key={key} refs={refs} height={rows * rowHeight} columns={tableColumns} />;
  const kept = windowed && keep !== undefined && keep >= 0 && keep < count && (keep < start || keep >= end) ? keep : null;
  const out: ReactNode[] = [];
  if (kept !== null && kept < start) out.push(spacer('\u0000a', kept, head), row(kept), spacer('\u0000b', start - kept - 1, before));
  else out.push(spacer('\u0000b', start, head, before));
  for (let i = start; i < end; i++) out.push(row(i));
  if (kept !== null && kept >= end) out.push(spacer('\u0000c', kept - end, after), row(kept), spacer('\u0000d', count - kept - 1));
  else out.push(spacer('\u0000c', count - end, after));
  return <>{out}</>;
}

/** Stands for rows that are not rendered; hidden from assistive technology. */
function Spacer({ refs, height, columns }: { refs: Ref[]; height: number; columns?: number }) {
  const ref = (el: HTMLElement | null) => {
    for (const r of refs) r.current = el;
  };
  if (columns)
    return (
      <tr ref={ref} className="app-window-spacer" aria-hidden="true" style={{ height }}>
        <td colSpan={columns} style={{ padding: 0, border: 0 }} />
      </tr>
    );
  return <div ref={ref} className="app-window-spacer" aria-hidden="true" style={{ height }} />;
}
