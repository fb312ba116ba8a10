// The sync engine's key-value store: browser local storage under "drovanta-graph:", values as
// JSON text. A write the storage refuses (full, or switched off) is kept in memory, so the page
// goes on with the newest value, and reported to the caller, which decides whether to try again.
// Without local storage every value lives in memory for the page's life.

export const GRAPH_KV_PREFIX = 'drovanta-graph:';

export interface GraphKv {
  /** The parsed value, or null. */
  get<T = unknown>(key: string): T | null;
  /** Stores the value (null or undefined removes it); false when the storage refused the write. */
  set(key: string, value: unknown): boolean;
  /** The keys that begin with the prefix. */
  keys(prefix: string): string[];
}

export type KvStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

function pageStorage(): KvStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function createGraphKv(storage: KvStorage | null = pageStorage()): GraphKv {
  // Values not (yet) in the storage: all of them without one, else those whose write failed;
  // null marks a removal the storage refused.
  const unsaved = new Map<string, string | null>();

  return {
    get<T>(key: string): T | null {
      const text = unsaved.has(key) ? unsaved.get(key)! : storage ? storage.getItem(GRAPH_KV_PREFIX + key) : null;
      if (text === null || text === undefined) return null;
      try {
        return JSON.parse(text) as T;
      } catch {
        return null;
      }
    },
    set(key: string, value: unknown): boolean {
      const text = value === null || value === undefined ? null : JSON.stringify(value);
      if (!storage) {
        if (text === null) unsaved.delete(key);
        else unsaved.set(key, text);
        return true;
      }
      try {
        if (text === null) storage.removeItem(GRAPH_KV_PREFIX + key);
        else storage.setItem(GRAPH_KV_PREFIX + key, text);
        unsaved.delete(key);
        return true;
      } catch {
        unsaved.set(key, text);
        return false;
      }
    },
    keys(prefix: string): string[] {
      const found = new Set<string>();
      if (storage) {
        const full = GRAPH_KV_PREFIX + prefix;
        for (let i = 0; i < storage.length; i++) {
          const k = storage.key(i);
          if (k !== null && k.startsWith(full)) found.add(k.slice(GRAPH_KV_PREFIX.length));
        }
      }
      for (const [k, v] of unsaved) {
        if (!k.startsWith(prefix)) continue;
        if (v === null) found.delete(k);
        else found.add(k);
      }
      return [...found];
    },
  };
}
