import { describe, expect, it } from 'vitest';
import { baseTree } from '../../state/domain/shared/testTree';
import { oneDriveStorage } from '../../state/domain/files/storage';
import { withSyncFake, type FakeGraph } from '../../sync/testing/fakeGraph';
import { cloudFolderTree, cloudParent, folderOwner, localFolderTree, networkParent, resolveInM365, storageOfLocalPath, type GraphRequestFn } from './folderResolve';

const LIBRARY = 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents';
const SYNCED = '/home/anna/Contoso/Projekte - Dokumente';

describe('a local path and the synced folders', () => {
  const roots = [
    { kind: 'sharepoint', path: SYNCED, url: LIBRARY },
    { kind: 'sharepoint', path: `${SYNCED}/Archiv`, url: 'https://contoso.sharepoint.example/sites/Projekte/Archiv' },
    { kind: 'onedrive', path: '/home/anna/OneDrive - Contoso' },
  ];
  const oneDrive = { kind: 'onedrive' as const, site: 'Anna', library: 'Documents', path: '', url: 'https://contoso-my.sharepoint.com/personal/anna/Documents' };
  it.each([
    [`${SYNCED}/Neubau Nord/2026`, { kind: 'sharepoint', site: 'Projekte', library: 'Shared Documents', path: 'Neubau Nord/2026', url: LIBRARY }],
    [`${SYNCED.toUpperCase()}/Neubau Nord`, { kind: 'sharepoint', path: 'Neubau Nord' }],
    [`${SYNCED}/Archiv/Alt`, { kind: 'sharepoint', library: 'Archiv', path: 'Alt' }],
    ['/home/anna/OneDrive - Contoso/Büro', { kind: 'onedrive', path: 'Büro', url: oneDrive.url, crumbs: ['OneDrive', 'Büro'] }],
    ['/mnt/server/Projekte/', { kind: 'network', url: '/mnt/server/Projekte', path: '', crumbs: ['mnt', 'server', 'Projekte'] }],
    [`${SYNCED} alt/Neubau`, { kind: 'network' }],
  ])('%s', (path, expected) => {
    expect(storageOfLocalPath(path, roots, oneDrive)).toMatchObject(expected);
  });
});

