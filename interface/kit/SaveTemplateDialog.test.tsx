// @vitest-environment jsdom
import './testing/dom';
import { beforeEach, describe, expect, it } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import type { AppState, ProjectTemplate } from '../state/core/records';
import { baseTree, bucket, mail, project, task } from '../state/domain/shared/testTree';
import SaveTemplateDialog from './SaveTemplateDialog';
import { setKitShell } from './shellLinks';
import { bindKitStore } from './storeLink';

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

const template = (id: string, name: string, version: number): ProjectTemplate => ({
  id, name, description: 'Alt', icon: 'school', version, createdAt: '2026-01-01T08:00:00.000Z', createdBy: 'u1', active: true,
  folders: [{ name: 'Alt', children: [] }], buckets: [], tasks: [], variables: [], roles: [], mailDrafts: [],
});

function tree(): AppState {
  const s = baseTree();
  s.templates = [template('tpl-kita', 'Kita', 2), template('tpl-buero', 'Büro', 5)];
  s.projects = [
    project('p1', 'Neubau Kita Lindenweg', {
      templateId: 'tpl-kita',
      variables: [{ key: 'adresse', label: 'Adresse', type: 'address', value: 'Lindenweg 3', required: false }],
      roles: [{ key: 'bauherr', label: 'Bauherr', contactIds: [] }],
    }),
  ];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0), bucket('b2', 'p1', 'Erledigt', 'done', 1)];
  s.tasks = [task('t1', 'p1', 'b1', 10, { title: 'Pläne prüfen' })];
  s.conversations = { c1: 'p1', c2: 'p1', c3: 'p1' };
  s.mails = [
    mail({ id: 'draft', mailboxId: 'mb1', conversationId: 'c1', isDraft: true, direction: 'out', subject: 'Auftragsbestätigung' }),
    mail({ id: 'sent', mailboxId: 'mb1', conversationId: 'c2', direction: 'out', subject: 'Terminvorschlag' }),
    mail({ id: 'incoming', mailboxId: 'mb1', conversationId: 'c3', subject: 'Rückfrage' }),
  ];
  return s;
}

let store: ReturnType<typeof createStore>;
const toasts: { text: string; label?: string }[] = [];

beforeEach(() => {
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  toasts.length = 0;
  setKitShell({ toast: (text, action) => void toasts.push({ text, label: action?.label }), navigate: () => {} });
});

const templates = () => store.getState().templates;
const part = (name: string) => screen.getByRole('region', { name });
function open() {
  let closed = 0;
  render(<SaveTemplateDialog request={{ projectId: 'p1' }} onClose={() => void (closed += 1)} />);
  return { closed: () => closed };
}

