// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { File as NodeFile } from 'node:buffer';
import { createStore } from '../../state/core/storeCore';
import type { SeedSource } from '../../state/core/seeds';
import type { AppState } from '../../state/core/records';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { childrenOf, createFolder, projectRootId } from '../../state/domain/files/fileTree';
import { bindKitStore } from '../../kit/storeLink';
import ProjectDropPopover, { fileDesktopItems, type DesktopItem } from './ProjectDrop';
import { taskUploadRequest } from '../attach/taskUpload';
import { clashingNames, dropCounts, dropFolders, dropName, NEW_INBOX } from './dropPlan';

vi.mock('../../layout/toasts', () => ({ showToast: (text: string, action?: { run: () => void }) => void toasts.push({ text, undo: action?.run }) }));
const toasts: { text: string; undo?: () => void }[] = [];

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };
let store: ReturnType<typeof createStore>;

function tree(withInbox = false): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Halle', { number: '24-001' })];
  s.fileRoots.push({ id: projectRootId('p1'), kind: 'project', projectId: 'p1', label: 'Halle' });
  const plans = createFolder(s, projectRootId('p1'), null, 'Pläne');
  createFolder(s, projectRootId('p1'), plans, 'Entwurf');
  createFolder(s, projectRootId('p1'), null, 'Angebote 10');
  createFolder(s, projectRootId('p1'), null, 'Angebote 9');
  if (withInbox) createFolder(s, projectRootId('p1'), null, '01 Eingang');
  return s;
}

// jsdom's File cannot hand out its bytes; the platform's can.
const file = (name: string, text = name) => new NodeFile([text], name, { type: 'text/plain' }) as unknown as File;
const names = (s: AppState, parentId: string | null) => childrenOf(s, projectRootId('p1'), parentId).map((n) => n.name).sort();

beforeEach(() => {
  toasts.length = 0;
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  bindKitStore(store);
});
afterEach(() => cleanup());

describe('drop plan', () => {
  it('lists the root, the virtual incoming folder and the folders in German numeric order', () => {
    const s = tree();
    expect(dropFolders(s, 'p1', 'Halle').map((f) => `${f.depth}:${f.name}`)).toEqual(['0:Halle', '1:Eingang', '1:Angebote 9', '1:Angebote 10', '1:Pläne', '2:Entwurf']);
    const withInbox = tree(true);
    expect(dropFolders(withInbox, 'p1', 'Halle').some((f) => f.id === NEW_INBOX)).toBe(false);
  });

  it('finds clashes in any case, none in the virtual folder, and none for an item that already lies there when moving', () => {
    const s = tree();
    const there = childrenOf(s, projectRootId('p1'), null).find((n) => n.name === 'Pläne')!;
    expect(clashingNames(s, 'p1', null, ['PLÄNE', 'neu.txt'])).toEqual(['PLÄNE']);
    expect(clashingNames(s, 'p1', NEW_INBOX, ['Pläne'])).toEqual([]);
    expect(clashingNames(s, 'p1', null, ['Pläne'], [there.id])).toEqual([]);
  });

  it.each([
    [['a/', 'a/1.txt', 'a/2.txt', 'b/', 'b/3.txt', 'b/4.txt', 'b/5.txt'], '2 Elemente (5 Dateien)'],
    [['a/', 'a/1.txt', 'a/2.txt'], '„a“'],
    [['1.txt', '2.txt', '3.txt'], '3 Elemente'],
  ])('names the drop %j as %s', (paths, expected) => {
    const { tops, files } = dropCounts(paths.map((path) => ({ path })));
    const t = (key: string, v?: Record<string, string | number>) =>
      key === 'files.quotedName' ? `„${v!.name}“` : key === 'files.itemsFiles' ? `${v!.count} Elemente (${v!.count2} Dateien)` : `${v!.count} Elemente`;
    expect(dropName(t, tops, files)).toBe(expected);
  });
});

