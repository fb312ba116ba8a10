// The disk cache: fetched previews and media in the browser database
// "drovanta-projects-cache", at most 200 MiB, pruned oldest use first. It
// never throws: without a database, or after a failed open, it is off.

export const CACHE_MAX_BYTES = 209715200;
const VALUE_MAX = 8388608;
const DB = 'drovanta-projects-cache';
const STORE = 'entries';
const TOUCH_MS = 3_600_000;
const PRUNE_DELAY_MS = 5000;

type Value = string | Blob;
interface Entry {
  value: Value;
  size: number;
  at: number;
}

let opening: Promise<IDBDatabase | null> | null = null;
let factory: () => IDBFactory | null = () => (typeof indexedDB !== 'undefined' ? indexedDB : null);
let pruneTimer: ReturnType<typeof setTimeout> | null = null;
const loading = new Map<string, Promise<Value | undefined>>();

function open(): Promise<IDBDatabase | null> {
  if (opening) return opening;
  opening = new Promise((resolve) => {
    const idb = factory();
    if (!idb) return resolve(null);
    try {
      const req = idb.open(DB, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
  return opening;
}

function tx<T>(mode: IDBTransactionMode, work: (s: IDBObjectStore) => IDBRequest<T> | void, done?: () => T): Promise<T | undefined> {
  return open().then(
    (db) =>
      new Promise<T | undefined>((resolve) => {
        if (!db) return resolve(undefined);
        try {
          const t = db.transaction(STORE, mode);
          const req = work(t.objectStore(STORE));
          t.oncomplete = () => resolve(done ? done() : req ? req.result : undefined);
          t.onerror = () => resolve(undefined);
          t.onabort = () => resolve(undefined);
        } catch {
          resolve(undefined);
        }
      }),
  );
}

const key = (kind: string, id: string) => `${kind}|${id}`;
const sizeOf = (v: Value) => (typeof v === 'string' ? v.length * 2 : v.size);

export async function cacheGet(kind: string, id: string): Promise<Value | undefined> {
  const k = key(kind, id);
  const e = await tx<Entry | undefined>('readonly', (s) => s.get(k));
  if (!e) return undefined;
  if (Date.now() - e.at > TOUCH_MS) void tx('readwrite', (s) => s.put({ ...e, at: Date.now() }, k));
  return e.value;
}

export async function cachePut(kind: string, id: string, value: Value): Promise<void> {
  const size = sizeOf(value);
  if (size > VALUE_MAX) return;
  await tx('readwrite', (s) => s.put({ value, size, at: Date.now() } satisfies Entry, key(kind, id)));
  if (pruneTimer) clearTimeout(pruneTimer);
  pruneTimer = setTimeout(() => {
    pruneTimer = null;
    void pruneCache();
  }, PRUNE_DELAY_MS);
}

export async function cacheDelete(kind: string, id: string): Promise<void> {
  await tx('readwrite', (s) => s.delete(key(kind, id)));
}

export function cached(kind: string, id: string, loader: () => Promise<Value | null | undefined>): Promise<Value | undefined> {
  const k = key(kind, id);
  const running = loading.get(k);
  if (running) return running;
  const p = (async () => {
    const hit = await cacheGet(kind, id);
    if (hit !== undefined) return hit;
    const v = await loader();
    if (v === null || v === undefined) return undefined;
    void cachePut(kind, id, v);
    return v;
  })();
  loading.set(k, p);
  const forget = () => {
    if (loading.get(k) === p) loading.delete(k);
  };
  p.then(forget, forget);
  return p;
}

export async function pruneCache(limit = CACHE_MAX_BYTES): Promise<{ bytes: number; removed: number }> {
  const rows: { k: IDBValidKey; size: number; at: number }[] = [];
  await tx('readonly', (s) => {
    const req = s.openCursor();
    req.onsuccess = () => {
      const c = req.result;
      if (!c) return;
      const e = c.value as Entry;
      rows.push({ k: c.key, size: e.size ?? 0, at: e.at ?? 0 });
      c.continue();
    };
  });
  let bytes = rows.reduce((n, r) => n + r.size, 0);
  if (bytes <= limit) return { bytes, removed: 0 };
  rows.sort((a, b) => a.at - b.at);
  const drop: IDBValidKey[] = [];
  for (const r of rows) {
    if (bytes <= limit * 0.8) break;
    drop.push(r.k);
    bytes -= r.size;
  }
  await tx('readwrite', (s) => {
    for (const k of drop) s.delete(k);
  });
  return { bytes, removed: drop.length };
}

/** Tests give their own database factory. */
export function setCacheFactoryForTests(f: () => IDBFactory | null): void {
  factory = f;
  opening = null;
  loading.clear();
}
