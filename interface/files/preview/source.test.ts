import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import { emptyState, type AppState, type FileNode } from '../../state/core/records';
import { cachedPreview, clearPreviewMemo, headBytes, nestedSource, sourceFromAttachment, sourceFromNode, sourceKey } from './source';

const node = (over: Partial<FileNode> = {}): FileNode => ({
  id: 'f1',
  rootId: 'r1',
  parentId: 'd1',
  name: 'Lageplan.shp',
  kind: 'file',
  size: 10,
  modifiedAt: '2026-01-02T03:04:05Z',
  content: { type: 'text', text: 'shape' },
  ...over,
});

function stateWith(files: FileNode[]): AppState {
  return { ...emptyState(), files } as AppState;
}

describe('sourceFromNode', () => {
  it.each([
    ['the entity tag when there is one', node({ graph: { id: 'g', etag: '"e7"' } }), 'f1@"e7"'],
    ['modification time and size without one', node(), 'f1@2026-01-02T03:04:05Z:10'],
    ['the blob key of stored content', node({ content: { type: 'blob', key: 'b9' }, size: undefined, modifiedAt: undefined }), 'b9@:0'],
  ])('keys the content by %s', (_l, n, key) => {
    expect(sourceFromNode(n, stateWith([n])).key).toBe(key);
  });

  it('gets a new key, and so a fresh preview, when the content gets a new entity tag', () => {
    const a = node({ graph: { id: 'g', etag: '"1"' } });
    const b = node({ graph: { id: 'g', etag: '"2"' } });
    expect(sourceFromNode(a, stateWith([a])).key).not.toBe(sourceFromNode(b, stateWith([b])).key);
  });

  it('gives an online-only file no bytes, range or path but keeps its web address', async () => {
    const n = node({ cloud: 'online', graph: { id: 'g', webUrl: 'https://firma.sharepoint.com/a.shp' } });
    const s = sourceFromNode(n, stateWith([n]));
    expect(s.onlineOnly).toBe(true);
    expect(await s.bytes()).toBeNull();
    expect(s.range).toBeUndefined();
    expect(s.localPath).toBeNull();
    expect(s.webUrl).toBe('https://firma.sharepoint.com/a.shp');
  });

  it('marks archive entries and reads text content as UTF-8', async () => {
    const n = node({ id: '@zip:f0:a/b.txt', name: 'b.txt', content: { type: 'text', text: 'Grüße' } });
    const s = sourceFromNode(n, stateWith([]));
    expect(s.origin).toBe('archive');
    expect(new TextDecoder().decode((await s.bytes())!)).toBe('Grüße');
  });

  it('finds the sibling of the same base name in the same folder, ignoring case, trash and online-only files', async () => {
    const shp = node();
    const folder = (id: string): FileNode => ({ id, rootId: 'r1', parentId: null, name: id, kind: 'folder' });
    const files = [
      folder('d1'),
      folder('d2'),
      shp,
      node({ id: 'dbf', name: 'LAGEPLAN.DBF', content: { type: 'text', text: 'attribute' } }),
      node({ id: 'prj-trash', name: 'Lageplan.prj', trashedAt: '2026-01-01T00:00:00Z', content: { type: 'text', text: 'alt' } }),
      node({ id: 'cpg-online', name: 'Lageplan.cpg', cloud: 'online', content: { type: 'text', text: '1252' } }),
      node({ id: 'other-folder', parentId: 'd2', name: 'Lageplan.shx', content: { type: 'text', text: 'x' } }),
    ];
    const s = sourceFromNode(shp, stateWith(files));
    expect(new TextDecoder().decode((await s.sibling!('dbf'))!)).toBe('attribute');
    expect(await s.sibling!('prj')).toBeNull();
    expect(await s.sibling!('cpg')).toBeNull();
    expect(await s.sibling!('shx')).toBeNull();
  });

  // The drawing is cached by its key: an attribute table changed on its own must not show the old attributes.
  it('gives a shapefile a new key when a file beside it changes, and other files none', () => {
    const shp = node();
    const d1: FileNode = { id: 'd1', rootId: 'r1', parentId: null, name: 'd1', kind: 'folder' };
    const dbf = (modifiedAt: string) => node({ id: 'dbf', name: 'Lageplan.dbf', modifiedAt });
    const before = sourceFromNode(shp, stateWith([d1, shp, dbf('2026-01-01T00:00:00Z')])).key;
    const after = sourceFromNode(shp, stateWith([d1, shp, dbf('2026-02-01T00:00:00Z')])).key;
    expect(before).not.toBe(after);
    expect(before.startsWith(sourceKey(shp))).toBe(true);
    const txt = node({ name: 'Lageplan.txt' });
    expect(sourceFromNode(txt, stateWith([d1, txt, node({ id: 'n2', name: 'Lageplan.dbf' })])).key).toBe(sourceKey(txt));
  });
});

