// Which kind of pointer pressed last, and the tick that makes open menus
// evaluate their entries again when the state or a caller asks for it.
import { useSyncExternalStore } from 'react';
import { subscribe as subscribeState } from './storeLink';

let lastPointerTouch: boolean | null = null;
let inputKindFollowed = false;
/** Follows the kind of each pointer press, once (`installKit`). */
export function installInputKind(): void {
  if (inputKindFollowed || typeof window === 'undefined') return;
  inputKindFollowed = true;
  window.addEventListener('pointerdown', (e) => (lastPointerTouch = e.pointerType === 'touch'), true);
}

/** The last pointer press was a touch; before any press, whether the main pointer is coarse. */
export function isTouchInput(): boolean {
  if (lastPointerTouch !== null) return lastPointerTouch;
  return typeof window !== 'undefined' && !!window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
}

let refreshTick = 0;
const refreshers = new Set<() => void>();
/** Makes every open menu evaluate its entries again. */
export function refreshMenus(): void {
  refreshTick++;
  for (const r of [...refreshers]) r();
}
export function useRefreshTick(): number {
  return useSyncExternalStore(
    (cb) => {
      refreshers.add(cb);
      const off = subscribeState(cb);
      return () => {
        refreshers.delete(cb);
        off();
      };
    },
    () => refreshTick,
    () => refreshTick,
  );
}
