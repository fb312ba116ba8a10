// The browser build's journal store: the state snapshot as one piece per line
// and the journal lines by sequence number, in one IndexedDB database.
import type { PlatformJournal } from '../state/platform/platform';
import { backgroundPause } from '../state/core/backgroundPause';

export const WEB_STATE_DB = 'drovanta-projects-state';
export const LARGE_STATE_DB = 'drovanta-projects-gross';

const SNAPSHOT = 'snapshot';
const JOURNAL = 'journal';
const STATE_KEY = 'state';

interface StateRecord {
  gen: number;
  count: number;
  lines?: unknown;
}

interface JournalRecord {
  seq: number;
  line: string;
}

/** The sequence number of a journal line (the number after its first "seq":), or null without one. */
export function seqOfLine(line: string): number | null {
  const m = /"seq":\s*(-?\d+(?:\.\d+)?)/.exec(line);
  return m ? Number(m[1]) : null;
}

// Lines without a sequence number are kept just after the line before them,
// in appending order, and never take the place of a numbered line.
const UNNUMBERED_STEP = 2 ** -20;

/** The keys under which appended lines are stored, given the greatest key stored so far. */
export function journalKeys(lines: readonly string[], lastKey: number | null): number[] {
  let top = lastKey ?? 0;
  return lines.map((line) => {
    const seq = seqOfLine(line);
    const key = seq ?? top + UNNUMBERED_STEP;
    if (key > top) top = key;
    return key;
  });
}

/** Splits snapshot parts into lines: a part that is exactly "\n" ends the current line. */
export function snapshotLines(parts: readonly string[]): string[] {
  const lines: string[] = [];
  let currentLine = '';
  let open = false;
  for (const part of parts) {
    if (part === '\n') {
      lines.push(currentLine);
      currentLine = '';
      open = false;
    } else {
      currentLine += part;
      open = true;
    }
  }
  if (open) lines.push(currentLine);
  return lines;
}

const ENCODE_CHARS = 1 << 16;

/**
 * The UTF-8 bytes of a text, the same as `TextEncoder.encode` gives, but
 * encoded piece by piece with a pause (see backgroundPause.ts) whenever 8 ms of work
 * have passed: one snapshot line holds up to a few megabytes, and encoding it
 * at once blocked the page for 30–200 ms per line on the large demo set.
 * Pieces never end between the two halves of a surrogate pair, which would
 * each be encoded as a replacement character.
 */
export async function encodeSliced(text: string, pause: () => Promise<void> = backgroundPause, chunk = ENCODE_CHARS, sliceMs = 8): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  if (text.length <= chunk) return encoder.encode(text);
  const pieces: Uint8Array[] = [];
  let size = 0;
  let since = performance.now();
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + chunk);
    if (end < text.length) {
      const c = text.charCodeAt(end - 1);
      if (c >= 0xd800 && c <= 0xdbff) end = end - 1 > at ? end - 1 : end + 1;
    }
    const piece = encoder.encode(text.slice(at, end));
    pieces.push(piece);
    size += piece.length;
    at = end;
    if (performance.now() - since >= sliceMs) {
      await pause();
      since = performance.now();
    }
  }
  const out = new Uint8Array(size);
  let offset = 0;
  for (const piece of pieces) {
    out.set(piece, offset);
    offset += piece.length;
  }
  return out;
}

