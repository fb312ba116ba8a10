// A record of named flags kept per device in browser storage and shared by
// every component that names the same key (the sidebar and the phone drawer
// both read the open groups). Storage that fails leaves the flags page-local.
import { useSyncExternalStore } from 'react';

const PREFIX = 'drovanta-projects:ui:';
type Flags = Record<string, boolean>;

const values = new Map<string, Flags>();
const listeners = new Map<string, Set<() => void>>();

function read(key: string, fallback: Flags): Flags {
  const kept = values.get(key);
  if (kept) return kept;
  let value = fallback;
  try {
    const parsed = JSON.parse(localStorage.getItem(PREFIX + key) ?? 'null');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) value = parsed as Flags;
  } catch {
    // Unreadable: the default holds.
  }
  values.set(key, value);
  return value;
}

export function setStoredFlag(key: string, name: string, on: boolean, fallback: Flags = {}): void {
  const next = { ...read(key, fallback), [name]: on };
  values.set(key, next);
  try {
    localStorage.setItem(PREFIX + key, JSON.stringify(next));
  } catch {
    // Kept for this page only.
  }
  for (const l of [...(listeners.get(key) ?? [])]) l();
}

export function useStoredFlags(key: string, fallback: Flags): [Flags, (name: string, on: boolean) => void] {
  const flags = useSyncExternalStore(
    (l) => {
      const set = listeners.get(key) ?? new Set();
      set.add(l);
      listeners.set(key, set);
      return () => set.delete(l);
    },
    () => read(key, fallback),
    () => read(key, fallback),
  );
  return [flags, (name, on) => setStoredFlag(key, name, on, fallback)];
}
