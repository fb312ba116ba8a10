import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type Activity, type AppState } from '../state/core/records';
import { registerCommitted } from '../state/core/indexes';
import { setDomainLanguage } from '../state/domain/shared/domainMessages';
import { person, project } from '../state/domain/shared/testTree';
import { validateNewProject } from '../state/domain/projects/projectCreate';
import { buildRows, filterRows, nextSort, rowSteps, sortRows, type Row } from './viewModel';
import { runSliced } from '../state/core/snapshot';
import { relabelVariable, setProjectNumber } from './projectEdits';
import { buildInput, initialState, previewOf, withTemplate } from './newProject';
import type { FileNode, ProjectTemplate } from '../state/core/records';
import { addTemplateRole, removeTemplateRole } from './TemplatesView';
import { projectsOutsideMainStorage } from '../state/domain/projects/folderProjects';

beforeEach(() => setDomainLanguage('de'));

function row(name: string, number: string, extra: Partial<Row> = {}): Row {
  return {
    project: project(`p-${name}`, name, { number }),
    group: 'active',
    progress: { done: 0, total: 0, percent: null },
    open: { tasks: 0, waiting: 0, mails: 0, events: 0, total: 0 },
    due: '',
    timeMs: 0,
    activity: '',
    ...extra,
  };
}

const names = (rows: Row[]) => rows.map((r) => r.project.name);

describe('sorting and filtering the projects', () => {
  const rows = [row('Cedar', ''), row('Birch', '26-10'), row('Alder', ''), row('Oak', '26-9'), row('Elm', '25-100')];

  it.each([
    ['number ascending: numeric order, projects without number last by name', { key: 'number', dir: 1 }, ['Elm', 'Oak', 'Birch', 'Alder', 'Cedar']],
    ['number descending: still without number last, still by name', { key: 'number', dir: -1 }, ['Birch', 'Oak', 'Elm', 'Alder', 'Cedar']],
    ['name descending', { key: 'name', dir: -1 }, ['Oak', 'Elm', 'Cedar', 'Birch', 'Alder']],
  ] as const)('%s', (_what, sort, expected) => {
    expect(names(sortRows(rows, sort, 'de'))).toEqual(expected);
  });

  it('sorts undated projects after dated ones and projects without counted tasks below 0 %', () => {
    const dated = [row('A', '', { due: '' }), row('B', '', { due: '2026-05-01' }), row('C', '', { due: '2026-01-01' })];
    expect(names(sortRows(dated, { key: 'due', dir: 1 }, 'de'))).toEqual(['C', 'B', 'A']);
    const progress = [row('A', '', { progress: { done: 0, total: 2, percent: 0 } }), row('B', '')];
    expect(names(sortRows(progress, { key: 'progress', dir: 1 }, 'de'))).toEqual(['B', 'A']);
  });

  it('a header click turns ascending into descending and any other key starts ascending', () => {
    expect(nextSort({ key: 'name', dir: 1 }, 'name')).toEqual({ key: 'name', dir: -1 });
    expect(nextSort({ key: 'name', dir: -1 }, 'name')).toEqual({ key: 'name', dir: 1 });
    expect(nextSort({ key: 'name', dir: -1 }, 'due')).toEqual({ key: 'due', dir: 1 });
  });

  it('filters by group and finds every word in title, number or a property value', () => {
    const list = [
      row('Kita Lindenweg', '26-001', { project: project('p1', 'Kita Lindenweg', { number: '26-001', variables: [{ key: 'ort', label: 'Ort', type: 'text', value: 'Köln' }] }) }),
      row('Brücke', '26-002', { group: 'archived' }),
    ];
    expect(names(filterRows(list, new Set(['active', 'waiting', 'done']), ''))).toEqual(['Kita Lindenweg']);
    expect(names(filterRows(list, new Set(['active']), 'koln 26-001'))).toEqual(['Kita Lindenweg']);
    expect(names(filterRows(list, new Set(['active', 'archived']), 'brucke'))).toEqual(['Brücke']);
    expect(filterRows(list, new Set(['active']), 'lindenweg berlin')).toEqual([]);
  });
});

