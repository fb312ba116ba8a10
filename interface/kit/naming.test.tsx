// @vitest-environment jsdom
import './testing/dom';
import { useSyncExternalStore, type ReactNode } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import type { AppState } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { CompanyModules, PersonalTabs, RenameDialog, moduleLabel, personalTabList, renameGroups, renameProjectInline, targetLabel } from './naming';
import RenameObjectsDialog from './RenameObjectsDialog';
import { setKitShell } from './shellLinks';
import { bindKitStore } from './storeLink';
import { renamePlan } from '../state/domain/naming/naming';

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Kita'), project('p2', 'Rathaus')];
  // The project's folder in two mailboxes carries a name of its own; the channel still the old one.
  s.mailFolders = [
    { id: 'mf1', mailboxId: 'mb1', parentId: null, name: 'Kita Lindenweg', kind: 'project', projectId: 'p1' },
    { id: 'mf2', mailboxId: 'mb-shared', parentId: null, name: 'Kita Lindenweg', kind: 'project', projectId: 'p1' },
  ];
  s.channels = [{ id: 'ch1', kind: 'channel', name: 'Kita alt', memberIds: ['u1'], projectId: 'p1' }];
  return s;
}

let store: ReturnType<typeof createStore>;
const toasts: { text: string; label?: string; run?: () => void }[] = [];
const dialogs: unknown[] = [];

beforeEach(() => {
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  toasts.length = 0;
  dialogs.length = 0;
  setKitShell({ toast: (text, action) => void toasts.push({ text, label: action?.label, run: action?.run }), openDialog: (r) => void dialogs.push(r) });
});

describe('renaming a project in place', () => {
  it('refuses the name of another project with the check’s message and keeps the old name, leaving no undo step', () => {
    renameProjectInline('p1', ' rathaus ');
    expect(toasts.map((x) => x.text)).toEqual(['Ein Projekt mit dieser Bezeichnung gibt es schon']);
    expect(store.getState().projects[0].name).toBe('Kita');
    expect(store.canUndo()).toBe(false);
  });

  it('ignores an empty or unchanged name', () => {
    renameProjectInline('p1', '   ');
    renameProjectInline('p1', 'Kita');
    renameProjectInline('gone', 'Neu');
    expect(toasts).toEqual([]);
    expect(store.canUndo()).toBe(false);
  });

  it('renames, then offers to align the two Outlook folders that kept their name; the action opens the dialog for this project', () => {
    renameProjectInline('p1', 'Kita Süd');
    expect(store.getState().projects[0].name).toBe('Kita Süd');
    expect(toasts.map((x) => [x.text, x.label])).toEqual([['2 Outlook-Ordner heißen noch wie vorher', 'Bestehende angleichen']]);
    toasts[0].run!();
    expect(dialogs).toEqual([{ type: 'rename-objects', projectIds: ['p1'] }]);
  });
});

