import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { recentLog } from '../shell/applog';
import { startFakeGraph, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { pullAll, type PullContext, type Snapshot } from './pull';
import { emptyState, type AppState } from '../state/core/records';
import { person } from '../state/domain/shared/testTree';
import { findRivalSetup, findSetup, joinMarkPath, newReport, pullProposals, readJoinMarks, readRoster, registerSetupReaders, rosterUpdate, searchSetup, setupPath } from './setupFind';
import { graphGet } from './util';

registerSyncMessages();

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const ADDRESS = 'anna@contoso.example';
const SITE = 'sites/Projekte';

let g: FakeGraph;
let off: () => void;
beforeAll(async () => {
  g = await startFakeGraph(ADDRESS, { seed: SEED });
  off = registerSetupReaders();
});
afterAll(() => {
  off?.();
  g?.fake.stop();
});
beforeEach(async () => {
  await g.fake.control({ reset: true });
});

const setupDoc = (name: string, extra: Record<string, unknown> = {}) => ({
  format: 1,
  company: { name },
  setup: { origin: { at: '2025-01-01T00:00:00Z', email: 'ben@contoso.example', name: 'Ben' } },
  ...extra,
});

async function library(name: string): Promise<string> {
  const site = await graphGet<{ id: string }>(g.http, `/sites/contoso.sharepoint.example:/${SITE}?$select=id`);
  const drives = await graphGet<{ value: { id: string; name: string }[] }>(g.http, `/sites/${site.id}/drives?$select=id,name`);
  return drives.value.find((d) => d.name === name)!.id;
}
const itemId = async (drive: string, path: string) => (await graphGet<{ id: string }>(g.http, `/drives/${drive}/root:/${encodeURI(path)}?$select=id`)).id;
const myDrive = async () => (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;

const context = (extra: Partial<PullContext> = {}): PullContext => ({
  caps: { account: 'work', teams: true, onedrive: true, sharepoint: true },
  mailWindowDays: 120,
  ...extra,
});

describe('setup addresses', () => {
  it.each([
    [setupPath('d1/i1', 'work'), '/drives/d1/items/i1:/.drovanta/einrichtung.json'],
    [setupPath('team:g1'), '/groups/g1/drive/root:/.drovanta/einrichtung.json'],
    [setupPath('root:d1'), '/drives/d1/root:/.drovanta/einrichtung.json'],
    [setupPath('approot'), '/me/drive/special/approot:/einrichtung.json'],
    [setupPath('d1/i1', 'personal'), '/me/drive/special/approot:/einrichtung.json'],
    [setupPath('irgendwas'), undefined],
    [joinMarkPath('d1/i1', 'a@b'), '/drives/d1/items/i1:/.drovanta/verbunden/a%40b.json'],
    [joinMarkPath('team:g1', 'a@b'), undefined],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });
});

describe('finding the setup', () => {
  it('follows a signpost in the known team library to a folder of another library and logs short ids only', async () => {
    const archive = await library('Archiv');
    await g.fake.control({ putFile: { site: SITE, library: 'Archiv', path: 'Firma/.drovanta/einrichtung.json', content: setupDoc('Contoso') } });
    const folder = await itemId(archive, 'Firma');
    // A setup file in the team library itself must lose against the signpost there.
    await g.fake.control({ putFile: { site: SITE, library: 'Dokumente', path: '.drovanta/einrichtung.json', content: setupDoc('Alt') } });
    await g.fake.control({ putFile: { site: SITE, library: 'Dokumente', path: '.drovanta/wegweiser.json', content: { einrichtung: { driveId: archive, itemId: folder } } } });
    const before = recentLog().length;
    const snap = await pullAll(g.http, context({ teamId: 'team-1' }), createGraphKv(null));
    expect(snap.setupAnchor).toBe(`${archive}/${folder}`);
    expect(snap.docs.setup).toMatchObject({ json: { company: { name: 'Contoso' } } });
    expect(snap.limited).not.toContain('setup');
    const lines = recentLog().slice(before);
    expect(lines.some((l) => /Wegweiser in Ablage des bekannten Teams #[0-9a-f]{6} gefunden, zeigt auf #[0-9a-f]{6}, Einrichtung gelesen/.test(l))).toBe(true);
    for (const raw of [archive, folder, 'team-1']) expect(lines.filter((l) => l.includes(raw))).toEqual([]);
  });

  it('finds a setup in the main storage, reads its join marks decoded and its roster', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/einrichtung.json', content: setupDoc('Contoso') } });
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/verbunden/ben%40contoso.example.json', content: {} } });
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/verbunden/notiz.txt', content: 'x' } });
    const roster = { format: 1, source: 'colleagues', at: 'x', members: [{ aad: 'a1', email: 'ben@contoso.example', name: 'Ben' }, { name: 'ohne Adresse' }] };
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/mitarbeiter.json', content: roster } });
    const drive = await myDrive();
    const folder = await itemId(drive, 'Projekte');
    const snap = await pullAll(g.http, context({ projectsStorage: { kind: 'onedrive', driveId: drive, itemId: folder } }), createGraphKv(null));
    expect(snap.setupAnchor).toBe(`${drive}/${folder}`);
    expect(snap.joined).toEqual(['ben@contoso.example']);
    const read = snap.roster as { etag: string; roster: unknown };
    expect(read.roster).toEqual({ format: 1, source: 'colleagues', at: 'x', members: [{ aad: 'a1', email: 'ben@contoso.example', name: 'Ben', role: 'member' }] });
    expect(await readRoster(g.http, `${drive}/${folder}`, read.etag)).toEqual({ etag: read.etag });

    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/mitarbeiter.json', content: { ...roster, format: 2 } } });
    expect(await readRoster(g.http, `${drive}/${folder}`, read.etag)).toMatchObject({ roster: null });
    expect(await readJoinMarks(g.http, `${drive}/nichtda`)).toEqual({ ids: [], anchor: `${drive}/nichtda` });
  });

  it('uses no setup at all when the one found moved to a place that cannot be read', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/einrichtung.json', content: setupDoc('Alt', { movedTo: { anchor: 'dX/iY' } }) } });
    const drive = await myDrive();
    const folder = await itemId(drive, 'Projekte');
    const report = newReport();
    const storage = { kind: 'onedrive', driveId: drive, itemId: folder };
    expect(await findSetup(g.http, { caps: { account: 'work' }, projectsStorage: storage }, [], report)).toBeNull();
    expect(report.movedUnreadable).toBe(true);
    const snap = await pullAll(g.http, context({ projectsStorage: storage }), createGraphKv(null));
    expect(snap.docs.setup).toBeUndefined();
    expect(snap.setupLost).toBeUndefined();
  });

  it('follows a move to a readable place and keeps how it was found', async () => {
    const archive = await library('Archiv');
    await g.fake.control({ putFile: { site: SITE, library: 'Archiv', path: 'Neu/.drovanta/einrichtung.json', content: setupDoc('Neu') } });
    const target = `${archive}/${await itemId(archive, 'Neu')}`;
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/einrichtung.json', content: setupDoc('Alt', { movedTo: { anchor: target } }) } });
    const drive = await myDrive();
    const folder = await itemId(drive, 'Projekte');
    const found = await findSetup(g.http, { caps: { account: 'work' }, joinedSetup: { anchor: `${drive}/${folder}`, at: 'x' } }, [], newReport());
    expect(found).toMatchObject({ anchor: target, viaJoined: true, doc: { json: { company: { name: 'Neu' } } } });
  });

  it('does not take an own older setup when the remembered joined one cannot be read', async () => {
    const mine = setupDoc('Eigene', { setup: { origin: { at: '2024-01-01T00:00:00Z', email: ADDRESS } } });
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Apps/drovanta Zivevuve/einrichtung.json', content: mine } });
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/drives/dJ/items/iJ:/.drovanta/einrichtung.json', status: 503, count: null }] });
    const joinedSetup = { anchor: 'dJ/iJ', at: '2025-03-01T00:00:00Z', originAt: '2025-01-01T00:00:00Z' };
    const before = recentLog().length;
    const snap = await pullAll(g.http, context({ caps: { account: 'work', onedrive: true }, joinedSetup }), createGraphKv(null));
    expect(snap.docs.setup).toBeUndefined();
    expect(recentLog().slice(before).some((l) => l.includes('gemerkte Einrichtung nicht lesbar – eine frühere eigene wird nicht stattdessen genommen'))).toBe(true);
    // Readable again: the joined setup is used.
    await g.fake.control({ clearFaults: true });
    const drive = await myDrive();
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Firma/.drovanta/einrichtung.json', content: setupDoc('Firma') } });
    const folder = await itemId(drive, 'Firma');
    const again = await pullAll(g.http, context({ caps: { account: 'work', onedrive: true }, joinedSetup: { ...joinedSetup, anchor: `${drive}/${folder}` } }), createGraphKv(null));
    expect(again).toMatchObject({ setupViaJoined: true, docs: { setup: { json: { company: { name: 'Firma' } } } } });
  });

  it('goes on past a failing place, finds my app folder and names the problem', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Apps/drovanta Zivevuve/einrichtung.json', content: setupDoc('Allein') } });
    const drive = await myDrive();
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/i9:/.drovanta/einrichtung.json`, status: 503, count: null }] });
    const report = newReport();
    const found = await findSetup(g.http, { caps: { account: 'work' }, projectsStorage: { driveId: drive, itemId: 'i9' } }, [], report);
    expect(found).toMatchObject({ anchor: 'approot', doc: { json: { company: { name: 'Allein' } } } });
    expect(report.checked).toEqual(['Hauptablage', 'eigener App-Ordner']);
    expect(report.problems).toEqual([expect.stringMatching(/^Hauptablage: HTTP 503/)]);
  });

  it('searches followed sites and then Microsoft search only when allowed, ignoring hits outside ".drovanta"', async () => {
    const archive = await library('Archiv');
    await g.fake.control({ putFile: { site: SITE, library: 'Archiv', path: 'Irgendwo/einrichtung.json', content: setupDoc('Falsch') } });
    await g.fake.control({ putFile: { site: SITE, library: 'Archiv', path: 'Firma/.drovanta/einrichtung.json', content: setupDoc('Contoso') } });
    const folder = await itemId(archive, 'Firma');
    const quiet = newReport();
    expect(await findSetup(g.http, { caps: { account: 'work', sharepoint: true } }, [], quiet)).toBeNull();
    expect(quiet.sitesSearched).toBeUndefined();

    const report = newReport();
    const found = await findSetup(g.http, { caps: { account: 'work', sharepoint: true }, searchSites: true }, [], report);
    expect(found).toMatchObject({ anchor: `${archive}/${folder}`, doc: { json: { company: { name: 'Contoso' } } } });
    expect(report.sitesSearched).toBe(true);
    expect(report.checked).toContain('Microsoft-Suche');
    expect(await searchSetup(g.http, newReport(), () => false)).toBeNull();

    // A followed site's library is probed before the search.
    await g.fake.control({ followSite: { user: ADDRESS, site: SITE } });
    await g.fake.control({ putFile: { site: SITE, library: 'Archiv', path: '.drovanta/einrichtung.json', content: setupDoc('Wurzel') } });
    const viaSites = await findSetup(g.http, { caps: { account: 'work', sharepoint: true }, searchSites: true }, [], newReport());
    expect(viaSites).toMatchObject({ anchor: `root:${archive}`, doc: { json: { company: { name: 'Wurzel' } } } });
  });

  it('reports a second setup of the organisation unless its maker joined the found one or it is the same file', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/einrichtung.json', content: setupDoc('Contoso') } });
    const drive = await myDrive();
    const folder = await itemId(drive, 'Projekte');
    const storage = { kind: 'onedrive', driveId: drive, itemId: folder };
    const rivalDoc = setupDoc('Contoso GmbH', { setup: { origin: { at: '2025-02-02T00:00:00Z', email: 'ben@contoso.example', name: 'Ben', aad: 'oid-ben' } } });
    await g.fake.control({ putFile: { site: SITE, library: 'Dokumente', path: '.drovanta/einrichtung.json', content: rivalDoc } });
    const snap = await pullAll(g.http, context({ projectsStorage: storage, checkRival: true, readProposals: true }), createGraphKv(null));
    expect(snap.rivalSetup).toEqual({ anchor: 'team:team-1', company: 'Contoso GmbH', by: 'Ben', at: '2025-02-02T00:00:00Z' });
    expect(snap.proposals).toEqual([]);
    const found = { doc: snap.docs.setup as { item: Record<string, unknown>; json: unknown }, anchor: snap.setupAnchor as string };
    const teams = snap.joinedTeams ?? [];
    const caps = { account: 'work' };
    expect(await findRivalSetup(g.http, { caps }, teams, found, false, { email: ADDRESS, joined: ['oid-ben'] })).toBeNull();
    // The same origin time is the same setup.
    await g.fake.control({ putFile: { site: SITE, library: 'Dokumente', path: '.drovanta/einrichtung.json', content: setupDoc('Kopie') } });
    expect(await findRivalSetup(g.http, { caps }, teams, found, false, { email: ADDRESS })).toBeNull();
  });

  it('reads the proposals as a list with their item ids and answers nothing for an unreadable file', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/vorschlaege.json', content: { format: 1, proposals: { i1: { kind: 'template', by: 'Ben' } } } } });
    const drive = await myDrive();
    const storage = { driveId: drive, itemId: await itemId(drive, 'Projekte') };
    expect(await pullProposals(g.http, storage)).toEqual([{ kind: 'template', by: 'Ben', itemId: 'i1' }]);
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/${storage.itemId}:/.drovanta/vorschlaege.json:/content`, status: 500, count: null }] });
    expect(await pullProposals(g.http, storage)).toBeUndefined();
  });
});

