import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { accessDe } from '../access/messages.de';
import { accessEn } from '../access/messages.en';
import { registerMessages, setLanguage } from '../shell/lang';
import { registerNoticeTexts } from '../shell/notices/hinweisMelden';
import { getHinweise, recentLog } from './outside';
import type { AppState, FileNode, Project } from '../state/core/records';
import type { ChangeSource } from '../state/core/store';
import { project as projectRecord } from '../state/domain/shared/testTree';
import type { AuthAccount, GraphAuth } from './auth';
import { registerDocHandlers } from './docHandlers';
import { capabilitiesOf, CONSUMER_TENANT, PREFS_PUSH_MS, registerSyncParts, signinText, startGraphSync, type Capabilities, type GraphSyncEngine, type GraphSyncOptions } from './graphSync';
import type { GraphHttp, GraphRequest } from './http';
import { createGraphKv } from './kv';
import { emptyState, personId } from './map';
import { registerSyncMessages } from './messages';
import { registerPushHandler } from './push';
import { createSyncQueue } from './queue';
import type { PushResult } from './queueTypes';
import { getProgress } from './progress';
import { READ_MARK_SENTINEL } from './prefDocs';
import { createDevicePrefs } from '../shell/prefs';
import { memStore } from './testing/memStore';
import { withSyncFake, type FakeGraph, type FakeLogEntry } from './testing/fakeGraph';

registerSyncMessages();
registerMessages(accessDe, accessEn);
registerNoticeTexts();
setLanguage('en');

const ANNA: AuthAccount = { tenantId: 't-contoso', userId: 'u-anna', name: 'Anna Berg', email: 'anna@contoso.example', scopes: ['Mail.ReadWrite', 'Files.ReadWrite.All'] };
const WORK = capabilitiesOf({ tenantId: 't-contoso', scopes: ['Mail.ReadWrite', 'Calendars.ReadWrite', 'Contacts.ReadWrite', 'Files.ReadWrite.All', 'Sites.ReadWrite.All', 'Tasks.ReadWrite', 'Team.ReadBasic.All', 'Chat.ReadWrite', 'Notes.ReadWrite.All', 'TeamMember.Read.All'] });
const CAPS = capabilitiesOf({ tenantId: 't-contoso', scopes: ['Mail.ReadWrite', 'Files.ReadWrite.All', 'Tasks.ReadWrite'] });

function stubAuth(account: AuthAccount | null = ANNA): GraphAuth {
  return {
    kind: 'mock',
    getConfig: async () => ({}) as never,
    account: async () => account,
    token: async () => 'token',
    login: async () => account!,
    logout: async () => {},
    refreshScopes: async () => account,
  } as unknown as GraphAuth;
}

const noHttp: GraphHttp = { baseUrl: 'http://x/v1.0', request: () => Promise.reject(new Error('no call')), uploadChunk: () => Promise.reject(new Error('no upload')) };

function baseState(): AppState {
  const s = emptyState();
  s.me = 'p-me';
  s.graph = { account: { name: ANNA.name, email: ANNA.email, tenantId: ANNA.tenantId, userId: ANNA.userId } };
  s.projects = [projectRecord('p1', 'Halle', { number: '100', ownerId: 'p-me', graph: { id: 'item-p1', extra: { driveId: 'd1', folderId: 'f1', planId: 'plan-p1' } } }) as Project];
  s.fileRoots = [{ id: 'root:online', kind: 'company', label: 'Ablage', storage: { kind: 'sharepoint', driveId: 'd1', itemId: 'top' } as never }];
  s.files = Array.from({ length: 25 }, (_, i) => ({ id: `f${i}`, rootId: 'root:online', parentId: null, name: `Datei ${i}.pdf`, kind: 'file', graph: { id: `g${i}` } }) as FileNode);
  return s;
}

