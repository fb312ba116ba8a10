// The window of rows a long table draws (the projects table): the rows near the visible part of
// its scrolling box, placed by the table's fixed row height.
import { useEffect, useRef, useState } from 'react';
import { listWindow } from '../kit/listWindow';

const OVERSCAN = 10;
/** New rows drawn in one frame: ten rows of the projects table take about a frame to style, lay out and paint. */
const STEP = 10;

/**
 * The window of rows drawn of a long table. Its sizes are read in a resize observer's callback,
 * after the browser laid the page out, and on scrolling. A new list of rows (a first render, a
 * new order or filter) draws the rows in view `STEP` at a time, one step a frame, then the rows
 * beyond them: mounting a whole window of new rows at once made one long task of the frame, and
 * so did a whole view of them on a tall screen. The same holds for a list short enough to be
 * drawn whole.
 */
export function useRowWindow<T>(rows: readonly T[], rowHeight: number, windowFrom: number) {
  const count = rows.length;
  const ref = useRef<HTMLDivElement>(null);
  // Until the table is measured: the window's height bounds the rows in view.
  const [view, setView] = useState(() => {
    const { from, to } = listWindow({ count, cols: 1, rowH: rowHeight, top: 0, height: window.innerHeight, overscan: OVERSCAN, windowAbove: windowFrom });
    return { from, to, top: 0, height: window.innerHeight };
  });
  // How many rows of the list in view are drawn so far; Infinity once they fill the view and the
  // window takes its rows beyond it too.
  const [drawn, setDrawn] = useState<{ rows: readonly T[]; upTo: number } | null>(null);
  const upTo = drawn?.rows === rows ? drawn.upTo : STEP;
  useEffect(() => {
    const el = ref.current;
    if (!el || count <= windowFrom) return;
    const update = () => {
      const top = el.scrollTop;
      const height = el.clientHeight;
      const { from, to } = listWindow({ count, cols: 1, rowH: rowHeight, top, height, overscan: OVERSCAN, windowAbove: windowFrom });
      setView((r) => (r.from === from && r.to === to ? r : { from, to, top, height }));
    };
    el.addEventListener('scroll', update, { passive: true });
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
    if (resize) resize.observe(el);
    else update();
    return () => {
      el.removeEventListener('scroll', update);
      resize?.disconnect();
    };
  }, [count, rowHeight, windowFrom]);
  const whole = upTo === Infinity;
  let inView: { from: number; to: number };
  if (count <= windowFrom) {
    // A new short list stands in the flow: its rows down to the bottom of the view first, the
    // rest once those were painted. A filter that turns a long list into one just short enough
    // to be drawn whole otherwise mounted up to that many rows in the one frame.
    inView = whole ? { from: 0, to: count } : { from: 0, to: Math.min(count, Math.ceil((view.top + view.height) / rowHeight) + 1) };
  } else if (whole) {
    inView = { from: Math.min(view.from, count), to: Math.min(view.to, count) };
  } else {
    // The view was taken when the window last moved, at most a row ago: one row more on each side.
    inView = listWindow({ count, cols: 1, rowH: rowHeight, top: view.top, height: view.height, overscan: 1, windowAbove: windowFrom });
  }
  const to = Math.min(inView.to, inView.from + upTo);
  const viewFull = to >= inView.to;
  // The next step comes a frame after the last one was painted: a frame callback asked for right
  // after a commit can still run before that commit's paint, and then both steps were styled,
  // laid out and painted in the one frame.
  useEffect(() => {
    if (whole) return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setDrawn({ rows, upTo: viewFull ? Infinity : upTo + STEP }));
    });
    return () => cancelAnimationFrame(frame);
  }, [rows, whole, viewFull, upTo]);
  return { ref, range: { from: inView.from, to } };
}
