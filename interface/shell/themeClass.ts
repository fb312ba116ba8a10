// The colour theme's class on the document element, without the rendering library: the page's
// first frame sets it before anything else has loaded, and the theme hook (theme.ts) after.
export type Theme = 'light' | 'dark';

export function themeOf(pref: unknown): Theme {
  return pref === 'light' ? 'light' : 'dark';
}

export function applyThemeClass(root: Element, theme: Theme): void {
  root.classList.remove(theme === 'light' ? 'hc-theme-dark' : 'hc-theme-light');
  root.classList.add(theme === 'light' ? 'hc-theme-light' : 'hc-theme-dark');
}
