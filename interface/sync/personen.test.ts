import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type StorageLocation } from '../state/core/records';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { addToTeam, deviceKey, personenTick, readPeopleFile, requestTeam, type PeopleContext } from './personen';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();

const ANNA = 'a1b2c3d4-0000-4000-8000-00000000a001';
let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x));

let anchor: string;
let benOid: string;

beforeEach(async () => {
  const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
  const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
  const drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
  const item = (await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/Neubau Nord` })).body as { id: string };
  anchor = `${drive}/${item.id}`;
  const members = (await g.http.request({ method: 'GET', path: '/teams/team-1/members' })).body as { value: { email: string; userId: string }[] };
  benOid = members.value.find((m) => m.email === 'ben@contoso.example')!.userId;
});

function context(state: AppState, clock: { now: number }): PeopleContext {
  return { http: g.http, getState: () => state, apply: (change) => change(state), now: () => clock.now };
}

function tree(roles: NonNullable<AppState['people'][number]['msRoles']> = ['team-owner']): AppState {
  const s = emptyState();
  s.me = 'u-anna';
  s.people = [{ id: 'u-anna', name: 'Anna Berg', initials: 'AB', email: 'Anna@contoso.example', title: '', msRoles: roles, graph: { id: ANNA } }];
  const [driveId, itemId] = anchor.split('/');
  s.setup = { teamId: 'team-1', projectsStorage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'Neubau Nord', url: '', driveId, itemId } as StorageLocation };
  s.company.teamName = 'Contoso Projekte';
  return s;
}

const device = { id: 'g-abcdefgh1234', name: 'Laptop', app: '0.2.0', synced: true };
const peoplePuts = async (since: number) => (await g.fake.log()).slice(since).filter((e) => e.method === 'PUT' && decodeURIComponent(e.path).includes('personen.json'));

describe('people file', () => {
  it('writes my device once, not again 5 hours later, again after 7 hours', async () => {
    const s = tree();
    const clock = { now: Date.parse('2026-03-02T08:00:00Z') };
    const start = (await g.fake.log()).length;
    await personenTick(context(s, clock), device);
    expect(await peoplePuts(start)).toHaveLength(1);
    const read = await readPeopleFile(g.http, anchor);
    expect(read).toMatchObject({ doc: { format: 1, minApp: '0.1.20', people: { [ANNA]: { name: 'Anna Berg', email: 'anna@contoso.example', devices: { [device.id]: { app: '0.2.0', seen: '2026-03-02T08:00:00.000Z' } } } } } });
    clock.now += 5 * 3600_000;
    await personenTick(context(s, clock), device);
    expect(await peoplePuts(start)).toHaveLength(1);
    clock.now += 2 * 3600_000;
    await personenTick(context(s, clock), device);
    expect(await peoplePuts(start)).toHaveLength(2);
    await personenTick(context(s, clock), { ...device, app: '0.2.1' });
    expect(await peoplePuts(start)).toHaveLength(3);
  });

  it('a colleague’s request is marked done by the owner’s app once the colleague is a team member', async () => {
    const s = tree();
    s.graph = { teamRolesAt: '2026-03-01T00:00:00Z', roster: { format: 1, source: 'team', teamId: 'team-1', at: '', members: [{ aad: benOid, name: 'Ben', email: 'ben@contoso.example', role: 'member' }] } };
    const open = { format: 1, minApp: '0.1.20', people: { [benOid]: { name: 'Ben', request: { kind: 'team', teamId: 'team-1', at: '2026-03-01T00:00:00Z' } } } };
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/personen.json', content: open } });
    await personenTick(context(s, { now: Date.parse('2026-03-02T08:00:00Z') }), device);
    const read = (await readPeopleFile(g.http, anchor)) as { doc: { people: Record<string, { request?: { done?: unknown } }> } };
    expect(read.doc.people[benOid].request?.done).toEqual({ at: '2026-03-02T08:00:00.000Z', by: ANNA });
  });

  it('a second team request does not message the owners again', async () => {
    const s = tree([]);
    s.graph = { roster: { format: 1, source: 'team', teamId: 'team-1', at: '', members: [{ aad: benOid, name: 'Ben', email: 'ben@contoso.example', role: 'owner' }] } };
    const clock = { now: Date.parse('2026-03-02T08:00:00Z') };
    const first = await requestTeam(context(s, clock), (name) => `Hallo ${name},\nbitte <aufnehmen>`);
    expect(first.notified).toBe(1);
    const chats = g.sent.filter((r) => r.method === 'POST' && r.path === '/chats');
    expect(chats).toHaveLength(1);
    expect(JSON.stringify(chats[0].body)).toContain(`"user@odata.bind":"https://graph.microsoft.com/v1.0/users('${benOid}')"`);
    const message = g.sent.find((r) => r.method === 'POST' && /\/chats\/.+\/messages$/.test(r.path));
    expect((message?.body as { body: { content: string } }).body.content).toBe('<p>Hallo Ben,</p><p>bitte &lt;aufnehmen&gt;</p>');
    await requestTeam(context(s, clock), (name) => `Hallo ${name}`);
    expect(g.sent.filter((r) => r.method === 'POST' && r.path === '/chats')).toHaveLength(1);
    expect(s.graph?.teamRequest).toMatchObject({ teamId: 'team-1', notified: true });
  });
});

describe('company team', () => {
  it('addToTeam binds the user with "user@odata.bind" and takes 409 (already a member) as success', async () => {
    const s = tree();
    expect(await addToTeam(context(s, { now: Date.now() }), benOid)).toBe(true);
    const sent = g.sent.filter((r) => r.method === 'POST' && r.path === '/teams/team-1/members').at(-1)!;
    expect(sent.body).toEqual({ '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: [], 'user@odata.bind': `https://graph.microsoft.com/v1.0/users('${benOid}')` });
    const placeholder = await g.http.request({ method: 'POST', path: '/teams/team-1/members', body: { roles: [], 'user@example.com': `https://graph.microsoft.com/v1.0/users('${benOid}')` } });
    expect(placeholder.status).toBe(400);
  });

  it('deviceKey: given, stored, else new and stored', () => {
    const kv = createGraphKv(null);
    const key = deviceKey(kv);
    expect(key).toMatch(/^g-[0-9a-z]{12}$/);
    expect(deviceKey(kv)).toBe(key);
    expect(deviceKey(kv, 'mine')).toBe('mine');
  });
});
