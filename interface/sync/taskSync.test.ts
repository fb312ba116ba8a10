import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../shell/lang';
import { bucket as bucketRecord, project as projectRecord, task as taskRecord } from '../state/domain/shared/testTree';
import type { AuthAccount, GraphAuth } from './auth';
import { capabilitiesOf, registerSyncParts, startGraphSync, type GraphSyncEngine } from './graphSync';
import { createGraphKv } from './kv';
import { emptyState } from './map';
import { registerSyncMessages } from './messages';
import { recentLog } from './outside';
import { memStore } from './testing/memStore';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
setLanguage('en');

const ANNA: AuthAccount = { tenantId: 't-contoso', userId: 'u-anna', name: 'Anna Berg', email: 'anna@contoso.example', scopes: [] };
const WORK = capabilitiesOf({ tenantId: 't-contoso', scopes: ['Mail.ReadWrite', 'Calendars.ReadWrite', 'Files.ReadWrite.All', 'Sites.ReadWrite.All', 'Tasks.ReadWrite', 'Team.ReadBasic.All', 'Chat.ReadWrite', 'TeamMember.Read.All'] });

const auth = { kind: 'mock', getConfig: async () => ({}), account: async () => ANNA, token: async () => 'token', login: async () => ANNA, logout: async () => {}, refreshScopes: async () => ANNA } as unknown as GraphAuth;

describe('tasks through the engine', () => {
  let g: FakeGraph;
  withSyncFake('anna@contoso.example', (x) => (g = x), registerSyncParts);
  const running: GraphSyncEngine[] = [];
  afterEach(() => {
    for (const e of running.splice(0)) e.stop();
  });

  it('a project made by the user: its plan, then its buckets under the lock, one POST per status, through the planner and the queue', async () => {
    await g.fake.control({ putFile: { user: 'anna@contoso.example', path: 'Apps/drovanta Zivevuve/einrichtung.json', content: { format: 1, setup: { teamId: 'team-1' } } } });
    const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
    const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
    const driveId = drives.value.find((d) => d.name === 'Dokumente')!.id;
    const folder = (await g.http.request({ method: 'GET', path: `/drives/${driveId}/root:/Neubau Nord` })).body as { id: string };
    const store = memStore(emptyState());
    const engine = startGraphSync(store, { auth, kv: createGraphKv(null), http: g.http, capabilities: WORK, manual: true, events: null });
    running.push(engine);
    await vi.waitFor(() => expect(engine.status().lastSync).toBeTruthy(), { timeout: 10000 });
    const since = (await g.fake.log()).at(-1)?.seq ?? 0;
    store.change((d) => {
      // the project as the projects view makes it, its folder already known
      d.projects.push(projectRecord('p1', 'Halle Süd', { ownerId: d.me, graph: { id: '', extra: { driveId, folderId: folder.id } } }));
      d.buckets.push(bucketRecord('b1', 'p1', 'Offen', 'open', 0), bucketRecord('b2', 'p1', 'In Arbeit', 'active', 1), bucketRecord('b3', 'p1', 'Erledigt', 'done', 2));
    });
    await vi.waitFor(() => expect(store.getState().buckets.every((b) => b.graph?.id)).toBe(true), { timeout: 8000, interval: 50 });
    const lock = `/drives/${driveId}/items/${folder.id}:/.drovanta/ablauf-anlegen.json`;
    const lines = (await g.fake.log(since)).filter((e) => /planner|ablauf-anlegen/.test(e.path)).map((e) => `${e.method} ${decodeURIComponent(e.path.replace(/^\/v1\.0/, '').split('?')[0])}`);
    const planId = store.getState().projects[0].graph!.extra!.planId as string;
    expect(lines).toEqual([
      'GET /groups/team-1/planner/plans', 'POST /planner/plans',
      `PUT ${lock}:/content`, `GET /planner/plans/${planId}/buckets`,
      'POST /planner/buckets', 'POST /planner/buckets', 'POST /planner/buckets',
      `DELETE ${lock}`,
    ]);
  });

  it('403 on Planner writes: the entries wait for membership; once Planner takes them they are caught up and the task arrives', async () => {
    await g.fake.control({ putFile: { user: 'anna@contoso.example', path: 'Apps/drovanta Zivevuve/einrichtung.json', content: { format: 1, setup: { teamId: 'team-1' } } } });
    const store = memStore(emptyState());
    const engine = startGraphSync(store, { auth, kv: createGraphKv(null), http: g.http, capabilities: WORK, manual: true, events: null });
    running.push(engine);
    await vi.waitFor(() => expect(engine.status().lastSync).toBeTruthy(), { timeout: 10000 });
    await g.fake.control({ plannerWrites403: true });
    store.change((d) => {
      d.projects.push(projectRecord('p1', 'Halle Süd', { ownerId: d.me }));
      d.buckets.push(bucketRecord('b1', 'p1', 'Offen', 'open', 0));
      d.tasks.push(taskRecord('t1', 'p1', 'b1', 10, { title: 'Statik prüfen' }));
    });
    await vi.waitFor(() => expect(engine.queue.waits().member ?? 0).toBeGreaterThan(0), { timeout: 5000 });
    expect(engine.queue.ops().find((o) => o.kind === 'project.plan')?.paused).toBe('member');
    await g.fake.control({ plannerWrites403: false });
    const before = recentLog().length;
    await engine.syncNow();
    expect(recentLog().slice(before).some((l) => l.includes('Planner lesbar: Wartendes wird nachgeholt'))).toBe(true);
    const planned = async () => {
      const planId = store.getState().projects.find((p) => p.id === 'p1')?.graph?.extra?.planId as string | undefined;
      if (!planId) return [];
      return ((await g.http.request({ method: 'GET', path: `/planner/plans/${planId}/tasks` })).body as { value: { title: string }[] }).value.map((x) => x.title);
    };
    await vi.waitFor(async () => expect(await planned()).toEqual(['Statik prüfen']), { timeout: 8000, interval: 100 });
    expect(store.getState().tasks.find((x) => x.id === 't1')?.graph?.id).toBeTruthy();
  });
});