describe('finding a synced folder in Microsoft 365', () => {
  let g: FakeGraph;
  withSyncFake('anna@contoso.example', (x) => (g = x));
  const request: GraphRequestFn = (req) => g.http.request(req as Parameters<FakeGraph['http']['request']>[0]);
  const put = (path: string, extra: Record<string, unknown> = { site: 'sites/Projekte', library: 'Dokumente' }) => g.fake.control({ putFile: { ...extra, path, content: 'x' } });
  const nameOf = async (driveId: string, itemId: string) => ((await request({ method: 'GET', path: `/drives/${driveId}/items/${itemId}?$select=name,parentReference` })).body as { name: string; parentReference: { path: string } });

  it('follows the path from the library root, segment by segment', async () => {
    await put('Neubau Nord/Pläne/a.pdf');
    const local = storageOfLocalPath(`${SYNCED}/Neubau Nord/Pläne`, [{ kind: 'sharepoint', path: SYNCED, url: LIBRARY }], oneDriveStorage(baseTree(), 'u1'));
    const found = await resolveInM365(local, request);
    if (!('storage' in found)) throw new Error(JSON.stringify(found));
    expect(found.storage).toMatchObject({ kind: 'sharepoint', path: 'Neubau Nord/Pläne', url: LIBRARY });
    expect((await nameOf(found.storage.driveId!, found.storage.itemId!)).name).toBe('Pläne');
  });

  it('finds a folder of the own OneDrive', async () => {
    await put('Büro/Angebote/x.txt', { user: 'anna@contoso.example' });
    const local = storageOfLocalPath('/home/anna/OneDrive/Büro/Angebote', [{ kind: 'onedrive', path: '/home/anna/OneDrive' }], oneDriveStorage(baseTree(), 'u1'));
    const found = await resolveInM365(local, request);
    if (!('storage' in found)) throw new Error(JSON.stringify(found));
    expect((await nameOf(found.storage.driveId!, found.storage.itemId!)).name).toBe('Angebote');
  });

  it('follows a shortcut in the own OneDrive into the library folder it links to', async () => {
    await put('Neubau Nord/Pläne/a.pdf');
    await g.fake.control({ putShortcut: { user: 'anna@contoso.example', path: 'Projekte/Nord', target: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord' } } });
    const local = storageOfLocalPath('/home/anna/OneDrive/Projekte/Nord/Pläne', [{ kind: 'onedrive', path: '/home/anna/OneDrive' }], oneDriveStorage(baseTree(), 'u1'));
    const found = await resolveInM365(local, request);
    if (!('storage' in found)) throw new Error(JSON.stringify(found));
    const mine = (await request({ method: 'GET', path: '/me/drive?$select=id' })).body as { id: string };
    expect(found.storage.driveId).not.toBe(mine.id);
    expect(await nameOf(found.storage.driveId!, found.storage.itemId!)).toMatchObject({ name: 'Pläne', parentReference: { path: '/drive/root:/Neubau Nord' } });
  });

  // The library's sub-folder "Bau" is synced as the root of its own: its path below the library
  // is unknown, so the drive is searched.
  it.each([
    ['one folder of that name', ['2025/Bau/a.txt'], '/drive/root:/2025'],
    ['two folders of that name', ['2025/Bau/a.txt', '2026/Bau/a.txt'], null],
    ['a file of that name only', ['2025/Bau'], null],
  ])('a folder synced below the library root, %s', async (_, files, parent) => {
    for (const f of files) await put(f);
    const local = storageOfLocalPath(`${SYNCED}/Bau`, [{ kind: 'sharepoint', path: SYNCED, url: LIBRARY }], oneDriveStorage(baseTree(), 'u1'));
    const found = await resolveInM365(local, request);
    if (parent === null) {
      expect(found).toEqual({ ambiguous: true });
      return;
    }
    if (!('storage' in found)) throw new Error(JSON.stringify(found));
    expect(await nameOf(found.storage.driveId!, found.storage.itemId!)).toMatchObject({ name: 'Bau', parentReference: { path: parent } });
  });

  it('reads the tree three levels deep in batches and notes which folders hold files', async () => {
    await put('Aktiv/Neubau Nord/Pläne/Tief/Noch tiefer/x.pdf');
    await put('Aktiv/Umbau Süd/a.txt');
    await put('Archiv/2019 Halle/a.txt');
    await put('.drovanta/einrichtung.json');
    const root = (await request({ method: 'GET', path: `/sites/contoso.sharepoint.example:/sites/Projekte?$select=id` })).body as { id: string };
    const drives = (await request({ method: 'GET', path: `/sites/${root.id}/drives` })).body as { value: { id: string; name: string }[] };
    const driveId = drives.value.find((d) => d.name === 'Dokumente')!.id;
    const top = (await request({ method: 'GET', path: `/drives/${driveId}/root?$select=id` })).body as { id: string };
    const before = g.sent.length;
    const tree = await cloudFolderTree(request, driveId, top.id);
    const sent = g.sent.slice(before);
    expect(sent.every((r) => r.method === 'POST' && r.path === '/$batch')).toBe(true);
    expect(sent).toHaveLength(3);
    const names = (level: typeof tree): unknown => level.map((f) => (f.children ? { [f.name]: names(f.children) } : f.name));
    expect(names(tree)).toEqual([
      { Aktiv: [{ 'Neubau Nord': ['Pläne'] }, { 'Umbau Süd': [] }] },
      { Archiv: [{ '2019 Halle': [] }] },
      { 'Neubau Nord': [] },
    ]);
    expect(tree[0].children![1].files).toBe(1);
    expect(tree[0].files).toBe(0);
  });
});

describe('the bound of the tree reads', () => {
  it('opens only the first 200 folders of a level, twenty to a batch', async () => {
    const batches: number[] = [];
    const request: GraphRequestFn = async (req) => {
      const requests = (req.body as { requests: { id: string; url: string }[] }).requests;
      batches.push(requests.length);
      return {
        status: 200,
        body: {
          responses: requests.map((r) => {
            const id = /items\/([^/]+)\/children/.exec(r.url)![1];
            const count = id === 'top' ? 250 : 2;
            return { id: r.id, status: 200, body: { value: Array.from({ length: count }, (_, i) => ({ id: `${id}-${String(i).padStart(3, '0')}`, name: `P ${String(i).padStart(3, '0')}`, folder: {} })) } };
          }),
        },
      };
    };
    const tree = await cloudFolderTree(request, 'd', 'top');
    expect(tree).toHaveLength(250);
    expect(tree.filter((f) => f.children).length).toBe(200);
    expect(tree[199].children).toHaveLength(2);
    expect(tree[200].children).toBeUndefined();
    expect(Math.max(...batches)).toBe(20);
    // One read of the folder, ten batches for its first 200 folders, and ten again for the first
    // 200 of the 400 folders below them.
    expect(batches).toHaveLength(1 + 10 + 10);
  });

  it('lists a network folder to the same depth, one listing per folder, dot folders dropped', async () => {
    const listed: string[] = [];
    const disk: Record<string, string[]> = { '/srv/p': ['b', 'a', '.git'], '/srv/p/a': ['x'], '/srv/p/a/x': ['y'], '/srv/p/a/x/y': ['z'], '/srv/p/b': [] };
    const tree = await localFolderTree(async (path) => {
      listed.push(path);
      if (path === '/srv/p/b') throw new Error('denied');
      return (disk[path] ?? []).map((name) => ({ name, mtimeMs: 0 }));
    }, '/srv/p');
    expect(tree.map((f) => f.name)).toEqual(['a', 'b']);
    expect(tree[0].children![0].children!.map((f) => f.name)).toEqual(['y']);
    expect(tree[0].children![0].children![0].children).toBeUndefined();
    expect(listed).not.toContain('/srv/p/a/x/y');
    expect(tree[1].children).toEqual([]);
  });
});

describe('one level up', () => {
  const net = (url: string, path = '') => ({ kind: 'network' as const, site: '', library: '', path, url });
  it.each([
    [net('/mnt/p'), null],
    [net('/mnt/p', 'Alt'), '/mnt/p'],
    [net('/srv/share/Projekte/2026'), '/srv/share/Projekte'],
    [net('C:\\Projekte'), null],
    [net('C:\\Projekte\\2026'), 'C:\\Projekte'],
    [net('\\\\server\\share\\a\\b'), null],
    [net('\\\\server\\share\\a\\b\\c'), '\\\\server\\share\\a\\b'],
  ])('%j goes up to %s', (storage, up) => {
    expect(networkParent(storage)?.url ?? null).toBe(up);
  });

  it('a cloud folder goes up to its parent item; the library root has none', async () => {
    const asked: string[] = [];
    const request: GraphRequestFn = async (req) => {
      asked.push(req.path);
      return { status: 200, body: { id: 'i2', parentReference: { id: 'i1' } } };
    };
    const folder = { kind: 'sharepoint' as const, site: 'P', library: 'D', path: 'Aktiv/Neubau', url: LIBRARY, driveId: 'd', itemId: 'i2', crumbs: ['P', 'D', 'Aktiv', 'Neubau'] };
    expect(await cloudParent(folder, request)).toMatchObject({ path: 'Aktiv', itemId: 'i1', crumbs: ['P', 'D', 'Aktiv'] });
    expect(await cloudParent({ ...folder, path: '' }, request)).toBeNull();
    expect(asked).toEqual(['/drives/d/items/i2?$select=id,parentReference']);
  });
});

describe('the owner of a folder', () => {
  it.each([
    ['a team library', { driveType: 'documentLibrary', owner: { group: { id: 'g1' } } }, { groupId: 'g1' }],
    ['my own OneDrive', { driveType: 'business', owner: { user: { email: 'Ada@Firma.de ', displayName: 'Ada' } } }, {}],
    ['another person’s OneDrive', { driveType: 'business', owner: { user: { email: 'ben@firma.de', displayName: 'Ben Berg' } } }, { sharedBy: 'Ben Berg' }],
    ['an unreadable drive', null, {}],
  ])('%s', async (_, drive, expected) => {
    let asked = 0;
    const request: GraphRequestFn = async () => {
      asked += 1;
      return drive ? { status: 200, body: drive } : { status: 403, body: null };
    };
    const driveId = `d-${_}`;
    const folder = { kind: 'sharepoint' as const, site: '', library: '', path: '', url: LIBRARY, driveId };
    expect(await folderOwner(folder, 'ada@firma.de', request)).toEqual(expected);
    // The drive is asked once per page.
    await folderOwner(folder, 'ada@firma.de', request);
    expect(asked).toBe(1);
  });
});
