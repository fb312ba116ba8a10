// Rows by touch, and by any pointer in the narrow layout: a tap opens the
// item, or toggles it while a selection exists; a long press of a finger
// toggles an unselected item and opens the menu of a selected one. A finger
// that moves more than a few pixels is scrolling, not pressing, and the
// click a long press leaves behind is swallowed.
import { useEffect, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import type { FileNode } from '../../state/core/records';
import { LONG_PRESS_MS, LONG_PRESS_SLOP } from '../../kit/longPress';

const SWALLOW_MS = 600;
const ROW = '.fv-row[data-id]';
const OWN = 'input, textarea, button, a[href], [contenteditable="true"]';

export interface RowTouch {
  narrow: boolean;
  item: (id: string) => FileNode | undefined;
  onTap: (n: FileNode) => void;
  onLongPress: (n: FileNode, row: HTMLElement) => void;
}

function vibrate(): void {
  try {
    navigator.vibrate?.(10);
  } catch {
    // A courtesy where the device has it.
  }
}

const rowOf = (target: EventTarget | null): HTMLElement | null => {
  const el = target instanceof Element ? target : null;
  if (!el || el.closest(OWN)) return null;
  return el.closest<HTMLElement>(ROW);
};

/** Capture handlers for the list's scroll box. */
export function useRowTouch(o: RowTouch) {
  const latest = useRef(o);
  latest.current = o;
  const press = useRef<{ id: string; x: number; y: number; timer: ReturnType<typeof setTimeout> | undefined } | null>(null);
  const lastPointer = useRef('mouse');
  const swallowUntil = useRef(0);
  const fired = useRef(false);
  useEffect(() => () => clearTimeout(press.current?.timer), []);

  const stop = () => {
    clearTimeout(press.current?.timer);
    press.current = null;
  };
  const tapMode = (e: ReactMouseEvent) => (latest.current.narrow || lastPointer.current === 'touch') && !e.ctrlKey && !e.metaKey && !e.shiftKey;

  return {
    // The list runs its own long press: the page-wide one would swallow the tap that follows it.
    'data-own-longpress': '',
    onPointerDownCapture: (e: ReactPointerEvent<HTMLElement>) => {
      lastPointer.current = e.pointerType;
      stop();
      // A new press owns the click that follows it: a browser that sends no click after a long
      // press must not lose the next tap to the swallow.
      swallowUntil.current = 0;
      if (e.pointerType !== 'touch' || !e.isPrimary) return;
      const row = rowOf(e.target);
      const id = row?.dataset.id;
      if (!row || !id || id.startsWith('@ix-wait')) return;
      const at = { id, x: e.clientX, y: e.clientY, timer: undefined as ReturnType<typeof setTimeout> | undefined };
      at.timer = setTimeout(() => {
        press.current = null;
        const n = latest.current.item(id);
        if (!n) return;
        fired.current = true;
        vibrate();
        latest.current.onLongPress(n, row);
      }, LONG_PRESS_MS);
      press.current = at;
    },
    onPointerMoveCapture: (e: ReactPointerEvent<HTMLElement>) => {
      const p = press.current;
      if (p && Math.hypot(e.clientX - p.x, e.clientY - p.y) > LONG_PRESS_SLOP) stop();
    },
    onPointerUpCapture: () => {
      stop();
      // The click that ends a long press is not a tap.
      if (fired.current) swallowUntil.current = Date.now() + SWALLOW_MS;
      fired.current = false;
    },
    onPointerCancelCapture: stop,
    onClickCapture: (e: ReactMouseEvent<HTMLElement>) => {
      if (Date.now() < swallowUntil.current) {
        swallowUntil.current = 0;
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      if (!tapMode(e)) return;
      const id = rowOf(e.target)?.dataset.id;
      const n = id ? latest.current.item(id) : undefined;
      if (!n || n.id.startsWith('@ix-wait')) return;
      e.stopPropagation();
      latest.current.onTap(n);
    },
    // A tap already opened the item: the double click that two taps make must not open what lies there now.
    onDoubleClickCapture: (e: ReactMouseEvent<HTMLElement>) => {
      if (tapMode(e) && rowOf(e.target)) e.stopPropagation();
    },
    // The press is the menu's trigger here; the browser's own long-press menu would come on top.
    onContextMenuCapture: (e: ReactMouseEvent<HTMLElement>) => {
      if (lastPointer.current !== 'touch' || !rowOf(e.target)) return;
      e.preventDefault();
      e.stopPropagation();
    },
  };
}
