// Page-local state of the frame that several regions share: the phone drawer.
import { useSyncExternalStore } from 'react';

let drawer = false;
const listeners = new Set<() => void>();

export function setDrawer(open: boolean): void {
  if (drawer === open) return;
  drawer = open;
  for (const l of [...listeners]) l();
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => {
    listeners.delete(l);
  };
}

export function useDrawer(): boolean {
  return useSyncExternalStore(subscribe, () => drawer, () => drawer);
}