describe('align dialog', () => {
  it('groups the folder of two mailboxes into one row, lists the channel without checkbox, and renames what is ticked', async () => {
    const user = userEvent.setup({ delay: null });
    act(() => store.mutate('Umbenannt', (d) => void (d.projects[0].name = 'Kita Süd')));
    expect(renameGroups(renamePlan(store.getState(), ['p1']))).toHaveLength(2);
    render(<RenameObjectsDialog request={{ projectIds: ['p1'] }} onClose={() => {}} />);
    const rows = document.querySelectorAll('.nm-row');
    expect(rows).toHaveLength(2);
    expect(rows[0].querySelector('.nm-meta')!.textContent).toBe('Outlook-Ordner · 2 Postfächer');
    expect(rows[0].querySelector('.nm-meta [data-tip]')!.getAttribute('data-tip')).toBe('ada@firma.de\ninfo@firma.de');
    expect(rows[1].classList.contains('is-external')).toBe(true);
    expect(rows[1].querySelector('[role=checkbox]')).toBeNull();
    expect(rows[1].textContent).toContain('Dort umbenennen');

    const primary = screen.getByRole('button', { name: '1 umbenennen' }) as HTMLButtonElement;
    await user.click(screen.getByRole('checkbox', { name: '„Kita Lindenweg“ umbenennen' }));
    expect(primary.textContent).toBe('Umbenennen');
    expect(primary.disabled).toBe(true);
    await user.click(screen.getByRole('checkbox', { name: '„Kita Lindenweg“ umbenennen' }));
    await user.click(screen.getByRole('button', { name: '1 umbenennen' }));
    expect(store.getState().mailFolders.map((f) => f.name)).toEqual(['Kita Süd', 'Kita Süd']);
    expect(toasts.map((x) => x.text)).toEqual(['1 Name angeglichen']);
  });

  it('says so when every name matches', () => {
    act(() => store.mutate('Angeglichen', (d) => {
      for (const f of d.mailFolders) f.name = 'Kita';
      d.channels[0].name = 'Kita';
    }));
    render(<RenameDialog projectIds={['p1']} onClose={() => {}} />);
    expect(screen.getByText('Alle Namen entsprechen der Bezeichnung.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Umbenennen' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('settings switches', () => {
  it('labels targets and modules in the interface language', () => {
    expect(['folder', 'outlook', 'section'].map(targetLabel)).toEqual(['Projektordner', 'Outlook-Ordner', 'Abschnitt im Team-Notizbuch']);
    expect(['tasks', 'chat', 'time'].map(moduleLabel)).toEqual(['Aufgaben', 'Chat', 'Stempeluhr']);
  });

  it('never lets “files” or the last shown tab be switched off', async () => {
    act(() => store.mutate('Module', (d) => void (d.graph = { ...(d.graph ?? {}), available: { tasks: false, chat: false, notes: false, insights: false } } as AppState['graph'])));
    const allowed = personalTabList(store.getState());
    expect(allowed).toEqual(['projects', 'files', 'mail', 'calendar', 'contacts', 'people', 'templates']);
    act(() => store.mutate('Reiter', (d) => {
      d.personalSetup = { u1: { hiddenTabs: ['projects', 'mail', 'calendar', 'contacts', 'people'] } } as AppState['personalSetup'];
    }));
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <PersonalTabs s={s} />}</Live>);
    expect((screen.getByRole('switch', { name: 'Dateien' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('switch', { name: 'Vorlagen' }) as HTMLButtonElement).disabled).toBe(false);
    await user.click(screen.getByRole('switch', { name: 'Vorlagen' }));
    expect(store.getState().personalSetup!.u1.hiddenTabs).toContain('templates');
    // "files" is fixed and now also the last one shown: still on, both reasons hold.
    expect(screen.getByRole('switch', { name: 'Dateien' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getAllByRole('switch').filter((x) => x.getAttribute('aria-checked') === 'true')).toHaveLength(1);
  });

  it('a module switch creates the company setup when missing and tells where the module comes from', async () => {
    act(() => store.mutate('Lizenz', (d) => {
      delete d.setup;
      d.graph = { ...(d.graph ?? {}), available: { chat: false, tasks: true } } as AppState['graph'];
    }));
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <CompanyModules s={s} />}</Live>);
    const hints = [...document.querySelectorAll('.ob-row')].map((r) => `${r.querySelector('.ob-row-label')!.textContent}|${r.querySelector('.ob-row-hint')?.textContent ?? ''}`);
    expect(hints).toEqual(['Aufgaben|Planner · aus der Lizenz', 'Chat|Teams · nicht in der Lizenz', 'Notizen|OneNote', 'Stempeluhr|', 'Auswertung|']);
    await user.click(screen.getByRole('switch', { name: 'Chat' }));
    expect(store.getState().setup?.modules?.chat).toBe(true);
  });
});

/** Renders with the live state, as the settings views do. */
function Live({ children }: { children: (s: AppState) => ReactNode }) {
  return <>{children(useSyncExternalStore(store.subscribe, store.getState))}</>;
}
