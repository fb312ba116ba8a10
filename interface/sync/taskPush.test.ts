import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type Project, type Task } from '../state/core/records';
import { bucket as bucketRecord, person, project as projectRecord, task as taskRecord } from '../state/domain/shared/testTree';
import { setLanguage } from '../shell/lang';
import { registerSyncMessages } from './messages';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { checklistKey, conflictingFields, registerTaskHandlers } from './taskPush';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
setLanguage('en');

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), registerTaskHandlers);

const ANNA = 'a1b2c3d4-0000-4000-8000-00000000a001';
const BEN = 'a1b2c3d4-0000-4000-8000-00000000b002';
const WORK = { account: 'work', tasks: 'planner' };

let drive = '';
let folder = '';
beforeEach(async () => {
  const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
  const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
  drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
  folder = ((await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/Neubau Nord` })).body as { id: string }).id;
  g.sent.length = 0;
});

function tree(extra: Partial<Project> = {}): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [person('u1', 'Anna Berg', 'anna@contoso.example', { graph: { id: ANNA } }), person('u2', 'Ben Krause', 'ben@contoso.example', { graph: { id: BEN } })];
  s.graph = { docs: { team: { id: 'team-1' } } } as AppState['graph'];
  s.projects = [projectRecord('p1', 'Halle Süd', { graph: { id: '', extra: { driveId: drive, folderId: folder } }, ...extra })];
  s.buckets = [bucketRecord('b1', 'p1', 'Offen', 'open', 0), bucketRecord('b2', 'p1', 'In Arbeit', 'active', 1), bucketRecord('b3', 'p1', 'Erledigt', 'done', 2)];
  return s;
}

let seq = 0;
const op = (kind: string, ref: string, more: Partial<SyncOp> = {}): SyncOp => ({
  id: `t${++seq}`, key: `${kind}:${ref}`, kind, ref, createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0, ...more,
});

async function push(state: AppState, entry: SyncOp, options: { unknown?: boolean; now?: number; caps?: Record<string, unknown> } = {}): Promise<PushResult> {
  const result = await runPush(entry, { state, http: g.http, unknown: options.unknown ?? false, caps: options.caps ?? WORK, ...(options.now ? { now: () => options.now! } : {}) });
  result.apply?.(state);
  return result;
}

const sentLine = (r: { method: string; path: string }) => `${r.method} ${r.path.replace(/\?.*$/, '')}`;
const lockPath = () => `/drives/${drive}/items/${folder}:/.drovanta/ablauf-anlegen.json`;

/** A project with its plan and buckets made through the handlers. */
async function plannedProject(): Promise<AppState> {
  const s = tree();
  expect((await push(s, op('project.plan', 'p1'))).status).toBe('done');
  expect((await push(s, op('bucket.create', 'b1'))).status).toBe('done');
  return s;
}

const plannerTasks = async (s: AppState) =>
  ((await g.http.request({ method: 'GET', path: `/planner/plans/${s.projects[0].graph!.extra!.planId}/tasks` })).body as { value: { id: string; title: string; dueDateTime?: string; bucketId?: string }[] }).value;

describe('plans and buckets', () => {
  it('a new project: its plan, then one bucket POST per status under the lock, which is released with If-Match', async () => {
    const s = tree();
    const plan = await push(s, op('project.plan', 'p1'));
    expect(plan).toMatchObject({ status: 'done', log: 'Planner plan Halle Süd created' });
    const planId = s.projects[0].graph!.extra!.planId as string;
    expect(planId).toBeTruthy();
    expect((await push(s, op('bucket.create', 'b1'))).status).toBe('done');
    expect(g.sent.map(sentLine)).toEqual([
      'GET /groups/team-1/planner/plans',
      'POST /planner/plans',
      `PUT ${lockPath()}:/content`,
      `GET /planner/plans/${planId}/buckets`,
      'POST /planner/buckets', 'POST /planner/buckets', 'POST /planner/buckets',
      `DELETE ${lockPath()}`,
    ]);
    const posted = g.sent.filter((r) => r.path === '/planner/buckets').map((r) => r.body as { name: string; orderHint: string });
    expect(posted.map((b) => b.name)).toEqual(['Offen', 'In Arbeit', 'Erledigt']);
    expect(posted[0].orderHint).toBe(' !');
    expect(posted[1].orderHint).toBe(`${s.buckets[0].graph!.extra!.orderHint} !`);
    expect(g.sent.find((r) => r.method === 'POST' && r.path === '/planner/plans')!.body).toEqual({ container: { url: `${g.http.baseUrl}/groups/team-1` }, title: 'Halle Süd' });
    const lockPut = g.sent.find((r) => r.method === 'PUT')!;
    expect(lockPut.path).toContain('@microsoft.graph.conflictBehavior=fail');
    expect(JSON.parse(String(lockPut.body))).toMatchObject({ by: 'anna@contoso.example' });
    expect(g.sent.at(-1)!.headers?.['if-match']).toMatch(/.+/);
    expect(s.buckets.every((b) => b.graph?.id && b.graph.etag)).toBe(true);
    const lock = await g.http.request({ method: 'GET', path: lockPath() });
    expect(lock.status).toBe(404);
  });

  it('a plan of the same title in the team is taken over instead of making a second one', async () => {
    const s = tree({ name: 'Neubau Nord' });
    await push(s, op('project.plan', 'p1'));
    expect(g.sent.map(sentLine)).toEqual(['GET /groups/team-1/planner/plans']);
    expect(s.projects[0].graph!.extra!.planId).toBeTruthy();
  });

  it('a work account without team waits for one', async () => {
    const s = tree();
    s.graph = {} as AppState['graph'];
    expect(await push(s, op('project.plan', 'p1'))).toMatchObject({ status: 'member', error: 'Waiting for a company team', noTeam: true });
    expect(g.sent).toEqual([]);
  });

  it.each([
    ['held by another device a minute ago', 60_000, 'defer'],
    ['abandoned 3 minutes ago', 3 * 60_000, 'done'],
  ])('a lock %s', async (_name, age, status) => {
    const s = tree();
    await push(s, op('project.plan', 'p1'));
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/ablauf-anlegen.json', content: { by: 'ben@contoso.example', at: new Date().toISOString() }, by: 'ben@contoso.example' } });
    g.sent.length = 0;
    const result = await push(s, op('bucket.create', 'b1'), { now: Date.now() + age });
    expect(result.status).toBe(status);
    if (status === 'defer') {
      expect(result.reason).toBe("Another device is creating this project's buckets right now");
      expect(g.sent.some((r) => r.path.includes('/planner/buckets'))).toBe(false);
      expect((await g.http.request({ method: 'GET', path: lockPath() })).status).toBe(200);
    } else {
      const deletes = g.sent.filter((r) => r.method === 'DELETE');
      expect(deletes).toHaveLength(2);
      expect(deletes.every((r) => r.headers?.['if-match'])).toBe(true);
      expect(g.sent.filter((r) => r.path === '/planner/buckets')).toHaveLength(3);
    }
  });

  it('buckets of the same name another device made are adopted, not made twice', async () => {
    const s = tree();
    await push(s, op('project.plan', 'p1'));
    const planId = s.projects[0].graph!.extra!.planId as string;
    const other = await g.http.request({ method: 'POST', path: '/planner/buckets', body: { name: ' offen ', planId, orderHint: ' !' } });
    g.sent.length = 0;
    await push(s, op('bucket.create', 'b1'));
    expect(s.buckets[0].graph!.id).toBe((other.body as { id: string }).id);
    expect(g.sent.filter((r) => r.path === '/planner/buckets').map((r) => (r.body as { name: string }).name)).toEqual(['In Arbeit', 'Erledigt']);
  });

  it.each([[3, 'Bucket not deleted: 3 tasks are still in it in Planner'], [1, 'Bucket not deleted: 1 task is still in it in Planner']])(
    'a bucket with %i tasks left in Planner is kept', async (count, text) => {
      const s = await plannedProject();
      const planId = s.projects[0].graph!.extra!.planId as string;
      for (let i = 0; i < count; i++) await g.http.request({ method: 'POST', path: '/planner/tasks', body: { planId, bucketId: s.buckets[1].graph!.id, title: `x${i}` } });
      const b = s.buckets[1];
      expect(await push(s, op('bucket.delete', b.id, { data: { graphId: b.graph!.id, etag: b.graph!.etag, planId } }))).toMatchObject({ status: 'conflict', text });
    });

  it('an empty bucket is deleted with its etag; a stale etag is read again first', async () => {
    const s = await plannedProject();
    const b = s.buckets[2];
    await g.http.request({ method: 'PATCH', path: `/planner/buckets/${b.graph!.id}`, headers: { 'if-match': '*' }, body: { name: 'Fertig' } });
    const planId = s.projects[0].graph!.extra!.planId as string;
    expect((await push(s, op('bucket.delete', b.id, { data: { graphId: b.graph!.id, etag: b.graph!.etag, planId } }))).status).toBe('done');
    const left = ((await g.http.request({ method: 'GET', path: `/planner/plans/${planId}/buckets` })).body as { value: unknown[] }).value;
    expect(left).toHaveLength(2);
  });

  it('a bucket renamed here and in Planner at once is a conflict with the Planner name', async () => {
    const s = await plannedProject();
    const b = s.buckets[0];
    await g.http.request({ method: 'PATCH', path: `/planner/buckets/${b.graph!.id}`, headers: { 'if-match': '*' }, body: { name: 'Neu (Planner)' } });
    b.name = 'Neu (hier)';
    expect(await push(s, op('bucket.patch', b.id, { fields: { name: 'Neu (hier)' }, base: { name: 'Offen' } }))).toMatchObject({ status: 'conflict', text: 'Bucket renamed in Planner to “Neu (Planner)”' });
  });
});

describe('a second plan of a project', () => {
  async function withSecondPlan(tasks: number): Promise<{ s: AppState; second: string }> {
    const s = await plannedProject();
    const second = ((await g.http.request({ method: 'POST', path: '/planner/plans', body: { container: { url: `${g.http.baseUrl}/groups/team-1` }, title: 'Halle Süd' } })).body as { id: string }).id;
    const bucket = ((await g.http.request({ method: 'POST', path: '/planner/buckets', body: { name: 'in arbeit', planId: second, orderHint: ' !' } })).body as { id: string }).id;
    for (let i = 0; i < tasks; i++) await g.http.request({ method: 'POST', path: '/planner/tasks', body: { planId: second, bucketId: bucket, title: `alt ${i}` } });
    s.graph = { ...s.graph, duplicatePlans: { p1: [{ id: second, title: 'Halle Süd', buckets: [{ id: bucket, name: 'in arbeit' }], tasks, merging: true }] } } as AppState['graph'];
    g.sent.length = 0;
    return { s, second };
  }

  it.each([[1, 'Second plan not deleted: 1 task is still in it in Planner'], [2, 'Second plan not deleted: 2 tasks are still in it in Planner']])(
    'with %i tasks left it is kept', async (count, text) => {
      const { s, second } = await withSecondPlan(count);
      expect(await push(s, op('plan.delete', second, { data: { planId: second, projectId: 'p1', title: 'Halle Süd' } }))).toMatchObject({ status: 'conflict', text });
    });

  it('an empty one is deleted with its etag and leaves the project\'s list', async () => {
    const { s, second } = await withSecondPlan(0);
    expect(await push(s, op('plan.delete', second, { data: { planId: second, projectId: 'p1', title: 'Halle Süd' } }))).toMatchObject({ status: 'done', log: 'Deleted the empty second plan “Halle Süd”' });
    expect(g.sent.find((r) => r.method === 'DELETE')!.headers?.['if-match']).toMatch(/^W\//);
    expect(s.graph?.duplicatePlans).toEqual({});
    expect((await g.http.request({ method: 'GET', path: `/planner/plans/${second}` })).status).toBe(404);
  });

  it('a task still in it moves to that plan\'s bucket of the same normalised name', async () => {
    const { s, second } = await withSecondPlan(1);
    const remote = (await g.http.request({ method: 'GET', path: `/planner/plans/${second}/tasks` })).body as { value: { id: string }[] };
    s.tasks.push(taskRecord('t1', 'p1', 'b2', 10, { title: 'alt 0', graph: { id: remote.value[0].id, extra: { planId: second } } }));
    expect((await push(s, op('task.patch', 't1', { fields: { bucketId: 'b2' }, base: { bucketId: 'b1' } }))).status).toBe('done');
    const patch = g.sent.find((r) => r.method === 'PATCH')!;
    const bucket = (s.graph!.duplicatePlans as Record<string, { buckets: { id: string }[] }[]>).p1[0].buckets[0].id;
    expect(patch.body).toMatchObject({ bucketId: bucket, percentComplete: 50 });
  });
});

describe('Planner tasks', () => {
  const newTask = (s: AppState, extra: Partial<Task> = {}) => {
    const t = taskRecord('t1', 'p1', 'b1', 10, { title: 'Statik prüfen', assigneeIds: ['u2'], priority: 'urgent', due: '2026-05-04', ...extra });
    s.tasks.push(t);
    return t;
  };

  it('a new task with notes and checklist: the task POST, then its details read and written with their own etag', async () => {
    const s = await plannedProject();
    newTask(s, { notes: 'bis Freitag', checklist: [{ id: 'c1', text: 'Pläne holen', done: false }] });
    g.sent.length = 0;
    const result = await push(s, op('task.create', 't1'));
    expect(result).toMatchObject({ status: 'done', log: 'Task “Statik prüfen” created in Planner' });
    expect(g.sent.map((r) => `${r.method} ${r.path.replace(/[^/]+\/details$/, '{id}/details')}`)).toEqual(['POST /planner/tasks', 'GET /planner/tasks/{id}/details', 'PATCH /planner/tasks/{id}/details']);
    const body = g.sent[0].body as Record<string, unknown>;
    expect(body).toMatchObject({ planId: s.projects[0].graph!.extra!.planId, title: 'Statik prüfen', bucketId: s.buckets[0].graph!.id, priority: 1, dueDateTime: '2026-05-04T12:00:00Z', percentComplete: 0,
      assignments: { [BEN]: { '@odata.type': '#microsoft.graph.plannerAssignment', orderHint: ' !' } } });
    expect(g.sent[2].headers).toMatchObject({ prefer: 'return=representation' });
    expect(g.sent[2].headers?.['if-match']).toMatch(/^W\//);
    expect(g.sent[2].body).toEqual({ description: 'bis Freitag', previewType: 'checklist',
      checklist: { [checklistKey('c1')]: { '@odata.type': '#microsoft.graph.plannerChecklistItem', title: 'Pläne holen', isChecked: false, orderHint: ' !' } } });
    const t = s.tasks[0];
    expect(t.graph).toMatchObject({ id: expect.any(String), etag: expect.any(String), detailsEtag: expect.any(String), extra: { planId: s.projects[0].graph!.extra!.planId } });
  });

  it('details refused three times in a row: the task stands, marked as not saved', async () => {
    const s = await plannedProject();
    newTask(s, { notes: 'x' });
    await g.fake.control({ faults: [{ method: 'PATCH', path: '/v1.0/planner/tasks/*', status: 412, count: 3 }] });
    const result = await push(s, op('task.create', 't1'));
    expect(result).toMatchObject({ status: 'done', keepMark: true });
    expect(s.tasks[0].graph).toMatchObject({ id: expect.any(String), conflict: { text: 'sync.taskDetailsNotSaved' } });
    expect(g.sent.filter((r) => r.method === 'PATCH')).toHaveLength(3);
  });

  it.each([
    ['the held POST took effect', true],
    ['the held POST never arrived', false],
  ])('killed mid-push, %s: after the restart the plan holds the task once', async (_name, arrived) => {
    const s = await plannedProject();
    newTask(s);
    const entry = op('task.create', 't1', { createdAt: Date.now() });
    if (arrived) {
      await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/planner/tasks', hold: 'kill' }] });
      const lost = runPush(entry, { state: structuredClone(s), http: g.http, unknown: false, caps: WORK });
      const held = async () => ((await (await fetch(`${g.fake.base}/_stats`)).json()) as { held: number }).held;
      for (let i = 0; i < 200 && (await held()) === 0; i++) await new Promise((r) => setTimeout(r, 5));
      expect(await held()).toBe(1);
      await g.fake.control({ release: 'kill' });
      await lost;
    }
    g.sent.length = 0;
    expect((await push(s, entry, { unknown: true })).status).toBe('done');
    expect(sentLine(g.sent[0])).toBe(`GET /planner/plans/${s.projects[0].graph!.extra!.planId}/tasks`);
    expect(g.sent.filter((r) => r.method === 'POST')).toHaveLength(arrived ? 0 : 1);
    const tasks = await plannerTasks(s);
    expect(tasks.filter((x) => x.title === 'Statik prüfen')).toHaveLength(1);
    expect(s.tasks[0].graph!.id).toBe(tasks.find((x) => x.title === 'Statik prüfen')!.id);
  });

  async function createdTask(): Promise<AppState> {
    const s = await plannedProject();
    newTask(s);
    await push(s, op('task.create', 't1'));
    g.sent.length = 0;
    return s;
  }

  it('a title changed here and in Planner at once is a conflict naming the field', async () => {
    const s = await createdTask();
    await g.fake.control({ plannerChange: { task: 'Statik prüfen', set: { title: 'Statik (Planner)' } } });
    s.tasks[0].title = 'Statik (hier)';
    const result = await push(s, op('task.patch', 't1', { fields: { title: 'Statik (hier)' }, base: { title: 'Statik prüfen' } }));
    expect(result).toMatchObject({ status: 'conflict', text: 'Changed in Planner at the same time: title' });
  });

  it('a title change while Planner changed the due date is sent again with the new etag', async () => {
    const s = await createdTask();
    await g.fake.control({ plannerChange: { task: 'Statik prüfen', set: { dueDateTime: '2026-06-01T12:00:00Z' } } });
    s.tasks[0].title = 'Statik (hier)';
    const result = await push(s, op('task.patch', 't1', { fields: { title: 'Statik (hier)' }, base: { title: 'Statik prüfen' } }));
    expect(result.status).toBe('done');
    const patches = g.sent.filter((r) => r.method === 'PATCH');
    expect(patches).toHaveLength(2);
    expect(patches[1].headers?.['if-match']).not.toBe(patches[0].headers?.['if-match']);
    expect(patches[0].body).toEqual({ title: 'Statik (hier)' });
    const remote = (await plannerTasks(s))[0];
    expect(remote).toMatchObject({ title: 'Statik (hier)', dueDateTime: '2026-06-01T12:00:00Z' });
    expect(s.tasks[0].graph!.etag).toBe((await g.http.request({ method: 'GET', path: `/planner/tasks/${remote.id}` })).body!['@odata.etag' as never]);
  });

  it('notes changed in Planner and here at once are a conflict; a checklist change on unchanged details goes through', async () => {
    const s = await createdTask();
    s.tasks[0].checklist = [{ id: 'c1', text: 'Neu', done: false }];
    expect((await push(s, op('task.patch', 't1', { fields: { checklist: s.tasks[0].checklist }, base: { checklist: [] } }))).status).toBe('done');
    await g.fake.control({ plannerChange: { task: 'Statik prüfen', details: true, set: { description: 'von Ben' } } });
    s.tasks[0].notes = 'von Anna';
    expect(await push(s, op('task.patch', 't1', { fields: { notes: 'von Anna' }, base: { notes: '' } }))).toMatchObject({ status: 'conflict', text: 'Changed in Planner at the same time: notes' });
  });

  it('403 on Planner writes: the task waits for membership', async () => {
    const s = await plannedProject();
    newTask(s);
    await g.fake.control({ plannerWrites403: true });
    expect((await push(s, op('task.create', 't1'))).status).toBe('member');
    await g.fake.control({ plannerWrites403: false });
    expect((await push(s, op('task.create', 't1'))).status).toBe('done');
    expect(await plannerTasks(s)).toHaveLength(1);
  });

  it('a deleted task goes with If-Match; one deleted in Planner already is done; a restored one is made again', async () => {
    const s = await createdTask();
    const { id, etag } = s.tasks[0].graph!;
    expect((await push(s, op('task.delete', 't1', { data: { graphId: id, etag } }))).status).toBe('done');
    expect(g.sent[0].headers?.['if-match']).toBe(etag);
    expect(await plannerTasks(s)).toHaveLength(0);
    expect((await push(s, op('task.delete', 't1', { data: { graphId: id, etag } }))).status).toBe('done');
    expect((await push(s, op('task.restore', 't1'))).status).toBe('done');
    const again = await plannerTasks(s);
    expect(again).toHaveLength(1);
    expect(s.tasks[0].graph!.id).toBe(again[0].id);
  });
});

describe('conflicting fields', () => {
  it.each([
    ['completion compared as yes or no', { completedAt: '2026-01-02' }, { completedAt: '2026-01-01' }, { completedAt: true }, []],
    ['assignees as sorted lists', { assigneeIds: ['a', 'b'] }, { assigneeIds: ['b', 'a'] }, { assigneeIds: ['a', 'b'] }, []],
    ['people without a Microsoft account the remote lacks left out', { assigneeIds: ['a'] }, { assigneeIds: ['a', 'c-x'] }, { assigneeIds: ['a'] }, []],
    ['checklists by text and done', { checklist: [] }, { checklist: [{ id: '1', text: 'a', done: false }] }, { checklist: [{ id: 'g', text: 'a', done: false }] }, []],
    ['a changed due day', { due: '2026-02-02', title: 'x' }, { due: '2026-01-01', title: 'x' }, { due: '2026-01-05', title: 'x' }, ['due']],
  ])('%s', (_name, fields, base, remote, want) => {
    expect(conflictingFields({ fields, base }, remote)).toEqual(want);
  });
});

describe('To Do', () => {
  let todo: FakeGraph;
  withSyncFake('max@outlook.example', (x) => (todo = x), registerTaskHandlers);

  it('the consumer account: a To Do list, a task with its checklist items, urgent as importance "high"', async () => {
    const s = tree();
    s.graph = {} as AppState['graph'];
    const caps = { account: 'personal', tasks: 'todo' };
    s.tasks.push(taskRecord('t1', 'p1', 'b2', 10, { title: 'Fenster bestellen', priority: 'urgent', notes: 'Maße prüfen', checklist: [{ id: 'c1', text: 'Angebot', done: true }, { id: 'c2', text: 'Auftrag', done: false }] }));
    const run = async (entry: SyncOp) => {
      const r = await runPush(entry, { state: s, http: todo.http, unknown: false, caps });
      r.apply?.(s);
      return r;
    };
    expect(await run(op('project.plan', 'p1'))).toMatchObject({ status: 'done', log: 'To Do list Halle Süd created' });
    const listId = s.projects[0].graph!.extra!.todoListId as string;
    expect(listId).toBeTruthy();
    expect(await run(op('task.create', 't1'))).toMatchObject({ status: 'done', log: 'Task “Fenster bestellen” created in To Do' });
    const post = todo.sent.find((r) => r.method === 'POST' && r.path.endsWith('/tasks'))!;
    expect(post.body).toMatchObject({ title: 'Fenster bestellen', importance: 'high', status: 'inProgress', body: { contentType: 'text', content: 'Maße prüfen' } });
    const t = s.tasks[0];
    const items = ((await todo.http.request({ method: 'GET', path: `/me/todo/lists/${listId}/tasks/${t.graph!.id}/checklistItems` })).body as { value: { id: string; displayName: string; isChecked: boolean }[] }).value;
    expect(items.map((i) => [i.displayName, i.isChecked])).toEqual([['Angebot', true], ['Auftrag', false]]);
    expect(t.checklist.map((c) => c.id)).toEqual(items.map((i) => i.id));
    expect(t.graph!.extra).toEqual({ todoListId: listId });
  });
});
