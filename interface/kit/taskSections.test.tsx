// @vitest-environment jsdom
import './testing/dom';
import { useSyncExternalStore, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../state/core/storeCore';
import type { SeedSource } from '../state/core/seeds';
import type { AppState, Contact } from '../state/core/records';
import { baseTree, bucket, mail, project, task } from '../state/domain/shared/testTree';
import { askExternal, moveTaskToBucket } from './externals';
import { ContactTasks, ExternalAsk, TaskAttachments, TaskComments, downloadTodoAttachment, isWebAddress } from './taskSections';
import { setKitShell, type KitShell } from './shellLinks';
import { bindKitStore } from './storeLink';

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };

const contact = (id: string, name: string, organization: string, projectIds: string[] = []): Contact => ({
  id, name, organization, emails: [`${id}@extern.de`], phones: [], status: 'confirmed', projectIds, source: 'manual', createdAt: '2026-01-01T08:00:00.000Z',
});

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau')];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0), bucket('b2', 'p1', 'Beim Amt', 'waiting', 1), bucket('b3', 'p1', 'Erledigt', 'done', 2)];
  s.tasks = [
    task('t1', 'p1', 'b1', 10, {
      title: 'Pläne prüfen',
      attachments: [
        { id: 'a-mail', name: 'Rückfrage Statik', conversationId: 'gone' },
        { id: 'a-file', name: 'Plan.pdf', fileId: 'f-trashed' },
        { id: 'a-web', name: 'Portal', url: 'https://portal.example.org' },
      ],
      comments: [
        { id: 'k1', by: 'u2', at: '2026-01-03T09:00:00.000Z', text: 'Termin steht' },
        { id: 'k2', by: 'u1', at: '2026-01-03T10:00:00.000Z', text: 'Danke' },
      ],
    }),
    task('t2', 'p1', 'b1', 20, { title: 'Antrag stellen', due: '2026-02-01', externalIds: ['c1'] }),
    task('t3', 'p1', 'b3', 30, { title: 'Vermessung', externalIds: ['c1'], completedAt: '2026-01-04T08:00:00.000Z' }),
    task('t4', 'p1', 'b1', 40, { title: 'Bauantrag', externalIds: ['c1'] }),
  ];
  s.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau' }];
  s.files = [{ id: 'f-trashed', rootId: 'root:p1', parentId: null, name: 'Plan.pdf', kind: 'file', trashedAt: '2026-01-05T08:00:00.000Z' }];
  s.mails = [mail({ mailboxId: 'mb1', conversationId: 'kept' })];
  s.contacts = [contact('c1', 'Kim Schulte', 'Bauamt Süd', ['p1']), contact('c2', 'Ole Hansen', 'Hansen Tiefbau'), contact('c3', 'Pia Roth', 'Privat')];
  return s;
}

let store: ReturnType<typeof createStore>;
const toasts: { text: string; label?: string; run?: () => void }[] = [];
const opened: string[] = [];
const routes: unknown[] = [];

function shell(extra: Partial<KitShell> = {}) {
  setKitShell({
    toast: (text, action) => void toasts.push({ text, label: action?.label, run: action?.run }),
    openExternal: (url) => void opened.push(url),
    navigate: (route) => void routes.push(route),
    ...extra,
  });
}

beforeEach(() => {
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  toasts.length = 0;
  opened.length = 0;
  routes.length = 0;
  shell();
});

const taskOf = (id: string) => store.getState().tasks.find((x) => x.id === id)!;
function Live({ children }: { children: (s: AppState) => ReactNode }) {
  return <>{children(useSyncExternalStore(store.subscribe, store.getState))}</>;
}

