// Where a menu goes: the bounds it must stay inside and its place next to a
// point or an anchor.
export const EDGE = 8;
export const GAP = 4;

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export function boundsOf(el: Element | null): Rect {
  const root = el?.closest('[data-ui-root]') ?? document.documentElement;
  const r = root.getBoundingClientRect();
  // A root taller or wider than the window (a scrolling page) is cut to what is on screen.
  const left = Math.max(r.left, 0);
  const top = Math.max(r.top, 0);
  const right = Math.min(r.width ? r.right : window.innerWidth, window.innerWidth);
  const bottom = Math.min(r.height ? r.bottom : window.innerHeight, window.innerHeight);
  return { left, top, right, bottom, width: right - left, height: bottom - top };
}

export function menuHost(): Element {
  return document.querySelector('[data-ui-root]') ?? document.body;
}

export interface Placement {
  left: number;
  top: number;
  maxHeight?: number;
  above?: boolean;
}

/** Where a menu of the given size goes for a point or an anchor, inside the bounds. */
export function placeMenu(bounds: Rect, x: number, y: number, width: number, fullHeight: number, anchor?: Rect | null): Placement {
  const usableTop = bounds.top + EDGE;
  const usableBottom = bounds.bottom - EDGE;
  let left = x;
  let top = y;
  let shown = fullHeight;
  let above = false;
  if (anchor) {
    const below = usableBottom - y;
    const over = anchor.top - GAP - usableTop;
    if (fullHeight > below && over > below) {
      above = true;
      shown = Math.min(fullHeight, over);
      top = anchor.top - GAP - shown;
    } else shown = Math.min(fullHeight, below);
    if (left + width > bounds.right - EDGE) left = anchor.right - width;
  } else {
    if (y + fullHeight > usableBottom) top = y - fullHeight;
    if (x + width > bounds.right - EDGE) left = x - width;
    shown = Math.min(fullHeight, usableBottom - usableTop);
  }
  left = Math.min(Math.max(left, bounds.left + EDGE), bounds.right - EDGE - width);
  top = Math.min(Math.max(top, usableTop), usableBottom - shown);
  return { left, top, maxHeight: shown < fullHeight ? shown : undefined, above };
}
