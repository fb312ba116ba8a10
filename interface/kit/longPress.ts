// A 450 ms press on a touch screen raises the context menu at the pressed
// point, for the whole document or for one element.
import { useEffect, useRef } from 'react';

export const LONG_PRESS_MS = 450;
export const LONG_PRESS_SLOP = 10;
const SWALLOW_MS = 600;
const EXCLUDED = "input, textarea, select, [contenteditable='true'], [contenteditable='']";
const LIFTABLE = "[role='option'], [role='row'], [role='button'], [role='treeitem'], li, button, a, [data-clip-id], [tabindex]";

function vibrate(): void {
  try {
    navigator.vibrate?.(10);
  } catch {
    // Vibration is a courtesy.
  }
}

let installed = false;

export function installLongPress(root: Document | HTMLElement = document): void {
  if (installed) return;
  installed = true;
  let pending: { x: number; y: number; target: Element; timer: ReturnType<typeof setTimeout>; long: boolean; lifted: Element } | null = null;
  let swallowUntil = 0;
  let synthetic: Event | null = null;

  const cancel = () => {
    if (!pending) return;
    clearTimeout(pending.timer);
    pending.lifted.removeAttribute('data-longpress');
    pending = null;
  };

  root.addEventListener(
    'pointerdown',
    (ev) => {
      const e = ev as PointerEvent;
      cancel();
      if (e.pointerType !== 'touch' || !e.isPrimary) return;
      const target = e.target instanceof Element ? e.target : null;
      if (!target || target.closest(EXCLUDED) || target.closest('[data-own-longpress]')) return;
      const lifted = target.closest(LIFTABLE) ?? target;
      const press = {
        x: e.clientX,
        y: e.clientY,
        target,
        lifted,
        long: false,
        timer: setTimeout(() => {
          press.long = true;
          vibrate();
          lifted.setAttribute('data-longpress', '');
        }, LONG_PRESS_MS),
      };
      pending = press;
    },
    { capture: true, passive: true },
  );
  root.addEventListener(
    'pointermove',
    (ev) => {
      const e = ev as PointerEvent;
      if (!pending || e.pointerType !== 'touch') return;
      if (Math.hypot(e.clientX - pending.x, e.clientY - pending.y) > LONG_PRESS_SLOP) cancel();
    },
    { capture: true, passive: true },
  );
  root.addEventListener('pointercancel', cancel, true);
  root.addEventListener(
    'pointerup',
    (ev) => {
      const e = ev as PointerEvent;
      if (e.pointerType !== 'touch' || !pending) {
        cancel();
        return;
      }
      const press = pending;
      clearTimeout(press.timer);
      press.lifted.removeAttribute('data-longpress');
      pending = null;
      if (!press.long) return;
      swallowUntil = Date.now() + SWALLOW_MS;
      const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, composed: true, clientX: press.x, clientY: press.y, button: 2 });
      synthetic = menu;
      press.target.dispatchEvent(menu);
      synthetic = null;
    },
    true,
  );
  root.addEventListener(
    'click',
    (e) => {
      if (Date.now() > swallowUntil) return;
      swallowUntil = 0;
      e.preventDefault();
      e.stopPropagation();
    },
    true,
  );
  root.addEventListener(
    'contextmenu',
    (e) => {
      if (e !== synthetic && pending) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );
}

/** Long press for one element; the document-wide long press leaves it alone. */
export function useLongPress(callback: (el: HTMLElement) => void) {
  const record = useRef<{ timer?: ReturnType<typeof setTimeout>; x: number; y: number; fired: boolean } | null>(null);
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => () => record.current?.timer && clearTimeout(record.current.timer), []);
  const clearTimer = () => {
    if (record.current?.timer) clearTimeout(record.current.timer);
    if (record.current) record.current.timer = undefined;
  };
  return {
    'data-own-longpress': '',
    onPointerDown: (e: React.PointerEvent<HTMLElement>) => {
      clearTimer();
      if (e.pointerType !== 'touch') {
        record.current = null;
        return;
      }
      const el = e.currentTarget;
      const rec = { x: e.clientX, y: e.clientY, fired: false, timer: undefined as ReturnType<typeof setTimeout> | undefined };
      rec.timer = setTimeout(() => {
        rec.fired = true;
        vibrate();
        latest.current(el);
      }, LONG_PRESS_MS);
      record.current = rec;
    },
    onPointerMove: (e: React.PointerEvent<HTMLElement>) => {
      const r = record.current;
      if (r && Math.hypot(e.clientX - r.x, e.clientY - r.y) > LONG_PRESS_SLOP) clearTimer();
    },
    onPointerUp: clearTimer,
    onPointerCancel: clearTimer,
    onClickCapture: (e: React.MouseEvent) => {
      if (record.current?.fired) {
        e.preventDefault();
        e.stopPropagation();
        record.current = null;
      }
    },
    onContextMenu: (e: React.MouseEvent) => {
      if (record.current) e.preventDefault();
    },
  };
}