describe('attachments', () => {
  it.each([
    ['https://portal.example.org/akte', true],
    ['http://intranet/plan', true],
    ['ftp://server/plan.pdf', false],
    ['file:///home/ada/plan.pdf', false],
    ['portal.example.org', false],
    ['javascript:alert(1)', false],
  ])('%s is a web address: %s', (text, ok) => expect(isWebAddress(text)).toBe(ok));

  it('keeps the link line open with the reason for an address that is not a web address, and Escape discards it', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <TaskAttachments s={s} task={s.tasks[0]} />}</Live>);
    await user.click(screen.getByRole('button', { name: 'Anlage hinzufügen' }));
    await user.click(screen.getByRole('menuitem', { name: 'Link' }));
    const line = screen.getByRole('textbox', { name: 'Link' });
    expect(document.activeElement).toBe(line);
    await user.type(line, 'ftp://server/plan.pdf{Enter}');
    expect(toasts.map((x) => x.text)).toEqual(['Keine gültige Adresse – bitte mit https:// oder http:// beginnen']);
    expect(screen.getByRole('textbox', { name: 'Link' })).toBeTruthy();
    expect(store.canUndo()).toBe(false);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('textbox', { name: 'Link' })).toBeNull();
    expect(taskOf('t1').attachments).toHaveLength(3);
  });

  it('attaches a web link with Enter as one undoable change and closes the line', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <TaskAttachments s={s} task={s.tasks[0]} />}</Live>);
    await user.click(screen.getByRole('button', { name: 'Anlage hinzufügen' }));
    await user.click(screen.getByRole('menuitem', { name: 'Link' }));
    await user.type(screen.getByRole('textbox', { name: 'Link' }), ' https://bauamt.example.org/akte {Enter}');
    expect(taskOf('t1').attachments!.map((a) => a.url ?? null)).toEqual([null, null, 'https://portal.example.org', 'https://bauamt.example.org/akte']);
    expect(screen.queryByRole('textbox', { name: 'Link' })).toBeNull();
    expect(store.canUndo()).toBe(true);
  });

  it('opens a web link outside, and tells when a mail or file attachment has gone', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <TaskAttachments s={s} task={s.tasks[0]} />}</Live>);
    await user.click(screen.getByRole('button', { name: /Portal/ }));
    await user.click(screen.getByRole('button', { name: /Rückfrage Statik/ }));
    await user.click(screen.getByRole('button', { name: /Plan\.pdf/ }));
    expect(opened).toEqual(['https://portal.example.org']);
    expect(toasts.map((x) => x.text)).toEqual(['Mail nicht mehr vorhanden', 'Datei nicht mehr vorhanden']);
    expect(routes).toEqual([]);
  });

  it('a file picked from the project storage is attached; removing an attachment is one change', async () => {
    const user = userEvent.setup({ delay: null });
    act(() => store.mutate('Datei', (d) => void d.files.push({ id: 'f-ok', rootId: 'root:p1', parentId: null, name: 'Schnitt.pdf', kind: 'file' })));
    shell({ projectFilePicker: ({ onPick }) => <button onClick={() => onPick([store.getState().files[1]])}>Schnitt wählen</button> });
    render(<Live>{(s) => <TaskAttachments s={s} task={s.tasks[0]} />}</Live>);
    await user.click(screen.getByRole('button', { name: 'Anlage hinzufügen' }));
    await user.click(screen.getByRole('menuitem', { name: /Datei aus der Projektablage/ }));
    await user.click(screen.getByRole('button', { name: 'Schnitt wählen' }));
    expect(taskOf('t1').attachments!.map((a) => a.name)).toContain('Schnitt.pdf');
    await user.click(screen.getAllByRole('button', { name: 'Anlage entfernen' })[0]);
    expect(taskOf('t1').attachments!.map((a) => a.id)).not.toContain('a-mail');
  });

  it('a failing To Do download fails its transfer, logs the error and toasts', async () => {
    const events: string[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell({
      startTransfer: (entry) => ({ id: 'tr', progress: () => {}, done: () => void events.push('done'), fail: () => void events.push(`fail ${entry.name}`) }),
      graphRequest: async () => ({ status: 404, body: '' }),
    });
    const t = { ...taskOf('t1'), graph: { id: 'g1', extra: { todoListId: 'L1' } } } as AppState['tasks'][number];
    await downloadTodoAttachment(t, { id: 'ta1', name: 'Foto.jpg', todo: { id: 'x1', kind: 'file', size: 10 } } as never);
    expect(events).toEqual(['fail Foto.jpg']);
    expect(toasts.map((x) => x.text)).toEqual(['„Foto.jpg“ nicht ladbar – später erneut öffnen']);
    warn.mockRestore();
  });
});

