// The menu entry that runs an automation on an item (a project, a mail, a
// file). The automations bring the entries' module; the frame loads it a
// little after start and asks it for an item's entry, and shows nothing for
// that item until the module is there.
import type { AppState } from '../state/core/records';
import type { MenuEntry } from '../kit/menu';

export type AutomationEntryOf = (state: AppState, kind: string, id: string) => MenuEntry | null;

export const PRELOAD_AFTER_MS = 2000;

let loader: (() => Promise<AutomationEntryOf>) | null = null;
let entryOf: AutomationEntryOf | null = null;
let loading: Promise<void> | null = null;

/** The automations hand in how their entries' module loads; a new loader replaces the old one. */
export function setAutomationEntries(load: (() => Promise<AutomationEntryOf>) | null): void {
  loader = load;
  entryOf = null;
  loading = null;
}

/** Starts loading the entries' module, once at a time; a failed load is tried again on the next call. */
export function loadAutomationEntries(): Promise<void> {
  if (entryOf || !loader) return Promise.resolve();
  if (loading) return loading;
  const from = loader;
  const run: Promise<void> = from()
    .then(
      (fn) => {
        if (loader === from) entryOf = fn;
      },
      (e) => console.error('Automationen', e),
    )
    .finally(() => {
      if (loading === run) loading = null;
    });
  loading = run;
  return loading;
}

/** The automation entry for the item, or null (none, or the module is still loading). */
export function automationMenuEntry(state: AppState, kind: string, id: string): MenuEntry | null {
  if (entryOf) return entryOf(state, kind, id);
  void loadAutomationEntries();
  return null;
}

/** Loads the entries' module a little after the page started, so that the first menu has them. */
export function preloadAutomationEntries(delay = PRELOAD_AFTER_MS): () => void {
  const timer = setTimeout(() => void loadAutomationEntries(), delay);
  return () => clearTimeout(timer);
}
