import { describe, expect, it } from 'vitest';
import { stableId } from '../state/core/ids';
import type { AppState, Project, Task } from '../state/core/records';
import { applySnapshot, emptyState } from './map';
import { registerSyncMessages } from './messages';
import { t } from './outside';
import type { Snapshot } from './pull';
import type { PlanRead, TodoListRead } from './taskReaders';

registerSyncMessages();

const me = { id: 'oid-a', displayName: 'Anna Berg', mail: 'anna@contoso.example' };
const snap = (extra: Partial<Snapshot>): Snapshot => ({ at: '2025-06-01T00:00:00Z', me, mailboxes: [], docs: {}, limited: [], ...extra });
const project = (id: string, name: string, extra: Record<string, unknown> = {}): Project =>
  ({ id, name, number: '', icon: '', createdAt: '', ownerId: '', memberIds: [], archived: false, variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '', links: {}, graph: { id: `doc-${id}`, extra } }) as unknown as Project;
const withProject = (...projects: Project[]): AppState => {
  const state = emptyState();
  applySnapshot(state, snap({}));
  state.projects.push(...projects);
  return state;
};
const task = (id: string, bucketId: string, orderHint: string, extra: Record<string, unknown> = {}) => ({ id, bucketId, orderHint, title: `Aufgabe ${id}`, '@odata.etag': `W/"${id}"`, ...extra });
const plan = (id: string, title: string, buckets: { id: string; name: string; orderHint: string }[], tasks: ReturnType<typeof task>[], details: Record<string, unknown> = {}): PlanRead =>
  ({ plan: { id, title, '@odata.etag': 'W/"p"' }, buckets, tasks, details });

const BUCKETS = [{ id: 'gb2', name: 'Erledigt', orderHint: 'b' }, { id: 'gb1', name: 'Zu erledigen', orderHint: 'a' }];

