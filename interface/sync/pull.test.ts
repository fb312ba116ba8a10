import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { recentLog } from '../shell/applog';
import { setLanguage } from '../shell/lang';
import { startFakeGraph, type FakeGraph, type FakeLogEntry } from './testing/fakeGraph';
import { createGraphKv, type GraphKv } from './kv';
import { registerSyncMessages } from './messages';
import {
  encodePath,
  joinedOf,
  libraryOfUrl,
  mailKeys,
  attachmentContent,
  driveItemContent,
  pickTeam,
  pullAll,
  pullOlderMessages,
  readMailbox,
  registerPullReader,
  resolveStorage,
  searchMailbox,
  type MailboxRead,
  type PullContext,
} from './pull';
import { MAIL_PROPS_VERSION } from './util';

registerSyncMessages();

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const ADDRESS = 'anna@contoso.example';
const DAY = 86400000;

let g: FakeGraph;
let kv: GraphKv;
beforeAll(async () => {
  await setLanguage('en');
  g = await startFakeGraph(ADDRESS, { seed: SEED });
});
afterAll(async () => {
  g?.fake.stop();
  await setLanguage('de');
});
beforeEach(async () => {
  await g.fake.control({ reset: true });
  kv = createGraphKv(null);
  await g.fake.control({ generate: { user: ADDRESS, folder: 'inbox', messages: 50, since: new Date(Date.now() - 100 * DAY).toISOString() } });
  await g.fake.control({ generate: { user: ADDRESS, folder: 'neubau', messages: 6, attachmentsEvery: 2, since: new Date(Date.now() - 10 * DAY).toISOString() } });
  await g.fake.control({ generate: { user: ADDRESS, folder: 'junk-sub', messages: 3 } });
});

const read = (windowDays = 120) => readMailbox(g.http, kv, '/me', 'personal', ADDRESS, 'Anna', windowDays, 'u1');
const count = (box: MailboxRead) => Object.values(box.messages).reduce((n, d) => n + d.items.length, 0);
const since = async () => (await g.fake.log()).at(-1)?.seq ?? 0;
const deltaGets = (entries: FakeLogEntry[]) => entries.filter((e) => e.method === 'GET' && e.path.includes('/messages/delta'));
const folderOf = (box: MailboxRead, wellKnownOrName: string) => box.folders.find((f) => f.wellKnown === wellKnownOrName || f.displayName === wellKnownOrName)!;

