import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { IDBFactory, IDBKeyRange, IDBObjectStore } from 'fake-indexeddb';
import { createJournalStore, journalKeys, pieceKey, seqOfLine, snapshotLines, textPieces } from './journalStore';
import { webPlatform } from './webPlatform';

describe('snapshot lines', () => {
  it.each([
    ['two lines and a final line feed', ['a', '\n', 'b', '\n'], [['a'], ['b']]],
    ['two line feeds in a row', ['a', '\n', '\n', 'b'], [['a'], [], ['b']]],
    ['parts of one line', ['{"a":', '1}', '\n', 'x'], [['{"a":', '1}'], ['x']]],
    ['nothing', [], []],
  ])('%s', (_name, parts, lines) => expect(snapshotLines(parts)).toEqual(lines));

  it('keys sort by generation, line and piece', () => {
    expect(pieceKey(1700000000000, 7, 2)).toBe('p:1700000000000:000007:000002');
    expect(pieceKey(5, 2, 10) < pieceKey(5, 10, 0)).toBe(true);
    expect(pieceKey(5, 2, 2) < pieceKey(5, 2, 10)).toBe(true);
  });
});

describe('text pieces', () => {
  it.each([
    ['one long part', ['abcdefghij'.repeat(5)], 4],
    ['many short parts', 'abcdefghij'.repeat(5).split(''), 4],
    ['short and long parts mixed', ['ab', 'cdefghijk', 'l', 'mn', 'opqrstu'], 4],
    ['parts of exactly one piece', ['abcd', 'efgh'], 4],
    ['a surrogate pair across a cut', ['abc\u{1F4C1}def'], 4],
    ['shorter than one piece', ['ä', '\u{1F4C1}'], 64],
  ])('%s: the pieces make up the line, none longer than a piece', (_name, parts, chunk) => {
    const pieces = [...textPieces(parts, chunk)];
    expect(pieces.join('')).toBe(parts.join(''));
    for (const p of pieces) expect(p.length).toBeLessThanOrEqual(chunk);
    expect(pieces.length).toBeLessThanOrEqual(Math.ceil(parts.join('').length / chunk) * 2);
  });
});

describe('snapshot in IndexedDB', () => {
  const text = (line: unknown) => (typeof line === 'string' ? line : new TextDecoder().decode(line as Uint8Array));
  beforeAll(() => vi.stubGlobal('IDBKeyRange', IDBKeyRange));
  afterAll(() => vi.unstubAllGlobals());
  const opened = () => {
    const idb = new IDBFactory();
    return { idb, store: createJournalStore('t', idb, async () => {}) };
  };

  it('gives back every line, also one cut into many pieces and an empty one, and the newest save only', async () => {
    const { store } = opened();
    const long = `{"items":[${Array.from({ length: 30000 }, (_, i) => `"Grenzstein ${i} Straße \u{1F4C1}"`).join(',')}]}`;
    await store.snapshot(['{"v":1}', '\n', 'old'], null);
    await store.snapshot(['{"v":3}', '\n', long.slice(0, 1000), long.slice(1000), '\n', '\n', '[1]'], null);
    const loaded = (await store.loadSnapshot()) as { lines: unknown[] };
    expect(loaded.lines.map(text)).toEqual(['{"v":3}', long, '', '[1]']);
  });

  it('writes a streamed snapshot line by line, also across pauses that end a transaction, and keeps the older one when the stream fails', async () => {
    const { store } = opened();
    const long = 'y'.repeat(3 * (1 << 14) + 5);
    // Between parts the source waits a whole task: an open transaction would commit meanwhile.
    async function* parts(list: string[], failAt = -1) {
      for (let i = 0; i < list.length; i++) {
        await new Promise((r) => setTimeout(r, 0));
        if (i === failAt) throw new Error('abgebrochen');
        yield list[i];
      }
    }
    const list = ['{"v":3}', '\n', '{"k":"mails","v":[', long, ']}', '\n', '\n', '[1]'];
    await store.snapshotStream!(parts(list), null);
    const expected = ['{"v":3}', `{"k":"mails","v":[${long}]}`, '', '[1]'];
    expect(((await store.loadSnapshot()) as { lines: unknown[] }).lines.map(text)).toEqual(expected);
    // A stream that breaks off after some lines were written leaves the saved snapshot as it was.
    await expect(store.snapshotStream!(parts(['{"v":4}', '\n', 'half', '\n', 'never'], 4), null)).rejects.toThrow('abgebrochen');
    expect(((await store.loadSnapshot()) as { lines: unknown[] }).lines.map(text)).toEqual(expected);
  });

  it('keeps the journal lines after the snapshot’s sequence number', async () => {
    const { store } = opened();
    await store.append(['{"seq":1}', '{"seq":2}', '{"seq":3}']);
    await store.snapshot(['{"v":3}'], 2);
    expect(await store.load()).toEqual(['{"seq":3}']);
  });

  it('counts the time of its puts towards a slice, so a slice of a long line ends after 8 ms of puts', async () => {
    // Each put takes 3 ms of the page's time, cutting the line takes none: a slice holds at most 3 puts.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const putsOf = new Map<IDBTransaction, number>();
    const realPut = IDBObjectStore.prototype.put;
    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
      clock += 3;
      putsOf.set(this.transaction, (putsOf.get(this.transaction) ?? 0) + 1);
      return realPut.apply(this, args);
    });
    let pauses = 0;
    const idb = new IDBFactory();
    const store = createJournalStore('t', idb, async () => void (pauses += 1));
    const long = 'x'.repeat(20 * (1 << 14));
    try {
      await store.snapshot(['{"v":3}', '\n', long], null);
    } finally {
      now.mockRestore();
      put.mockRestore();
    }
    // 21 pieces and the state record.
    expect([...putsOf.values()].reduce((a, b) => a + b, 0)).toBe(22);
    expect(Math.max(...putsOf.values())).toBeLessThanOrEqual(3);
    expect(pauses).toBeGreaterThanOrEqual(6);
    const loaded = (await store.loadSnapshot()) as { lines: unknown[] };
    expect(loaded.lines).toEqual(['{"v":3}', long]);
  });

  it('reads a snapshot saved one piece per line', async () => {
    const { idb, store } = opened();
    await store.snapshot(['x'], null);
    const db = await new Promise<IDBDatabase>((resolve) => {
      const req = idb.open('t', 1);
      req.onsuccess = () => resolve(req.result);
    });
    const tx = db.transaction('snapshot', 'readwrite');
    const encoder = new TextEncoder();
    tx.objectStore('snapshot').put(encoder.encode('{"v":3}'), 'p:9:000000');
    tx.objectStore('snapshot').put(encoder.encode('[2]'), 'p:9:000001');
    tx.objectStore('snapshot').put({ gen: 9, count: 2, lines: 'each' }, 'state');
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
    const loaded = (await store.loadSnapshot()) as { lines: unknown[] };
    expect(loaded.lines.map(text)).toEqual(['{"v":3}', '[2]']);
  });
});