describe('save as template', () => {
  it('starts from the project’s template and saves a new version of it without asking, naming the version', async () => {
    const user = userEvent.setup({ delay: null });
    const dialog = open();
    const name = screen.getByRole('textbox', { name: 'Name' }) as HTMLInputElement;
    expect(name.value).toBe('Kita');
    expect(document.activeElement).toBe(name);
    expect(screen.getByText('Neue Version 3')).toBeTruthy();
    await user.keyboard('{Enter}');
    expect(dialog.closed()).toBe(1);
    expect(templates()).toHaveLength(2);
    const saved = templates().find((x) => x.id === 'tpl-kita')!;
    expect(saved.version).toBe(3);
    expect(saved.folders).toEqual([]);
    expect(saved.tasks.map((x) => x.title)).toEqual(['Pläne prüfen']);
    expect(toasts).toEqual([{ text: 'Kita · neue Version 3', label: 'Anzeigen' }]);
  });

  it('asks before it replaces an unrelated template of the same name, and keeps it when the user goes back', async () => {
    const user = userEvent.setup({ delay: null });
    const dialog = open();
    const name = screen.getByRole('textbox', { name: 'Name' });
    await user.clear(name);
    await user.type(name, ' büro {Enter}');
    const ask = screen.getByRole('dialog', { name: 'Vorlage „Büro“ ersetzen?' });
    expect(ask.textContent).toContain('Version 6');
    await user.click(within(ask).getByRole('button', { name: 'Weiter bearbeiten' }));
    expect(templates().find((x) => x.id === 'tpl-buero')!.version).toBe(5);
    expect(dialog.closed()).toBe(0);
    await user.click(screen.getByRole('button', { name: 'Vorlage speichern' }));
    await user.click(screen.getByRole('button', { name: 'Ersetzen' }));
    const replaced = templates().find((x) => x.id === 'tpl-buero')!;
    expect(replaced.version).toBe(6);
    expect(replaced.sourceProjectId).toBe('p1');
    expect(dialog.closed()).toBe(1);
  });

  it('a new name makes a new template with the chosen parts; edited variables go into it and the project keeps its own', async () => {
    const user = userEvent.setup({ delay: null });
    open();
    const name = screen.getByRole('textbox', { name: 'Name' });
    await user.clear(name);
    await user.type(name, 'Kita groß');
    expect(screen.queryByText(/Neue Version/)).toBeNull();
    await user.click(within(part('Eigenschaften')).getByRole('button', { expanded: false }));
    const label = within(part('Eigenschaften')).getByRole('textbox', { name: 'Name' });
    await user.clear(label);
    await user.type(label, 'Baustelle');
    await user.click(within(part('Eigenschaften')).getByRole('checkbox', { name: 'Pflicht' }));
    expect(within(part('Eigenschaften')).getByText('f{variablen.adresse}')).toBeTruthy();
    await user.click(within(part('Rollen')).getByRole('checkbox', { name: 'Rollen' }));
    expect(part('Rollen').className).toContain('is-off');
    await user.click(screen.getByRole('button', { name: 'Vorlage speichern' }));
    const made = templates().find((x) => x.name === 'Kita groß')!;
    expect(made.version).toBe(1);
    expect(made.variables).toEqual([{ key: 'adresse', label: 'Baustelle', type: 'address', value: '', required: true }]);
    expect(made.roles).toEqual([]);
    expect(store.getState().projects[0].variables[0]).toEqual({ key: 'adresse', label: 'Adresse', type: 'address', value: 'Lindenweg 3', required: false });
    expect(toasts.map((x) => x.text)).toEqual(['Vorlage Kita groß gespeichert']);
  });

  it('the drafts switch chooses the drafts again but not sent mails; a sent mail can be chosen by hand', async () => {
    const user = userEvent.setup({ delay: null });
    open();
    const drafts = part('Mailentwürfe');
    await user.click(within(drafts).getByRole('button', { expanded: false }));
    const all = within(drafts).getByRole('checkbox', { name: 'Mailentwürfe' });
    expect(within(drafts).getAllByRole('checkbox').map((c) => c.getAttribute('aria-checked'))).toEqual(['true', 'true', 'false']);
    await user.click(all);
    expect(within(drafts).getAllByRole('checkbox').map((c) => c.getAttribute('aria-checked'))).toEqual(['false', 'false', 'false']);
    await user.click(all);
    expect(within(drafts).getAllByRole('checkbox').map((c) => c.getAttribute('aria-checked'))).toEqual(['true', 'true', 'false']);
    await user.click(within(drafts).getByRole('checkbox', { name: 'Übernehmen: Terminvorschlag' }));
    expect(within(drafts).getByText('2')).toBeTruthy();
    expect(within(drafts).queryByText('Rückfrage')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Vorlage speichern' }));
    expect(templates().find((x) => x.id === 'tpl-kita')!.mailDrafts.map((d) => d.subject)).toEqual(['Auftragsbestätigung', 'Terminvorschlag']);
  });

  it('a blank name disables saving and Enter does nothing; Escape after typing asks, the close button does not', async () => {
    const user = userEvent.setup({ delay: null });
    const dialog = open();
    const name = screen.getByRole('textbox', { name: 'Name' });
    await user.clear(name);
    expect((screen.getByRole('button', { name: 'Vorlage speichern' }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard('{Enter}');
    expect(dialog.closed()).toBe(0);
    expect(store.canUndo()).toBe(false);
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Eingaben verwerfen?' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(dialog.closed()).toBe(0);
    await user.click(screen.getAllByRole('button', { name: 'Schließen' })[0]);
    expect(dialog.closed()).toBe(1);
  });
});
