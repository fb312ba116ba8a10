import { describe, expect, it } from 'vitest';
import { recentLog } from '../shell/applog';
import { graphGet } from './util';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { registerCalendarReaders } from './calendarReaders';
import { registerContactReaders } from './contactReaders';
import { createGraphKv } from './kv';
import { applySnapshot, emptyState } from './map';
import { registerSyncMessages } from './messages';
import { registerNoteReaders } from './noteReaders';
import { registerProjectReaders } from './projectReaders';
import { pullAll, type PullContext, type Snapshot } from './pull';
import { capabilitiesOf, pullContext } from './graphSync';
import { registerTaskReaders, type PlanRead } from './taskReaders';
import { registerTeamReaders } from './teamReaders';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';
const DAY = 86400000;

const installAll = () => {
  const off = [registerCalendarReaders(), registerContactReaders(), registerNoteReaders(), registerProjectReaders(), registerTaskReaders(), registerTeamReaders()];
  return () => off.forEach((f) => f());
};

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake), installAll);

const context: PullContext = {
  caps: { account: 'work', mail: true, teams: true, teamMembers: true, calendar: true, contacts: true, tasks: 'planner', chats: true, onenote: true, onedrive: true, channelMessages: true },
  teamId: 'team-1', mailWindowDays: 120, projectsStorage: { kind: 'onedrive', path: 'Projekte' } as never,
  calendarFrom: new Date(Date.now() - 30 * DAY).toISOString(), calendarTo: new Date(Date.now() + 60 * DAY).toISOString(),
};
const put = (path: string, content: unknown) => g.fake.control({ putFile: { user: ADDRESS, path, content } });
const pull = () => pullAll(g.http, context, createGraphKv(null));

