import { beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type CalendarEvent, type Project } from '../state/core/records';
import { mail, project as projectRecord } from '../state/domain/shared/testTree';
import { setLanguage } from '../shell/lang';
import { registerLinkHandlers, odataQuote, pruneEntries } from './linkWrite';
import { registerSyncMessages } from './messages';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';

registerSyncMessages();
setLanguage('en');

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), registerLinkHandlers);

let drive: string;
const folders: Record<string, string> = {};

async function folderId(path: string): Promise<string> {
  return ((await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/${encodeURI(path)}` })).body as { id: string }).id;
}

beforeEach(async () => {
  const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
  const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
  drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
  await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Projekt B/notiz.txt', content: 'x' } });
  folders.A = await folderId('Neubau Nord');
  folders.B = await folderId('Projekt B');
});

function tree(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [{ id: 'u1', name: 'Anna Berg', initials: 'AB', email: 'anna@contoso.example', title: '' }];
  const p = (id: string, name: string, folder?: string) =>
    projectRecord(id, name, { graph: { id: `g-${id}`, extra: folder ? { driveId: drive, folderId: folder } : {} } }) as Project;
  s.projects = [p('pA', 'Halle', folders.A), p('pB', 'Dach', folders.B), p('pC', 'Ohne Ordner')];
  s.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Firma', storage: { kind: 'network', site: 's', library: 'l', path: '', url: '\\\\s\\l' } }];
  const event: CalendarEvent = { id: 'e1', ownerId: 'u1', title: 'Begehung', start: '2026-03-02T09:00:00.000Z', end: '2026-03-02T10:00:00.000Z', attendeeIds: [], linkKey: 'uid-1', projectId: 'pB', graph: { id: 'ge1' } };
  s.events = [event];
  return s;
}

let seq = 0;
const NOW = Date.now();
const op = (kind: string, ref: string, fields: Record<string, unknown>, base: Record<string, unknown>, data?: Record<string, unknown>): SyncOp => ({
  id: `l${++seq}`, key: `${kind}:${ref}`, kind, ref, createdAt: NOW, attempts: 0, waits: 0, nextAt: 0, fields, base, ...(data ? { data } : {}),
});

async function push(state: AppState, entry: SyncOp): Promise<PushResult> {
  const result = await runPush(entry, { state, http: g.http, unknown: false });
  result.apply?.(state);
  return result;
}

const linkPath = (folder: string, file: string) => `/drives/${drive}/items/${folder}:/.drovanta/${file}`;
async function stored(folder: string, file = 'termine.json'): Promise<string | null> {
  const a = await g.http.request({ method: 'GET', path: `${linkPath(folder, file)}:/content`, responseType: 'text' });
  return a.status === 200 ? (a.body as string) : null;
}
const put = (folder: string, content: unknown) =>
  g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: `${folder}/.drovanta/termine.json`, content: typeof content === 'string' ? content : JSON.stringify(content) } });

describe('event links', () => {
  it('moving an event from A to B writes it into B and marks it removed in A', async () => {
    const s = tree();
    await put('Neubau Nord', { format: 1, events: { 'uid-1': { by: 'u1', at: new Date(NOW - 86_400_000).toISOString(), owner: 'u1', title: 'Begehung' } } });
    const result = await push(s, op('eventLink.set', 'e1', { projectId: 'pB' }, { projectId: 'pA' }, { key: 'uid-1' }));
    expect(result.status).toBe('done');
    const b = JSON.parse((await stored(folders.B))!);
    expect(b).toMatchObject({ format: 1, events: { 'uid-1': { by: 'u1', byName: 'Anna Berg', at: new Date(NOW).toISOString(), owner: 'u1', title: 'Begehung' } } });
    expect((await stored(folders.B))!).toContain('\n "events"');
    expect(JSON.parse((await stored(folders.A))!).events['uid-1']).toMatchObject({ removed: true, by: 'u1' });
    expect((s.eventLinks as Record<string, { known: boolean }>).pB.known).toBe(true);
  });

  it("a newer entry from someone else in the old project's file is left alone", async () => {
    const s = tree();
    const newer = { format: 1, events: { 'uid-1': { by: 'u2', at: new Date(NOW + 86_400_000).toISOString(), owner: 'u2', title: 'Begehung' } } };
    await put('Neubau Nord', newer);
    await push(s, op('eventLink.set', 'e1', { projectId: 'pB' }, { projectId: 'pA' }, { key: 'uid-1' }));
    expect(JSON.parse((await stored(folders.A))!)).toEqual(newer);
  });

  it.each([
    ['its entries are no object', '{"format":1,"events":[1,2]}'],
    ['it is cut off', '{"format":1,"events":{"uid-9":{"by":"u2",'],
    ['it is a list', '[{"events":{}}]'],
  ])('a broken termine.json is never overwritten: %s', async (_, content) => {
    const s = tree();
    await put('Projekt B', content);
    const before = await stored(folders.B);
    const result = await push(s, op('eventLink.set', 'e1', { projectId: 'pB' }, { projectId: null }, { key: 'uid-1' }));
    expect(result).toMatchObject({ status: 'failed', text: 'Event assignments of the project unreadable – nothing overwritten' });
    expect(await stored(folders.B)).toBe(before);
  });
});

describe('checking and refreshing event links in Outlook', () => {
  const entry = (over: Record<string, unknown> = {}) => ({ by: 'u1', at: new Date(NOW - 86_400_000).toISOString(), owner: 'u1', title: 'Begehung', start: '2026-03-02T09:00:00.000Z', end: '2026-03-02T10:00:00.000Z', ...over });
  const outlookEvent = (iCalUId: string, start: string, end: string) =>
    g.http.request({ method: 'POST', path: '/me/events', body: { subject: 'Begehung verschoben', iCalUId, start: { dateTime: start, timeZone: 'UTC' }, end: { dateTime: end, timeZone: 'UTC' } } });

  it('an event gone here but only moved in Outlook keeps its entry, at its new time', async () => {
    const key = "uid-O'Brien";
    await outlookEvent('uid-other', '2026-01-01T08:00:00', '2026-01-01T09:00:00');
    await outlookEvent(key, '2026-03-05T13:00:00', '2026-03-05T14:30:00');
    await put('Neubau Nord', { format: 1, events: { [key]: entry() } });
    const s = tree();
    s.events = [];
    const result = await push(s, op('eventLink.set', 'e-gone', { projectId: null }, { projectId: 'pA' }, { key, gone: true, verify: true }));
    expect(result.status).toBe('done');
    expect(JSON.parse((await stored(folders.A))!).events[key]).toMatchObject({ start: '2026-03-05T13:00:00.000Z', end: '2026-03-05T14:30:00.000Z', title: 'Begehung verschoben' });
    expect(JSON.parse((await stored(folders.A))!).events[key].removed).toBeUndefined();
  });

  it('an event that is gone in Outlook too is marked removed', async () => {
    await put('Neubau Nord', { format: 1, events: { 'uid-1': entry() } });
    const s = tree();
    s.events = [];
    await push(s, op('eventLink.set', 'e-gone', { projectId: null }, { projectId: 'pA' }, { key: 'uid-1', gone: true, verify: true }));
    expect(JSON.parse((await stored(folders.A))!).events['uid-1']).toMatchObject({ removed: true, by: 'u1' });
  });

  it('a refresh writes the new summary over a live entry and never brings back a removed one', async () => {
    await put('Projekt B', { format: 1, events: { 'uid-1': entry(), 'uid-2': entry({ removed: true }) } });
    const s = tree();
    s.events[0].title = 'Begehung mit Bauherr';
    s.events.push({ ...s.events[0], id: 'e2', linkKey: 'uid-2', graph: { id: 'ge2' } });
    await push(s, op('eventLink.set', 'e1', { projectId: 'pB' }, { projectId: 'pB' }, { key: 'uid-1', refresh: true }));
    await push(s, op('eventLink.set', 'e2', { projectId: 'pB' }, { projectId: 'pB' }, { key: 'uid-2', refresh: true }));
    const events = JSON.parse((await stored(folders.B))!).events;
    expect(events['uid-1']).toMatchObject({ title: 'Begehung mit Bauherr', at: new Date(NOW).toISOString() });
    expect(events['uid-2']).toEqual(entry({ removed: true }));
  });
});

describe('mail links', () => {
  it('a project without a Microsoft 365 folder keeps the assignment here with a local linkError, the queue does not fail', async () => {
    const s = tree();
    s.mailboxes = [{ id: 'mb1', kind: 'personal', name: 'Anna', address: 'anna@contoso.example', ownerId: 'u1' }];
    s.mails = [mail({ id: 'm1', mailboxId: 'mb1', conversationId: 'c1', internetMessageId: '<a@b>', graph: { id: 'gm1' } })];
    const result = await push(s, op('mailLink.set', 'c1', { projectId: 'pC' }, { projectId: null }));
    expect(result.status).toBe('done');
    expect(s.mails[0].linkError).toMatchObject({ projectId: 'pC', text: 'the project has no folder in Microsoft 365', local: true });
  });
});

describe('link entries', () => {
  it.each([
    ["O'Brien", "'O''Brien'"],
    ['plain', "'plain'"],
    ["a''b", "'a''''b'"],
  ])('the key %s is quoted as %s', (key, want) => {
    expect(odataQuote(key)).toBe(want);
  });

  it('removed entries older than 90 days are pruned, live ones stay', () => {
    const now = Date.parse('2026-06-01T00:00:00Z');
    const entries = { old: { removed: true, at: '2026-02-01T00:00:00Z' }, recent: { removed: true, at: '2026-05-01T00:00:00Z' }, live: { at: '2025-01-01T00:00:00Z' } };
    expect(Object.keys(pruneEntries(entries, now))).toEqual(['recent', 'live']);
  });
});