interface Rig {
  store: ReturnType<typeof memStore>;
  engine: GraphSyncEngine;
  pushed: { kind: string; ref: string; fields?: Record<string, unknown>; data?: Record<string, unknown>; at: number }[];
}

const ready: GraphSyncEngine[] = [];

async function rig(extra: Partial<GraphSyncOptions> = {}, state = baseState()): Promise<Rig> {
  const store = memStore(state);
  const engine = startGraphSync(store, {
    auth: stubAuth(),
    kv: createGraphKv(null),
    http: noHttp,
    capabilities: CAPS,
    manual: true,
    events: null,
    onlineRoots: () => ['root:online'],
    ...extra,
  });
  ready.push(engine);
  // the adapter's signed-in account is adopted at the start
  await vi.advanceTimersByTimeAsync(0);
  expect(engine.status().account?.email).toBe(ANNA.email);
  return { store, engine, pushed };
}

let pushed: Rig['pushed'] = [];
let answer: () => PushResult = () => ({ status: 'done' });
const offs: (() => void)[] = [];

describe('the engine under a fake clock', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: Date.parse('2026-03-02T10:00:00Z') });
    pushed = [];
    answer = () => ({ status: 'done' });
    for (const kind of ['project.doc', 'project.rename', 'file.delete', 'doc.prefs', 'chat.read', 'chat.create']) {
      offs.push(registerPushHandler(kind, async (entry) => {
        pushed.push({ kind: entry.kind, ref: entry.ref, fields: entry.fields, ...(entry.data ? { data: entry.data } : {}), at: Date.now() });
        return answer();
      }));
    }
  });
  afterEach(() => {
    for (const e of ready.splice(0)) e.stop();
    for (const off of offs.splice(0)) off();
    vi.useRealTimers();
  });

  it('plans 250 ms after the last user change and pushes 400 ms later: two quick changes make one write with both', async () => {
    const { store, engine } = await rig();
    const t0 = Date.now();
    store.change((d) => void (d.projects[0].number = '101'));
    await vi.advanceTimersByTimeAsync(200);
    store.change((d) => void (d.projects[0].name = 'Halle Ost'));
    await vi.advanceTimersByTimeAsync(249);
    expect(engine.queue.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(engine.queue.ops().map((o) => o.kind)).toContain('project.doc');
    await vi.advanceTimersByTimeAsync(399);
    expect(pushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const docs = pushed.filter((p) => p.kind === 'project.doc');
    expect(docs).toHaveLength(1);
    expect(docs[0].at - t0).toBe(850);
    expect(docs[0].fields).toMatchObject({ number: '101', name: 'Halle Ost' });
    expect(engine.queue.size).toBe(0);
  });

  it.each<ChangeSource>(['external', 'remote', 'reset'])('never plans a change with source %s', async (source) => {
    const { store, engine } = await rig();
    store.change((d) => void (d.projects[0].number = '555'), source);
    await vi.advanceTimersByTimeAsync(5000);
    expect(engine.queue.size).toBe(0);
    expect(pushed).toEqual([]);
  });

  it('a user change waiting when a change from Microsoft 365 arrives is planned alone, without the pulled one', async () => {
    const { store, engine } = await rig();
    store.change((d) => void (d.projects[0].number = '101'));
    await vi.advanceTimersByTimeAsync(100);
    store.change((d) => void (d.projects[0].name = 'von außen'), 'external');
    expect(engine.queue.ops().map((o) => [o.kind, o.fields])).toEqual([['project.doc', { number: '101' }]]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(pushed.map((p) => p.fields)).toEqual([{ number: '101' }]);
  });

  it('plans nothing in demo mode and nothing before an account is adopted', async () => {
    const demo = await rig();
    demo.store.setMode('demo');
    demo.store.change((d) => void (d.projects[0].number = '7'));
    const store = memStore(baseState());
    const idle = startGraphSync(store, { auth: stubAuth(null), kv: createGraphKv(null), http: noHttp, manual: true, events: null });
    ready.push(idle);
    store.change((d) => void (d.projects[0].number = '8'));
    await vi.advanceTimersByTimeAsync(2000);
    expect([demo.engine.queue.size, idle.queue.size, pushed.length]).toEqual([0, 0, 0]);
  });

  it.each([
    { n: 21, queued: 0, held: true },
    { n: 20, queued: 20, held: false },
  ])('$n files of an online root trashed: $queued deletions queued', async ({ n, queued, held }) => {
    const { store, engine } = await rig();
    const before = recentLog().length;
    store.change((d) => {
      for (const f of d.files.slice(0, n)) f.trashedAt = '2026-03-02T10:00:00.000Z';
    });
    await vi.advanceTimersByTimeAsync(250);
    expect(engine.queue.ops().filter((o) => o.kind === 'file.delete')).toHaveLength(queued);
    const lines = recentLog().slice(before).join('\n');
    expect(lines.includes('Löschen in Microsoft 365 ohne Rückfrage zurückgehalten: 21 Einträge')).toBe(held);
    expect(store.getState().files.filter((f) => f.trashedAt)).toHaveLength(held ? 0 : n);
    // the files coming back from the trash are not planned as a change of their own
    await vi.advanceTimersByTimeAsync(5000);
    expect(pushed.filter((p) => p.kind === 'file.delete')).toHaveLength(queued);
    expect(engine.queue.size).toBe(0);
  });

  it('offline for 12 minutes tries the queue twice, 5 and 10 minutes after the first offline pass', async () => {
    const { store, engine } = await rig({ online: () => false });
    answer = () => ({ status: 'offline', error: 'Failed to fetch' });
    const t0 = Date.now();
    store.change((d) => void (d.projects[0].number = '101'));
    await vi.advanceTimersByTimeAsync(12 * 60000);
    // the adoption's round made the first offline pass at t0
    expect(pushed.map((p) => p.at - t0)).toEqual([5 * 60000, 10 * 60000]);
    expect(engine.status().paused).toBe('offline');
    expect(store.getState().graph?.paused).toBe('offline');
  });

  it('online again: the paused entries are due and a round runs at once', async () => {
    let isOnline = false;
    const rounds: number[] = [];
    const events = new EventTarget();
    const { store, engine } = await rig({ online: () => isOnline, manual: false, events, round: async () => void rounds.push(Date.now()) });
    answer = () => ({ status: 'offline', error: 'Failed to fetch' });
    store.change((d) => void (d.projects[0].number = '101'));
    await vi.advanceTimersByTimeAsync(5 * 60000 + 1000);
    expect(pushed).toHaveLength(1);
    answer = () => ({ status: 'done' });
    isOnline = true;
    rounds.length = 0;
    const at = Date.now();
    events.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(rounds).toEqual([at]);
    expect(pushed.map((p) => p.at)).toEqual([pushed[0].at, at]);
    expect(engine.queue.size).toBe(0);
    expect(store.getState().graph?.paused).toBeUndefined();
  });

  it.each([
    { error: 'TypeError: Failed to fetch', paused: 'offline', text: undefined },
    { error: 'HTTP 401 InvalidAuthenticationToken', paused: 'auth', text: 'Microsoft sign-in required' },
    { error: 'interaction_required: AADSTS53003', paused: 'auth', text: 'Microsoft is blocking sign-in right now (company policy, AADSTS53003). Please ask IT.' },
    { error: 'HTTP 500 Boom', paused: undefined, text: 'HTTP 500 Boom' },
  ])('a round failing with "$error" pauses $paused', async ({ error, paused, text }) => {
    const failing: GraphHttp = { ...noHttp, request: () => Promise.reject(new Error(error)) };
    const { store, engine } = await rig({ http: failing });
    answer = () => ({ status: 'retry', error: 'later' });
    engine.queue.enqueue([{ key: 'project.doc:p1', kind: 'project.doc', ref: 'p1' }], Date.now());
    await engine.syncNow();
    expect({ paused: engine.status().paused, error: engine.status().error }).toEqual({ paused, error: text });
    expect(store.getState().graph?.paused).toBe(paused);
    expect(engine.status().syncing).toBe(false);
  });

  it('chats read here go out 3 s later with the chat document; a mark of a chat Teams does not know, or at the pull’s own time, does not', async () => {
    const prefs = createDevicePrefs({ storage: null, deviceClass: 'desktop', schedule: () => () => {} });
    const state = baseState();
    const chat = (id: string, graph?: string) => ({ id, kind: 'chat' as const, name: id, memberIds: [], ...(graph ? { graph: { id: graph } } : {}) });
    state.channels = [chat('c-bis-ende', 'g1'), chat('c-halb', 'g2'), chat('c-lokal'), chat('c-alt', 'g4')];
    const said = (channelId: string, authorId: string, at: string, parentId?: string) => ({ id: `${channelId}-${at}`, channelId, authorId, text: 'x', at, reactions: [], graph: { id: `g-${channelId}-${at}` }, ...(parentId ? { parentId } : {}) });
    state.chat = [
      said('c-bis-ende', 'p-ben', '2026-03-02T09:00:00.000Z'),
      // my own message and a reply in a thread are not what "read to the end" waits for
      said('c-bis-ende', 'p-me', '2026-03-02T09:50:00.000Z'),
      said('c-bis-ende', 'p-ben', '2026-03-02T09:55:00.000Z', 'root'),
      said('c-halb', 'p-ben', '2026-03-02T09:40:00.000Z'),
    ];
    const { engine } = await rig({ prefs, manual: false, events: new EventTarget(), intervalMs: 24 * 3600000, round: async () => {} }, state);
    // the local chat's creation goes out first: then nothing else waits
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.queue.size).toBe(0);
    pushed = [];
    const t0 = Date.now();
    prefs.set('chat.read.c-bis-ende', '2026-03-02T09:30:00.000Z');
    prefs.set('chat.read.c-halb', '2026-03-02T09:30:00.000Z');
    prefs.set('chat.read.c-lokal', '2026-03-02T09:30:00.000Z');
    prefs.set('chat.read.c-alt', READ_MARK_SENTINEL);
    await vi.advanceTimersByTimeAsync(PREFS_PUSH_MS - 1);
    expect(pushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushed.map((p) => [p.kind, p.ref, p.data, p.at - t0])).toEqual([
      ['chat.read', 'c-bis-ende', { at: '2026-03-02T09:30:00.000Z', all: true }, PREFS_PUSH_MS],
      ['chat.read', 'c-halb', { at: '2026-03-02T09:30:00.000Z', all: false }, PREFS_PUSH_MS],
      ['doc.prefs', 'chat', undefined, PREFS_PUSH_MS],
    ]);
    // a mark that did not move since is not sent again
    pushed = [];
    prefs.set('chat.read.c-halb', '2026-03-02T09:45:00.000Z');
    await vi.advanceTimersByTimeAsync(PREFS_PUSH_MS);
    expect(pushed.map((p) => [p.kind, p.ref, p.data])).toEqual([['chat.read', 'c-halb', { at: '2026-03-02T09:45:00.000Z', all: true }], ['doc.prefs', 'chat', undefined]]);
    expect(engine.queue.size).toBe(0);
  });

  it('starts with the entries a killed page left stored, each in doubt', async () => {
    const kv = createGraphKv(null);
    const before = createSyncQueue({ kv });
    before.enqueue(['t1', 't2', 't3'].map((ref) => ({ key: `project.doc:${ref}`, kind: 'project.doc', ref })));
    await vi.advanceTimersByTimeAsync(1000);
    const engine = startGraphSync(memStore(baseState()), { auth: stubAuth(null), kv, http: noHttp, manual: true, events: null });
    ready.push(engine);
    expect(engine.queue.ops().map((o) => [o.ref, o.unknown === true])).toEqual([['t1', true], ['t2', true], ['t3', true]]);
    expect(engine.status().pending).toBe(3);
  });

  it('the status mirror writes pending and the account into the state and stays quiet while nothing changes', async () => {
    const { store, engine } = await rig();
    expect(store.getState().graph).toMatchObject({ account: { email: 'anna@contoso.example', tenantId: 't-contoso', userId: 'u-anna' }, pending: 0 });
    expect(store.getState().graph?.available).toEqual({ tasks: true, chat: false, notes: false });
    const before = store.getState();
    await engine.flush();
    expect(store.getState()).toBe(before);
  });

  it('stop ends planning, pushes and rounds', async () => {
    const rounds: number[] = [];
    const { store, engine } = await rig({ manual: false, events: new EventTarget(), intervalMs: 60000, round: async () => void rounds.push(1) });
    await vi.advanceTimersByTimeAsync(60000);
    expect(rounds.length).toBe(2); // the adoption's round and one interval round
    engine.stop();
    store.change((d) => void (d.projects[0].number = '9'));
    await vi.advanceTimersByTimeAsync(180000);
    expect([rounds.length, engine.queue.size, pushed.length]).toEqual([2, 0, 0]);
  });
});

