// The phone's tab bar holds at most four pinned tabs per kind of place
// (project, personal, company); the others sit under "more". The pins are a
// preference of this device.
import { useSyncExternalStore } from 'react';
import { devicePrefs } from '../shell/prefs';

export const MAX_PINS = 4;

const DEFAULT_PINS: Record<string, readonly string[]> = {
  project: ['files', 'mail', 'tasks', 'chat'],
  personal: ['mail', 'tasks', 'chat', 'calendar'],
  company: ['projects', 'files', 'mail', 'tasks'],
};

/** The narrow bar's tabs: all when at most five, else at most four pinned ones and the rest under "more". */
export function pinnedTabs(visible: readonly string[], set: string, stored?: readonly string[] | null): { pinned: string[]; more: string[] } {
  if (visible.length <= MAX_PINS + 1) return { pinned: [...visible], more: [] };
  const wanted = (stored ?? DEFAULT_PINS[set] ?? []).filter((tab) => visible.includes(tab));
  const pins = new Set(wanted.length ? wanted : visible.slice(0, MAX_PINS));
  const pinned = visible.filter((tab) => pins.has(tab)).slice(0, MAX_PINS);
  return { pinned, more: visible.filter((tab) => !pinned.includes(tab)) };
}

/** The pins after toggling a tab: a pinned one leaves, another joins while fewer than four are pinned; null when nothing is to be stored. */
export function togglePin(pinned: readonly string[], tab: string): string[] | null {
  const next = pinned.includes(tab) ? pinned.filter((t) => t !== tab) : pinned.length < MAX_PINS ? [...pinned, tab] : [...pinned];
  if (!next.length || (next.length === pinned.length && next.every((t, i) => t === pinned[i]))) return null;
  return next;
}

/** What the pin entry of a tab offers: unpinning the only pin or pinning a fifth is not possible. */
export function pinChoice(pinned: readonly string[], tab: string): { pin: boolean; allowed: boolean } {
  const pin = !pinned.includes(tab);
  return { pin, allowed: pin ? pinned.length < MAX_PINS : pinned.length > 1 };
}

const prefKey = (set: string) => `tabs.${set}`;

function storedPins(set: string): readonly string[] | null {
  const v = devicePrefs().get(prefKey(set));
  return Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : null;
}

/** Toggles a tab's pin for the kind of place and stores the result when it changed. */
export function setPinToggled(set: string, pinned: readonly string[], tab: string): void {
  const next = togglePin(pinned, tab);
  if (next) devicePrefs().set(prefKey(set), next);
}

/** The stored pins of a kind of place, followed as they change (also from other windows). */
export function useStoredPins(set: string): readonly string[] | null {
  const prefs = devicePrefs();
  const read = () => storedPins(set);
  // The list is a fresh array after every read; its text keeps the snapshot stable.
  const text = useSyncExternalStore(prefs.subscribe, () => JSON.stringify(read()), () => 'null');
  return JSON.parse(text) as readonly string[] | null;
}
