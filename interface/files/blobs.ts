// The blob store: file contents added in the interface, in the browser
// database "drovanta-projects-blobs". "sample:" keys are the demo documents
// and "local:" keys are files on disk, answered through the file mirror's loader.
//
// A record is {type, data}. `data` is a Blob: the database keeps it beside its rows, and
// reading the record back hands out a reference to those bytes instead of copying a whole
// file into the page's memory, so a large file costs the page no pause until a reader asks
// for its bytes (and then they arrive in pieces, off the page's thread). Records written
// before that carry `data` as an ArrayBuffer and are read as they always were.
import { sampleBlob } from '../content/docSamples';
import { uid } from '../state/core/ids';

const DB = 'drovanta-projects-blobs';
const STORE = 'blobs';

let opening: Promise<IDBDatabase> | null = null;
let localLoader: ((key: string) => Promise<Blob | undefined>) | null = null;
let factory: () => IDBFactory | null = () => (typeof indexedDB !== 'undefined' ? indexedDB : null);

function open(): Promise<IDBDatabase> {
  if (opening) return opening;
  const p = new Promise<IDBDatabase>((resolve, reject) => {
    const idb = factory();
    if (!idb) {
      reject(new Error('Kein Browserspeicher für Dateien'));
      return;
    }
    const req = idb.open(DB, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('Blob-Speicher nicht geöffnet'));
  });
  opening = p;
  // A failed open is forgotten, so the next call tries again.
  p.catch(() => {
    if (opening === p) opening = null;
  });
  return p;
}

function run<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T> | void): Promise<T | undefined> {
  return open().then(
    (db) =>
      new Promise<T | undefined>((resolve, reject) => {
        const tx = db.transaction(STORE, mode);
        const req = work(tx.objectStore(STORE));
        tx.oncomplete = () => resolve(req ? req.result : undefined);
        tx.onerror = () => reject(tx.error ?? new Error('Blob-Speicher'));
        tx.onabort = () => reject(tx.error ?? new Error('Blob-Speicher abgebrochen'));
      }),
  );
}

interface BlobRecord {
  type: string;
  data: Blob | ArrayBuffer;
}

export async function putBlob(blob: Blob, key: string = uid('blob')): Promise<string> {
  // A plain Blob of the same bytes, so that a File's name and time are not kept with it.
  const data = blob.slice(0, blob.size, blob.type);
  await run('readwrite', (s) => s.put({ type: blob.type, data } satisfies BlobRecord, key));
  return key;
}

function recordBlob(rec: BlobRecord): Blob {
  if (rec.data instanceof Blob) return rec.data.type === rec.type ? rec.data : rec.data.slice(0, rec.data.size, rec.type);
  return new Blob([rec.data], { type: rec.type });
}

export async function loadBlob(key: string): Promise<Blob | undefined> {
  if (key.startsWith('sample:')) {
    const s = sampleBlob(key);
    return s ? new Blob([s.bytes as BlobPart], { type: s.mime }) : undefined;
  }
  if (localLoader && key.startsWith('local:')) {
    const answer = await localLoader(key);
    if (answer) return answer;
  }
  const rec = await run<BlobRecord | undefined>('readonly', (s) => s.get(key));
  return rec ? recordBlob(rec) : undefined;
}

export async function deleteBlobs(keys: readonly string[]): Promise<void> {
  if (!keys.length) return;
  await run('readwrite', (s) => {
    for (const k of keys) s.delete(k);
  });
}

/** The file mirror answers "local:" keys with the file's bytes. */
export function setLocalLoader(loader: ((key: string) => Promise<Blob | undefined>) | null): void {
  localLoader = loader;
}

/** Tests give their own database factory. */
export function setBlobFactoryForTests(f: () => IDBFactory | null): void {
  factory = f;
  opening = null;
}
