// @vitest-environment jsdom
import './testing/dom';
import { useState, useSyncExternalStore, type ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import type { AppState, FileNode, FileRoot } from '../state/core/records';
import { baseTree, person, project } from '../state/domain/shared/testTree';
import { ConflictDialog, DestinationPicker, PropertiesDialog, ShareDialog, VersionsDialog, orderedRoots, storageStats, type DestinationTarget } from './dialogs';
import { setKitShell } from './shellLinks';
import { bindKitStore } from './storeLink';

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

const file = (id: string, rootId: string, parentId: string | null, name: string, extra: Partial<FileNode> = {}): FileNode => ({
  id, rootId, parentId, name, kind: 'file', size: 1000, createdAt: '2026-01-02T08:00:00.000Z', modifiedAt: '2026-01-03T08:00:00.000Z', ...extra,
});
const folder = (id: string, rootId: string, parentId: string | null, name: string, extra: Partial<FileNode> = {}) => file(id, rootId, parentId, name, { kind: 'folder', size: undefined, ...extra });

function tree(): AppState {
  const s = baseTree();
  s.people.push(person('u3', 'Clara Weiß', 'clara@firma.de'));
  s.projects = [project('p1', 'Neubau Kita', { number: '26-014' }), project('p2', 'Rathaus', { number: '26-015' })];
  s.fileRoots = [
    { id: 'root:company', kind: 'company', label: 'Firmenablage' },
    { id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau Kita' },
    { id: 'root:p2', kind: 'project', projectId: 'p2', label: 'Rathaus' },
  ];
  s.files = [
    folder('f-plan', 'root:p1', null, 'Pläne'),
    folder('f-10', 'root:p1', 'f-plan', 'Plan 10'),
    folder('f-9', 'root:p1', 'f-plan', 'Plan 9'),
    folder('f-old', 'root:p1', null, 'Alt', { trashedAt: '2026-01-04T08:00:00.000Z' }),
    file('f-a', 'root:p1', 'f-plan', 'Schnitt.pdf', { size: 2048, versions: [{ id: 'v1', at: '2026-01-01T08:00:00.000Z', by: 'u2', size: 512 }] }),
    folder('f-docs', 'root:company', null, 'Vorlagen'),
    file('f-b', 'root:company', 'f-docs', 'Brief.docx', { size: 300 }),
    file('f-c', 'root:company', null, 'Liste.xlsx', { size: 700 }),
  ];
  return s;
}

let store: ReturnType<typeof createStore>;
const toasts: { text: string; run?: () => void }[] = [];
let recent: string[] = [];

beforeEach(() => {
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  toasts.length = 0;
  recent = [];
  setKitShell({ toast: (text, action) => void toasts.push({ text, run: action?.run }), recentProjectIds: () => recent });
});

const roots = () => store.getState().fileRoots as FileRoot[];
const rowNames = () => screen.queryAllByRole('treeitem').map((r) => r.textContent);

describe('destination picker', () => {
  function open(props: Partial<Parameters<typeof DestinationPicker>[0]> = {}) {
    const onPick = vi.fn();
    render(<DestinationPicker s={store.getState()} roots={roots()} onPick={onPick} onClose={() => {}} {...props} />);
    return onPick;
  }

  it('orders plain storages first, then project storages by recent use, keeping the given order otherwise', () => {
    const r = roots();
    expect(orderedRoots([r[1], r[2], r[0]], ['p2']).map((x) => x.id)).toEqual(['root:company', 'root:p2', 'root:p1']);
    expect(orderedRoots([r[2], r[1]], []).map((x) => x.id)).toEqual(['root:p2', 'root:p1']);
  });

  it('starts on the initial target with its root open, folders sorted by number value, excluded and trashed folders left out', () => {
    open({ initial: { rootId: 'root:p1', parentId: 'f-plan' }, exclude: ['f-9'] });
    expect(document.activeElement).toBe(screen.getByRole('searchbox'));
    expect(rowNames()).toEqual(['Firmenablage', 'Neubau Kita', 'Pläne', 'Rathaus']);
    const selected = screen.getByRole('treeitem', { selected: true });
    expect(selected.textContent).toBe('Pläne');
    expect(selected.getAttribute('tabindex')).toBe('0');
  });

  it('walks the tree by keyboard: arrows, expand, collapse to the parent, and Enter picks with move', async () => {
    const user = userEvent.setup({ delay: null });
    const onPick = open({ initial: { rootId: 'root:p1', parentId: null } });
    screen.getByRole('treeitem', { selected: true }).focus();
    await user.keyboard('{ArrowDown}');
    expect(screen.getByRole('treeitem', { selected: true }).textContent).toBe('Pläne');
    expect(document.activeElement).toBe(screen.getByRole('treeitem', { selected: true }));
    await user.keyboard('{ArrowRight}');
    expect(rowNames()).toEqual(['Firmenablage', 'Neubau Kita', 'Pläne', 'Plan 9', 'Plan 10', 'Rathaus']);
    await user.keyboard('{ArrowRight}{ArrowDown}');
    expect(screen.getByRole('treeitem', { selected: true }).textContent).toBe('Plan 10');
    await user.keyboard('{ArrowLeft}');
    expect(screen.getByRole('treeitem', { selected: true }).textContent).toBe('Pläne');
    await user.keyboard('{End}');
    expect(screen.getByRole('treeitem', { selected: true }).textContent).toBe('Rathaus');
    await user.keyboard('{Enter}');
    expect(onPick).toHaveBeenCalledWith({ rootId: 'root:p2', parentId: null }, 'move');
  });

  it('sends typing from the tree to the search, goes back up from the first row, and Enter in a search without match does nothing', async () => {
    const user = userEvent.setup({ delay: null });
    open({ initial: { rootId: 'root:company', parentId: null } });
    const search = screen.getByRole('searchbox');
    screen.getByRole('treeitem', { selected: true }).focus();
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(search);
    screen.getByRole('treeitem', { selected: true }).focus();
    await user.keyboard('r');
    expect(document.activeElement).toBe(search);
    expect((search as HTMLInputElement).value).toBe('r');
    await user.keyboard('zz');
    expect(rowNames()).toEqual([]);
    await user.keyboard('{Enter}');
    expect((screen.getByRole('button', { name: 'Verschieben' }) as HTMLButtonElement).disabled).toBe(true);
    await user.clear(search);
    await user.type(search, '26-015{Enter}');
    expect(screen.getByRole('treeitem', { selected: true }).textContent).toBe('Rathaus');
  });

  it('gives focus back to the opener when a pick closes it', async () => {
    const user = userEvent.setup({ delay: null });
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Ziel</button>
          {open && <DestinationPicker s={store.getState()} roots={roots()} onPick={() => setOpen(false)} onClose={() => setOpen(false)} />}
        </>
      );
    }
    render(<Opener />);
    screen.getByRole('button', { name: 'Ziel' }).focus();
    await user.keyboard('{Enter}');
    expect(document.activeElement).toBe(screen.getByRole('searchbox'));
    await user.keyboard('rathaus{Enter}{ArrowDown}');
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    expect(document.activeElement?.getAttribute('role')).toBe('treeitem');
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Ziel' }));
  });

  it('selects a folder made from the picker and opens its parent; with a save label one button copies', async () => {
    const user = userEvent.setup({ delay: null });
    const made: DestinationTarget = { rootId: 'root:company', parentId: 'f-new' };
    const onNewFolder = vi.fn((target: DestinationTarget) => {
      act(() => store.mutate('Ordner', (d) => void d.files.push(folder('f-new', target.rootId, target.parentId, 'Neu'))));
      return made;
    });
    const onPick = vi.fn();
    const { unmount } = render(
      <Live>{(s) => <DestinationPicker s={s} roots={roots()} initial={{ rootId: 'root:company', parentId: 'f-docs' }} saveLabel="Hier speichern" onPick={onPick} onNewFolder={onNewFolder} onClose={() => {}} />}</Live>,
    );
    await user.click(screen.getByRole('button', { name: 'Neuer Ordner' }));
    expect(onNewFolder).toHaveBeenCalledWith({ rootId: 'root:company', parentId: 'f-docs' });
    expect(screen.getByRole('treeitem', { selected: true }).textContent).toBe('Neu');
    expect(screen.getByRole('treeitem', { name: 'Vorlagen' }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.queryByRole('button', { name: 'Verschieben' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Hier speichern' }));
    expect(onPick).toHaveBeenCalledWith(made, 'copy');
    unmount();
  });
});

/** Renders with the live state, as the views do. */
function Live({ children }: { children: (s: AppState) => ReactNode }) {
  return <>{children(useSyncExternalStore(store.subscribe, store.getState))}</>;
}

describe('dialog focus', () => {
  it('a field marked for focus wins over the buttons before it: the conflict question opens on “keep both”', () => {
    render(<ConflictDialog mode="move" names={['Plan.pdf']} targetName="Entwurf" onResolve={() => {}} onClose={() => {}} />);
    expect(document.activeElement?.textContent).toContain('Beide behalten');
  });
});

describe('properties', () => {
  it('counts a storage: each top folder with its content and itself, each top file', () => {
    expect(storageStats(store.getState(), 'root:company')).toEqual({ files: 2, folders: 1, size: 1000 });
  });

  it('shows a folder’s type, place, size and content, and the last editor after the change time', () => {
    const s = store.getState();
    render(<PropertiesDialog s={s} node={s.files.find((f) => f.id === 'f-a')} onClose={() => {}} />);
    const rows = [...document.querySelectorAll('.fd-props dt')].map((dt) => `${dt.textContent}=${dt.nextElementSibling?.textContent}`);
    expect(rows[0]).toMatch(/^Typ=/);
    expect(rows).toContain('Größe=2 KB');
    expect(rows.some((r) => r.startsWith('Ort=') && r.includes('Pläne'))).toBe(true);
    expect(rows.some((r) => r.startsWith('Inhalt='))).toBe(false);
  });

  it('names a storage without a location “Nicht eingerichtet” and offers no Windows-only button', () => {
    const s = store.getState();
    render(<PropertiesDialog s={s} root={s.fileRoots[0]} onClose={() => {}} />);
    expect(screen.getByText('Nicht eingerichtet')).toBeTruthy();
    expect(screen.getByText('2 Dateien, 1 Ordner')).toBeTruthy();
    expect(screen.queryByText(/Windows/)).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['', 'OK']);
  });
});

describe('share dialog', () => {
  const node = () => store.getState().files.find((f) => f.id === 'f-a')!;
  let copied: string[];
  /** user-event brings a clipboard of its own; this one records what was written. */
  const setup = () => {
    const user = userEvent.setup({ delay: null });
    copied = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (text: string) => void copied.push(text) } });
    return user;
  };

  it('with specific people and nobody ticked says so and copies nothing', async () => {
    const user = setup();
    render(<ShareDialog s={store.getState()} node={node()} onClose={() => {}} />);
    await user.click(screen.getByRole('radio', { name: 'Bestimmte Personen' }));
    expect(screen.queryByRole('checkbox', { name: 'Ada Lovelace' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Link kopieren' }));
    expect(toasts.map((x) => x.text)).toEqual(['Mindestens eine Person wählen']);
    expect(copied).toEqual([]);
    expect(node().shares).toBeUndefined();
    expect(store.canUndo()).toBe(false);
  });

  it('reuses an equal share: copying twice lists one share, and both copies carry its link', async () => {
    const user = setup();
    render(<ShareDialog s={store.getState()} node={node()} onClose={() => {}} />);
    await user.click(screen.getByRole('button', { name: 'Link kopieren' }));
    await user.click(screen.getAllByRole('button', { name: 'Link kopieren' })[0]);
    expect(node().shares).toHaveLength(1);
    expect(copied).toHaveLength(2);
    expect(copied[0]).toBe(copied[1]);
    expect(copied[0]).toContain(`share=${node().shares![0].id}`);
    expect(within(screen.getByRole('region', { name: 'Freigaben' })).getByText('Personen in Firma · Bearbeiten')).toBeTruthy();
  });

  it('stopping a share offers an undo of exactly that change', async () => {
    const user = setup();
    render(<ShareDialog s={store.getState()} node={node()} onClose={() => {}} />);
    await user.click(screen.getByRole('button', { name: 'Link kopieren' }));
    await user.click(screen.getByRole('button', { name: 'Freigabe aufheben' }));
    expect(node().shares).toBeUndefined();
    const undo = toasts.find((x) => x.text === 'Freigabe aufgehoben')!;
    act(() => store.mutate('Umbenannt', (d) => void (d.projects[1].name = 'Rathaus Nord')));
    act(() => undo.run!());
    expect(node().shares).toHaveLength(1);
    expect(store.getState().projects[1].name).toBe('Rathaus Nord');
  });
});

describe('version history', () => {
  it('lists versions newest first with the current one tagged, and restoring toasts its number', async () => {
    const user = userEvent.setup({ delay: null });
    const downloads: string[] = [];
    setKitShell({ toast: (text) => void toasts.push({ text }), downloadAttachment: (f) => void downloads.push(`${f.name}|${f.mime}`) });
    render(<VersionsDialog s={store.getState()} node={store.getState().files.find((f) => f.id === 'f-a')!} onClose={() => {}} />);
    const numbers = [...document.querySelectorAll('.fd-version-number')].map((x) => x.textContent);
    expect(numbers).toEqual(['2.0', '1.0']);
    expect(screen.getByText('Aktuell')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Herunterladen 1.0' }));
    expect(downloads).toEqual(['Schnitt.pdf|application/octet-stream']);
    await user.click(screen.getByRole('button', { name: 'Wiederherstellen 1.0' }));
    expect(toasts.map((x) => x.text)).toEqual(['Version 1.0 wiederhergestellt']);
    expect(store.getState().files.find((f) => f.id === 'f-a')!.size).toBe(512);
    expect([...document.querySelectorAll('.fd-version-number')].map((x) => x.textContent)).toEqual(['3.0', '2.0', '1.0']);
  });
});