describe('journal keys', () => {
  it('reads the number after the first "seq":', () => {
    expect(seqOfLine('{"seq":12,"patches":[{"seq":3}]}')).toBe(12);
    expect(seqOfLine('{"patches":[]}')).toBeNull();
  });

  it('a line without seq never takes the key of another line', () => {
    const keys = journalKeys(['{"seq":4}', '{"x":1}', '{"x":2}', '{"seq":5}'], 3);
    expect(keys[0]).toBe(4);
    expect(keys[3]).toBe(5);
    expect(new Set(keys).size).toBe(4);
    expect(keys[1]).toBeGreaterThan(4);
    expect(keys[2]).toBeGreaterThan(keys[1]);
    expect(keys[2]).toBeLessThan(5);
  });

  it('an unnumbered line follows what is stored', () => {
    const [key] = journalKeys(['{"x":1}'], 10);
    expect(key).toBeGreaterThan(10);
    expect(key).toBeLessThan(11);
  });
});

describe('web platform', () => {
  const env = (search: string, stored: Record<string, string> = {}) => {
    const data = new Map(Object.entries(stored));
    const opened: unknown[][] = [];
    return {
      opened,
      data,
      env: {
        search,
        storage: {
          getItem: (k: string) => data.get(k) ?? null,
          setItem: (k: string, v: string) => void data.set(k, v),
          removeItem: (k: string) => void data.delete(k),
        },
        indexedDB: null,
        open: (...args: unknown[]) => opened.push(args),
      },
    };
  };

  it('is a browser platform without files or window controls that opens links in a new tab', async () => {
    const { env: e, opened } = env('');
    const p = webPlatform(e);
    expect(p.kind).toBe('web');
    expect(p.caps).toEqual({ localFiles: false, windowControls: false, reveal: false, mobile: false });
    expect(p.files).toBeUndefined();
    expect(p.window).toBeUndefined();
    expect(p.journal).toBeUndefined();
    await p.openUrl('https://example.org/');
    expect(opened).toEqual([['https://example.org/', '_blank', 'noopener']]);
  });

  it.each(['javascript:alert(1)', 'data:text/html,<script>1</script>', 'file:///etc/passwd', 'vbscript:msgbox(1)', ' java\nscript:x', '/index.html'])(
    'opens no new tab for %j',
    async (url) => {
      const { env: e, opened } = env('');
      await expect(webPlatform(e).openUrl(url)).rejects.toThrow('Adresse nicht erlaubt');
      expect(opened).toEqual([]);
    },
  );

  it('keeps the state text under drovanta-projects:v3', async () => {
    const { env: e, data } = env('', { 'drovanta-projects:v3': 'S' });
    const p = webPlatform(e);
    expect(await p.loadState()).toBe('S');
    await p.saveState('T');
    expect(data.get('drovanta-projects:v3')).toBe('T');
    await p.dropWholeState?.();
    expect(data.has('drovanta-projects:v3')).toBe(false);
  });

  it('rejects a refused write instead of swallowing it', async () => {
    const { env: e } = env('');
    e.storage.setItem = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
    await expect(webPlatform(e).saveState('T')).rejects.toThrow('quota');
  });

  it('with seed gross never reads or writes the local state and is e2e only with e2e=1', async () => {
    const { env: e, data } = env('?seed=gross&e2e=1', { 'drovanta-projects:v3': 'S' });
    const p = webPlatform(e);
    expect(await p.loadState()).toBeNull();
    await p.saveState('T');
    expect(data.get('drovanta-projects:v3')).toBe('S');
    expect(p.info.e2e).toBe(true);
    expect(webPlatform(env('?e2e=1').env).info.e2e).toBe(false);
  });
});