describe('other sources', () => {
  it('keys an attachment by its content key and size and gives a web address only to shared items', async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    const plain = sourceFromAttachment({ id: 'a1', name: 'x.pdf', size: 3, graph: { webUrl: 'https://firma.sharepoint.com/x.pdf' } }, bytes);
    expect(plain.key).toBe('a1@3');
    expect(plain.webUrl).toBeNull();
    expect(await plain.bytes()).toBe(bytes);
    const shared = sourceFromAttachment({ id: 'a2', name: 'x.pdf', size: 3, content: { type: 'blob', key: 'k' }, graph: { webUrl: 'https://firma.sharepoint.com/x.pdf', extra: { share: '1' } } }, bytes);
    expect(shared.key).toBe('k@3');
    expect(shared.webUrl).toBe('https://firma.sharepoint.com/x.pdf');
  });

  it('serves a nested source and its head from memory', async () => {
    const s = nestedSource('a/b.txt', new TextEncoder().encode('abcdef'), { parentKey: 'arch@1' });
    expect(s.key).toBe('arch@1/a/b.txt@6');
    expect(nestedSource('c', new Uint8Array(2)).key).toBe('mem/c@2');
    expect(new TextDecoder().decode((await headBytes(s, 3))!)).toBe('abc');
    expect(new TextDecoder().decode((await s.range!(2, 2))!)).toBe('cd');
    // A viewer that hands its bytes to a worker leaves the source whole.
    const given = (await s.bytes())!;
    structuredClone(given.buffer, { transfer: [given.buffer] });
    expect(new TextDecoder().decode((await s.bytes())!)).toBe('abcdef');
  });

  it('reads the head through the range where there is one and from the whole content otherwise', async () => {
    const whole = vi.fn(async () => new Uint8Array([9, 8, 7, 6]));
    const range = vi.fn(async (o: number, n: number) => new Uint8Array([o, n]));
    expect(await headBytes({ key: 'k', name: 'n', origin: 'file', bytes: whole, range }, 2)).toEqual(new Uint8Array([0, 2]));
    expect(whole).not.toHaveBeenCalled();
    expect(await headBytes({ key: 'k', name: 'n', origin: 'file', bytes: whole }, 2)).toEqual(new Uint8Array([9, 8]));
    // A failing range read falls back to the whole content.
    expect(await headBytes({ key: 'k', name: 'n', origin: 'file', bytes: whole, range: async () => null }, 1)).toEqual(new Uint8Array([9]));
  });
});

describe('cachedPreview', () => {
  beforeEach(() => {
    vi.stubGlobal('indexedDB', new IDBFactory());
    clearPreviewMemo();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('asks a loader that gave null again, and serves a value from memory', async () => {
    const empty = vi.fn(async () => null);
    expect(await cachedPreview('t', 'k1', empty)).toBeNull();
    expect(await cachedPreview('t', 'k1', empty)).toBeNull();
    expect(empty).toHaveBeenCalledTimes(2);

    const full = vi.fn(async () => 'bild');
    const a = cachedPreview('t', 'k2', full);
    const b = cachedPreview('t', 'k2', full);
    expect(b).toBe(a);
    expect(await a).toBe('bild');
    expect(await cachedPreview('t', 'k2', full)).toBe('bild');
    expect(full).toHaveBeenCalledTimes(1);
  });

  it('finds a value on disk after the memory has forgotten it', async () => {
    await cachedPreview('t', 'k3', async () => 'gespeichert');
    await new Promise((r) => setTimeout(r, 20));
    clearPreviewMemo();
    const again = vi.fn(async () => 'neu');
    expect(await cachedPreview('t', 'k3', again)).toBe('gespeichert');
    expect(again).not.toHaveBeenCalled();
  });
});
