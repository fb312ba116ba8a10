import { beforeEach, describe, expect, it } from 'vitest';
import { accessDe } from '../access/messages.de';
import { accessEn } from '../access/messages.en';
import { registerMessages, setLanguage } from '../shell/lang';
import { emptyState, type AppState, type ProjectTemplate, type StorageLocation } from '../state/core/records';
import { mockAuth } from './auth';
import { setupDoc } from './docs';
import { createGraphHttp, type GraphHttp } from './http';
import { personId } from './map';
import { registerSyncMessages } from './messages';
import { docDiff } from './plan';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { mergeSetup, registerSetupHandler, settingsDetail } from './setupWrite';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
registerMessages(accessDe, accessEn);
setLanguage('en');

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), registerSetupHandler);

let folder: { driveId: string; folderId: string };
let annaHttp: GraphHttp;
let benHttp: GraphHttp;
let annaPid: string;
let benPid: string;

const ORIGIN = { at: '2026-01-05T09:00:00.000Z', name: 'Anna Berg', email: 'anna@contoso.example' };

function tree(me: string): AppState {
  const s = emptyState();
  s.me = me;
  s.signedIn = true;
  s.company = { id: 'co', name: 'Contoso', domain: 'contoso.example', sharedMailboxId: '', teamName: 'Contoso Projekte' };
  s.people = [
    { id: annaPid, name: 'Anna Berg', initials: 'AB', email: 'anna@contoso.example', title: '', msRoles: ['global-admin', 'team-owner'] },
    { id: benPid, name: 'Ben Krause', initials: 'BK', email: 'ben@contoso.example', title: '', msRoles: ['team-member'] },
  ];
  s.setup = {
    projectsStorage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'Neubau Nord', url: '', itemId: folder.folderId, driveId: folder.driveId } as StorageLocation,
    teamId: 'team-1',
    numberScheme: { pattern: 'P-{n}' },
    editTemplates: 'members',
    steward: { id: annaPid, email: 'anna@contoso.example', name: 'Anna Berg', via: 'setup' },
    origin: ORIGIN,
  };
  s.templates = [{ id: 'tp1', name: 'Neubau', version: 1 } as ProjectTemplate];
  return s;
}

let seq = 0;
const entry = (fields?: Record<string, unknown>, base?: Record<string, unknown>): SyncOp => ({
  id: `s${++seq}`, key: 'doc.setup:setup', kind: 'doc.setup', ref: 'setup', createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0,
  ...(fields ? { fields, base } : {}),
});

async function push(state: AppState, http: GraphHttp, op: SyncOp): Promise<PushResult> {
  const result = await runPush(op, { state, http, unknown: false, caps: { onedrive: true, account: 'work' } });
  result.apply?.(state);
  return result;
}

/** A change of the state and the queue entry the planner makes of it. */
function changed(state: AppState, change: (s: AppState) => void): SyncOp {
  const before = setupDoc(state)!;
  change(state);
  const diff = docDiff(before, setupDoc(state))!;
  return entry(diff.fields, diff.base);
}