describe('filing desktop files', () => {
  it('makes the incoming folder, files three files there in one step, and Undo takes files and folder back', async () => {
    store.startReal(tree());
    const items: DesktopItem[] = ['Plan.pdf', 'Foto.jpg', 'Notiz.txt'].map((n) => ({ path: n, file: file(n) }));
    await fileDesktopItems('p1', NEW_INBOX, items, 'keep-both');
    const s = store.getState();
    const inbox = childrenOf(s, projectRootId('p1'), null).find((n) => n.name === 'Eingang')!;
    expect(names(s, inbox.id)).toEqual(['Foto.jpg', 'Notiz.txt', 'Plan.pdf']);
    expect(toasts[0].text).toBe('3 Dateien → Halle › Eingang');
    act(() => toasts[0].undo!());
    expect(names(store.getState(), null)).toEqual(['Angebote 10', 'Angebote 9', 'Pläne']);
  });

  it('with "skip" only the names that do not clash arrive', async () => {
    const s = tree(true);
    store.startReal(s);
    const inbox = childrenOf(store.getState(), projectRootId('p1'), null).find((n) => n.name === '01 Eingang')!;
    await fileDesktopItems('p1', inbox.id, [{ path: 'a.txt', file: file('a.txt') }], 'keep-both');
    await fileDesktopItems('p1', inbox.id, [{ path: 'a.txt', file: file('a.txt', 'neu') }, { path: 'b.txt', file: file('b.txt') }], 'skip');
    expect(names(store.getState(), inbox.id)).toEqual(['a.txt', 'b.txt']);
  });

  it('the popover reads the desktop files, offers the incoming folder and files them on confirming', async () => {
    store.startReal(tree(true));
    const onClose = vi.fn();
    const items: DesktopItem[] = ['x.txt', 'y.txt', 'z.txt'].map((n) => ({ path: n, file: file(n) }));
    render(<ProjectDropPopover request={{ kind: 'os', projectId: 'p1', incoming: Promise.resolve(items) }} onClose={onClose} />);
    expect(await screen.findByText(/3 Elemente/)).toBeTruthy();
    const chosen = screen.getByRole('option', { selected: true });
    expect(chosen.textContent).toBe('01 Eingang');
    const user = userEvent.setup();
    await user.click(screen.getByTestId('project-drop-confirm'));
    await vi.waitFor(() => expect(toasts).toHaveLength(1));
    const inbox = childrenOf(store.getState(), projectRootId('p1'), null).find((n) => n.name === '01 Eingang')!;
    expect(names(store.getState(), inbox.id)).toEqual(['x.txt', 'y.txt', 'z.txt']);
    expect(onClose).toHaveBeenCalled();
  });

  it('files from the computer for a task land in its project and on the task in one change, which one Undo takes back', async () => {
    const s = tree(true);
    s.tasks = [{ id: 't1', projectId: 'p1', title: 'Aufmaß', attachments: [] } as unknown as AppState['tasks'][number]];
    store.startReal(s);
    render(<ProjectDropPopover request={taskUploadRequest({ id: 't1', projectId: 'p1' }, [file('Aufmaß.pdf'), file('Foto.jpg')])} onClose={() => undefined} />);
    await screen.findByText(/2 Elemente/);
    await userEvent.setup().click(screen.getByTestId('project-drop-confirm'));
    await vi.waitFor(() => expect(toasts).toHaveLength(1));
    const after = store.getState();
    const inbox = childrenOf(after, projectRootId('p1'), null).find((n) => n.name === '01 Eingang')!;
    const filed = childrenOf(after, projectRootId('p1'), inbox.id);
    expect(after.tasks[0].attachments?.map((a) => [a.name, filed.find((n) => n.id === a.fileId)?.name])).toEqual([['Aufmaß.pdf', 'Aufmaß.pdf'], ['Foto.jpg', 'Foto.jpg']]);
    act(() => toasts[0].undo!());
    expect(store.getState().tasks[0].attachments).toEqual([]);
    expect(names(store.getState(), inbox.id)).toEqual([]);
  });
});
