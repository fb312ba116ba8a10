// @vitest-environment jsdom
import './testing/dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../state/core/storeCore';
import { noSeeds } from '../state/core/seeds';
import { uid } from '../state/core/ids';
import { baseTree, bucket, project, task } from '../state/domain/shared/testTree';
import { moveTask } from '../state/domain/tasks/tasks';
import { tryMutate } from './guarded';
import { duplicateTasks, taskClipboard, taskMenu } from './externals';
import { setKitShell } from './shellLinks';
import { bindKitStore } from './storeLink';


function tree() {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau')];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0), bucket('b2', 'p1', 'Erledigt', 'done', 1)];
  s.tasks = [task('t1', 'p1', 'b1', 10, { title: 'Pläne prüfen', due: '2025-12-14' }), task('t2', 'p1', 'b1', 20, { title: 'Angebot' })];
  return s;
}

let store: ReturnType<typeof createStore>;
const toasts: string[] = [];

beforeEach(() => {
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
  toasts.length = 0;
  setKitShell({ toast: (text) => void toasts.push(text), selectItem: () => {} });
});

describe('tryMutate', () => {
  it('shows a refusal in the domain’s words and leaves neither a change nor an undo step', () => {
    const before = store.getState();
    const answer = tryMutate('Verschoben', (d) => moveTask(d, 'missing', 'b2'));
    expect(answer).toEqual({ ok: false, reason: 'Nicht gefunden' });
    expect(toasts).toEqual(['Nicht gefunden']);
    expect(store.getState()).toBe(before);
    expect(store.canUndo()).toBe(false);
  });

  it('answers what the real change produced, so new ids exist in the state', () => {
    const made = tryMutate('Neu', (d) => {
      const id = uid('task');
      d.tasks.push({ ...d.tasks[0], id, title: 'Kopie' });
      return id;
    });
    expect(store.getState().tasks.some((x) => x.id === made)).toBe(true);
    expect(store.undoLabel()).toBe('Neu');
  });

  it('duplicating tasks answers the ids of copies that are in the state, with one undo step', () => {
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => setTimeout(cb, 0));
    const copies = duplicateTasks(['t1', 't2'], true);
    expect(copies).toHaveLength(2);
    for (const id of copies) expect(store.getState().tasks.find((x) => x.id === id)?.deleted).toBeUndefined();
    expect(toasts).toEqual(['2 Aufgaben dupliziert']);
    store.undo();
    expect(store.getState().tasks.map((x) => x.id)).toEqual(['t1', 't2']);
  });
});

describe('taskClipboard', () => {
  it('writes the title with the due day as stored and the link, tasks separated by an empty line', () => {
    const clip = taskClipboard(store.getState(), ['t1', 't2', 'gone'])!;
    expect(clip.label).toBe('2 Aufgaben');
    const lines = clip.text.split('\n');
    expect(lines[0]).toBe('Pläne prüfen · fällig 14.12.2025');
    expect(lines[1]).toMatch(/#\/project\/p1\/tasks\?item=t1$/);
    expect(lines[2]).toBe('');
    expect(clip.html).toContain('<br>');
    expect(taskClipboard(store.getState(), ['gone'])).toBeNull();
  });
});

describe('task menu', () => {
  const labels = () => taskMenu('t1')().map((x) => (x && x !== 'divider' ? x.label : x));

  it('places the Planner entry and "Send to" (without the tasks target) after the link, before the delete group', () => {
    const sent: unknown[] = [];
    setKitShell({
      m365MenuItem: (app, url) => ({ label: `${app} ${url.includes('/Task/') || url.includes('planner') ? 'link' : url}` }),
      sendToEntry: (payload, options) => (sent.push([payload.kind, options?.exclude]), { label: 'Senden an' }),
    });
    const all = labels();
    expect(all.slice(all.indexOf('Link kopieren'))).toEqual(['Link kopieren', expect.stringMatching(/^planner /), 'Senden an', 'divider', 'Löschen']);
    expect(sent).toEqual([['task', ['tasks']]]);
  });

  it('leaves the two entries out while the shell offers none, and gives no entries once the task is gone', () => {
    const all = labels();
    expect(all.slice(all.indexOf('Link kopieren'))).toEqual(['Link kopieren', null, null, 'divider', 'Löschen']);
    store.mutate('Weg', (d) => void (d.tasks = d.tasks.filter((x) => x.id !== 't1')));
    expect(taskMenu('t1')()).toEqual([]);
  });
});
