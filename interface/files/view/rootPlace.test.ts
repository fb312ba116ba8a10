import { describe, expect, it } from 'vitest';
import type { AppState, FileRoot, StorageLocation } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { companyDetected, rootPlaceEnd } from './rootPlace';

const LIB = 'https://firma.sharepoint.com/sites/Unternehmen/Freigegebene%20Dokumente';
const library = (path = ''): StorageLocation => ({ kind: 'sharepoint', site: 'Unternehmen', library: 'Dokumente', path, url: LIB });

function tree(root: FileRoot, syncs: { url: string; localPath: string }[] = []): AppState {
  const s = baseTree();
  s.devices = [{ id: 'dev-1', userId: 'u1', name: 'Laptop', platform: 'linux', lastSeen: '2026-12-01T10:00:00.000Z', syncs }];
  s.fileRoots = [root];
  return s;
}

describe('where the shown root lies', () => {
  it.each<[string, FileRoot, { url: string; localPath: string }[], ReturnType<typeof rootPlaceEnd>]>([
    ['a drive: its folder', { id: 'root:drive:x', kind: 'personal', label: 'USB', drive: { volume: 'v1' } as never, localPaths: { 'dev-1': '/media/usb' } }, [], { kind: 'path', path: '/media/usb', synced: false }],
    ['a library synced here: its synced folder', { id: 'root:company', kind: 'company', label: 'Firma', storage: library('Projekte') }, [{ url: LIB, localPath: '/home/u/Firma' }], { kind: 'path', path: '/home/u/Firma/Projekte', synced: true }],
    ['a library not synced here: the sync link', { id: 'root:company', kind: 'company', label: 'Firma', storage: library('Projekte'), location: 'SharePoint – Unternehmen › Dokumente › Projekte' }, [], { kind: 'sync', url: 'odopen://sync?webUrl=https%3A%2F%2Ffirma.sharepoint.com%2Fsites%2FUnternehmen%2FFreigegebene%2520Dokumente&listTitle=Dokumente&folderName=Projekte' }],
    ['a network share: its text', { id: 'root:company', kind: 'company', label: 'Firma', storage: { kind: 'network', site: 'nas', library: 'daten', path: '', url: '\\\\nas\\daten' }, location: '\\\\nas\\daten' }, [], { kind: 'location', text: '\\\\nas\\daten' }],
    ['a root without any place', { id: 'root:company', kind: 'company', label: 'Firma' }, [], null],
  ])('%s', (_what, root, syncs, expected) => {
    expect(rootPlaceEnd(tree(root, syncs), root, 'dev-1')).toEqual(expected);
  });

  it('a company root from the main storage synced only in part names that part and reaches its files through it', () => {
    const root: FileRoot = { id: 'root:company', kind: 'company', label: 'Firma', storage: { ...library(), url: `${LIB}-lib` }, storageFrom: 'main', storageFallback: library('Projekte'), location: 'SharePoint – Unternehmen › Dokumente' };
    const s = tree(root, [{ url: LIB, localPath: '/home/u/Projekte' }]);
    expect(companyDetected(s, root, 'dev-1')).toMatchObject({ place: 'SharePoint – Unternehmen › Dokumente › Projekte (/home/u/Projekte/Projekte)', partial: true });
    expect(rootPlaceEnd(s, root, 'dev-1')).toEqual({ kind: 'path', path: '/home/u/Projekte/Projekte', synced: true });
    expect(companyDetected(s, { ...root, storageFrom: undefined }, 'dev-1')).toBeNull();
  });
});
