// The task lists' stored filters: a JSON value per filter name in browser
// storage, kept in memory as well so that a page whose storage fails still
// remembers them, and shared by every component that names the same filter.
import { useSyncExternalStore } from 'react';

const PREFIX = 'drovanta-projects:ui:tasks-filter:';

const inMemory = new Map<string, string>();
const parsed = new Map<string, { text: string; value: unknown }>();
const listeners = new Map<string, Set<() => void>>();

function storedText(name: string): string | null {
  try {
    const text = localStorage.getItem(PREFIX + name);
    if (text !== null) return text;
  } catch {
    // Storage that fails leaves the page's own copy.
  }
  return inMemory.get(name) ?? null;
}

/** The filter's value; none (undefined) when nothing is stored or the stored text is no JSON. */
export function getTaskFilter<T = unknown>(name: string): T | undefined {
  const text = storedText(name);
  if (text === null) return undefined;
  const hit = parsed.get(name);
  if (hit && hit.text === text) return hit.value as T | undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = undefined;
  }
  parsed.set(name, { text, value });
  return value as T | undefined;
}

export function setTaskFilter(name: string, value: unknown): void {
  const text = JSON.stringify(value ?? null);
  inMemory.set(name, text);
  try {
    localStorage.setItem(PREFIX + name, text);
  } catch {
    // Kept for this page only.
  }
  for (const l of [...(listeners.get(name) ?? [])]) l();
}

export function useTaskFilter<T = unknown>(name: string): [T | undefined, (value: T) => void] {
  const value = useSyncExternalStore(
    (l) => {
      const set = listeners.get(name) ?? new Set();
      set.add(l);
      listeners.set(name, set);
      return () => set.delete(l);
    },
    () => getTaskFilter<T>(name),
    () => getTaskFilter<T>(name),
  );
  return [value, (next) => setTaskFilter(name, next)];
}
