// Page-local state of the frame that several regions share: the phone drawer,
// the palette, the shortcut help and the properties peek.
import { useSyncExternalStore } from 'react';
import { devicePrefs } from '../shell/prefs';

function flag(initial: boolean) {
  let value = initial;
  const listeners = new Set<() => void>();
  const subscribe = (l: () => void) => {
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  };
  return {
    get: () => value,
    set(next: boolean) {
      if (value === next) return;
      value = next;
      for (const l of [...listeners]) l();
    },
    use: () => useSyncExternalStore(subscribe, () => value, () => value),
  };
}

const drawer = flag(false);
const palette = flag(false);
const shortcuts = flag(false);

export const setDrawer = (open: boolean): void => drawer.set(open);
export const useDrawer = (): boolean => drawer.use();
export const drawerOpen = (): boolean => drawer.get();

/** Opening the palette closes the drawer; the palette sits over everything else. */
export function setPalette(open: boolean): void {
  if (open) drawer.set(false);
  palette.set(open);
}
export const paletteOpen = (): boolean => palette.get();
export const usePalette = (): boolean => palette.use();

export const setShortcutHelp = (open: boolean): void => shortcuts.set(open);
export const shortcutHelpOpen = (): boolean => shortcuts.get();
export const useShortcutHelp = (): boolean => shortcuts.use();

/** Opens the keyboard-shortcut help from anywhere, through the page's event. */
export function openShortcutHelp(): void {
  window.dispatchEvent(new Event('drovanta:shortcuts'));
}

// The project's properties peek: open or closed, remembered on this device.
const PEEK_KEY = 'drovanta:props-peek';
let peekRead = false;
const peek = flag(false);

function peekFlag() {
  if (!peekRead) {
    peekRead = true;
    peek.set(devicePrefs().get(PEEK_KEY) === true);
  }
  return peek;
}

/** Opens or closes the properties peek; remembered on this device. */
export function setPropsPeek(open: boolean): void {
  const f = peekFlag();
  if (f.get() === open) return;
  devicePrefs().set(PEEK_KEY, open);
  f.set(open);
}

export const usePropsPeek = (): boolean => peekFlag().use();