function tree(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [person('u1', 'Ada Berg', 'ada@example.com')];
  s.projects = [project('p1', 'Neubau', { number: 'NL-2026-001' }), project('p2', 'Umbau', { number: '26-002' })];
  return s;
}

describe('one duplicate-number rule for settings and new projects', () => {
  it.each([
    ['the same number', 'NL-2026-001', true],
    ['the same number in other case', 'nl-2026-001', true],
    ['the same number with blanks around', '  NL-2026-001 ', true],
    ['a free number', 'NL-2026-002', false],
    ['no number', '   ', false],
  ])('%s', (_what, number, taken) => {
    const s = tree();
    const refusal = setProjectNumber(s, 'p2', number);
    expect(refusal !== null).toBe(taken);
    expect(s.projects[1].number).toBe(taken ? '26-002' : number.trim());
    const errors = validateNewProject(tree(), { name: 'Neu', ownerId: 'u1', number });
    expect(errors.includes('Projektnummer ist schon vergeben')).toBe(taken);
  });

  it('a project keeps its own number without a refusal', () => {
    const s = tree();
    expect(setProjectNumber(s, 'p1', 'nl-2026-001')).toBeNull();
  });
});

describe('relabelling a property', () => {
  function withDraft(): AppState {
    const s = tree();
    s.projects[0].variables = [
      { key: 'budget', label: 'Budget', type: 'money', value: '100' },
      { key: 'ort', label: 'Ort', type: 'text', value: '' },
    ];
    s.conversations = { c1: 'p1' };
    s.mails = [{
      id: 'm1', mailboxId: 'mb', conversationId: 'c1', isDraft: true, subject: '', body: '', to: [], cc: [], from: { name: '', email: '' },
      receivedAt: '', read: true, done: true, flagged: false, attachments: [], direction: 'out', folderId: 'mb:drafts',
      templateSource: { subject: 'Budget f{variablen.budget}', body: 'f{variables.budget} / f{variables.ort}', to: '', filled: { subject: [], body: [], to: [] } },
    } as unknown as AppState['mails'][number]];
    return s;
  }

  it('moves the key and the drafts’ tokens to the new label', () => {
    const s = withDraft();
    expect(relabelVariable(s, 'p1', 0, 'Budget 2026')).toBe(true);
    expect(s.projects[0].variables[0].key).toBe('budget_2026');
    expect(s.mails[0].templateSource).toMatchObject({ subject: 'Budget f{variables.budget_2026}', body: 'f{variables.budget_2026} / f{variables.ort}' });
  });

  it('keeps the key when the derived one is taken by another property', () => {
    const s = withDraft();
    relabelVariable(s, 'p1', 0, 'Ort');
    expect(s.projects[0].variables.map((v) => [v.key, v.label])).toEqual([['budget', 'Ort'], ['ort', 'Ort']]);
    expect(s.mails[0].templateSource?.body).toBe('f{variables.budget} / f{variables.ort}');
  });
});

