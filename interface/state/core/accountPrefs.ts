// Preferences that follow a person from device to device (the tasks view's
// mode, calendar layers, file list settings, chat read marks and drafts,
// allowed remote images), read and written one by one or as a group, and the
// conversion of what older versions kept under separate browser-storage keys.
//
// The preferences live in the device preference store of the interface
// entry, whose groups the sync engine keeps in Microsoft 365; the entry
// registers that store here. Views read them through `useAccountPref` and a
// group's `use`.

import { useCallback, useRef, useSyncExternalStore } from "react";

/** What this module needs of the device preference store. */
export interface AccountPrefStore {
  get(key: string): unknown;
  /** Ignores a value equal to the current one; time-stamps every real change. */
  set(key: string, value: unknown): void;
  remove(key: string): void;
  /** Every preference whose key begins with the prefix, keyed by the rest of the key. */
  group(prefix: string): Readonly<Record<string, unknown>>;
  subscribe(listener: () => void): () => void;
}

let store: AccountPrefStore | null = null;

export function setAccountPrefStore(next: AccountPrefStore | null): void {
  store = next;
}

function current(): AccountPrefStore {
  if (!store) throw new Error("account preferences: no preference store registered");
  return store;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export interface AccountPref<T> {
  /** The stored value, else the fallback (called when it is a function). */
  get(): T;
  /** Stores the value; the value already stored changes nothing and starts no sync. */
  set(value: T): void;
  subscribe(listener: () => void): () => void;
}

export function accountPref<T>(key: string, fallback: T | (() => T), prefs: AccountPrefStore = current()): AccountPref<T> {
  return {
    get() {
      const value = prefs.get(key);
      if (value !== undefined) return value as T;
      return typeof fallback === "function" ? (fallback as () => T)() : fallback;
    },
    set(value) {
      if (same(prefs.get(key), value)) return;
      prefs.set(key, value);
    },
    subscribe: (listener) => prefs.subscribe(listener),
  };
}

/** A view hook: the preference's value (or the fallback) and its setter; re-renders on changes. */
export function useAccountPref<T>(key: string, fallback: T | (() => T)): [T, (value: T) => void] {
  const prefs = current();
  const subscribe = useCallback((listener: () => void) => prefs.subscribe(listener), [prefs]);
  // The store answers the stored object itself, so an unchanged preference keeps its identity.
  const read = () => prefs.get(key);
  const stored = useSyncExternalStore(subscribe, read, read);
  const setValue = useCallback((value: T) => accountPref<T>(key, value, prefs).set(value), [key, prefs]);
  if (stored !== undefined) return [stored as T, setValue];
  return [typeof fallback === "function" ? (fallback as () => T)() : fallback, setValue];
}

export interface AccountPrefGroup {
  get(): Readonly<Record<string, unknown>>;
  /** Makes the group equal to `values`: keys it lacks are removed, differing values stored. */
  set(values: Record<string, unknown>): void;
  subscribe(listener: () => void): () => void;
  /** A view hook answering the group and re-rendering on changes. */
  use(): Readonly<Record<string, unknown>>;
}

export function accountPrefGroup(prefix: string, prefs: AccountPrefStore = current()): AccountPrefGroup {
  return {
    get: () => prefs.group(prefix),
    set(values) {
      const now = prefs.group(prefix);
      for (const key of Object.keys(now)) if (!(key in values)) prefs.remove(prefix + key);
      for (const [key, value] of Object.entries(values)) if (!same(now[key], value)) prefs.set(prefix + key, value);
    },
    subscribe: (listener) => prefs.subscribe(listener),
    use() {
      // A group object is made anew on every read; keep the last one while its content stands.
      const last = useRef<Readonly<Record<string, unknown>> | null>(null);
      const subscribe = useCallback((listener: () => void) => prefs.subscribe(listener), []);
      const read = () => {
        const next = prefs.group(prefix);
        if (last.current && same(last.current, next)) return last.current;
        last.current = next;
        return next;
      };
      return useSyncExternalStore(subscribe, read, read);
    },
  };
}

// ------------------------------------------------------------ preferences of older versions

/** Browser storage as the conversion reads it; `length` and `key` list its keys. */
export interface LegacyStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  readonly length?: number;
  key?(index: number): string | null;
}