describe('the roster the steward writes', () => {
  const tree = (setup: Record<string, unknown>, roster?: unknown): AppState => {
    const state = emptyState();
    state.me = 'p1';
    state.people = [
      person('p1', 'Anna', 'Anna@Contoso.example', { graph: { id: 'oid-a' } }),
      person('p2', 'Ben', 'ben@contoso.example'),
      person('p3', 'Ohne', ''),
    ];
    state.setup = { origin: { id: 'p1', at: '2025-01-01T00:00:00Z' }, ...setup };
    state.graph = { docs: { setup: true }, ...(roster ? { roster } : {}) };
    return state;
  };
  const snap = (extra: Partial<Snapshot> = {}): Snapshot => ({ at: '2025-05-05T00:00:00Z', me: {}, mailboxes: [], docs: {}, limited: [], setupAnchor: 'd1/i1', ...extra });
  const members = [
    { userId: 'oid-z', displayName: 'Zoe', email: 'ZOE@contoso.example', roles: [] },
    { userId: 'oid-a', email: 'anna@contoso.example', roles: ['owner'] },
    { displayName: 'Gast ohne Konto', email: 'gast@x.de' },
  ];

  it('lists the colleagues without a team, sorted by address, and nothing once stored', () => {
    const update = rosterUpdate(tree({}), snap(), 'work');
    expect(update).toEqual({ roster: { format: 1, source: 'colleagues', at: '2025-05-05T00:00:00Z', members: [
      { aad: 'oid-a', name: 'Anna', email: 'anna@contoso.example', role: 'member' },
      { aad: '', name: 'Ben', email: 'ben@contoso.example', role: 'member' },
    ] } });
    expect(rosterUpdate(tree({}, update!.roster), snap(), 'work')).toBeNull();
  });

  it('takes the picked team and its members with user ids, owners marked, sorted by id', () => {
    const update = rosterUpdate(tree({}), snap({ team: { id: 't1', displayName: 'Firma', source: 'storage' }, members }), 'work');
    expect(update).toEqual({ teamId: 't1', teamName: 'Firma', roster: { format: 1, source: 'team', teamId: 't1', at: '2025-05-05T00:00:00Z', members: [
      { aad: 'oid-a', name: 'anna@contoso.example', email: 'anna@contoso.example', role: 'owner' },
      { aad: 'oid-z', name: 'Zoe', email: 'zoe@contoso.example', role: 'member' },
    ] } });
  });

  it.each([
    ['a personal account', tree({}), snap(), 'personal'],
    ['somebody else keeps the setup', tree({ steward: { id: 'p2' } }), snap(), 'work'],
    ['a setup in a team library', tree({}), snap({ setupAnchor: 'team:t1' }), 'work'],
    ['a team chosen as none and no members', tree({ teamSource: 'none', teamId: 't9' }), snap({ team: { id: 't1', source: 'chosen' } }), 'work'],
  ])('writes nothing for %s', (_, state, snapshot, kind) => {
    expect(rosterUpdate(state, snapshot, kind)).toBeNull();
  });
});