describe('the new-project dialog', () => {
  function withTemplates(): AppState {
    const s = tree();
    s.setup = { numberScheme: '{JJ}-{NNN}' } as AppState['setup'];
    s.templates = [{
      id: 'tpl-a', name: 'Vermessung', icon: 'map', version: 2, createdAt: '', createdBy: '', active: true, numberScheme: 'V-{NN}',
      folders: [{ name: 'Pläne', children: [{ name: 'Alt', children: [] }] }],
      buckets: [{ name: 'Offen', kind: 'open', isDefault: true }, { name: 'Fertig', kind: 'done' }],
      tasks: [{ title: 'Angebot f{project.name}', bucket: 0, color: 'default', notes: '' }],
      variables: [], roles: [], mailDrafts: [],
    }];
    return s;
  }
  const now = new Date(2026, 2, 1);

  it('starts on the first active template with its scheme’s next number, and on an empty project without templates', () => {
    const d = initialState(withTemplates(), { type: 'new-project' }, now);
    expect([d.source, d.templateId, d.number, d.step]).toEqual(['template', 'tpl-a', 'V-01', 'source']);
    const bare = initialState(tree(), { type: 'new-project' }, now);
    expect([bare.source, bare.templateId]).toEqual(['empty', null]);
  });

  it('a typed number stays when the template changes; an untyped one follows', () => {
    const s = withTemplates();
    const d = initialState(s, { type: 'new-project' }, now);
    expect(withTemplate(s, d, 'empty', null, now).number).toBe('26-003');
    expect(withTemplate(s, { ...d, number: 'X-1', numberTyped: true }, 'empty', null, now).number).toBe('X-1');
  });

  it('previews statuses, tasks and folders without touching the tree', () => {
    const s = withTemplates();
    const before = JSON.stringify(s);
    const d = { ...initialState(s, { type: 'new-project' }, now), name: 'Hafen' };
    const preview = previewOf(s, buildInput(s, d))!;
    expect(preview.project.name).toBe('Hafen');
    expect(preview.buckets.map((b) => b.name)).toEqual(['Offen', 'Fertig']);
    expect(preview.tasks.map((x) => x.title)).toEqual(['Angebot Hafen']);
    expect(preview.folders.map((f) => f.name).sort()).toEqual(['Alt', 'Pläne']);
    expect(JSON.stringify(s)).toBe(before);
  });

  it('plans no folder with "folder later"', () => {
    const s = withTemplates();
    const d = { ...initialState(s, { type: 'new-project' }, now), name: 'Hafen', folderLater: true };
    const input = buildInput(s, d);
    expect(input.noFolder).toBe(true);
    expect(previewOf(s, input)!.root).toBeUndefined();
  });
  it('turns a folder node of a root with a storage into the project folder, with the template’s folders merged in', () => {
    const s = withTemplates();
    const storage = { kind: 'sharepoint', site: 'Firma', library: 'Dokumente', path: 'Projekte', url: 'https://x/sites/Firma/Dokumente' } as const;
    s.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Firma', storage }, { id: 'root:bare', kind: 'company', label: 'Ohne Ort' }];
    const node = (id: string, rootId: string, parentId: string | null, name: string, kind: FileNode['kind'] = 'folder'): FileNode => ({ id, rootId, parentId, name, kind });
    s.files = [node('n1', 'root:company', null, 'Hafen'), node('n2', 'root:company', 'n1', 'Pläne'), node('n3', 'root:company', 'n2', 'a.pdf', 'file'), node('n9', 'root:bare', null, 'Lose')];
    const d = initialState(s, { type: 'new-project', nodeId: 'n1' }, now);
    expect([d.source, d.folderId, d.name, d.step]).toEqual(['folder', 'node:n1', 'Hafen', 'project']);
    const input = buildInput(s, { ...d, templateId: 'tpl-a' });
    expect([input.fromNodeId, input.fromFolderId]).toEqual(['n1', undefined]);
    const preview = previewOf(s, input)!;
    // The node's own folder "Pläne" is reused by the template's, whose "Alt" is added below it.
    expect(preview.folders.map((f) => f.name).sort()).toEqual(['Alt', 'Pläne']);
    expect(initialState(s, { type: 'new-project', nodeId: 'n9' }, now).source).toBe('template');
  });

  it('from a conversation takes its name and puts its known contact into the template’s first contact role', () => {
    const s = withTemplates();
    s.templates[0].roles = [{ key: 'pl', label: 'Planer', kind: 'person' }, { key: 'kunde', label: 'Kunde' }];
    s.contacts = [{ id: 'k1', name: 'Kim', emails: ['kim@kunde.de'], phones: [], status: 'confirmed', projectIds: [], source: 'manual', createdAt: '' }];
    s.mails = [{ id: 'm1', mailboxId: 'mb1', folderId: 'mb1:inbox', conversationId: 'c1', direction: 'in', from: { name: 'Kim', email: 'kim@kunde.de' }, to: [], cc: [], subject: 'AW: Hafenkante', body: '', date: '2026-03-01T08:00:00Z', read: true, done: false, flagged: false, attachments: [] }];
    const d = initialState(s, { type: 'new-project', fromConversation: 'c1' }, now);
    expect([d.name, d.seed?.contactId, d.roleContacts]).toEqual(['Hafenkante', 'k1', { kunde: 'k1' }]);
  });
});