describe('Planner plans', () => {
  it('maps a plan into its project: buckets by order, a local bucket of the same name taken over, tasks with their fields', () => {
    const state = withProject(project('p1', 'Neubau'));
    state.buckets.push({ id: 'local-b', projectId: 'p1', name: 'zu  Erledigen', kind: 'open', order: 0 });
    const plans = [plan('plan-1', 'Neubau', BUCKETS, [
      task('t1', 'gb1', 'b', { priority: 5, assignments: { 'oid-x': {} }, percentComplete: 100, completedDateTime: '2025-05-30T10:00:00Z', dueDateTime: '2025-06-10T10:00:00Z', appliedCategories: { category5: true } }),
      task('t2', 'gb1', 'a', { priority: 9 }),
      task('t3', 'gb2', 'a', { priority: 1 }),
      task('t4', 'gb-unknown', 'a'),
    ], { t1: { description: 'Beschreibung', checklist: { k1: { title: 'Eins', isChecked: true, orderHint: 'a' }, k2: { title: 'Zwei', orderHint: 'b' } }, '@odata.etag': 'W/"d1"' } })];
    applySnapshot(state, snap({ plans, plannerRead: 'ok' }));
    expect(state.buckets.map((b) => [b.id, b.name, b.order, b.graph?.id])).toEqual([['local-b', 'Zu erledigen', 0, 'gb1'], [stableId('b', 'gb2'), 'Erledigt', 1, 'gb2']]);
    expect(state.projects[0].graph?.extra).toMatchObject({ planId: 'plan-1', planEtag: 'W/"p"' });
    const byGraph = (id: string) => state.tasks.find((x) => x.graph?.id === id);
    expect(byGraph('t1')).toMatchObject({ bucketId: 'local-b', order: 1, notes: 'Beschreibung', color: 'blue', due: '2025-06-10', completedAt: '2025-05-30T10:00:00Z', checklist: [{ id: 'k2', text: 'Zwei', done: false }, { id: 'k1', text: 'Eins', done: true }], graph: { detailsEtag: 'W/"d1"' } });
    expect(byGraph('t1')!.priority).toBeUndefined();
    expect([byGraph('t2')!.priority, byGraph('t3')!.priority]).toEqual(['low', 'urgent']);
    expect(byGraph('t4')).toBeUndefined();
    expect(state.people.find((p) => p.graph?.id === 'oid-x')).toMatchObject({ name: t('people.colleagueFromPlanner'), initials: '?' });
    expect(byGraph('t1')!.assigneeIds).toEqual([stableId('u', 'oid-x')]);
    const text = JSON.stringify(state);
    expect(applySnapshot(state, snap({ plans, plannerRead: 'ok' })).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(text);
  });

  it('keeps every task when the planner reader failed, keeps a pending task as the user has it, and marks unseen tasks deleted', () => {
    const state = withProject(project('p1', 'Neubau', { planId: 'plan-1' }));
    applySnapshot(state, snap({ plans: [plan('plan-1', 'Neubau', BUCKETS, [task('t1', 'gb1', 'a'), task('t2', 'gb1', 'b')])], plannerRead: 'ok' }));
    const before = JSON.stringify(state.tasks);
    applySnapshot(state, snap({ limited: ['planner'], plannerRead: 'temporary' }));
    expect(JSON.stringify(state.tasks)).toBe(before);
    const t1 = state.tasks.find((x) => x.graph?.id === 't1')!;
    t1.title = 'Lokaler Titel';
    applySnapshot(state, snap({ plans: [plan('plan-1', 'Neubau', BUCKETS, [task('t1', 'gb1', 'a', { title: 'Anderer Titel' })])], plannerRead: 'ok' }), { pending: new Set([t1.id]) });
    expect(t1.title).toBe('Lokaler Titel');
    expect(state.tasks.find((x) => x.graph?.id === 't2')!.deleted).toBe(true);
  });

  it("records a second plan named like a project as a duplicate and puts its tasks into the project's buckets", () => {
    const state = withProject(project('p1', 'Neubau', { planId: 'plan-1' }));
    const second = plan('plan-2', 'Neubau', [{ id: 'x1', name: 'ERLEDIGT', orderHint: 'a' }, { id: 'x2', name: 'Sonstiges', orderHint: 'b' }], [task('d1', 'x1', 'a'), task('d2', 'x2', 'a')]);
    applySnapshot(state, snap({ plans: [plan('plan-1', 'Neubau', BUCKETS, []), second], plannerRead: 'ok' }));
    const done = state.buckets.find((b) => b.graph?.id === 'gb2')!;
    const start = state.buckets.find((b) => b.isDefault)!;
    expect(state.tasks.find((x) => x.graph?.id === 'd1')).toMatchObject({ projectId: 'p1', bucketId: done.id });
    expect(state.tasks.find((x) => x.graph?.id === 'd2')).toMatchObject({ projectId: 'p1', bucketId: start.id });
    expect(state.graph?.duplicatePlans).toEqual({ p1: [{ id: 'plan-2', title: 'Neubau', etag: 'W/"p"', buckets: [{ id: 'x1', name: 'ERLEDIGT' }, { id: 'x2', name: 'Sonstiges' }], tasks: 2 }] });
    // The duplicate was merged away in Planner: its tasks go, and so does the record.
    applySnapshot(state, snap({ plans: [plan('plan-1', 'Neubau', BUCKETS, [])], plannerRead: 'ok' }));
    expect(state.tasks.filter((x) => !x.deleted)).toEqual([]);
    expect(state.graph?.duplicatePlans).toBeUndefined();
    expect(state.graph?.tasksAccess).toEqual({ read: 'ok', missingPlans: [] });
  });
});

describe('a plan read again', () => {
  const plans = [plan('plan-1', 'Neubau', BUCKETS, [
    task('t1', 'gb1', 'a', { assignments: { 'oid-x': {} } }),
    task('t2', 'gb1', 'b', { dueDateTime: '2025-06-10T10:00:00Z', percentComplete: 100, completedDateTime: '2025-05-30T10:00:00Z' }),
    task('t3', 'gb2', 'a'),
  ], { t2: { description: 'Beschreibung', checklist: { k1: { title: 'Eins', orderHint: 'a' } }, references: {}, '@odata.etag': 'W/"d2"' } })];
  const mapped = () => {
    const state = withProject(project('p1', 'Neubau'));
    applySnapshot(state, snap({ plans, plannerRead: 'ok' }));
    return state;
  };

  it.each<[string, (t: Task, state: AppState) => void]>([
    ['another title', (t) => { t.title = 'Lokal'; }],
    ['other notes', (t) => { t.notes = ''; }],
    ['another bucket', (t, s) => { t.bucketId = s.buckets.find((b) => b.id !== t.bucketId)!.id; }],
    ['another place in its bucket', (t) => { t.order = 7; }],
    ['a deleted mark', (t) => { t.deleted = true; }],
    ['a field Planner does not give', (t) => { (t as unknown as Record<string, unknown>).pinned = true; }],
    ['no due day', (t) => { delete t.due; }],
    ['no completion time', (t) => { delete t.completedAt; }],
    ['another change key', (t) => { t.graph!.etag = 'W/"alt"'; }],
    ['another plan in its record', (t) => { t.graph!.extra = { ...t.graph!.extra, planId: 'plan-9' }; }],
    ['a colleague of the company assigned only here', (t, s) => { t.assigneeIds = [s.me]; }],
    ['a checklist item ticked', (t) => { t.checklist[0].done = true; }],
    ['an empty attachment list', (t) => { t.attachments = []; }],
  ])('brings a task with %s back to what Planner holds, and leaves the other tasks alone', (_, change) => {
    const state = mapped();
    const others = state.tasks.filter((x) => x.graph?.id !== 't2');
    const text = JSON.stringify(state.tasks);
    change(state.tasks.find((x) => x.graph?.id === 't2')!, state);
    expect(applySnapshot(state, snap({ plans, plannerRead: 'ok' })).changes).toEqual({ tasks: 1 });
    expect(state.tasks).toEqual(JSON.parse(text));
    expect(state.tasks.filter((x) => x.graph?.id !== 't2')).toEqual(others);
    state.tasks.filter((x) => x.graph?.id !== 't2').forEach((x, i) => expect(x).toBe(others[i]));
  });

  it('applies the one task Planner changed among unchanged ones, and keeps what only this program knows', () => {
    const state = mapped();
    const t2 = state.tasks.find((x) => x.graph?.id === 't2')!;
    t2.comments = [{ id: 'k', authorId: state.me, text: 'Notiz', at: '2025-05-01T00:00:00Z' }] as never;
    const changed = plans.map((p) => ({ ...p, tasks: p.tasks.map((x) => (x.id === 't2' ? { ...x, title: 'In Planner umbenannt', '@odata.etag': 'W/"t2b"' } : x)) }));
    expect(applySnapshot(state, snap({ plans: changed, plannerRead: 'ok' })).changes).toEqual({ tasks: 1 });
    expect(t2).toMatchObject({ title: 'In Planner umbenannt', graph: { etag: 'W/"t2b"' }, comments: [expect.objectContaining({ text: 'Notiz' })] });
  });
});

describe('To Do lists', () => {
  it('gives a project without buckets the company workflow and places tasks by their To Do status', () => {
    const state = withProject(project('p1', 'Privat'));
    const list: TodoListRead = {
      list: { id: 'L1', displayName: 'Privat' },
      tasks: [
        { id: 'a', title: 'Offen', status: 'notStarted', importance: 'high', body: { content: ' Notiz ' }, checklistItems: [{ id: 'c1', displayName: 'Schritt', isChecked: true }], attachments: [{ id: 'f1', name: 'plan.pdf', size: 10, contentType: 'application/pdf' }], linkedResources: [{ id: 'l1', webUrl: 'https://x.example/a' }] },
        { id: 'b', title: 'Fertig', status: 'completed', completedDateTime: { dateTime: '2025-05-01T08:00:00', timeZone: 'UTC' } },
        { id: 'c', title: 'Wartet', status: 'waitingOnOthers', isReminderOn: true, reminderDateTime: { dateTime: '2025-06-03T07:00:00', timeZone: 'UTC' } },
      ],
    };
    applySnapshot(state, snap({ todo: [list] }));
    const buckets = state.buckets.filter((b) => b.projectId === 'p1');
    expect(buckets.length).toBeGreaterThan(2);
    const of = (gid: string) => state.tasks.find((x) => x.graph?.id === gid)!;
    const kindOf = (gid: string) => buckets.find((b) => b.id === of(gid).bucketId)!.kind;
    expect([kindOf('a'), kindOf('b'), kindOf('c')]).toEqual(['open', 'done', 'waiting']);
    expect(of('a')).toMatchObject({ notes: 'Notiz', priority: 'important', assigneeIds: [state.me], checklist: [{ id: 'c1', text: 'Schritt', done: true }] });
    expect(of('b').completedAt).toBe('2025-05-01T08:00:00.000Z');
    expect(of('c').reminder).toBe('2025-06-03T07:00:00.000Z');
    const text = JSON.stringify(state);
    expect(applySnapshot(state, snap({ todo: [list] })).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(text);
  });
});