describe('reading a mailbox', () => {
  it('reads 30 days first, the whole window next, and only the deltas when nothing changed', async () => {
    const first = await read();
    const inbox = folderOf(first, 'inbox');
    const oldest = Math.min(...first.messages[inbox.id].items.map((m) => Date.parse(m.receivedDateTime!)));
    expect(oldest).toBeGreaterThanOrEqual(Date.now() - 30 * DAY - 60000);
    expect(kv.get(mailKeys(ADDRESS).window)).toBe(30);
    expect(kv.get(mailKeys(ADDRESS).props)).toBe(MAIL_PROPS_VERSION);

    const second = await read();
    expect(second.messages[inbox.id].items.length).toBeGreaterThan(first.messages[inbox.id].items.length);
    expect(Math.min(...second.messages[inbox.id].items.map((m) => Date.parse(m.receivedDateTime!)))).toBeLessThan(Date.now() - 60 * DAY);
    expect(kv.get(mailKeys(ADDRESS).window)).toBe(120);

    const mark = await since();
    const third = await read();
    expect(count(third)).toBe(0);
    const entries = await g.fake.log(mark);
    const tried = third.folders.filter((f) => !['junkemail', 'syncissues'].includes(f.wellKnown ?? ''));
    expect(deltaGets(entries)).toHaveLength(tried.length);
    expect(deltaGets(entries).every((e) => e.path.includes('deltatoken'))).toBe(true);
    expect(entries.filter((e) => e.path === '/v1.0/$batch')).toHaveLength(1);
  });

  it('finds child folders breadth first, marks well-known folders and skips what lies below junk mail', async () => {
    const box = await read();
    expect(box.folders.map((f) => f.displayName)).toEqual(expect.arrayContaining(['Projekte', 'Neubau Nord', 'Alt']));
    expect(folderOf(box, 'Alt').wellKnown).toBe('syncissues');
    expect(folderOf(box, 'Junk-E-Mail').wellKnown).toBe('junkemail');
    expect(box.messages[folderOf(box, 'Alt').id]).toBeUndefined();
    const neubau = box.messages[folderOf(box, 'Neubau Nord').id].items;
    expect(neubau).toHaveLength(6);
    expect(neubau.filter((m) => m.hasAttachments).map((m) => m.attachments)).toEqual(Array(3).fill([expect.objectContaining({ name: expect.stringMatching(/^Anlage/), contentType: 'application/pdf' })]));
    expect(box.categories).toEqual([expect.objectContaining({ displayName: 'Rot' })]);
    expect(box.workingHours).toMatchObject({ daysOfWeek: expect.any(Array) });
  });

  it('loses only the delta link of a folder that failed', async () => {
    const first = await read();
    const inbox = folderOf(first, 'inbox');
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/me/mailFolders/${inbox.id}/messages/delta`, status: 500, count: null }] });
    try {
      const second = await read(30);
      expect(second.messages[inbox.id]).toBeUndefined();
    } finally {
      await g.fake.control({ clearFaults: true });
    }
    const links = kv.get<Record<string, string>>(mailKeys(ADDRESS).delta)!;
    expect(links[inbox.id]).toBeUndefined();
    expect(links[folderOf(first, 'Neubau Nord').id]).toContain('deltatoken');
    expect(recentLog().some((l) => l.includes('Mailordner 1 (inbox) übersprungen: HTTP 500'))).toBe(true);

    const tried = first.folders.filter((f) => !['junkemail', 'syncissues'].includes(f.wellKnown ?? ''));
    await g.fake.control({ faults: tried.map((f) => ({ method: 'GET', path: `/v1.0/me/mailFolders/${f.id}/messages/delta`, status: 500, count: null })) });
    try {
      await expect(read(30)).rejects.toThrow(`Postfach: kein Ordner lesbar (${tried.length})`);
    } finally {
      await g.fake.control({ clearFaults: true });
    }
  });

  it('reads again without $expand after a 400 and fills messages the delta answered in part', async () => {
    await g.fake.control({ partialMail: { user: ADDRESS, folder: 'inbox', count: 2 } });
    await g.fake.control({ mailExpand400: true });
    const box = await read();
    expect(recentLog().some((l) => /Mailordner \d+: HTTP 400 mit \$expand \(ErrorInvalidProperty\), lese ohne/.test(l))).toBe(true);
    expect(recentLog().some((l) => l.includes('Mails mit Teilantwort im Delta: 2, nachgeladen: 2'))).toBe(true);
    const all = Object.values(box.messages).flatMap((d) => d.items);
    expect(all.every((m) => m.subject && m.from && m.receivedDateTime)).toBe(true);
  });

  it('drops the delta links once when the mail properties version changed', async () => {
    await read();
    kv.set(mailKeys(ADDRESS).props, MAIL_PROPS_VERSION - 1);
    const again = await read();
    expect(count(again)).toBeGreaterThan(0);
    expect(recentLog().some((l) => l.includes(`Mail-Eigenschaften v${MAIL_PROPS_VERSION} – Fenster einmal neu gelesen`))).toBe(true);
  });

  it('searches a mailbox with the text quoted', async () => {
    await expect(searchMailbox(g.http, 'me', '  ')).resolves.toEqual([]);
    const hits = await searchMailbox(g.http, 'me', 'Nachricht "49\\', 5);
    expect(hits).toEqual([expect.objectContaining({ subject: 'Nachricht 49', from: 'Ben Krause', date: expect.any(String) })]);
    const sent = g.sent.filter((r) => r.path.includes('$search=')).at(-1)!;
    expect(decodeURIComponent(sent.path.split('$search=')[1].split('&')[0])).toBe('"Nachricht  49"');
  });

  it('loads older mails of a folder newest first, up to the asked number', async () => {
    const before = new Date(Date.now() - 40 * DAY).toISOString();
    const older = await pullOlderMessages(g.http, 'me', 'inbox', before, 7);
    expect(older).toHaveLength(7);
    const times = older.map((m) => Date.parse(m.receivedDateTime!));
    expect(times.every((t) => t < Date.parse(before))).toBe(true);
    expect([...times].sort((a, b) => b - a)).toEqual(times);
    const attached = await pullOlderMessages(g.http, 'me', 'neubau', new Date().toISOString());
    expect(attached.filter((m) => m.attachments)).toHaveLength(3);
  });
});

describe('contents', () => {
  it('downloads an attachment and a drive item as base64', async () => {
    const first = (await pullOlderMessages(g.http, 'me', 'neubau', new Date().toISOString())).find((m) => m.attachments)!;
    const attachment = (first.attachments as { id: string }[])[0];
    let seen = 0;
    expect(await attachmentContent(g.http, 'me', first.id, attachment.id, (n) => void (seen = n))).toBe('JVBERi0=');
    expect(seen).toBe(5);
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/notiz.txt', content: 'Hallo' } });
    const item = (await g.http.request({ method: 'GET', path: '/me/drive/root:/Projekte/notiz.txt' })).body as { id: string; parentReference: { driveId: string } };
    expect(await driveItemContent(g.http, item.parentReference.driveId, item.id)).toBe(btoa('Hallo'));
    await expect(driveItemContent(g.http, item.parentReference.driveId, 'gone')).rejects.toMatchObject({ status: 404 });
  });
});

describe('storage addressing', () => {
  it('encodes each segment and drops empty ones', () => {
    expect(encodePath('/Projekte//A B/ü/')).toBe('Projekte/A%20B/%C3%BC');
    expect(encodePath('')).toBe('');
  });

  it('finds the library of an address and the path below it', async () => {
    const base = 'https://contoso.sharepoint.example/sites/Projekte';
    expect((await libraryOfUrl(g.http, `${base}/Shared%20Documents`)).drive.name).toBe('Dokumente');
    expect(await libraryOfUrl(g.http, `${base}/Shared Documents/Neubau Nord/Pläne`)).toMatchObject({ drive: { name: 'Dokumente' }, path: 'neubau nord/pläne' });
    await expect(libraryOfUrl(g.http, `${base}/Nirgends`)).rejects.toMatchObject({ status: 404, message: `Library not found: ${base}/Nirgends` });
    const place = await resolveStorage(g.http, { kind: 'sharepoint', url: `${base}/Shared Documents`, library: 'Dokumente', path: 'Neubau Nord' });
    expect(place.webUrl).toBe(`${base}/Shared Documents/Neubau%20Nord`);
    const again = await resolveStorage(g.http, { kind: 'sharepoint', driveId: place.driveId, itemId: place.itemId });
    expect(again.itemId).toBe(place.itemId);
    const gone = await resolveStorage(g.http, { kind: 'onedrive', driveId: place.driveId, itemId: 'gone', path: 'Projekte' });
    expect(gone.itemId).not.toBe(place.itemId);
  });

  it('picks the wanted team, the setup team or the one holding the storage', () => {
    const teams = [{ id: 'a', driveUrl: 'https://x/sites/A/Shared Documents' }, { id: 'b', driveUrl: 'https://x/sites/B/Shared Documents' }];
    const ctx = { teamId: 'a', teamSource: 'chosen', projectsStorage: { kind: 'sharepoint', url: 'https://x/sites/B/Shared Documents/Projekte' } };
    expect(pickTeam(ctx, teams, 'a', undefined)).toMatchObject({ team: { id: 'a' }, source: 'chosen' });
    expect(pickTeam(ctx, teams, 'b', undefined)).toMatchObject({ team: { id: 'b' }, source: 'setup' });
    expect(pickTeam(ctx, teams, undefined, 'a')).toMatchObject({ team: { id: 'a' }, source: 'setup' });
    expect(pickTeam(ctx, teams, undefined, undefined)).toMatchObject({ team: { id: 'b' }, source: 'storage' });
    expect(pickTeam({}, teams, 'zz', undefined)).toBeNull();
  });
});

describe('pullAll', () => {
  const context = (extra: Partial<PullContext> = {}): PullContext => ({
    caps: { account: 'work', teams: true, onedrive: true, sharepoint: true, mail: true, sharedMailbox: false, calendar: false, tasks: 'planner' },
    mailWindowDays: 120,
    ...extra,
  });

  it('reads the account, its team and mailbox and names the readers that are missing or failed', async () => {
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/organization', status: 500, count: null }] });
    const off = registerPullReader('todo', async () => {
      throw Object.assign(new Error('x'), {});
    });
    try {
      const snap = await pullAll(g.http, context(), kv);
      expect(snap.me).toMatchObject({ mail: ADDRESS });
      expect(snap.joinedTeams).toEqual([expect.objectContaining({ id: 'team-1', driveUrl: 'https://contoso.sharepoint.example/sites/Projekte/Shared Documents' })]);
      expect(snap.mailboxes).toHaveLength(1);
      expect(snap.limited).toEqual(expect.arrayContaining(['organization (temporary)', 'setup', 'channels', 'todo (temporary)']));
      expect(snap.plannerRead).toBe('noTeam');
      expect(snap.docs.personal).toBeNull();
    } finally {
      off();
      await g.fake.control({ clearFaults: true });
    }
  });

  it('gives a step failing with 404 its plain name and throws on 401', async () => {
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/me/joinedTeams', status: 404, count: null }] });
    try {
      const snap = await pullAll(g.http, context({ caps: { account: 'work', teams: true } }), kv);
      expect(snap.limited).toContain('team');
    } finally {
      await g.fake.control({ clearFaults: true });
    }
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/me/joinedTeams', status: 401, count: null }] });
    try {
      await expect(pullAll(g.http, context({ caps: { account: 'work', teams: true } }), kv)).rejects.toMatchObject({ status: 401 });
    } finally {
      await g.fake.control({ clearFaults: true });
    }
  });

  it('remembers the later of the joined setups of the context and the personal document', async () => {
    const older = { anchor: 'd1/i1', at: '2025-01-01T00:00:00Z' };
    const newer = { anchor: 'd2/i2', at: '2025-02-01T00:00:00Z', by: 'Ben' };
    expect(joinedOf({ format: 2, 'setup.joinedSetup': newer })).toEqual(newer);
    expect(joinedOf({ format: 1, personalSetup: { joinedSetup: older } })).toEqual(older);
    expect(joinedOf({ format: 2, 'setup.joinedSetup': { anchor: 'kein-anker', at: 'x' } })).toBeUndefined();
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Apps/drovanta Zivevuve/einstellungen.json', content: { format: 2, 'setup.joinedSetup': newer } } });
    const caps = { account: 'work', onedrive: true };
    expect((await pullAll(g.http, context({ caps, joinedSetup: older }), kv)).joinedSetup).toEqual(newer);
    expect((await pullAll(g.http, context({ caps, joinedSetup: { ...older, at: '2025-03-01T00:00:00Z' } }), kv)).joinedSetup).toMatchObject({ anchor: 'd1/i1' });
  });

  it('skips the download of a document whose eTag the state already has', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Apps/drovanta Zivevuve/zeiten.json', content: { format: 1, work: [] } } });
    const first = await pullAll(g.http, context({ caps: { account: 'work', onedrive: true } }), kv);
    expect(first.docs.time?.json).toEqual({ format: 1, work: [] });
    const etag = first.docs.time!.item.eTag as string;
    const again = await pullAll(g.http, context({ caps: { account: 'work', onedrive: true }, known: { docEtag: () => etag } }), kv);
    expect(again.docs.time).toMatchObject({ json: null, item: { eTag: etag } });
  });
});