export function pieceKey(gen: number, n: number): string {
  return `p:${gen}:${String(n).padStart(6, '0')}`;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

export function createJournalStore(dbName: string, idb: IDBFactory = indexedDB): PlatformJournal & { clear(): Promise<void> } {
  let opening: Promise<IDBDatabase> | null = null;
  let lastGen = 0;

  const db = (): Promise<IDBDatabase> => {
    if (!opening) {
      opening = new Promise<IDBDatabase>((resolve, reject) => {
        const req = idb.open(dbName, 1);
        req.onupgradeneeded = () => {
          const d = req.result;
          if (!d.objectStoreNames.contains(SNAPSHOT)) d.createObjectStore(SNAPSHOT);
          if (!d.objectStoreNames.contains(JOURNAL)) d.createObjectStore(JOURNAL, { keyPath: 'seq' });
        };
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
        req.onblocked = () => reject(new Error('IndexedDB blocked'));
      });
      // A failed open is not kept: the next operation tries again.
      opening.catch(() => {
        opening = null;
      });
    }
    return opening;
  };

  async function readPieces(d: IDBDatabase, gen: number): Promise<unknown[]> {
    const tx = d.transaction(SNAPSHOT, 'readonly');
    const range = IDBKeyRange.bound(`p:${gen}:`, `p:${gen};`, false, true);
    const pieces = await request(tx.objectStore(SNAPSHOT).getAll(range));
    await done(tx);
    return pieces;
  }

  return {
    async loadSnapshot() {
      try {
        const d = await db();
        const tx = d.transaction(SNAPSHOT, 'readonly');
        const record = (await request(tx.objectStore(SNAPSHOT).get(STATE_KEY))) as StateRecord | string[] | undefined;
        await done(tx);
        if (!record) return null;
        if (Array.isArray(record)) return record.length ? record.join('') : null;
        const pieces = await readPieces(d, record.gen);
        if (pieces.length !== record.count) return null;
        if (record.lines === 'each') return { lines: pieces };
        if (record.lines) return pieces;
        const decoder = new TextDecoder();
        return pieces.map((p) => (typeof p === 'string' ? p : decoder.decode(p as ArrayBuffer))).join('');
      } catch {
        return null;
      }
    },

    async load() {
      try {
        const d = await db();
        const tx = d.transaction(JOURNAL, 'readonly');
        const records = (await request(tx.objectStore(JOURNAL).getAll())) as JournalRecord[];
        await done(tx);
        return records.map((r) => r.line);
      } catch {
        return [];
      }
    },

    async append(lines) {
      if (!lines.length) return;
      const d = await db();
      const tx = d.transaction(JOURNAL, 'readwrite');
      const store = tx.objectStore(JOURNAL);
      const cursor = store.openCursor(null, 'prev');
      cursor.onsuccess = () => {
        const last = cursor.result ? Number(cursor.result.key) : null;
        const keys = journalKeys(lines, last);
        lines.forEach((line, i) => store.put({ seq: keys[i], line } satisfies JournalRecord));
      };
      await done(tx);
    },

    async snapshot(parts, seq) {
      const d = await db();
      const read = d.transaction(SNAPSHOT, 'readonly');
      const stored = (await request(read.objectStore(SNAPSHOT).get(STATE_KEY))) as StateRecord | undefined;
      await done(read);
      // Generations must grow: a second snapshot within the same millisecond
      // would otherwise mix its pieces with the first one's.
      const storedGen = stored && !Array.isArray(stored) && typeof stored.gen === 'number' ? stored.gen : 0;
      const gen = Math.max(Date.now(), storedGen + 1, lastGen + 1);
      lastGen = gen;
      const lines = snapshotLines(parts);
      for (let n = 0; n < lines.length; n++) {
        const bytes = await encodeSliced(lines[n]);
        const tx = d.transaction(SNAPSHOT, 'readwrite');
        tx.objectStore(SNAPSHOT).put(bytes, pieceKey(gen, n));
        await done(tx);
      }
      const tx = d.transaction([SNAPSHOT, JOURNAL], 'readwrite');
      const snap = tx.objectStore(SNAPSHOT);
      snap.put({ gen, count: lines.length, lines: 'each' } satisfies StateRecord, STATE_KEY);
      const journal = tx.objectStore(JOURNAL);
      if (seq === null) journal.clear();
      else journal.delete(IDBKeyRange.upperBound(seq));
      snap.delete(IDBKeyRange.bound('p:', pieceKey(gen, 0), false, true));
      await done(tx);
    },

    async clear() {
      const d = await db();
      const tx = d.transaction([SNAPSHOT, JOURNAL], 'readwrite');
      tx.objectStore(SNAPSHOT).clear();
      tx.objectStore(JOURNAL).clear();
      await done(tx);
    },
  };
}
