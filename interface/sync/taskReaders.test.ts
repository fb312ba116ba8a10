import { describe, expect, it } from 'vitest';
import { recentLog } from '../shell/applog';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { pullAll, type PullContext } from './pull';
import { readPlans, readTodo, registerTaskReaders, type PlanRead } from './taskReaders';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake), registerTaskReaders);

const context: PullContext = { caps: { account: 'work', teams: true, tasks: 'planner' }, teamId: 'team-1', mailWindowDays: 120 };

describe('task readers', () => {
  it('reads the team plans with buckets, tasks and details, and lists planner as limited when the plans cannot be read', async () => {
    const snap = await pullAll(g.http, context, createGraphKv(null));
    const plans = snap.plans as PlanRead[];
    expect(plans.map((p) => [p.plan.title, p.buckets.length, p.tasks.length])).toEqual([['Neubau Nord', 2, 3], ['Altbau', 1, 1]]);
    const first = plans[0].tasks.find((t) => t.title === 'Vermessung beauftragen')!;
    expect(plans[0].details[first.id]).toMatchObject({ description: 'bis Freitag' });
    expect(snap.plannerRead).toBe('ok');

    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/groups/team-1/planner/plans', status: 500, count: null }] });
    const failed = await pullAll(g.http, context, createGraphKv(null));
    expect(failed.plans).toBeUndefined();
    expect(failed.limited).toEqual(expect.arrayContaining([expect.stringMatching(/^planner \(/)]));
    expect(failed.plannerRead).toBe('temporary');
  });

  it('leaves out a plan whose tasks cannot be read and keeps the others', async () => {
    const all = await readPlans(g.http, 'team-1');
    const altbau = all.find((p) => p.plan.title === 'Altbau')!;
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/planner/plans/${altbau.plan.id}/tasks`, status: 403, count: null }] });
    const before = recentLog().length;
    const plans = await readPlans(g.http, 'team-1');
    expect(plans.map((p) => p.plan.title)).toEqual(['Neubau Nord']);
    const line = recentLog().slice(before).find((l) => l.includes('nicht vollständig gelesen'));
    expect(line).toMatch(/Plan 2\/2 #[0-9a-f]{6} nicht vollständig gelesen \(Aufgaben fehlen/);
    expect(line).not.toContain(altbau.plan.id);
  });

  it('reads my To Do lists without flagged mails, with checklists, links and attachment lists', async () => {
    const lists = await readTodo(g.http);
    expect(lists.map((l) => l.list.displayName)).toEqual(['Aufgaben', 'Einkauf']);
    const [paper, toner] = lists[1].tasks;
    expect(paper).toMatchObject({ title: 'Papier', checklistItems: [{ displayName: 'A4' }, { displayName: 'A3' }], linkedResources: [{ applicationName: 'drov:anta' }], attachments: [{ name: 'liste.pdf' }] });
    expect(toner.attachments).toEqual([]);
  });

  it('reads the tasks again without links when To Do refuses them', async () => {
    const lists = await readTodo(g.http);
    const id = lists[1].list.id;
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/me/todo/lists/${id}/tasks`, status: 400, count: 1 }] });
    const again = await readTodo(g.http);
    expect(again[1].tasks[0]).toMatchObject({ title: 'Papier', checklistItems: [{}, {}] });
    expect(again[1].tasks[0].linkedResources).toBeUndefined();
  });
});
