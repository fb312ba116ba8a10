import { describe, expect, it } from 'vitest';
import type { AppState, Contact } from '../../core/records';
import { baseTree, bucket, project, task } from '../shared/testTree';
import { searchState, searchSteps, warmSearch } from './stateSearch';
import { isPendingList, Section } from '../../core/sections';

function contact(id: string, name: string, extra: Partial<Contact> = {}): Contact {
  return { id, name, emails: [], phones: [], projectIds: [], ...extra } as Contact;
}

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau Schule', { number: '26-001' }), project('p2', 'Umbau Halle', { number: '26-002' })];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0)];
  s.tasks = [
    task('t1', 'p1', 'b1', 0, { title: 'Bau', notes: 'stelle räumen' }),
    task('t2', 'p1', 'b1', 1, { title: 'Baustelle sichern', notes: '' }),
    task('t3', 'p1', 'b1', 2, { title: 'Gerüst', notes: 'Baustelle Nord, Gerüst prüfen' }),
  ];
  s.contacts = [contact('c1', 'Dizadi Müller', { organization: 'Statik GmbH' }), contact('c2', 'Anna Roth')];
  return s;
}

const ids = (state: AppState, text: string, options = {}) => searchState(state, text, options).map((h) => `${h.kind}:${h.id}`);

describe('the state search', () => {
  it.each<[string, string, string[]]>([
    ['"mueller" finds a contact named Müller', 'mueller', ['contact:c1']],
    ['a word never spans two fields', 'baustelle', ['task:t2', 'task:t3']],
    ['every word must be there, in any field, in list order', 'gerüst baustelle', ['task:t3']],
    ['the longest word leads, the short one is still required', 'nord baustelle', ['task:t3']],
    ['projects by name or number come first', '26-001 schule', ['project:p1']],
    ['a word found in no record', 'zzz', []],
  ])('%s', (_what, text, expected) => {
    expect(ids(tree(), text)).toEqual(expected);
  });

  it('an empty text lists the projects only', () => {
    expect(ids(tree(), '   ')).toEqual(['project:p1', 'project:p2']);
  });

  it('perKind caps each kind, limit all of them; the tasks module off leaves the tasks out', () => {
    const s = tree();
    s.tasks = Array.from({ length: 80 }, (_, i) => task(`t${i}`, 'p1', 'b1', i, { title: `Bau ${i}` }));
    expect(searchState(s, 'bau')).toHaveLength(60);
    expect(searchState(s, 'bau', { perKind: 3 }).map((h) => h.id)).toEqual(['p1', 'p2', 't0', 't1', 't2']);
    const off = { ...s, setup: { ...(s.setup ?? {}), modules: { tasks: false } } } as AppState;
    expect(searchState(off, 'bau').map((h) => h.kind)).toEqual(['project', 'project']);
  });

  it('a changed list is searched anew, not through the combined text of the old one', () => {
    const s = tree();
    expect(ids(s, 'roth')).toEqual(['contact:c2']);
    const next = { ...s, contacts: [contact('c3', 'Bernd Roth'), ...s.contacts] };
    expect(ids(next, 'roth')).toEqual(['contact:c3', 'contact:c2']);
  });

  it('the steps pause on a large list and answer what the one-go search answers', async () => {
    const s = tree();
    s.tasks = Array.from({ length: 5000 }, (_, i) => task(`t${i}`, 'p1', 'b1', i, { title: i % 1000 === 7 ? 'Dachrinne' : `Aufgabe ${i}` }));
    const steps = searchSteps(s, 'dachrinne');
    let pauses = 0;
    let r = steps.next();
    while (!r.done) {
      pauses++;
      r = steps.next();
    }
    expect(pauses).toBeGreaterThan(1);
    expect(r.value.map((h) => h.id)).toEqual(['t7', 't1007', 't2007', 't3007', 't4007']);
    const warm = tree();
    await warmSearch(warm);
    expect(ids(warm, 'mueller')).toEqual(['contact:c1']);
  });

  it('leaves the stored lists still coming in to a later warm-up instead of loading them', async () => {
    const s = tree();
    const line = JSON.stringify({ v: [{ id: 'm1', subject: 'Dachrinne', mailboxId: 'mb1', conversationId: 'c1' }] });
    for (const key of ['mails', 'files', 'pages', 'events'] as const) (s as unknown as Record<string, unknown>)[key] = new Section(key, [line]).list;
    await warmSearch(s);
    expect(['mails', 'files', 'pages', 'events'].map((key) => isPendingList((s as unknown as Record<string, unknown>)[key]))).toEqual([true, true, true, true]);
  });
});