const OLD = "drovanta-projects:";
const DRAFT_FILES = `${OLD}chat-draft-files`;
const CHAT_MAPS: readonly [string, string][] = [
  ["chat-read", "chat.read."],
  ["chat-muted", "chat.muted."],
  ["chat-closed", "chat.closed."],
  ["chat-drafts", "chat.draft."],
];
const FLAGS = ["drovanta:props-peek", "drovanta:peek-full"];
const VIEW_PREFIXES = ["tasks:mode:", "tasks:group:", "tasks:collapsed:", "cal:view:", "cal:layers:"];
const VIEW_KEYS = ["cal:side", "files:prefs"];
const DROVANTA_VIEWS = ["projects-view", "list-filter", "insights-"];

function read(storage: LegacyStorage, key: string): { found: boolean; value: unknown } {
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch {
    return { found: false, value: undefined };
  }
  if (text === null || text === undefined) return { found: false, value: undefined };
  try {
    return { found: true, value: JSON.parse(text) };
  } catch {
    return { found: true, value: text };
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

function storageKeys(storage: LegacyStorage): string[] {
  const keys: string[] = [];
  const n = typeof storage.length === "number" ? storage.length : 0;
  for (let i = 0; i < n; i++) {
    const k = storage.key?.(i);
    if (typeof k === "string") keys.push(k);
  }
  return keys;
}

function isViewKey(key: string): boolean {
  if (VIEW_KEYS.includes(key)) return true;
  if (VIEW_PREFIXES.some((p) => key.startsWith(p))) return true;
  return key.startsWith("drovanta:") && DROVANTA_VIEWS.some((v) => key.slice("drovanta:".length).startsWith(v));
}

/**
 * The [key, value] pairs that older versions kept under their own browser
 * storage keys, for the preference store to adopt where it holds nothing yet.
 * The only write: chat draft attachments move to their own key, once.
 */
export function legacyPrefs(storage: LegacyStorage): [string, unknown][] {
  const out: [string, unknown][] = [];

  const images = read(storage, `${OLD}mail-remote-images`).value;
  if (Array.isArray(images)) for (const text of images) if (typeof text === "string") out.push([`mail.images.${text}`, true]);

  const tabs = read(storage, `${OLD}mobile-tabs`).value;
  if (isObject(tabs)) for (const [key, value] of Object.entries(tabs)) if (Array.isArray(value)) out.push([`tabs.${key}`, value]);

  const draftFiles: Record<string, unknown[]> = {};
  for (const [name, prefix] of CHAT_MAPS) {
    const map = read(storage, OLD + name).value;
    if (!isObject(map)) continue;
    for (const [id, value] of Object.entries(map)) {
      if (prefix === "chat.draft." && isObject(value) && "attachments" in value) {
        const { attachments, ...rest } = value;
        if (Array.isArray(attachments) && attachments.length) draftFiles[id] = attachments;
        out.push([prefix + id, rest]);
      } else out.push([prefix + id, value]);
    }
  }
  if (Object.keys(draftFiles).length && !read(storage, DRAFT_FILES).found) {
    try {
      storage.setItem(DRAFT_FILES, JSON.stringify(draftFiles));
    } catch {
      // Storage full or closed: the drafts keep their text, the files stay behind.
    }
  }

  for (const key of FLAGS) {
    let text: string | null = null;
    try {
      text = storage.getItem(key);
    } catch {
      text = null;
    }
    if (text !== null && text !== undefined) out.push([key, text === "1"]);
  }

  for (const key of storageKeys(storage)) {
    if (!isViewKey(key)) continue;
    const { found, value } = read(storage, key);
    if (found) out.push([key, value]);
  }
  return out;
}