describe('comments', () => {
  it('sends with Enter but not with Shift+Enter, and only my own comments can be deleted', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <TaskComments s={s} task={s.tasks[0]} />}</Live>);
    expect(screen.getAllByRole('button', { name: 'Kommentar löschen' })).toHaveLength(1);
    const area = screen.getByRole('textbox', { name: 'Kommentar' }) as HTMLTextAreaElement;
    expect((screen.getByRole('button', { name: 'Senden' }) as HTMLButtonElement).disabled).toBe(true);
    await user.type(area, '   {Enter}');
    expect(taskOf('t1').comments).toHaveLength(2);
    await user.clear(area);
    await user.type(area, 'Zeile eins{Shift>}{Enter}{/Shift}Zeile zwei{Enter}');
    expect(taskOf('t1').comments!.map((c) => c.text)).toEqual(['Termin steht', 'Danke', 'Zeile eins\nZeile zwei']);
    expect(area.value).toBe('');
    await user.click(screen.getAllByRole('button', { name: 'Kommentar löschen' })[0]);
    expect(taskOf('t1').comments!.map((c) => c.id)).not.toContain('k2');
  });
});

describe('who has it?', () => {
  beforeEach(() => {
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => setTimeout(() => run(0), 0));
  });
  afterEach(() => vi.unstubAllGlobals());

  it('opens at the task’s card when it starts waiting without anyone external; Enter assigns the only match', async () => {
    const user = userEvent.setup({ delay: null });
    render(
      <>
        <button data-task-id="t1">Pläne prüfen</button>
        <ExternalAsk />
      </>,
    );
    await act(async () => {
      moveTaskToBucket(taskOf('t1'), store.getState().buckets[1]);
      await new Promise((r) => setTimeout(r, 5));
    });
    expect(screen.getByRole('dialog', { name: 'Bei wem liegt das?' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Überspringen' })).toBeTruthy();
    await user.type(screen.getByRole('searchbox'), 'tiefbau{Enter}');
    expect(taskOf('t1').externalIds).toEqual(['c2']);
    expect(screen.getByRole('button', { name: 'Fertig' })).toBeTruthy();
    await user.keyboard('{Enter}');
    expect(taskOf('t1').externalIds ?? []).toEqual([]);
  });

  it('toasts where the task is now when its card is not on screen, and asks nothing for a task that has someone external', async () => {
    render(<ExternalAsk />);
    await act(async () => {
      moveTaskToBucket(taskOf('t1'), store.getState().buckets[1]);
      moveTaskToBucket(taskOf('t2'), store.getState().buckets[1]);
      await new Promise((r) => setTimeout(r, 5));
    });
    // t2 has someone external: only t1 is asked about.
    expect(toasts.map((x) => [x.text, x.label])).toEqual([['„Pläne prüfen“ liegt jetzt in „Beim Amt“', 'Extern zuweisen']]);
    const ask = toasts.find((x) => x.label === 'Extern zuweisen')!;
    ask.run!();
    expect(routes).toEqual([{ projectId: 'p1', tab: 'tasks', item: 't1' }]);
    askExternal('t2');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('a contact’s tasks', () => {
  it('lists open tasks by due day with those without a day last, and shows the done ones on request', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Live>{(s) => <ContactTasks s={s} contactId="c1" />}</Live>);
    expect([...document.querySelectorAll('.tk-contact-task-title')].map((x) => x.textContent)).toEqual(['Antrag stellen', 'Bauantrag']);
    await user.click(screen.getByRole('button', { name: '1 erledigt' }));
    expect(screen.getByText('Vermessung')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Erledigte ausblenden' })).toBeTruthy();
  });

  it('draws nothing for a contact without tasks', () => {
    const { container } = render(<Live>{(s) => <ContactTasks s={s} contactId="c3" />}</Live>);
    expect(container.innerHTML).toBe('');
  });
});
