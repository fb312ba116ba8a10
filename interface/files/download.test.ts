import { afterEach, describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import { emptyState, type AppState, type FileNode } from '../state/core/records';
import { markCommitted } from '../state/domain/files/fileLookups';
import { createDownloads } from './download';
import { getTransfers, resetTransfersForTests, startTransfer, type TransferHandle } from './transfers';
import { pictureWords } from './preview/generated';

afterEach(() => resetTransfersForTests());

const R = 'root:p1';
const node = (id: string, parentId: string | null, name: string, extra: Partial<FileNode> = {}): FileNode => ({ id, rootId: R, parentId, name, kind: 'file', ...extra });
const files: FileNode[] = [
  node('F', null, 'Plaene', { kind: 'folder' }),
  node('E', 'F', 'Leer', { kind: 'folder' }),
  node('a', 'F', 'a.txt', { mime: 'text/plain', size: 5, content: { type: 'text', text: 'hallo' } }),
  node('s', 'F', 'Scan.tif', { size: 100, content: { type: 'generated', preview: 'plan', seed: 3, title: 'Scan' } }),
  node('b', null, 'b.bin', { size: 3, content: { type: 'blob', key: 'k1' } }),
  node('c', null, 'c.bin', { size: 9, cloud: 'online', content: { type: 'blob', key: 'k2' } }),
];
const state = (): AppState => {
  const list = files.slice();
  markCommitted(list);
  return { ...emptyState(), files: list };
};

function setup(opts: { cloudFails?: boolean } = {}) {
  const saved: { name: string; type: string; bytes: Uint8Array; entry: string }[] = [];
  const d = createDownloads({
    loadBlob: async (key) => (key === 'k1' ? new Blob([new Uint8Array([1, 2, 3])]) : undefined),
    downloadLocal: async (_n, transfer?: TransferHandle) => {
      transfer?.progress(4);
      if (opts.cloudFails) throw new Error('offline');
      return new Blob([new Uint8Array(9)]);
    },
    save: async (blob, name, entry) => {
      saved.push({ name, type: blob.type, bytes: new Uint8Array(await blob.arrayBuffer()), entry: entry.id });
      entry.done();
    },
    startTransfer,
    render: async () => new Uint8Array([137, 80, 78, 71]),
    words: () => pictureWords('standard', 'en', 'Firma'),
    filesWord: () => 'Files',
  });
  return { d, saved };
}
const of = (ids: string[]) => ids.map((id) => files.find((f) => f.id === id)!);

describe('downloads', () => {
  it('one file is saved as it is, text typed as UTF-8, under one download entry with its size', async () => {
    const { d, saved } = setup();
    await d.downloadNodes(state(), of(['a']));
    expect(saved).toMatchObject([{ name: 'a.txt', type: 'text/plain; charset=utf-8' }]);
    expect(strFromU8(saved[0].bytes)).toBe('hallo');
    expect(getTransfers()).toMatchObject([{ name: 'a.txt', kind: 'download', total: 5, nodeId: 'a', state: 'done' }]);
  });

  it.each([
    [['F'], undefined, 'Plaene.zip', ['Plaene/Leer/', 'Plaene/Scan.png', 'Plaene/a.txt']],
    [['a', 'b', 'E'], undefined, 'Files.zip', ['Leer/', 'a.txt', 'b.bin']],
    [['b'], 'Auswahl.zip', 'Auswahl.zip', ['b.bin']],
  ])('%j (zip name %s) give %s with %j', async (ids, zipName, name, paths) => {
    const { d, saved } = setup();
    await d.downloadNodes(state(), of(ids), zipName);
    expect(saved.map((s) => [s.name, s.type])).toEqual([[name, 'application/zip']]);
    expect(Object.keys(unzipSync(saved[0].bytes)).sort()).toEqual(paths);
    const entry = getTransfers()[0];
    expect(entry).toMatchObject({ name, state: 'done' });
  });

  it('a ZIP counts file sizes as they are read; an online-only file that cannot be fetched fails the entry and the call', async () => {
    const ok = setup();
    await ok.d.downloadNodes(state(), of(['b', 'c']));
    expect(getTransfers()[0]).toMatchObject({ total: 12, state: 'done' });
    expect(unzipSync(ok.saved[0].bytes)['c.bin'].length).toBe(9);
    resetTransfersForTests();
    const bad = setup({ cloudFails: true });
    await expect(bad.d.downloadNodes(state(), of(['b', 'c']))).rejects.toThrow('offline');
    expect(getTransfers()[0]).toMatchObject({ name: 'Files.zip', state: 'error' });
    expect(bad.saved).toEqual([]);
    // Outside a download, an online-only file that cannot be fetched is empty.
    expect((await bad.d.fileBlob(of(['c'])[0])).blob.size).toBe(0);
  });
});
