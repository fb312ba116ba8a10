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

/** Mouse-down on a title bar: drags the window, or toggles maximize on a double click. */
export function titleBarMouseDown(e: { button: number; detail: number; target: EventTarget | null }): void {
  if (e.button !== 0 || !hostWindow()) return;
  const target = e.target as Element | null;
  if (target?.closest?.(NO_DRAG)) return;
  if (e.detail === 2) windowCall((w) => w.toggleMaximize());
  else windowCall((w) => w.startDragging());
}
