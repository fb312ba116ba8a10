// The blob store and the disk cache over an in-memory IndexedDB, one fresh database set per test.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import { deleteBlobs, loadBlob, putBlob, setBlobFactoryForTests, setLocalLoader } from './blobs';
import { cached, cacheGet, cachePut, CACHE_MAX_BYTES, pruneCache, setCacheFactoryForTests } from './diskCache';

const MiB = 1024 * 1024;
let opens = 0;
const counted = (f: IDBFactory) => () => {
  opens++;
  return f;
};

beforeEach(() => {
  opens = 0;
  blobDb = new IDBFactory();
  setBlobFactoryForTests(counted(blobDb));
  cacheDb = new IDBFactory();
  setCacheFactoryForTests(counted(cacheDb));
});
// The database works in real macrotasks even under fake timers: wait for a condition, up to a
// few seconds of real time (performance.now is never faked here).
async function until(check: () => Promise<boolean>, ms = 10_000): Promise<boolean> {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    if (await check()) return true;
    await new Promise((r) => setImmediate(r));
  }
  return false;
}

let cacheDb: IDBFactory;
let blobDb: IDBFactory;

/** Reads or writes one record of a test database past the module. */
async function raw<T>(f: IDBFactory, name: string, store: string, work: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db: IDBDatabase = await new Promise((resolve, reject) => {
    const r = f.open(name, 1);
    r.onupgradeneeded = () => r.result.objectStoreNames.contains(store) || r.result.createObjectStore(store);
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  return new Promise((resolve, reject) => {
    const tx = db.transaction(store, 'readwrite');
    const q = work(tx.objectStore(store));
    tx.oncomplete = () => {
      db.close();
      resolve(q.result);
    };
    tx.onerror = () => reject(tx.error);
  });
}
/** The stored record of a cache key, read past the module. */
async function rawEntry(key: string): Promise<{ at: number } | undefined> {
  const db: IDBDatabase = await new Promise((resolve, reject) => {
    const r = cacheDb.open('drovanta-projects-cache', 1);
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  return new Promise((resolve) => {
    const q = db.transaction('entries').objectStore('entries').get(key);
    q.onsuccess = () => {
      db.close();
      resolve(q.result as { at: number } | undefined);
    };
  });
}

afterEach(() => {
  setLocalLoader(null);
  vi.useRealTimers();
});

describe('blob store', () => {
  it('keeps type and bytes under a made or given key; deleting takes them all, an empty list opens nothing', async () => {
    const k1 = await putBlob(new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }));
    const k2 = await putBlob(new Blob(['Text']), 'eigener');
    expect(k1).toMatch(/^blob/);
    expect(k2).toBe('eigener');
    const back = await loadBlob(k1);
    expect(back?.type).toBe('image/png');
    expect([...new Uint8Array(await back!.arrayBuffer())]).toEqual([1, 2, 3]);
    expect(await (await loadBlob('eigener'))!.text()).toBe('Text');
    expect(await loadBlob('fehlt')).toBeUndefined();
    await deleteBlobs([k1, k2]);
    expect(await loadBlob(k1)).toBeUndefined();
    expect(await loadBlob(k2)).toBeUndefined();
    setBlobFactoryForTests(() => {
      throw new Error('opened');
    });
    await deleteBlobs([]);
  });

  it('a "sample:" key is the demo document without the database; the local loader answers "local:" keys when it can', async () => {
    setBlobFactoryForTests(() => {
      throw new Error('the database was opened');
    });
    const doc = await loadBlob('sample:docx:anschreiben');
    expect(doc?.type).toBe('application/vnd.openxmlformats-officedocument.wordprocessingml.document');
    expect([...new Uint8Array(await doc!.arrayBuffer()).subarray(0, 2)]).toEqual([0x50, 0x4b]);
    setBlobFactoryForTests(counted(new IDBFactory()));
    await putBlob(new Blob(['stored']), 'local:n2:5:1');
    setLocalLoader(async (key) => (key === 'local:n1:4:1' ? new Blob(['disk']) : undefined));
    expect(await (await loadBlob('local:n1:4:1'))!.text()).toBe('disk');
    // Nothing from the loader: the database's record.
    expect(await (await loadBlob('local:n2:5:1'))!.text()).toBe('stored');
  });

  it('keeps the bytes as a Blob record, a File without its name; a record of array-buffer bytes still reads as it was', async () => {
    const file = new File([new Uint8Array([9, 8, 7, 6])], 'Lageplan.dxf', { type: 'image/vnd.dxf', lastModified: 5 });
    await putBlob(file, 'neu');
    const rec = await raw<{ type: string; data: unknown }>(blobDb, 'drovanta-projects-blobs', 'blobs', (s) => s.get('neu'));
    expect(rec.type).toBe('image/vnd.dxf');
    expect(rec.data).toBeInstanceOf(Blob);
    expect(rec.data).not.toBeInstanceOf(File);
    const back = await loadBlob('neu');
    expect(back).not.toBeInstanceOf(File);
    expect(back?.type).toBe('image/vnd.dxf');
    expect([...new Uint8Array(await back!.arrayBuffer())]).toEqual([9, 8, 7, 6]);

    // Stored before Blob records, under the program's own database, and one with no type.
    const old = [
      { key: 'alt', rec: { type: 'application/pdf', data: new Uint8Array([0x25, 0x50, 0x44, 0x46]).buffer }, bytes: [0x25, 0x50, 0x44, 0x46] },
      { key: 'alt-leer', rec: { type: '', data: new ArrayBuffer(0) }, bytes: [] },
    ];
    for (const o of old) await raw(blobDb, 'drovanta-projects-blobs', 'blobs', (s) => s.put(o.rec, o.key));
    for (const o of old) {
      const b = await loadBlob(o.key);
      expect(b?.type).toBe(o.rec.type);
      expect(b?.size).toBe(o.bytes.length);
      expect([...new Uint8Array(await b!.arrayBuffer())]).toEqual(o.bytes);
    }
    // A Blob record whose own type differs from the record's answers the record's type.
    await raw(blobDb, 'drovanta-projects-blobs', 'blobs', (s) => s.put({ type: 'text/csv', data: new Blob(['a;b']) }, 'typ'));
    const csv = await loadBlob('typ');
    expect(csv?.type).toBe('text/csv');
    expect(await csv!.text()).toBe('a;b');
    await deleteBlobs(['alt', 'neu']);
    expect(await loadBlob('alt')).toBeUndefined();
    expect(await loadBlob('neu')).toBeUndefined();
  });

  it('a failed open rejects and is forgotten: the next call opens again', async () => {
    const good = new IDBFactory();
    let fail = true;
    setBlobFactoryForTests(() => {
      opens++;
      if (fail) return null;
      return good;
    });
    await expect(putBlob(new Blob(['a']), 'k')).rejects.toThrow();
    fail = false;
    await putBlob(new Blob(['a']), 'k');
    expect(await (await loadBlob('k'))!.text()).toBe('a');
    expect(opens).toBe(2);
  });
});

describe('disk cache', () => {
  it('with 210 MiB cached a put prunes 5 s later, oldest use first, to at most 160 MiB', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const chunk = new Blob([new Uint8Array(7 * MiB)]);
    for (let i = 0; i < 30; i++) {
      vi.setSystemTime(1_000_000 + i * 1000);
      await cachePut('vorschau', `f${i}`, chunk);
    }
    expect((await pruneCache(Number.MAX_SAFE_INTEGER)).bytes).toBe(210 * MiB);
    await vi.advanceTimersByTimeAsync(4900);
    expect(await cacheGet('vorschau', 'f0')).toBeDefined();
    await vi.advanceTimersByTimeAsync(200);
    expect(await until(async () => (await cacheGet('vorschau', 'f0')) === undefined)).toBe(true);
    const left = await pruneCache(Number.MAX_SAFE_INTEGER);
    expect(left.bytes).toBeLessThanOrEqual(0.8 * CACHE_MAX_BYTES);
    expect(left.bytes).toBe(154 * MiB);
    // The oldest eight went, the newer ones stayed.
    for (let i = 0; i < 8; i++) expect(await cacheGet('vorschau', `f${i}`)).toBeUndefined();
    for (let i = 8; i < 30; i++) expect(((await cacheGet('vorschau', `f${i}`)) as Blob).size).toBe(7 * MiB);
  });

  it('a use older than an hour is written back, a fresh one is not', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(10_000_000);
    await cachePut('bild', 'a', 'A');
    await cachePut('bild', 'b', 'B');
    vi.setSystemTime(10_000_000 + 1000);
    await cacheGet('bild', 'b');
    vi.setSystemTime(10_000_000 + 3_600_001);
    await cacheGet('bild', 'a');
    expect(await until(async () => (await rawEntry('bild|a'))?.at === 10_000_000 + 3_600_001)).toBe(true);
    // Read within the hour: left as it was.
    expect((await rawEntry('bild|b'))?.at).toBe(10_000_000);
    // Prune to one entry's size: the one not used since is the oldest and goes.
    expect(await pruneCache(2.5)).toEqual({ bytes: 2, removed: 1 });
    expect(await cacheGet('bild', 'a')).toBe('A');
    expect(await cacheGet('bild', 'b')).toBeUndefined();
  });

  it('a value over 8 MiB is not kept but still answered; two loads of one key share one loader run', async () => {
    const big = new Blob([new Uint8Array(9 * MiB)]);
    let runs = 0;
    const loader = async () => {
      runs++;
      await new Promise((r) => setTimeout(r, 10));
      return big;
    };
    const [a, b] = await Promise.all([cached('media', 'v', loader), cached('media', 'v', loader)]);
    expect(runs).toBe(1);
    expect(a).toBe(big);
    expect(b).toBe(big);
    await until(async () => false, 200);
    expect(await cacheGet('media', 'v')).toBeUndefined();
    const small = await cached('media', 'w', async () => 'klein');
    expect(small).toBe('klein');
    expect(await until(async () => (await cacheGet('media', 'w')) === 'klein')).toBe(true);
    expect(await cached('media', 'w', async () => 'neu')).toBe('klein');
    expect(await cached('media', 'n', async () => null)).toBeUndefined();
  });

  it('without a database, or after a failed open, every call answers nothing and none throws', async () => {
    for (const factory of [() => null, () => ({ open: () => { throw new Error('denied'); } }) as unknown as IDBFactory]) {
      setCacheFactoryForTests(factory);
      await cachePut('k', 'i', 'v');
      expect(await cacheGet('k', 'i')).toBeUndefined();
      expect(await pruneCache()).toEqual({ bytes: 0, removed: 0 });
      expect(await cached('k', 'i', async () => 'geladen')).toBe('geladen');
    }
  });
});