describe('applying a pulled tenant', () => {
  it('maps my own project base into projects of that base, with who else sees it', async () => {
    await put('Eigene Projekte/Alpha/a.txt', 'a');
    await put('Eigene Projekte/Beta/b.txt', 'b');
    await g.fake.control({ permissions: { user: ADDRESS, path: 'Eigene Projekte', value: [
      { roles: ['owner'], grantedToV2: { user: { displayName: 'Anna Berg', email: ADDRESS } } },
      { roles: ['read'], link: { scope: 'organization' } },
      { roles: ['write'], grantedToV2: { user: { displayName: 'Ben Krause', email: 'ben@contoso.example' } } },
      { roles: ['write'], grantedToV2: { user: { displayName: 'Anna Berg', email: ADDRESS } } },
    ] } });
    const base = { id: 'pb-eigen', storage: { kind: 'onedrive', path: 'Eigene Projekte' } as never };
    const snap = await pullAll(g.http, { ...context, personalBases: [base] }, createGraphKv(null));
    // Signed in as the account the pull read: my personal setup names the base.
    const state = emptyState();
    applySnapshot(state, { ...snap, personalDrives: undefined });
    state.personalSetup = { [state.me]: { projectFolders: [{ id: base.id, name: 'Eigene', storage: base.storage }] } };
    applySnapshot(state, snap);
    expect(state.projects.filter((p) => p.baseId === base.id).map((p) => p.name).sort()).toEqual(['Alpha', 'Beta']);
    expect(state.graph?.baseShares).toEqual({ [base.id]: ['link:organization', 'Ben Krause'] });
    // The base's folders are no projects of the main storage, and an unchanged read changes nothing.
    expect(state.projects.filter((p) => !p.baseId).map((p) => p.name)).not.toContain('Alpha');
    expect(applySnapshot(state, snap).changes).toEqual({});
  });

  it('the round asks the pull for my own project bases, never the company storage', () => {
    const state = emptyState();
    state.me = 'u1';
    state.setup = { projectsStorage: { kind: 'onedrive', path: 'Projekte' } } as never;
    state.personalSetup = { u1: { projectFolders: [{ id: 'pb-1', name: 'Eigene', storage: { kind: 'onedrive', path: 'Eigene' }, depth: 1 }] } };
    expect(pullContext(state, capabilitiesOf({ tenantId: 't1', scopes: ['Files.ReadWrite.All'] }), {}).personalBases).toEqual([{ id: 'pb-1', storage: { kind: 'onedrive', path: 'Eigene' }, depth: 1 }]);
  });

  it('holds what the tenant has, and the same snapshot again changes and writes nothing', async () => {
    await put('Projekte/Neubau Nord/.drovanta/projekt.json', { format: 1, id: 'p-nord', name: 'Neubau Nord' });
    await put('Projekte/Altbau/Notiz.txt', 'x');
    await g.fake.control({ addNotebook: { user: ADDRESS, displayName: 'Meins', sections: [{ displayName: 'A', pages: [{ title: 'Seite', content: '<p>Text</p>', modified: '2025-02-01T00:00:00Z' }] }] } });
    const snap = await pull();
    const state = emptyState();
    const result = applySnapshot(state, snap);
    const plans = snap.plans as PlanRead[];
    const nord = plans.find((p) => p.plan.title === 'Neubau Nord')!;
    expect(state.projects.map((p) => p.name).sort()).toEqual(['Altbau', 'Neubau Nord']);
    expect(state.tasks.filter((x) => x.projectId === 'p-nord')).toHaveLength(nord.tasks.length);
    expect(state.buckets.filter((b) => b.projectId === 'p-nord')).toHaveLength(nord.buckets.length);
    expect(state.channels.filter((c) => c.kind === 'channel')).toHaveLength((snap.channels as unknown[]).length);
    expect(state.notebooks.map((n) => n.name)).toEqual(['Meins']);
    expect(state.pages.map((p) => p.blocks.map((b) => b.text))).toEqual([['Text']]);
    expect(state.contacts.length).toBe((snap.contacts ?? []).reduce((n, s) => n + (s.items as unknown[]).length, 0));
    expect(result.changes.projects).toBeGreaterThan(0);
    expect(state.graph?.lastSync).toBe(snap.at);

    const text = JSON.stringify(state);
    expect(applySnapshot(state, snap).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(text);
  });

  it('leaves every task as it was when the planner reader answers 500, and keeps a pending task as the user has it', async () => {
    await put('Projekte/Neubau Nord/.drovanta/projekt.json', { format: 1, id: 'p-nord', name: 'Neubau Nord' });
    const state = emptyState();
    applySnapshot(state, await pull());
    const tasks = JSON.stringify(state.tasks);
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/groups/team-1/planner/plans', status: 500, count: 1 }] });
    const failed: Snapshot = await pull();
    expect(failed.limited).toEqual(expect.arrayContaining([expect.stringMatching(/^planner/)]));
    applySnapshot(state, failed);
    expect(JSON.stringify(state.tasks)).toBe(tasks);

    const mine = state.tasks.find((x) => x.projectId === 'p-nord')!;
    const graphTitle = mine.title;
    mine.title = 'Mein Titel';
    applySnapshot(state, await pull(), { pending: new Set([mine.id]) });
    expect(mine.title).toBe('Mein Titel');
    applySnapshot(state, await pull());
    expect(mine.title).toBe(graphTitle);
  });

  it('carries an automation of projekt.json without the approval it claims', async () => {
    const claimed = { id: 'au1', script: 'files.move()', approved: { by: 'u-anna', fingerprint: 'f', at: '2025-01-01T00:00:00Z' } };
    await put('Projekte/Neubau Nord/.drovanta/projekt.json', { format: 1, id: 'p-nord', name: 'Neubau Nord', automations: [claimed] });
    const state = emptyState();
    applySnapshot(state, await pull());
    const project = state.projects.find((p) => p.id === 'p-nord')!;
    expect(project.automations).toEqual([{ id: 'au1', script: 'files.move()' }]);
    expect(JSON.stringify(state)).not.toContain('"approved"');
  });

  it('archives none of 5 project folders when 3 vanish at once, and logs it', async () => {
    const names = ['P1', 'P2', 'P3', 'P4', 'P5'];
    for (const n of names) await put(`Projekte/${n}/Plan.txt`, 'x');
    const state = emptyState();
    applySnapshot(state, await pull());
    for (const id of state.projects.map((p) => p.id)) state.buckets.push({ id: `b-${id}`, projectId: id, name: 'Offen', kind: 'open', order: 0 });
    expect(state.projects.map((p) => p.name).sort()).toEqual(names);
    const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
    for (const n of ['P3', 'P4', 'P5']) {
      const item = await graphGet<{ id: string }>(g.http, `/drives/${drive}/root:/Projekte/${n}?$select=id`);
      await g.http.request({ method: 'DELETE', path: `/drives/${drive}/items/${item.id}` });
    }
    const before = recentLog().length;
    applySnapshot(state, await pull());
    expect(state.projects.filter((p) => p.archived)).toEqual([]);
    expect(recentLog().slice(before).some((l) => l.includes('3 von 5 Projektordnern fehlen auf einmal – nicht archiviert'))).toBe(true);
  });
});
