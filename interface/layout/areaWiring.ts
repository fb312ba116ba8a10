// Whether the areas have put their views, dialogs, palette sources and parts into the frame's
// registry yet. A start that shows the sign-in screen needs none of them for that screen, so
// the entry wires them only once the screen is on screen; until then the frame stays on the
// sign-in screen, so that no tab, view, palette or dialog of an area is reached before its
// area registered it.
import { useSyncExternalStore } from 'react';

let waiting: Promise<void> | null = null;
const listeners = new Set<() => void>();

const tell = () => {
  for (const listener of [...listeners]) listener();
};

/**
 * Holds the frame back until `wiring` settles. A wiring that fails lets the frame go on with
 * what did register: a view that is missing is then left out as before.
 */
export function waitForAreas(wiring: Promise<unknown>): void {
  const mine: Promise<void> = wiring.then(
    () => undefined,
    (e) => console.error('Bereiche', e),
  ).then(() => {
    if (waiting !== mine) return;
    waiting = null;
    tell();
  });
  waiting = mine;
  tell();
}

/** True while the areas are still to be wired. */
export const areasWaiting = (): boolean => waiting !== null;

/** Settles once the areas are wired (at once when nothing waits). */
export const areasWired = (): Promise<void> => waiting ?? Promise.resolve();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const wiredNow = () => waiting === null;

/** Re-renders when the areas have been wired. */
export function useAreasWired(): boolean {
  return useSyncExternalStore(subscribe, wiredNow, wiredNow);
}
