// Where a tip's card goes beside its anchor: to the right of an anchor in the
// left third of the window when there is room, else below, else above; always
// kept 8 px inside the window.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type TipSide = 'right' | 'below' | 'above';

const clamp = (v: number, min: number, max: number) => Math.max(min, Math.min(v, Math.max(min, max)));

export function placeTip(anchor: Box, card: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number; side: TipSide } {
  const right = anchor.left + anchor.width;
  const bottom = anchor.top + anchor.height;
  if (right + 12 + card.width <= view.width - 16 && anchor.left < view.width / 3) {
    // The card's pointer sits 24 px below its top edge, level with the anchor's middle.
    const top = anchor.top + anchor.height / 2 - 24;
    return { side: 'right', left: right + 12, top: clamp(top, 8, view.height - card.height - 8) };
  }
  const left = clamp(anchor.left + anchor.width / 2 - card.width / 2, 8, view.width - card.width - 8);
  if (bottom + 10 + card.height <= view.height - 12) return { side: 'below', left, top: bottom + 10 };
  return { side: 'above', left, top: clamp(anchor.top - 10 - card.height, 8, view.height - card.height - 8) };
}

/** Whether an anchor can carry a tip: a box of its own that lies at least partly inside the window's height. */
export function anchorShown(box: Box, viewHeight: number): boolean {
  return box.width > 0 && box.height > 0 && box.top < viewHeight && box.top + box.height > 0;
}