describe('capabilities and sign-in texts', () => {
  beforeAll(() => setLanguage('en'));

  it.each([
    { tenant: CONSUMER_TENANT, scopes: ['Mail.ReadWrite', 'Tasks.ReadWrite', 'Team.ReadBasic.All'], want: { account: 'personal', tasks: 'todo', teams: false, mail: true, adminConsent: false } },
    { tenant: 't', scopes: ['tasks.readwrite', 'Team.ReadBasic.All', 'Sites.Read.All'], want: { account: 'work', tasks: 'planner', teams: true, sharepoint: false } },
    { tenant: 't', scopes: ['Sites.ReadWrite.All', 'Files.ReadWrite.All', 'TeamMember.ReadWrite.All'], want: { tasks: null, sharepoint: true, onedrive: true, teamMembers: true, teamMembersWrite: true } },
  ])('scopes $scopes in tenant $tenant', ({ tenant, scopes, want }) => {
    expect(capabilitiesOf({ tenantId: tenant, scopes })).toMatchObject(want as Partial<Capabilities>);
  });

  it.each([
    ['AADSTS53003: Access has been blocked by Conditional Access policies', 'Microsoft is blocking sign-in right now (company policy, AADSTS53003). Please ask IT.'],
    ['interaction_required: AADSTS530034 device', 'Microsoft is blocking sign-in right now (company policy, AADSTS530034). Please ask IT.'],
    ['AADSTS50057: The user account is disabled.', 'Microsoft account blocked (AADSTS50057). Please ask IT.'],
    ['AADSTS5300: not a code of five or six digits', 'Microsoft sign-in required'],
    ['401 token expired', 'Microsoft sign-in required'],
  ])('%s', (error, text) => {
    expect(signinText(error)).toBe(text);
  });
});