describe('the roles of a template', () => {
  const tpl = (): ProjectTemplate => ({
    id: 't', name: 'T', icon: 'map', version: 1, createdAt: '', createdBy: '', active: true, folders: [], buckets: [], variables: [], mailDrafts: [],
    roles: [{ key: 'kunde', label: 'Kunde' }, { key: 'lead_2', label: 'x' }],
    tasks: [{ title: 'a', bucket: 0, color: 'default', notes: '', assigneeRole: 'kunde' }, { title: 'b', bucket: 0, color: 'default', notes: '', assigneeRole: 'lead' }],
  });

  it.each([
    ['a label gives its key', 'Bauherr', 'bauherr'],
    ['a taken key gets a number', 'Kunde', 'kunde_2'],
    ['the lead’s key is never given', 'Lead', 'lead_3'],
    ['a label without letters falls back', '–', 'rolle'],
  ])('%s', (_what, label, key) => {
    const x = tpl();
    addTemplateRole(x, label);
    expect(x.roles!.at(-1)).toEqual({ key, label });
  });

  it('a removed role leaves the tasks it was assigned to unassigned, the lead’s stay', () => {
    const x = tpl();
    removeTemplateRole(x, 0);
    expect([x.roles!.map((r) => r.key), x.tasks.map((task) => task.assigneeRole)]).toEqual([['lead_2'], [undefined, 'lead']]);
  });
});

describe('projects outside the main storage', () => {
  const lib = (url: string, path: string) => ({ kind: 'sharepoint', site: 'S', library: 'L', url, path }) as const;
  it.each([
    ['a folder in the main storage', lib('https://x/sites/P/L', 'Projekte/Hafen'), {}, false],
    ['a folder of another library', lib('https://x/sites/Q/L', 'Hafen'), {}, true],
    ['a folder beside the main storage in the same library', lib('https://x/sites/P/L', 'Archiv/Hafen'), {}, true],
    ['an archived project', lib('https://x/sites/Q/L', 'Hafen'), { archived: true }, false],
    ['a project below a personal base', lib('https://x/sites/Q/L', 'Hafen'), { baseId: 'b1' }, false],
  ] as const)('%s', (_what, storage, extra, shown) => {
    const s = tree();
    s.setup = { projectsStorage: lib('https://x/sites/P/L', 'Projekte') } as unknown as AppState['setup'];
    s.projects = [project('p1', 'Hafen', extra as never)];
    s.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Hafen', storage }];
    expect(projectsOutsideMainStorage(s).map((p) => p.id)).toEqual(shown ? ['p1'] : []);
  });
});

