import { beforeEach, describe, expect, it } from 'vitest';
import { accessDe } from '../access/messages.de';
import { accessEn } from '../access/messages.en';
import { registerMessages, setLanguage } from '../shell/lang';
import { emptyState, type AppState, type Project } from '../state/core/records';
import { project as projectRecord } from '../state/domain/shared/testTree';
import { mockAuth } from './auth';
import { registerDocHandlers } from './docHandlers';
import { createGraphHttp, type GraphHttp } from './http';
import { personId } from './map';
import { registerSyncMessages } from './messages';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
registerMessages(accessDe, accessEn);
setLanguage('en');

const ANNA = 'anna@contoso.example';
const BEN = 'ben@contoso.example';
const ANNA_OID = 'a1b2c3d4-0000-4000-8000-00000000a001';

let g: FakeGraph;
withSyncFake(ANNA, (x) => (g = x), registerDocHandlers);

async function signIn(user: string): Promise<GraphHttp> {
  const auth = mockAuth(g.fake.base, user);
  await auth.login(null);
  return createGraphHttp({ baseUrl: `${g.fake.base}/v1.0`, getToken: (force) => auth.token(force), maxRetries: 0, sleep: async () => {} });
}

interface Installation {
  state: AppState;
  http: GraphHttp;
}

let folder: { driveId: string; folderId: string };
let ben: Installation;
let anna: Installation;

async function oidOf(http: GraphHttp): Promise<string> {
  return ((await http.request({ method: 'GET', path: '/me?$select=id' })).body as { id: string }).id;
}

function installation(http: GraphHttp, oid: string, name: string): Installation {
  const state = emptyState();
  state.me = personId(oid);
  state.people = [{ id: state.me, name, initials: name.slice(0, 2), email: '', title: '' }];
  state.projects = [projectRecord('p1', 'Halle', { ownerId: state.me, graph: { id: '', extra: { ...folder } } }) as Project];
  return { state, http };
}

let seq = 0;
const op = (kind: string, fields?: Record<string, unknown>, base?: Record<string, unknown>): SyncOp => ({
  id: `op${++seq}`, key: `${kind}:p1`, kind, ref: 'p1', createdAt: Date.parse('2026-03-02T10:00:00Z') + seq, attempts: 0, waits: 0, nextAt: 0,
  ...(fields ? { fields, base } : {}),
});

async function push(who: Installation, entry: SyncOp): Promise<PushResult> {
  const result = await runPush(entry, { state: who.state, http: who.http, unknown: false, caps: { onedrive: true } });
  result.apply?.(who.state);
  return result;
}

const docPath = (name: string) => `/drives/${folder.driveId}/items/${folder.folderId}:/.drovanta/${name}`;
async function stored(name: string): Promise<{ text: string; json: Record<string, unknown> } | null> {
  const a = await g.http.request({ method: 'GET', path: `${docPath(name)}:/content`, responseType: 'text' });
  return a.status === 200 ? { text: a.body as string, json: JSON.parse(a.body as string) } : null;
}

/** Both installations start from one written projekt.json that each has read. */
async function sharedStart(): Promise<void> {
  expect((await push(anna, op('project.doc'))).status).toBe('done');
  const etag = anna.state.projects[0].graph!.etag;
  expect(etag).toBeTruthy();
  ben.state.projects[0].graph = JSON.parse(JSON.stringify(anna.state.projects[0].graph));
}

beforeEach(async () => {
  const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
  const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
  const driveId = drives.value.find((d) => d.name === 'Dokumente')!.id;
  const item = (await g.http.request({ method: 'GET', path: `/drives/${driveId}/root:/Neubau Nord` })).body as { id: string };
  folder = { driveId, folderId: item.id };
  anna = installation(g.http, await oidOf(g.http), 'Anna Berg');
  const benHttp = await signIn(BEN);
  ben = installation(benHttp, await oidOf(benHttp), 'Ben Krause');
});

