// The browser build's journal store: the state snapshot as pieces of its
// lines and the journal lines by sequence number, in one IndexedDB database.
import type { PlatformJournal } from '../state/platform/platform';
import { backgroundPause } from '../state/core/backgroundPause';

export const WEB_STATE_DB = 'drovanta-projects-state';
export const LARGE_STATE_DB = 'drovanta-projects-gross';

const SNAPSHOT = 'snapshot';
const JOURNAL = 'journal';
const STATE_KEY = 'state';

interface StateRecord {
  gen: number;
  /** The number of lines. */
  count: number;
  /** "pieces": text pieces of each line; "each" (earlier saves): one byte piece per line; else parts of one text. */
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

/** Splits snapshot parts into lines, each the list of its parts: a part that is exactly "\n" ends the current line. */
export function snapshotLines(parts: readonly string[]): string[][] {
  const lines: string[][] = [];
  let current: string[] | null = null;
  for (const part of parts) {
    if (part === '\n') {
      lines.push(current ?? []);
      current = null;
    } else (current ??= []).push(part);
  }
  if (current) lines.push(current);
  return lines;
}

const PIECE_CHARS = 1 << 14;

/**
 * The texts of one line in pieces of at most `chunk` characters, in order:
 * short parts are gathered, long ones cut. The parts are never joined into
 * one text: one line holds up to a few megabytes, and joining its parts and
 * reading the joined text at once blocked the page for 40–200 ms per line on
 * the large demo set. A cut may fall between the halves of a surrogate pair:
 * the pieces are stored as they are and joined again on loading.
 */
export function* textPieces(parts: readonly string[], chunk = PIECE_CHARS): Generator<string> {
  let gathered = '';
  for (const part of parts) {
    if (gathered.length + part.length < chunk) {
      gathered += part;
      continue;
    }
    if (gathered) yield gathered;
    let at = 0;
    for (; part.length - at >= chunk; at += chunk) yield part.slice(at, at + chunk);
    gathered = part.slice(at);
  }
  if (gathered) yield gathered;
}

/** The key of piece `k` of snapshot line `n`; keys sort by generation, line and piece. */
export function pieceKey(gen: number, n: number, k: number): string {
  return `p:${gen}:${String(n).padStart(6, '0')}:${String(k).padStart(6, '0')}`;
}

/** The line number of a piece key, of either layout ("p:gen:line" or "p:gen:line:piece"). */
export function lineOfKey(key: string): number {
  return Number(key.split(':')[2]);
}

/** The pieces of each line joined into its text, or null when a line has no piece. */
export function joinPieces(keys: readonly string[], pieces: readonly string[], count: number): string[] | null {
  const lines: string[][] = Array.from({ length: count }, () => []);
  keys.forEach((key, i) => lines[lineOfKey(key)]?.push(pieces[i]));
  if (lines.some((l) => l.length === 0)) return null;
  return lines.map((l) => l.join(''));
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

const SLICE_MS = 8;

export function createJournalStore(
  dbName: string,
  idb: IDBFactory = indexedDB,
  pause: () => Promise<void> = backgroundPause,
): PlatformJournal & { clear(): Promise<void> } {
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

  async function readPieces(d: IDBDatabase, gen: number): Promise<{ keys: string[]; pieces: unknown[] }> {
    const tx = d.transaction(SNAPSHOT, 'readonly');
    const range = IDBKeyRange.bound(`p:${gen}:`, `p:${gen};`, false, true);
    const store = tx.objectStore(SNAPSHOT);
    const [keys, pieces] = await Promise.all([request(store.getAllKeys(range)), request(store.getAll(range))]);
    await done(tx);
    return { keys: keys as string[], pieces };
  }

  /**
   * Writes a snapshot from its parts as they come (a line feed part ends a line), so that a
   * streamed snapshot holds only its current line: the parts of a whole snapshot of the large
   * demo set, held until written, were a few hundred megabytes for the collector.
   */
  async function writeSnapshot(parts: Iterable<string> | AsyncIterable<string>, seq: number | null): Promise<void> {
    const d = await db();
    const read = d.transaction(SNAPSHOT, 'readonly');
    const stored = (await request(read.objectStore(SNAPSHOT).get(STATE_KEY))) as StateRecord | undefined;
    await done(read);
    // Generations must grow: a second snapshot within the same millisecond
    // would otherwise mix its pieces with the first one's.
    const storedGen = stored && !Array.isArray(stored) && typeof stored.gen === 'number' ? stored.gen : 0;
    const gen = Math.max(Date.now(), storedGen + 1, lastGen + 1);
    lastGen = gen;
    // The pieces are put slice by slice: a slice ends once 8 ms of work
    // have passed, with its puts in one transaction, and the next waits for
    // the background pause (held while the user scrolls or types). A put
    // copies its text at once, so its time counts towards the slice: timing
    // only the cutting into pieces gathered a whole line's puts into one
    // slice, 40-100 ms on the large demo set just after the user stopped
    // scrolling. The pieces are stored as texts: encoding them to bytes
    // first left megabytes of buffers to the garbage collector, whose pauses
    // then hit the list.
    let slice: IDBTransaction | null = null;
    let since = performance.now();
    /** Puts one piece into the open slice; answers whether the slice has had its time. */
    const put = (key: string, text: string): boolean => {
      slice ??= d.transaction(SNAPSHOT, 'readwrite');
      slice.objectStore(SNAPSHOT).put(text, key);
      return performance.now() - since >= SLICE_MS;
    };
    const endSlice = async () => {
      const full = slice;
      slice = null;
      if (full) await done(full);
      await pause();
      since = performance.now();
    };
    let count = 0;
    const writeLine = async (line: readonly string[]) => {
      const n = count++;
      let k = 0;
      for (const text of textPieces(line)) if (put(pieceKey(gen, n, k++), text)) await endSlice();
      // An empty line is stored too, so that every line has a piece.
      if (k === 0 && put(pieceKey(gen, n, 0), '')) await endSlice();
    };
    // The lines as `snapshotLines` cuts them, each written once it is complete.
    // A streamed source may pause before its next part, and an open transaction would commit
    // meanwhile: its slice is closed after each line.
    const streamed = !Array.isArray(parts);
    let current: string[] | null = null;
    for await (const part of parts) {
      if (part === '\n') {
        const line = current ?? [];
        current = null;
        await writeLine(line);
        if (streamed && slice) {
          const full: IDBTransaction = slice;
          slice = null;
          await done(full);
        }
      } else (current ??= []).push(part);
    }
    if (current) await writeLine(current);
    // Every piece is stored before the record that names this generation.
    if (slice) await done(slice);
    const tx = d.transaction([SNAPSHOT, JOURNAL], 'readwrite');
    const snap = tx.objectStore(SNAPSHOT);
    snap.put({ gen, count, lines: 'pieces' } satisfies StateRecord, STATE_KEY);
    const journal = tx.objectStore(JOURNAL);
    if (seq === null) journal.clear();
    else journal.delete(IDBKeyRange.upperBound(seq));
    snap.delete(IDBKeyRange.bound('p:', `p:${gen}:`, false, true));
    await done(tx);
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
        const { keys, pieces } = await readPieces(d, record.gen);
        if (record.lines === 'pieces') {
          const lines = joinPieces(keys, pieces as string[], record.count);
          return lines && { lines };
        }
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

    snapshot: (parts, seq) => writeSnapshot(parts, seq),
    snapshotStream: (parts, seq) => writeSnapshot(parts, seq),

    async clear() {
      const d = await db();
      const tx = d.transaction([SNAPSHOT, JOURNAL], 'readwrite');
      tx.objectStore(SNAPSHOT).clear();
      tx.objectStore(JOURNAL).clear();
      await done(tx);
    },
  };
}