describe('a user change written to Microsoft 365 through the fake', () => {
  let g: FakeGraph;
  withSyncFake('anna@contoso.example', (x) => (g = x), registerDocHandlers);

  async function projectState(): Promise<AppState> {
    const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
    const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
    const driveId = drives.value.find((d) => d.name === 'Dokumente')!.id;
    const item = (await g.http.request({ method: 'GET', path: `/drives/${driveId}/root:/Neubau Nord` })).body as { id: string };
    const me = ((await g.http.request({ method: 'GET', path: '/me?$select=id' })).body as { id: string }).id;
    const s = emptyState();
    s.me = personId(me);
    s.people = [{ id: s.me, name: 'Anna Berg', initials: 'AB', email: '', title: '' }];
    s.graph = { account: { name: ANNA.name, email: ANNA.email, tenantId: ANNA.tenantId, userId: ANNA.userId } };
    s.projects = [projectRecord('p1', 'Halle', { number: '100', ownerId: s.me, graph: { id: '', extra: { driveId, folderId: item.id, planId: 'plan-p1' } } }) as Project];
    return s;
  }

  it('two number changes within 250 ms: one PUT of projekt.json with If-Match holding the newer number', async () => {
    const store = memStore(await projectState());
    const engine = startGraphSync(store, { auth: stubAuth(), kv: createGraphKv(null), http: g.http, capabilities: CAPS, manual: true, events: null });
    try {
      // the adoption's first round ends before the user changes anything
      await vi.waitFor(() => expect(engine.status().lastSync).toBeTruthy(), { timeout: 10000 });
      // the first write creates the document; the engine remembers its eTag
      engine.queue.enqueue([{ key: 'project.doc:p1', kind: 'project.doc', ref: 'p1' }]);
      await engine.flush();
      expect(store.getState().projects[0].graph?.etag).toBeTruthy();
      const from = g.sent.length;
      store.change((d) => void (d.projects[0].number = '2026-17'));
      await new Promise((r) => setTimeout(r, 100));
      store.change((d) => void (d.projects[0].number = '2026-18'));
      await vi.waitFor(() => expect(engine.queue.size).toBe(0), { timeout: 3000 });
      await vi.waitFor(() => expect(g.sent.slice(from).some((r) => r.method === 'PUT')).toBe(true), { timeout: 3000 });
      const puts = g.sent.slice(from).filter((r: GraphRequest) => r.method === 'PUT');
      expect(puts).toHaveLength(1);
      expect(puts[0].path).toMatch(/\.drovanta\/projekt\.json:\/content$/);
      expect(Object.keys(puts[0].headers ?? {}).map((h) => h.toLowerCase())).toContain('if-match');
      const body = JSON.parse(puts[0].bodyText ?? 'null');
      expect(body).toMatchObject({ id: 'p1', number: '2026-18' });
    } finally {
      engine.stop();
    }
  });
});