describe('projekt.json written by two installations', () => {
  it('creates the document with 2-space indentation and remembers its eTag', async () => {
    await sharedStart();
    const doc = await stored('projekt.json');
    expect(doc?.json).toMatchObject({ format: 1, id: 'p1', name: 'Halle' });
    expect(doc?.text).toContain('\n  "format": 1');
    expect(anna.state.projects[0].graph?.extra).toMatchObject(folder);
  });

  it('different keys changed at once: the file holds both, one write met 412 and is marked merged', async () => {
    await sharedStart();
    anna.state.projects[0].name = 'Halle Nord';
    ben.state.projects[0].icon = 'star';
    const before = (await g.fake.log()).length;
    const [a, b] = await Promise.all([push(anna, op('project.doc', { name: 'Halle Nord' }, { name: 'Halle' })), push(ben, op('project.doc', { icon: 'star' }, { icon: 'folder-kanban' }))]);
    expect([a.status, b.status]).toEqual(['done', 'done']);
    const doc = (await stored('projekt.json'))!.json;
    expect(doc).toMatchObject({ name: 'Halle Nord', icon: 'star' });
    const refused = (await g.fake.log()).slice(before).filter((e) => e.method === 'PUT' && e.status === 412);
    expect(refused).toHaveLength(1);
    const merged = [anna, ben].filter((x) => x.state.projects[0].graph?.extra?.merged === '1');
    expect(merged).toHaveLength(1);
    expect(merged[0].state.projects[0].graph?.etag).toBeUndefined();
  });

  it('the same key changed at once: one value wins, projekt-team.json holds its stamp and the other value as a conflict', async () => {
    await sharedStart();
    anna.state.projects[0].name = 'Halle A';
    ben.state.projects[0].name = 'Halle B';
    await Promise.all([push(anna, op('project.doc', { name: 'Halle A' }, { name: 'Halle' })), push(ben, op('project.doc', { name: 'Halle B' }, { name: 'Halle' }))]);
    const doc = (await stored('projekt.json'))!.json;
    const winner = doc.name === 'Halle A' ? anna : ben;
    const loser = winner === anna ? ben : anna;
    expect(['Halle A', 'Halle B']).toContain(doc.name);
    const team = await stored('projekt-team.json');
    expect(team?.text).toContain('\n "format": 1');
    expect(team!.json.stamps).toMatchObject({ name: { value: doc.name, by: winner.state.me } });
    expect((team!.json.conflicts as Record<string, Record<string, unknown>>).name[loser.state.me]).toMatchObject({ value: loser.state.projects[0].name, by: loser.state.me });
    expect((loser.state.projects[0] as Project & { conflicts?: unknown }).conflicts).toBeTruthy();
  });

  it('lastActivity changed on both sides: the later time wins without a conflict', async () => {
    await sharedStart();
    ben.state.projects[0].lastActivity = '2026-03-05T00:00:00.000Z';
    await push(ben, op('project.doc', { lastActivity: '2026-03-05T00:00:00.000Z' }, { lastActivity: '2026-01-01T08:00:00.000Z' }));
    anna.state.projects[0].lastActivity = '2026-03-03T00:00:00.000Z';
    const result = await push(anna, op('project.doc', { lastActivity: '2026-03-03T00:00:00.000Z' }, { lastActivity: '2026-01-01T08:00:00.000Z' }));
    expect(result.status).toBe('done');
    expect((await stored('projekt.json'))!.json.lastActivity).toBe('2026-03-05T00:00:00.000Z');
    expect(await stored('projekt-team.json')).toBeNull();
  });

  it('412 at every write: "File is changing right now" and a retry after four rounds', async () => {
    await sharedStart();
    anna.state.projects[0].name = 'Halle Süd';
    await g.fake.control({ faults: [{ method: 'PUT', path: '/v1.0/drives/*', status: 412, count: 4 }] });
    const before = (await g.fake.log()).length;
    const result = await push(anna, op('project.doc', { name: 'Halle Süd' }, { name: 'Halle' }));
    expect(result).toMatchObject({ status: 'retry', text: 'File is changing right now' });
    expect((await g.fake.log()).slice(before).filter((e) => e.method === 'PUT')).toHaveLength(4);
    expect((await push(anna, op('project.doc', { name: 'Halle Süd' }, { name: 'Halle' }))).status).toBe('done');
  });

  it('a stored document of a newer format is never overwritten; the notice names the writer and the project', async () => {
    await sharedStart();
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/projekt.json', by: BEN, content: { format: 2, name: 'Neu' } } });
    const before = (await stored('projekt.json'))!.text;
    anna.state.projects[0].name = 'Halle West';
    const result = await push(anna, op('project.doc', { name: 'Halle West' }, { name: 'Halle' }));
    expect(result.status).toBe('failed');
    expect(result.text).toBe('Ben Krause uses a newer drov:anta version. Please update; until then this isn’t saved: Project Halle West.');
    expect((await stored('projekt.json'))!.text).toBe(before);
    expect(anna.state.graph?.notices).toEqual([expect.objectContaining({ kind: 'newer', items: ['Project Halle West'], by: 'Ben Krause' })]);
    expect(anna.state.projects[0].graph?.etag).toBeUndefined();
  });

  it('a folder-only project whose folder cannot be reached is kept on this device and retried after 5 minutes', async () => {
    const p = anna.state.projects[0];
    p.folderOnly = true;
    delete p.graph;
    anna.state.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Halle', storage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'Gibt es nicht', url: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents' } }];
    const result = await push(anna, op('project.doc'));
    expect(result).toMatchObject({ status: 'retry', afterMs: 300000, text: '“Halle” saved on this device only – project folder not reachable in Microsoft 365, will be caught up' });
    expect(anna.state.graph?.notices).toEqual([expect.objectContaining({ kind: 'localOnly', items: ['Halle'] })]);
  });
});

describe('app-folder documents', () => {
  it('the app folder refused with 400: the document goes to the app folder path in the drive root', async () => {
    anna.state.me = personId(ANNA_OID);
    anna.state.personalSetup = { [anna.state.me]: { hiddenTabs: ['zeit'] } };
    await g.fake.control({ appFolder400: true });
    const before = (await g.fake.log()).length;
    try {
      expect((await push(anna, { ...op('doc.personal'), ref: 'personal', key: 'doc.personal:personal' })).status).toBe('done');
    } finally {
      await g.fake.control({ appFolder400: false });
    }
    const paths = (await g.fake.log()).slice(before).map((e) => decodeURIComponent(e.path));
    expect(paths.some((p) => p.startsWith('/v1.0/me/drive/root:/Apps/drovanta Zivevuve/einstellungen.json:/content'))).toBe(true);
    const written = await g.http.request({ method: 'GET', path: '/me/drive/root:/Apps/drovanta%20Zivevuve/einstellungen.json:/content', responseType: 'text' });
    expect(JSON.parse(written.body as string)).toMatchObject({ format: 2, 'setup.hiddenTabs': ['zeit'] });
    expect((anna.state.graph?.docs as Record<string, { id?: string }>).personal.id).toBeTruthy();
  });
});
