// A record of named flags kept per device in browser storage and shared by
// every component that names the same key (the sidebar and the phone drawer
// both read the open groups), and the interface memory of single values.
// Storage that fails leaves them page-local.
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

// ------------------------------------------------------------ interface memory
// One value per key, kept as JSON beside the flags. A missing or unreadable
// entry answers the caller's default, so a default that depends on the layout
// (folded on phones, open on the desktop) follows the layout until the user
// chooses once; from then on the choice holds everywhere.

const MISSING = Symbol('missing');
const memory = new Map<string, unknown>();
const memoryListeners = new Map<string, Set<() => void>>();

function readMemory(key: string): unknown {
  if (memory.has(key)) return memory.get(key);
  let value: unknown = MISSING;
  try {
    const text = localStorage.getItem(PREFIX + key);
    if (text !== null) value = JSON.parse(text);
  } catch {
    // Unreadable: the default holds.
  }
  memory.set(key, value);
  return value;
}

export function setUiMemory(key: string, value: unknown): void {
  memory.set(key, value);
  try {
    localStorage.setItem(PREFIX + key, JSON.stringify(value));
  } catch {
    // Kept for this page only.
  }
  for (const l of [...(memoryListeners.get(key) ?? [])]) l();
}

/** Forgets the cached values, so the next read goes to browser storage again (tests). */
export function dropUiMemoryCache(): void {
  memory.clear();
}

export function useUiMemory<T>(key: string, fallback: T): [T, (value: T) => void] {
  const value = useSyncExternalStore(
    (l) => {
      const set = memoryListeners.get(key) ?? new Set();
      set.add(l);
      memoryListeners.set(key, set);
      return () => set.delete(l);
    },
    () => readMemory(key),
    () => readMemory(key),
  );
  const known = value !== MISSING && value !== null && typeof value === typeof fallback;
  return [known ? (value as T) : fallback, (next) => setUiMemory(key, next)];
}
