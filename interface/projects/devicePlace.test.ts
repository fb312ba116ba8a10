import { describe, expect, it } from 'vitest';
import type { AppState, Device, FileRoot, StorageLocation } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { plannedPlace, provisioningLog, rootPlace } from './devicePlace';
import { storageLimit } from './viewModel';

const LIB = 'https://contoso.sharepoint.com/sites/Projekte/Dokumente';
const lib = (path: string): StorageLocation => ({ kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path, url: LIB });

function tree(devices: Device[], roots: FileRoot[] = []): AppState {
  const s = baseTree();
  s.devices = devices;
  s.fileRoots = roots;
  return s;
}

const pc = (syncs: Device['syncs'], extra: Partial<Device> = {}): Device => ({ id: 'd-pc', userId: 'u1', name: 'Arbeitsplatz-PC', platform: 'windows', syncs, lastSeen: '2026-03-01T08:00:00Z', ...extra });
const phone: Device = { id: 'd-phone', userId: 'u1', name: 'iPhone', platform: 'ios', syncs: [], lastSeen: '2026-03-02T08:00:00Z' };

describe('where a planned project folder lands on this device', () => {
  it.each([
    ['the synced library plus the folder path, in Windows separators', [pc([{ url: `${LIB}/`, localPath: 'C:\\Users\\jk\\Projekte - Dokumente\\' }])], false, lib('Zivevuve/26-1 Hafen'),
      { online: false, path: 'C:\\Users\\jk\\Projekte - Dokumente\\Zivevuve\\26-1 Hafen', missing: false }],
    ['a library this computer does not sync: no path, and it can be synced', [pc([])], false, lib('Hafen'), { online: false, path: null, missing: true }],
    ['a Linux computer joins with slashes', [pc([{ url: LIB, localPath: '/home/jk/Projekte' }], { platform: 'linux' })], false, lib('a/b'), { online: false, path: '/home/jk/Projekte/a/b', missing: false }],
    ['on a phone the folder is only online', [pc([]), phone], true, lib('Hafen'), { online: true }],
    ['a network share is reached where it is', [pc([])], false, { kind: 'network', site: 'srv', library: 'daten', path: 'Hafen', url: '\\\\srv\\daten\\Hafen' } as StorageLocation, { online: true }],
  ] as const)('%s', (_what, devices, mobile, storage, expected) => {
    const place = plannedPlace(tree([...devices]), mobile, storage);
    expect(place.online ? { online: true } : { online: false, path: place.path, missing: place.missing }).toEqual(expected);
  });
});

describe("a project folder's place on this device", () => {
  const root = (extra: Partial<FileRoot> = {}): FileRoot => ({ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Hafen', storage: lib('Hafen'), ...extra } as FileRoot);

  it.each([
    ['a chosen folder wins over the synced library, and can go back to automatic', pc([{ url: LIB, localPath: 'C:\\P' }]), root({ localPaths: { 'd-pc': 'D:\\Hafen' } }), { path: 'D:\\Hafen', chosen: true, canSync: false, phone: false }],
    ['the synced library gives the path', pc([{ url: LIB, localPath: 'C:\\P' }]), root(), { path: 'C:\\P\\Hafen', chosen: false, canSync: false, phone: false }],
    ['without a path the library can be synced', pc([]), root(), { path: null, chosen: false, canSync: true, phone: false }],
    ['a root without storage offers no sync', pc([]), root({ storage: undefined }), { path: null, chosen: false, canSync: false, phone: false }],
    ['a phone never has one', phone, root({ localPaths: { 'd-phone': '/x' } }), { path: null, chosen: false, canSync: false, phone: true }],
  ] as const)('%s', (_what, device, r, expected) => {
    const place = rootPlace(tree([device], [r]), device === phone, 'root:p1');
    expect({ path: place.path, chosen: place.chosen, canSync: place.canSync, phone: place.phone }).toEqual(expected);
  });
});

describe('the provisioning log of a project', () => {
  it('keeps the six newest lines that name the project or its number, newest first', () => {
    const s = baseTree();
    const line = (i: number, text: string) => ({ id: `l${i}`, at: `2026-03-${String(i).padStart(2, '0')}T08:00:00Z`, direction: 'provision', text });
    s.sync = [
      line(1, 'Ordner Hafen angelegt'), line(2, 'Kanal 26-7 angelegt'), line(3, 'Ordner Werft angelegt'),
      line(4, 'Hafen: Notizbuch'), line(5, 'Hafen: Outlook'), line(6, '26-7 Planner'), line(7, 'Hafen Teams'), line(8, 'Hafen Ordner'),
    ];
    expect(provisioningLog(s, project('p1', 'Hafen', { number: '26-7' })).map((e) => e.id)).toEqual(['l8', 'l7', 'l6', 'l5', 'l4', 'l2']);
  });

  it('does not match every line through a blank number', () => {
    const s = baseTree();
    s.sync = [{ id: 'a', at: '2026-03-01T08:00:00Z', direction: 'provision', text: 'Ordner Werft angelegt' }];
    expect(provisioningLog(s, project('p1', 'Hafen', { number: '  ' }))).toEqual([]);
  });

  it('matches the name and number as whole words only', () => {
    const s = baseTree();
    const line = (id: string, text: string) => ({ id, at: '2026-03-01T08:00:00Z', direction: 'provision', text });
    s.sync = [line('a', 'Ordner 12 angelegt'), line('b', 'Sitzung 2012'), line('c', 'Kanal 126 angelegt'), line('d', 'Hafenmeister Teams'), line('e', 'Hafen: Notizbuch')];
    expect(provisioningLog(s, project('p1', 'Hafen', { number: '12' })).map((e) => e.id).sort()).toEqual(['a', 'e']);
  });
});

describe('why the main storage could not be read', () => {
  it.each([
    ['nothing limited', [], null],
    ['another feature', ['mail', { text: 'sync.temporary', name: 'mail' }], null],
    ['not found or no permission', ['projectsDrive'], 'rights'],
    ['a passing failure', [{ text: 'sync.temporary', name: 'projectsDrive' }], 'temporary'],
    ['both: the lasting reason', [{ text: 'sync.temporary', name: 'projectsDrive' }, 'projectsDrive'], 'rights'],
  ] as const)('%s', (_what, limited, expected) => {
    expect(storageLimit(limited)).toBe(expected);
  });
});
