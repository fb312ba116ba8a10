import { afterEach, describe, expect, it, vi } from 'vitest';
import { IDBFactory } from 'fake-indexeddb';
import type { PlatformObject } from '../../state/platform/platform';

const WORD = { ext: 'docx', typeName: 'Word-Dokument', typeIcon: 'aWNvbg==', appName: 'Word', canPrint: true };

// Fresh modules per case: the answers are kept for the session, the disk in the given database.
async function fresh(typeInfo: ((exts: string[]) => Promise<unknown>) | null, db: IDBFactory = new IDBFactory()) {
  vi.resetModules();
  const platform = await import('../../state/platform/platform');
  const disk = await import('../diskCache');
  disk.setCacheFactoryForTests(() => db);
  platform.setPlatform({ files: typeInfo ? { typeInfo } : {} } as unknown as PlatformObject);
  return { info: await import('./typeInfo'), disk };
}

const settled = (info: typeof import('./typeInfo'), ...exts: string[]) =>
  new Promise<void>((resolve) => {
    const check = () => exts.every((e) => info.typeInfoOf(e) !== undefined) && (off(), resolve());
    const off = info.onTypeInfo(check);
    check();
  });

afterEach(() => vi.useRealTimers());

describe('type information', () => {
  it('asks for every extension of one turn in one batch, once, and keeps what the system knows and what it does not', async () => {
    const asked: string[][] = [];
    const { info } = await fresh(async (exts) => {
      asked.push(exts);
      return [WORD, { ext: '.DWG', appName: 'Viewer' }, 'junk'];
    });
    expect([info.typeInfoOf('docx'), info.typeInfoOf('DWG'), info.typeInfoOf('xyz'), info.typeInfoOf('docx')]).toEqual([undefined, undefined, undefined, undefined]);
    await settled(info, 'docx', 'dwg', 'xyz');
    expect(asked).toEqual([['docx', 'dwg', 'xyz']]);
    expect(info.typeInfoOf('docx')).toMatchObject({ appName: 'Word', typeIcon: 'aWNvbg==', canPrint: true });
    expect(info.typeInfoOf('dwg')).toMatchObject({ appName: 'Viewer', canPrint: false });
    expect(info.typeInfoOf('xyz')).toBeNull();
    expect(asked).toHaveLength(1);
  });

  it('answers none at once where the host has no type information', async () => {
    const { info } = await fresh(null);
    expect(info.typeInfoOf('docx')).toBeNull();
  });

  it('takes an answer younger than a week from the disk, asks again for an older one, and asks everything again after a reset', async () => {
    const db = new IDBFactory();
    const week = 7 * 24 * 3600 * 1000;
    const now = Date.now();
    const first = await fresh(async () => [], db);
    await first.disk.cachePut('filetype', 'docx', JSON.stringify({ info: WORD, at: now - week + 60000 }));
    await first.disk.cachePut('filetype', 'pdf', JSON.stringify({ info: { ext: 'pdf', appName: 'Alt' }, at: now - week - 60000 }));
    await first.disk.cachePut('filetype', 'txt', 'not json');

    const asked: string[][] = [];
    const { info } = await fresh(async (exts) => {
      asked.push(exts);
      return exts.map((ext) => ({ ext, appName: `App ${ext}` }));
    }, db);
    info.typeInfoOf('docx');
    info.typeInfoOf('pdf');
    info.typeInfoOf('txt');
    await settled(info, 'docx', 'pdf', 'txt');
    expect(asked).toEqual([['pdf', 'txt']]);
    expect(info.typeInfoOf('docx')?.appName).toBe('Word');
    expect(info.typeInfoOf('pdf')?.appName).toBe('App pdf');

    info.resetTypeInfo();
    expect(info.typeInfoOf('docx')).toBeUndefined();
    await settled(info, 'docx');
    expect(asked.at(-1)).toEqual(['docx']);
    expect(info.typeInfoOf('docx')?.appName).toBe('App docx');
  });

  it('forgets a failed batch, so that the next use asks again', async () => {
    let fail = true;
    const { info } = await fresh(async (exts) => {
      if (fail) throw new Error('host gone');
      return exts.map((ext) => ({ ext, appName: 'Word' }));
    });
    expect(info.typeInfoOf('docx')).toBeUndefined();
    await new Promise<void>((resolve) => {
      const off = info.onTypeInfo(() => (off(), resolve()));
    });
    fail = false;
    expect(info.typeInfoOf('docx')).toBeUndefined();
    await settled(info, 'docx');
    expect(info.typeInfoOf('docx')?.appName).toBe('Word');
  });
});
