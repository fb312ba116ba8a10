// Parts that take long to draw on a large company (the sidebar's project list, the time bar's
// figures) come after what stands around them: a part asks for its turn when it mounts, shows
// its skeleton meanwhile, and draws once the frame before it has been painted, one part a frame,
// in a transition, so that React gives the thread back between its components. At a start the
// first turn waits for the first view, and any turn waits while a view builds its content in
// slices (`holdTurns`): a transition renders together with the view's own, and a large company's
// sidebar list held the view's content back by a tenth of a second or more. A part that is small
// enough draws at once, as before.
import { startTransition, useEffect, useState } from 'react';
import { firstViewDrawn } from '../state/core/firstView';

const waiting: Array<() => void> = [];
let busy = false;
let holds = 0;
const afterHolds: Array<() => void> = [];

// A frame callback runs before that frame's paint; the task after it follows the paint.
function afterPaint(run: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  else setTimeout(run, 0);
}

/** Lets the next waiting part draw, in the task after the next paint. */
function nextTurn(): void {
  if (busy || !waiting.length) return;
  busy = true;
  const go = () => {
    if (holds) {
      afterHolds.push(() => afterPaint(go));
      return;
    }
    busy = false;
    const turn = waiting.shift();
    if (turn) turn();
  };
  void firstViewDrawn().then(() => afterPaint(go));
}

/**
 * Holds the waiting parts back until the returned function is called (once; later calls do
 * nothing): a view that builds its content in slices draws it before them.
 */
export function holdTurns(): () => void {
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    if (!holds) for (const run of afterHolds.splice(0)) run();
  };
}

/**
 * False on the first render of a part that is to wait (`wait` true), until its turn came after
 * the parts before it were drawn and painted; then true for good. With `wait` false it is true
 * at once.
 */
export function useLater(wait: boolean): boolean {
  const [shown, setShown] = useState(!wait);
  useEffect(() => {
    if (shown) return;
    let live = true;
    let given = false;
    const turn = () => {
      if (!live) return nextTurn();
      given = true;
      startTransition(() => setShown(true));
    };
    waiting.push(turn);
    nextTurn();
    // Runs once the drawn part was committed, or when the part went before it drew: either way
    // the next part's turn comes.
    return () => {
      live = false;
      const at = waiting.indexOf(turn);
      if (at >= 0) waiting.splice(at, 1);
      if (given) nextTurn();
    };
  }, [shown]);
  return shown;
}

/** From this many records on, a list's part waits for its turn. */
export const LATER_FROM = 150;
