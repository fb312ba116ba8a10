// The colour theme: one class on the document element, chosen by the device
// preference "theme" (light when it says "light", else dark).
import { useCallback, useSyncExternalStore } from 'react';
import { isAndroid } from './page';
import { devicePrefs } from './prefs';
import { applyThemeClass, themeOf, type Theme } from './themeClass';

export type { Theme };
export { themeOf };

let applied: Theme | null = null;
const watchers = new Set<() => void>();

export function currentTheme(): Theme {
  return themeOf(devicePrefs().get('theme'));
}

function apply(): void {
  const theme = currentTheme();
  if (theme === applied) return;
  applied = theme;
  applyThemeClass(document.documentElement, theme);
  for (const w of [...watchers]) w();
}

let installed = false;

/** Applies the theme now and follows preference changes; sets data-os on Android. */
export function installTheme(): void {
  if (installed || typeof document === 'undefined') return;
  installed = true;
  if (isAndroid) document.documentElement.setAttribute('data-os', 'android');
  apply();
  devicePrefs().subscribe(apply);
}

function subscribe(watcher: () => void) {
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}

/** The current theme and a toggle that stores the other one. */
export function useTheme(): [Theme, () => void] {
  const theme = useSyncExternalStore(subscribe, currentTheme, currentTheme);
  const toggle = useCallback(() => {
    devicePrefs().set('theme', currentTheme() === 'light' ? 'dark' : 'light');
  }, []);
  return [theme, toggle];
}
