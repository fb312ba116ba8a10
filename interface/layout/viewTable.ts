// The views the areas registered, by tab. A tab is offered only once its view
// is registered: a view that lands later brings its tab back by registering,
// and its disposer takes the tab away again. Kept apart from the registry so
// that the palette and the help can ask it without importing the registry's
// other tables.
import type { ComponentType } from 'react';
import type { AppState } from '../state/core/records';
import { tabVisible } from '../state/domain/setup/setup';
import type { Scope } from '../shell/page';

export interface ViewProps {
  scope: Scope;
  projectId: string | null;
  item: string | null;
}

type ViewLoader = () => Promise<{ default: ComponentType<ViewProps> }>;

const views = new Map<string, ViewLoader>();
const listeners = new Set<() => void>();
let version = 0;

/** Tells the regions that list tabs that the offered tabs may have changed (a view came or went, the tab rule was installed). */
export function offersChanged(): void {
  version++;
  for (const listener of [...listeners]) listener();
}
const changed = offersChanged;

/** The view of a tab; a key taken twice fails at once. */
export function registerView(tab: string, load: ViewLoader): () => void {
  if (views.has(tab)) throw new Error(`view "${tab}" is registered twice`);
  views.set(tab, load);
  changed();
  return () => {
    if (views.get(tab) !== load) return;
    views.delete(tab);
    changed();
  };
}

export const viewLoader = (tab: string): ViewLoader | undefined => views.get(tab);
export const hasView = (tab: string): boolean => views.has(tab);

/** Changes whenever the offered tabs may have changed. */
export const viewsKey = (): number => version;

export function onViewsChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Whether the tab is offered to me: its view is there and the tab is shown
 * (module on, not hidden by me). Palette hits, commands and help entries that
 * lead into a tab ask this, so that none leads into a view that is not there.
 */
export function tabOffered(state: AppState, tab: string): boolean {
  return hasView(tab) && tabVisible(state, tab);
}
