// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it } from "vitest";
import type { AppState } from '../../state/core/records';
import { createChanges } from '../../state/core/changes';
import { baseTree, bucket, mail, mailbox, project, task } from '../../state/domain/shared/testTree';
import { registerItemMessages } from './messages';
import { bindKitStore } from '../../kit/storeLink';
import { defaultEventStart, tabTarget, taskFrom } from './tabTargets';
import type { DragPayload } from './engine';
import { registerTabTarget } from '../registry';
import { filesTabDrop, tasksTabDrop } from '../../files/projectDrop/drops';

registerItemMessages();
// The files area's drops on the files and tasks tabs, as its registration puts them in.
registerTabTarget('files:upload', 'files', filesTabDrop);
registerTabTarget('files:task', 'tasks', tasksTabDrop);

const at = (h: number, m: number) => new Date(2026, 2, 10, h, m, 33, 120);

describe('the start of an event dropped on the calendar', () => {
  it.each([
    [at(18, 30), new Date(2026, 2, 11, 9, 0)],
    [at(6, 10), new Date(2026, 2, 10, 9, 0)],
    [at(10, 20), new Date(2026, 2, 10, 11, 0)],
    [at(17, 5), new Date(2026, 2, 11, 9, 0)],
    [at(23, 40), new Date(2026, 2, 11, 9, 0)],
  ])('%s → %s', (now, start) => {
    expect(defaultEventStart(now)).toEqual(start);
  });
});

const payload = (kind: DragPayload['kind'], ids = ['x1']): DragPayload => ({ kind, items: ids.map((id) => ({ kind, id, title: `T ${id}` })) });

describe('tab targets', () => {
  it.each([
    ['calendar', 'task', 'Als Termin eintragen', true],
    ['calendar', 'contact', 'Termin mit Kontakt', true],
    ['tasks', 'mail', 'Neue Aufgabe aus Mail', true],
    ['tasks', 'note', 'Neue Aufgabe', true],
    ['tasks', 'file', 'Neue Aufgabe mit Anhang', true],
    ['tasks', 'os', 'Neue Aufgabe mit Anhang', true],
    ['files', 'os', 'In die Ablage hochladen', true],
    ['chat', 'file', 'Als Verweis in den Chat', true],
    ['notes', 'mail', 'Als Notizseite', true],
    ['notes', 'task', 'Als Notizseite', true],
    ['notes', 'file', '', false],
    ['chat', 'chat', '', false],
    ['files', 'task', '', false],
  ] as const)('%s takes %s as “%s”', (tab, kind, label, runs) => {
    const target = tabTarget(tab, payload(kind), () => {});
    expect(target?.label).toBe(label);
    expect(!!target?.run).toBe(runs);
    expect(target?.key).toBe(`tab:${tab}`);
  });

  it('folders dragged onto the tasks tab make no task', () => {
    const withFolder: DragPayload = { kind: 'file', items: [{ kind: 'file', id: 'f1', title: 'a.pdf' }, { kind: 'file', id: 'd1', title: 'Pläne', folder: true }] };
    expect(tabTarget('tasks', withFolder)).toBeNull();
  });

  it('a tab without action and without spring (the current one) is no target', () => {
    expect(tabTarget('files', payload('task'))).toBeNull();
    expect(tabTarget('tasks', payload('note'))?.spring).toBeUndefined();
  });
});

describe('tasks from dropped items', () => {
  it('makes one task per item in the project with a link to the item, undoable', () => {
    let state: AppState = baseTree();
    state.projects = [project('p1', 'Brücke')];
    state.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0)];
    state.tasks = [task('t1', 'p1', 'b1', 0, { title: 'Aufmaß' })];
    const changes = createChanges({ current: () => state, replica: () => null, commit: (next) => void (state = next) });
    const store = { getState: () => state, mutate: changes.mutate, undoThis: changes.undoThis };
    taskFrom({ kind: 'event', items: [{ kind: 'event', id: 'e9', title: 'Begehung' }] }, 'p1', store);
    const made = state.tasks.find((x) => x.title === 'Begehung');
    expect(made?.projectId).toBe('p1');
    expect(made?.notes).toBe('');
    taskFrom({ kind: 'task', items: [{ kind: 'task', id: 't1', title: 'Aufmaß' }] }, 'p1', store);
    // A task item knows its place: the new task's notes carry its link.
    expect(state.tasks.filter((x) => x.title === 'Aufmaß').at(-1)?.notes).toMatch(/^Verweis: .*#\/project\/p1\/tasks\?item=t1$/);
    changes.undo();
    changes.undo();
    expect(state.tasks.map((x) => x.id)).toEqual(['t1']);
  });
});

describe('a task from dropped files', () => {
  it('is one task in the files\u2019 project with all of them attached, undoable', () => {
    let state: AppState = baseTree();
    state.projects = [project('p1', 'Brücke')];
    state.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0)];
    state.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Brücke' } as AppState['fileRoots'][number]];
    state.files = ['f1', 'f2'].map((id) => ({ id, rootId: 'root:p1', parentId: null, name: `${id}.pdf`, kind: 'file' }) as AppState['files'][number]);
    const changes = createChanges({ current: () => state, replica: () => null, commit: (next) => void (state = next) });
    const store = { getState: () => state, mutate: changes.mutate, undoThis: changes.undoThis };
    taskFrom({ kind: 'file', items: [{ kind: 'file', id: 'f1', title: 'f1.pdf' }, { kind: 'file', id: 'f2', title: 'f2.pdf' }] }, null, store);
    expect(state.tasks).toHaveLength(1);
    expect(state.tasks[0]).toMatchObject({ projectId: 'p1' });
    expect(state.tasks[0].attachments?.map((a) => a.fileId)).toEqual(['f1', 'f2']);
    changes.undo();
    expect(state.tasks).toHaveLength(0);
  });
});

