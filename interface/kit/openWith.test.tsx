// @vitest-environment jsdom
import './testing/dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import type { FileNode } from '../state/core/records';
import { desktopPlaceholder, getPlatform, setPlatform, type PlatformObject } from '../state/platform/platform';
import { baseTree } from '../state/domain/shared/testTree';
import { PropertiesDialog, extensionOf, offlineEntries, openWithEntry, printEntry } from './dialogs';
import { resetOpenWith } from './openWith';
import type { MenuEntry } from './menuEntry';
import { setKitShell } from './shellLinks';
import { bindKitStore } from './storeLink';

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

const plan: FileNode = { id: 'f1', rootId: 'root:company', parentId: null, name: 'Plan.PDF', kind: 'file', size: 10 };
const trashedPlan: FileNode = { ...plan, id: 'f2', trashedAt: '2026-01-01T08:00:00.000Z' };
const before = getPlatform();

/** A platform with the Windows-only file members, and a mirror that knows the company storage on this device. */
function windowsLike(): void {
  const base = desktopPlaceholder();
  setPlatform({
    ...base,
    files: {
      ...(base.files ?? {}),
      openWithList: async () => [{ id: 'acro', name: 'Acrobat', default: true }, { id: 'edge', name: 'Edge' }],
      openWithDialog: async () => true,
      openWith: async () => {},
      print: async () => {},
      systemProperties: async () => {},
      setOffline: async () => {},
      syncRoots: async () => [{ path: 'C:\\Users\\ada\\Firma\\Projekte - Dokumente\\' }],
    },
  } as unknown as PlatformObject);
  setKitShell({
    hasLocalFiles: (rootId) => rootId === 'root:company',
    localPathOf: (node) => `C:\\Users\\Ada\\Firma\\PROJEKTE - Dokumente\\${node.name}`,
    fileTypeInfo: () => ({ typeName: 'PDF-Dokument (Acrobat)', appName: 'Acrobat', canPrint: true }),
  });
}

beforeEach(() => {
  const store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  const s = baseTree();
  s.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Ablage' }];
  s.files = [plan, trashedPlan];
  store.startReal(s);
  bindKitStore(store);
  resetOpenWith();
  setKitShell({});
});
afterEach(() => {
  if (before) setPlatform(before);
});

const labels = (entry: MenuEntry | null) => (entry?.items ?? []).map((x) => (x && x !== 'divider' ? x.label : x));

describe('entries of some platforms only', () => {
  it.each([
    ['Plan.PDF', 'pdf'],
    ['.bashrc', ''],
    ['Notiz.', ''],
    ['Archiv.tar.gz', 'gz'],
    ['README', ''],
  ])('the extension of %s is “%s”', (name, ext) => expect(extensionOf(name)).toBe(ext));

  it('on the Linux desktop no file offers open with, print, offline entries or Windows properties', () => {
    setPlatform(desktopPlaceholder());
    setKitShell({ hasLocalFiles: () => true, localPathOf: () => '/home/ada/Plan.PDF', fileTypeInfo: () => ({ canPrint: true }) });
    expect(openWithEntry(plan)).toBeNull();
    expect(printEntry(plan)).toBeNull();
    expect(offlineEntries(plan)).toEqual([]);
    render(<PropertiesDialog s={baseTree()} node={plan} onClose={() => {}} />);
    expect(screen.queryByRole('button', { name: /Windows/ })).toBeNull();
    expect(screen.queryByText('Öffnet mit')).toBeNull();
  });

  it('where the platform has them: the app list arrives after loading, print and offline entries follow the file’s place', async () => {
    windowsLike();
    expect(labels(openWithEntry(plan))).toEqual(['Programme werden gesucht …', null, 'Andere App auswählen …']);
    await new Promise((r) => setTimeout(r, 0));
    const entry = openWithEntry(plan)!;
    expect(labels(entry)).toEqual(['Acrobat', 'Edge', 'divider', 'Andere App auswählen …']);
    expect((entry.items![0] as MenuEntry).hint).toBe('Standard');
    expect(printEntry(plan)?.label).toBe('Drucken');
    // The synced library is known only after its first answer; then the path counts below it, case and separators aside.
    expect(offlineEntries(plan)).toEqual([]);
    await new Promise((r) => setTimeout(r, 0));
    expect(offlineEntries(plan).map((e) => e.label)).toEqual(['Immer auf diesem Gerät behalten', 'Speicherplatz freigeben']);
    expect(openWithEntry(trashedPlan)).toBeNull();
    expect(offlineEntries(trashedPlan)).toEqual([]);
    render(<PropertiesDialog s={baseTree()} node={plan} onClose={() => {}} />);
    expect(screen.getByRole('button', { name: 'Windows-Eigenschaften …' })).toBeTruthy();
    expect(screen.getByText('PDF-Dokument (Acrobat)')).toBeTruthy();
  });
});