describe('the last activity of a row', () => {
  const stamped = (id: string, lastActivity = '') => ({ ...project(id, id), lastActivity });
  const channel = (id: string, projectId?: string) => ({ id, kind: 'channel' as const, name: id, memberIds: [], projectId });
  const said = (channelId: string, at: string) => ({ id: `m-${channelId}-${at}`, channelId, authorId: 'u', text: '', at, reactions: [] });
  const state: AppState = {
    ...emptyState(),
    projects: [stamped('p-a', '2026-03-01T00:00:00Z'), stamped('p-b', '2026-05-01T00:00:00Z'), stamped('p-c')],
    channels: [channel('c-a1', 'p-a'), channel('c-a2', 'p-a'), channel('c-b', 'p-b'), channel('c-free')],
    chat: [
      said('c-a1', '2026-02-01T00:00:00Z'),
      said('c-a2', '2026-04-01T00:00:00Z'),
      said('c-b', '2026-04-15T00:00:00Z'),
      said('c-free', '2026-12-01T00:00:00Z'),
    ],
  };

  it.each([
    ['the newest message in any of its channels beats an older stamp', 'p-a', '2026-04-01T00:00:00Z'],
    ['a newer stamp beats the channel', 'p-b', '2026-05-01T00:00:00Z'],
    ['a channel of no project counts for none', 'p-c', ''],
  ])('%s', (_what, id, expected) => {
    expect(buildRows(state, Date.parse('2026-06-01T00:00:00Z')).find((r) => r.project.id === id)?.activity).toBe(expected);
  });

  it('built in slices, the rows are the same, with a pause possible after every project', async () => {
    const now = Date.parse('2026-06-01T00:00:00Z');
    let pauses = 0;
    const sliced = await runSliced(rowSteps(state, now), async () => void (pauses += 1), 0);
    expect(sliced).toEqual(buildRows(state, now));
    expect(pauses).toBeGreaterThanOrEqual(state.projects.length);
  });

  it('a large company\'s booked times are read in slices too, not in the first step', async () => {
    const now = Date.parse('2026-06-01T00:00:00Z');
    const activities: Activity[] = Array.from({ length: 20_000 }, (_, i) => ({
      id: `a${i}`, projectId: 'p-a', userId: 'u', workIntervalId: '', start: '2026-05-01T08:00:00.000Z', end: '2026-05-01T09:00:00.000Z',
    }));
    const large = { ...state, activities };
    registerCommitted(large);
    let pauses = 0;
    const rows = await runSliced(rowSteps(large, now), async () => void (pauses += 1), 0);
    expect(rows.find((r) => r.project.id === 'p-a')?.timeMs).toBe(20_000 * 3_600_000);
    // A pause after each project and after the chat, and more inside the activities.
    expect(pauses).toBeGreaterThan(state.projects.length + 2);
  });
});

describe('the booked time of a row', () => {
  const at = (h: number) => `2026-06-01T${String(h).padStart(2, '0')}:00:00Z`;
  const activity = (id: string, projectId: string, start: string, end?: string): Activity => ({ id, projectId, userId: 'u', workIntervalId: '', start, ...(end ? { end } : {}) });
  const hours = (state: AppState, now: string) =>
    buildRows(state, Date.parse(now)).map((r) => [r.project.id, r.timeMs / 3_600_000]);
  // A committed tree, as the view reads it: its lists are read once and kept by identity.
  const committed = (activities: Activity[]): AppState => {
    const state = { ...emptyState(), projects: [project('p-a', 'A'), project('p-b', 'B')], activities };
    registerCommitted(state);
    return state;
  };

  it('counts finished activities and a running one up to now, also when asked again later or after the list changed', () => {
    const first = committed([activity('1', 'p-a', at(8), at(10)), activity('2', 'p-a', at(11)), activity('3', 'p-b', at(9), at(8))]);
    expect(hours(first, at(12))).toEqual([['p-a', 3], ['p-b', 0]]);
    expect(hours(first, at(14))).toEqual([['p-a', 5], ['p-b', 0]]);
    const ended = committed([activity('1', 'p-a', at(8), at(10)), activity('2', 'p-a', at(11), at(12)), activity('3', 'p-b', at(9), at(10))]);
    expect(hours(ended, at(14))).toEqual([['p-a', 3], ['p-b', 1]]);
  });
});
