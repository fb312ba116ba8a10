// The desktop window's controls through the platform object. Every call goes
// through one wrapper: a failure is logged and otherwise ignored.
import { getPlatform } from '../state/platform/platform';

export function hostWindow() {
  return getPlatform()?.window ?? null;
}

export function windowCall(run: (w: NonNullable<ReturnType<typeof hostWindow>>) => Promise<unknown>): void {
  const w = hostWindow();
  if (!w) return;
  run(w).catch((e) => console.error('Fenster', e));
}

const NO_DRAG = 'button, a, input, textarea, select, [role="menu"], [role="menuitem"], [role="tab"], [role="separator"]';

/** How far the pointer travels with the button held before the window follows it. */
export const DRAG_THRESHOLD = 4;

let armed: (() => void) | null = null;

/**
 * Mouse-down on a title bar: a second click toggles maximize; otherwise the
 * window drag starts once the pointer has moved a few pixels with the button
 * held. Starting it at once would hand the pointer to the window manager, and
 * the page would never see the second click of a double click.
 */
export function titleBarMouseDown(e: { button: number; detail: number; target: EventTarget | null; clientX: number; clientY: number }): void {
  if (e.button !== 0 || !hostWindow()) return;
  const target = e.target as Element | null;
  if (target?.closest?.(NO_DRAG)) return;
  armed?.();
  if (e.detail === 2) {
    windowCall((w) => w.toggleMaximize());
    return;
  }
  const x0 = e.clientX;
  const y0 = e.clientY;
  const stop = () => {
    window.removeEventListener('mousemove', move, true);
    window.removeEventListener('mouseup', stop, true);
    window.removeEventListener('blur', stop);
    armed = null;
  };
  const move = (m: MouseEvent) => {
    if (!(m.buttons & 1)) return stop();
    if (Math.abs(m.clientX - x0) + Math.abs(m.clientY - y0) < DRAG_THRESHOLD) return;
    stop();
    windowCall((w) => w.startDragging());
  };
  window.addEventListener('mousemove', move, true);
  window.addEventListener('mouseup', stop, true);
  window.addEventListener('blur', stop);
  armed = stop;
}