describe('full rounds against the fake', () => {
  let g: FakeGraph;
  withSyncFake('anna@contoso.example', (x) => (g = x), registerSyncParts);
  beforeAll(() => setLanguage('en'));

  const WRITES = new Set(['PUT', 'PATCH', 'DELETE']);
  // A batch and Microsoft Search are reads sent as POST.
  const isWrite = (e: FakeLogEntry) => e.path.startsWith('/v1.0') && (WRITES.has(e.method) || (e.method === 'POST' && !e.path.includes('$batch') && !e.path.endsWith('/search/query')));

  async function signedIn(extra: Partial<GraphSyncOptions> = {}): Promise<{ store: ReturnType<typeof memStore>; engine: GraphSyncEngine }> {
    const store = memStore(emptyState());
    const engine = startGraphSync(store, { auth: stubAuth(), kv: createGraphKv(null), http: g.http, capabilities: WORK, manual: true, events: null, ...extra });
    ready.push(engine);
    await vi.waitFor(() => expect(engine.status().lastSync ?? engine.status().error).toBeTruthy(), { timeout: 10000 });
    return { store, engine };
  }
  afterEach(() => {
    for (const e of ready.splice(0)) e.stop();
  });

  it('the first round pulls the tenant into the state, logs what it took and writes nothing', async () => {
    const before = recentLog().length;
    const from = (await g.fake.log()).length;
    const { store, engine } = await signedIn();
    expect(engine.status().error).toBeUndefined();
    const s = store.getState();
    expect(s.people.length).toBeGreaterThan(0);
    expect(s.graph).toMatchObject({ account: { email: 'anna@contoso.example' }, lastSync: engine.status().lastSync });
    const line = recentLog().slice(before).find((l) => l.includes('erster Abgleich übernommen in'));
    expect(line).toMatch(new RegExp(`erster Abgleich übernommen in \\d+ ms \\(gesamt \\d+ ms\\): ${s.mails.length} Mails, ${s.events.length} Termine, ` +
      `${s.people.length} Personen, ${s.projects.length} Projekte, ${s.tasks.length} Aufgaben, ${s.contacts.length} Kontakte`));
    expect((await g.fake.log()).slice(from).filter(isWrite).map((e) => `${e.method} ${e.path}`)).toEqual([]);
    // The engine's start leaves the session picture, the pull what it read of the tasks.
    expect(recentLog().slice(before).some((l) => l.includes('[sitzung] Start: version='))).toBe(true);
    await engine.syncNow();
    expect(recentLog().slice(before).filter((l) => /(^|\W)Abgleich übernommen in/.test(l) && !l.includes('erster'))).toHaveLength(1);
  });

  it('a large state is applied in slices with the same result as at once, and again without a change', async () => {
    const whole = await signedIn();
    const sliced = await signedIn({ slicedApplyFrom: 0 });
    const strip = (s: AppState) => JSON.stringify({ ...s, graph: undefined, sync: undefined });
    expect(strip(sliced.store.getState())).toBe(strip(whole.store.getState()));
    // The round after it finds nothing to change, in slices as at once.
    const before = strip(sliced.store.getState());
    await sliced.engine.syncNow();
    expect(strip(sliced.store.getState())).toBe(before);
  });

  it('a round in which nothing changed in Microsoft 365 leaves every record the object it was; only the sync record moves', async () => {
    const { store, engine } = await signedIn();
    // The second round reads the whole mail window once; from the third on nothing is new.
    await engine.syncNow();
    const before = store.getState() as unknown as Record<string, unknown>;
    await engine.syncNow();
    const after = store.getState() as unknown as Record<string, unknown>;
    expect(Object.keys(after).filter((k) => after[k] !== before[k])).toEqual(['graph']);
    const graphBefore = before.graph as Record<string, unknown>;
    const graphAfter = after.graph as Record<string, unknown>;
    expect(Object.keys(graphAfter).filter((k) => graphAfter[k] !== graphBefore[k])).toEqual(['lastSync']);
  });

  it('two failed rounds raise one "Sync with Microsoft 365 stopped"; the next good round clears it', async () => {
    const { engine } = await signedIn();
    await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me', status: 503, count: null } });
    const count = () => getHinweise().filter((n) => n.key === 'abgleich');
    await engine.syncNow();
    expect(count()).toEqual([]);
    expect(engine.status().error).toBeTruthy();
    await engine.syncNow();
    expect(count().map((n) => [n.was, n.anzahl])).toEqual([['Sync with Microsoft 365 stopped', 1]]);
    await g.fake.control({ clearFaults: true });
    await engine.syncNow();
    expect(count()).toEqual([]);
    expect(engine.status().error).toBeUndefined();
  });

  it('a project quick check looks at projekt.json at most once per 10 s and runs a round only for a new eTag', async () => {
    const state = emptyState();
    const { engine, store } = await (async () => {
      const st = memStore(state);
      const e = startGraphSync(st, { auth: stubAuth(), kv: createGraphKv(null), http: g.http, capabilities: WORK, manual: true, events: null });
      ready.push(e);
      await vi.waitFor(() => expect(e.status().lastSync).toBeTruthy(), { timeout: 10000 });
      return { engine: e, store: st };
    })();
    const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
    const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
    const driveId = drives.value.find((d) => d.name === 'Dokumente')!.id;
    const folder = (await g.http.request({ method: 'GET', path: `/drives/${driveId}/root:/Neubau Nord` })).body as { id: string };
    await g.http.request({ method: 'PUT', path: `/drives/${driveId}/items/${folder.id}:/.drovanta/projekt.json:/content`, bodyText: '{"format":1,"id":"p9"}', contentType: 'application/json' });
    store.change((d) => void d.projects.push(projectRecord('p9', 'Neubau Nord', { graph: { id: folder.id, etag: 'old', extra: { driveId, folderId: folder.id } } }) as Project), 'external');
    const looks = () => g.sent.filter((r) => r.path.includes('/.drovanta/projekt.json?$select=id,eTag')).length;
    expect(await engine.refreshProject('p9')).toBe(true);
    expect(await engine.refreshProject('p9')).toBe(false);
    expect(looks()).toBe(1);
    expect(await engine.refreshProject('nope')).toBe(false);
  });

  it('a round shows "apply" while it takes the snapshot over and "save" after its log line, and no step once it ended, failed or not', async () => {
    const { store, engine } = await signedIn();
    const seen: (string | null)[] = [];
    const off = store.onStateChange(() => {
      const step = getProgress().step;
      if (seen.at(-1) !== step) seen.push(step);
    });
    try {
      await engine.syncNow();
      expect(seen.filter((s) => s === 'apply' || s === 'save')).toEqual(['apply', 'save']);
      expect(getProgress().step).toBeNull();
      // a pull that fails in its first reader leaves no step behind
      await g.fake.control({ faults: { method: 'GET', path: '/v1.0/me', status: 500, count: null } });
      await engine.syncNow();
      expect(engine.status().error).toBeTruthy();
      expect(getProgress().step).toBeNull();
    } finally {
      off();
    }
  });

  it('a chat read here reaches Teams once; the read marks Teams answers are never sent back', async () => {
    const BEN = 'ben@contoso.example';
    await g.fake.control({ addChats: { members: ['anna@contoso.example', BEN], messages: 2, topic: 'Baustelle', read: { 'anna@contoso.example': '2025-01-01T00:00:00.000Z' } } });
    const prefs = createDevicePrefs({ storage: null, deviceClass: 'desktop', schedule: () => () => {} });
    const store = memStore(emptyState());
    const engine = startGraphSync(store, { auth: stubAuth(), kv: createGraphKv(null), http: g.http, capabilities: WORK, prefs, manual: false, events: new EventTarget(), intervalMs: 24 * 3600000 });
    ready.push(engine);
    await vi.waitFor(() => expect(engine.status().lastSync).toBeTruthy(), { timeout: 10000 });
    const chat = store.getState().channels.find((c) => c.kind === 'chat' && c.graph?.id)!;
    expect(prefs.group('chat.read.')[chat.id]).toBe('2025-01-01T00:00:00.000Z');
    const reads = async () => (await g.fake.log()).filter((e) => e.method === 'POST' && /\/markChat(Un)?readForUser$/i.test(e.path)).map((e) => `${e.path.split('/').pop()} ${e.status}`);
    // another change of the chat document: the mark Teams gave is not a read of mine
    prefs.set('chat.read.kein-chat', '2026-03-02T10:00:00.000Z');
    await engine.flush();
    expect(await reads()).toEqual([]);
    prefs.set(`chat.read.${chat.id}`, new Date().toISOString());
    await engine.flush();
    expect(await reads()).toEqual(['markChatReadForUser 204']);
    // the next round pulls the mark Teams now keeps; a later change sends nothing again
    await engine.syncNow();
    prefs.set('chat.read.kein-chat', '2026-03-02T11:00:00.000Z');
    await engine.flush();
    expect(await reads()).toEqual(['markChatReadForUser 204']);
  });

  it('a round and a second call at once share one pull', async () => {
    const { engine } = await signedIn();
    const from = g.sent.length;
    await Promise.all([engine.syncNow(), engine.syncNow()]);
    expect(g.sent.slice(from).filter((r) => r.path.startsWith('/me?$select=id,displayName'))).toHaveLength(1);
  });
});