describe('notes pages from dropped items', () => {
  function world(withSection: boolean) {
    let state: AppState = baseTree();
    state.projects = [project('p1', 'Brücke')];
    state.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0)];
    state.tasks = [task('t1', 'p1', 'b1', 0, { title: 'Aufmaß' })];
    state.mailboxes = [mailbox('mb', 'personal', 'ich@example.org', state.me)];
    state.mails = [
      mail({ id: 'm1', mailboxId: 'mb', conversationId: 'c1', subject: 'Grenztermin', direction: 'in', from: { name: 'Frau Sommer', email: 's@example.org' }, date: '2026-03-02T09:00:00Z', body: 'Guten Tag,\n\nder Termin passt.\n\nGruß' }),
      mail({ id: 'm2', mailboxId: 'mb', conversationId: 'c1', subject: 'AW: Grenztermin', direction: 'in', from: { name: 'Frau Sommer', email: 's@example.org' }, date: '2026-03-03T09:00:00Z', body: 'Dann bis Dienstag.' }),
    ];
    state.conversations = { c1: 'p1' };
    state.notebooks = withSection ? [{ id: 'nb', name: 'Brücke', scope: 'personal', ownerId: state.me }] : [];
    state.sections = withSection ? [{ id: 'sec', notebookId: 'nb', name: 'Allgemein', order: 0 }] : [];
    state.pages = [];
    const changes = createChanges({ current: () => state, replica: () => null, commit: (next) => void (state = next) });
    return { state: () => state, changes, store: { getState: () => state, mutate: changes.mutate, undoThis: changes.undoThis } };
  }

  it('makes one page per item, titled without reply prefixes, with the item\u2019s link and who wrote when', async () => {
    const { notePagesFrom } = await import('./tabTargets');
    const w = world(true);
    expect(notePagesFrom({ kind: 'mail', items: [{ kind: 'mail', id: 'c1', title: 'AW: Grenztermin' }] }, undefined, w.store)).toBe(1);
    expect(notePagesFrom({ kind: 'task', items: [{ kind: 'task', id: 't1', title: 'Aufmaß' }] }, undefined, w.store)).toBe(1);
    const [fromMail, fromTask] = w.state().pages;
    expect(fromMail.sectionId).toBe('sec');
    expect(fromMail.title).toBe('Grenztermin');
    expect(fromMail.blocks.map((b) => b.text)).toEqual([expect.stringMatching(/#\/project\/p1\/mail\?item=c1$/), 'Frau Sommer, 03.03.2026:\nDann bis Dienstag.']);
    expect(fromTask.blocks.map((b) => b.text)).toEqual([expect.stringMatching(/#\/project\/p1\/tasks\?item=t1$/)]);
    w.changes.undo();
    expect(w.state().pages).toHaveLength(1);
  });

  it('without a notes section makes nothing', async () => {
    const { notePagesFrom } = await import('./tabTargets');
    const w = world(false);
    expect(notePagesFrom({ kind: 'task', items: [{ kind: 'task', id: 't1', title: 'Aufmaß' }] }, undefined, w.store)).toBe(0);
    expect(w.state().pages).toEqual([]);
  });
});

describe('"send to" entries', () => {
  it('list the tabs that take the items in their order, then moving to another project', async () => {
    const { sendToEntries, sendToMenu } = await import('./tabTargets');
    expect(sendToEntries(payload('task')).map((e) => e.label)).toEqual(['Kalender: Als Termin eintragen', 'Notizen: Als Notizseite', 'Chat: Als Verweis in den Chat', 'In anderes Projekt verschieben']);
    expect(sendToEntries(payload('mail'), { exclude: ['chat'] }).map((e) => e.label)).toEqual(['Aufgaben: Neue Aufgabe aus Mail', 'Kalender: Als Termin eintragen', 'Notizen: Als Notizseite']);
    expect(sendToMenu(payload('chat'))?.items?.map((e) => e && e !== 'divider' && e.label)).toEqual(['Aufgaben: Neue Aufgabe']);
  });

  it('offer the files tab only where the place\u2019s storage folder is there already', async () => {
    const { sendToEntries, sendToMenu } = await import('./tabTargets');
    const { navigate } = await import('../../shell/navigation');
    const state: AppState = baseTree();
    state.projects = [project('p1', 'Brücke')];
    state.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Brücke' } as AppState['fileRoots'][number]];
    bindKitStore({ getState: () => state, subscribe: () => () => {}, mutate: () => {}, undoThis: () => () => {} });
    navigate({ projectId: 'p1', tab: 'mail' });
    expect(sendToMenu(payload('os'), { exclude: ['tasks'] })).toBeNull();
    state.files = [{ id: 'in', rootId: 'root:p1', parentId: null, name: '00_Eingang', kind: 'folder' } as AppState['files'][number]];
    expect(sendToEntries(payload('os')).map((e) => e.label)).toEqual(['Aufgaben: Neue Aufgabe mit Anhang', 'Dateien: In die Ablage hochladen']);
  });
});