const setupFile = () => `/drives/${folder.driveId}/items/${folder.folderId}:/.drovanta/einrichtung.json`;
async function read(path: string): Promise<string | null> {
  const a = await g.http.request({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
  return a.status === 200 ? (a.body as string) : null;
}

beforeEach(async () => {
  const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
  const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
  const driveId = drives.value.find((d) => d.name === 'Dokumente')!.id;
  const item = (await g.http.request({ method: 'GET', path: `/drives/${driveId}/root:/Neubau Nord` })).body as { id: string };
  folder = { driveId, folderId: item.id };
  annaHttp = g.http;
  const auth = mockAuth(g.fake.base, 'ben@contoso.example');
  await auth.login(null);
  benHttp = createGraphHttp({ baseUrl: `${g.fake.base}/v1.0`, getToken: (force) => auth.token(force), maxRetries: 0, sleep: async () => {} });
  const oid = async (http: GraphHttp) => ((await http.request({ method: 'GET', path: '/me?$select=id' })).body as { id: string }).id;
  annaPid = personId(await oid(annaHttp));
  benPid = personId(await oid(benHttp));
});

describe('the detail of a setup notice', () => {
  it.each([
    ['a plain value as it is, an empty one as a dash', ['setup.currency', 'setup.region', 'setup.absenceCategories'], { setup: { currency: 'CHF', absenceCategories: [] } }, 'Region and currency: CHF\n\nAbsences: –'],
    ['a long value cut after 1,500 characters', ['setup.folders'], { setup: { folders: [{ name: 'x'.repeat(2000) }] } }, null],
  ])('%s', (_l, paths, doc, want) => {
    const text = settingsDetail(paths, doc);
    if (want !== null) expect(text).toBe(want);
    else expect(text.endsWith(' …') && text.length < 1600).toBe(true);
  });
});

describe('doc.setup', () => {
  it('the steward writes the setup into the main storage with signposts at the storage root and the team root', async () => {
    const anna = tree(annaPid);
    expect((await push(anna, annaHttp, entry())).status).toBe('done');
    expect(JSON.parse((await read(setupFile()))!)).toMatchObject({ format: 1, setup: { numberScheme: { pattern: 'P-{n}' } } });
    for (const root of [`/drives/${folder.driveId}/root`, '/groups/team-1/drive/root']) {
      const sign = JSON.parse((await read(`${root}:/.drovanta/wegweiser.json`))!);
      expect(sign).toMatchObject({ format: 1, einrichtung: { driveId: folder.driveId, itemId: folder.folderId }, company: 'Contoso' });
    }
    expect(anna.graph?.docs?.setup).toMatchObject({ extra: { anchor: `${folder.driveId}/${folder.folderId}` } });
  });

  it('a member who is not steward: the number scheme is refused with the steward text, a template change is written', async () => {
    const anna = tree(annaPid);
    await push(anna, annaHttp, entry());
    const ben = tree(benPid);
    ben.graph = JSON.parse(JSON.stringify(anna.graph));
    const stored = await read(setupFile());
    const before = (await g.fake.log()).length;
    const refused = await push(ben, benHttp, changed(ben, (s) => void (s.setup!.numberScheme = { pattern: 'B-{n}' })));
    expect(refused).toMatchObject({ status: 'failed', text: 'Not saved: Project numbers. Anna Berg manages the company settings – please ask Anna Berg.' });
    expect((await g.fake.log()).slice(before).filter((e) => e.method === 'PUT')).toEqual([]);
    expect(await read(setupFile())).toBe(stored);
    // The notice can show what was not saved, so the value can be handed to the steward.
    expect(ben.graph?.notices).toEqual([expect.objectContaining({ kind: 'setup', reason: 'steward', items: ['Project numbers'], detail: 'Project numbers: {\n  "pattern": "B-{n}"\n}' })]);

    const ben2 = tree(benPid);
    ben2.graph = JSON.parse(JSON.stringify(anna.graph));
    const written = await push(ben2, benHttp, changed(ben2, (s) => void (s.templates = [{ ...s.templates[0], name: 'Neubau 2' }])));
    expect(written.status).toBe('done');
    const doc = JSON.parse((await read(setupFile()))!);
    expect(doc.templates[0].name).toBe('Neubau 2');
    expect(doc.setup.numberScheme).toEqual({ pattern: 'P-{n}' });
  });

  it.each([
    ['someone took over since: my take-over is refused', { id: 'p-carl', email: 'carl@contoso.example', name: 'Carl Weiss', via: 'takeover' }, 'failed'],
    ['the steward set up the company: my take-over is written', { id: 'PID-ANNA', email: 'anna@contoso.example', name: 'Anna Berg', via: 'setup' }, 'done'],
  ])('a take-over against the document as it is now: %s', async (_, remoteSteward, status) => {
    const anna = tree(annaPid);
    await push(anna, annaHttp, entry());
    const steward = { ...remoteSteward, id: remoteSteward.id === 'PID-ANNA' ? annaPid : remoteSteward.id };
    const stored = JSON.parse((await read(setupFile()))!);
    const remote = JSON.stringify({ ...stored, setup: { ...stored.setup, steward } }, null, 2);
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/einrichtung.json', content: remote } });
    const ben = tree(benPid);
    ben.people[1].msRoles = ['global-admin'];
    ben.people.push({ id: 'p-carl', name: 'Carl Weiss', initials: 'CW', email: 'carl@contoso.example', title: '', msRoles: ['global-admin'] });
    ben.graph = JSON.parse(JSON.stringify(anna.graph));
    const result = await push(ben, benHttp, changed(ben, (s) => void (s.setup!.steward = { id: benPid, email: 'ben@contoso.example', name: 'Ben Krause', via: 'takeover' })));
    expect(result.status).toBe(status);
    const now = JSON.parse((await read(setupFile()))!);
    if (status === 'failed') {
      expect(result.text).toContain('Carl Weiss');
      expect(now.setup.steward).toMatchObject({ id: 'p-carl' });
      expect(ben.graph?.notices).toEqual([expect.objectContaining({ kind: 'setup', reason: 'takenOver' })]);
    } else expect(now.setup.steward).toMatchObject({ id: benPid, via: 'takeover' });
  });

  it('Microsoft 365 refuses ".drovanta" with 403: the no-write-access text', async () => {
    const anna = tree(annaPid);
    await g.fake.control({ faults: [{ method: 'PUT', path: `/v1.0/drives/${folder.driveId}/items/${folder.folderId}:/.drovanta*`, status: 403, count: null }] });
    try {
      const result = await push(anna, annaHttp, entry());
      expect(result).toMatchObject({ status: 'failed', text: expect.stringContaining('No write access in the projects folder (folder “.drovanta”) – please ask IT or Anna Berg.') });
    } finally {
      await g.fake.control({ clearFaults: true });
    }
    expect(anna.graph?.notices).toEqual([expect.objectContaining({ kind: 'setup', reason: 'noWrite' })]);
  });

  it('a setup of another origin at the chosen place is not overwritten', async () => {
    const foreign = JSON.stringify({ format: 1, setup: { origin: { at: '2025-06-01T00:00:00.000Z', name: 'Fremd' } } });
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/einrichtung.json', content: foreign } });
    const anna = tree(annaPid);
    const result = await push(anna, annaHttp, entry());
    expect(result).toMatchObject({ status: 'conflict', text: 'There’s already a different drov:anta setup at the chosen place – not overwritten. Please join it there or choose another folder.' });
    expect(await read(setupFile())).toBe(foreign);
  });
});

describe('setup merge', () => {
  const base = { format: 1, setup: { numberScheme: 'A', folders: ['x'], history: [{ at: '1', action: 'a', by: 'u' }], automations: [{ id: 'a1', name: 'A' }] }, templates: [{ id: 't1', name: 'T' }] };
  it.each([
    ['different settings of both sides survive', { setup: { ...base.setup, numberScheme: 'B' } }, { setup: { ...base.setup, folders: ['y'] } }, ['setup'], { numberScheme: 'B', folders: ['y'] }, []],
    ['the same setting: the remote stays and the setting is lost', { setup: { ...base.setup, numberScheme: 'B' } }, { setup: { ...base.setup, numberScheme: 'C' } }, ['setup'], { numberScheme: 'C' }, ['setup.numberScheme']],
    ['histories are joined and sorted', { setup: { ...base.setup, history: [...base.setup.history, { at: '3', action: 'b', by: 'u' }] } }, { setup: { ...base.setup, history: [...base.setup.history, { at: '2', action: 'c', by: 'v' }] } }, ['setup'], { history: [{ at: '1', action: 'a', by: 'u' }, { at: '2', action: 'c', by: 'v' }, { at: '3', action: 'b', by: 'u' }] }, []],
    ['an automation changed on both sides is lost by id', { setup: { ...base.setup, automations: [{ id: 'a1', name: 'Mine' }] } }, { setup: { ...base.setup, automations: [{ id: 'a1', name: 'Theirs' }] } }, ['setup'], { automations: [{ id: 'a1', name: 'Theirs' }] }, ['setup.automations.a1']],
    ['an automation I approved that the document holds from someone else keeps its stored approval', { setup: { ...base.setup, automations: [{ id: 'a1', name: 'A', approved: { by: 'me', fp: 'x' } }] } }, { setup: base.setup }, ['setup'], { automations: [{ id: 'a1', name: 'A' }] }, []],
  ])('%s', (_, own, remote, fields, wantSetup, wantLost) => {
    const { doc, lost } = mergeSetup({ ...base, ...remote }, { ...base, ...own }, fields, base, false);
    expect(doc.setup).toMatchObject(wantSetup);
    if ('automations' in wantSetup) expect((doc.setup as { automations: unknown }).automations).toEqual(wantSetup.automations);
    expect(lost).toEqual(wantLost);
  });

  it('templates by id: my change wins where the remote kept the base, an added one is kept', () => {
    const own = { ...base, templates: [{ id: 't1', name: 'Mine' }, { id: 't2', name: 'New' }] };
    const remote = { ...base, templates: [{ id: 't1', name: 'T' }, { id: 't3', name: 'Theirs' }] };
    expect(mergeSetup(remote, own, ['templates'], base, false)).toEqual({ doc: { ...base, templates: [{ id: 't1', name: 'Mine' }, { id: 't3', name: 'Theirs' }, { id: 't2', name: 'New' }] }, lost: [] });
  });
});
