import { describe, expect, it } from 'vitest';
import { emptyState, type Activity, type AppState, type CalendarEvent, type Contact } from '../state/core/records';
import { setLanguage } from '../shell/lang';
import { contactAddress, eventBody, eventDescription, registerCalendarHandlers, splitName } from './calendarPush';
import { registerSyncMessages } from './messages';
import { runPush } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import type { TimeNotice } from './timecal';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { PROP } from './util';

registerSyncMessages();
setLanguage('en');

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), registerCalendarHandlers);

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).toISOString();

function tree(): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [
    { id: 'u1', name: 'Anna Berg', initials: 'AB', email: 'anna@contoso.example', title: '' },
    { id: 'u2', name: 'Ben Ott', initials: 'BO', email: 'ben@contoso.example', title: '' },
  ];
  return s;
}

const event = (fields: Partial<CalendarEvent> = {}): CalendarEvent => ({
  id: 'e1', ownerId: 'u1', title: 'Begehung', start: '2026-03-02T09:00:00.000Z', end: '2026-03-02T10:00:00.000Z', attendeeIds: [], ...fields,
});

let seq = 0;
const op = (kind: string, ref: string, more: Partial<SyncOp> = {}): SyncOp => ({
  id: `c${++seq}`, key: `${kind}:${ref}`, kind, ref, createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0, ...more,
});

const CAPS = { account: 'work', calendar: true, contacts: true };

async function push(state: AppState, entry: SyncOp, unknown = false): Promise<PushResult> {
  const result = await runPush(entry, { state, http: g.http, caps: CAPS, unknown });
  result.apply?.(state);
  return result;
}

interface FakeEvent {
  id: string;
  subject: string;
  changeKey: string;
  start: { dateTime: string };
  end: { dateTime: string };
  body?: { content: string };
  responseStatus?: { response: string };
  singleValueExtendedProperties?: { id: string; value: string }[];
}

const EXPAND = `$expand=${encodeURIComponent(`singleValueExtendedProperties($filter=id eq '${PROP.id}')`)}`;
async function fakeEvents(calendar = ''): Promise<FakeEvent[]> {
  const path = calendar ? `/me/calendars/${calendar}/events` : '/me/events';
  return ((await g.http.request({ method: 'GET', path: `${path}?${EXPAND}` })).body as { value: FakeEvent[] }).value;
}
const utcMs = (dt: string) => Date.parse(`${dt.replace(/0+$/, '').replace(/\.$/, '')}Z`);

describe('event bodies', () => {
  it('an all-day event goes as whole UTC days, the end being the day after its last day', () => {
    const body = eventBody(tree(), event({ allDay: true, start: local(2026, 3, 4), end: local(2026, 3, 6) }), new Set(['start']));
    expect(body).toEqual({
      start: { dateTime: '2026-03-04T00:00:00', timeZone: 'UTC' },
      end: { dateTime: '2026-03-06T00:00:00', timeZone: 'UTC' },
      isAllDay: true,
    });
  });

  it('a full body: location and room, attendees by kind, extra attendees, reminder, show-as and the own properties', () => {
    const s = tree();
    const e = event({
      location: 'Baustelle', room: 'Raum 1', online: true, attendeeIds: ['u2', 'gone'], optional: ['GAST@example.org'],
      external: [{ name: 'Gast', email: 'gast@example.org' }], resources: [{ name: 'Beamer', email: 'beamer@contoso.example' }],
      description: 'Pläne mitbringen.  \n', extraAttendees: [{ name: 'Frau Ott' }, { name: 'Herr Li' }], reminderMin: 15, showAs: 'elsewhere',
      projectId: 'p1', doneAt: '2026-03-02T11:00:00.000Z',
    });
    const body = eventBody(s, e);
    expect(body.location).toEqual({ displayName: 'Baustelle' });
    expect(body.locations).toEqual([{ displayName: 'Baustelle' }, { displayName: 'Raum 1', locationType: 'conferenceRoom' }]);
    expect(body.attendees).toEqual([
      { emailAddress: { name: 'Ben Ott', address: 'ben@contoso.example' }, type: 'required' },
      { emailAddress: { name: 'Gast', address: 'gast@example.org' }, type: 'optional' },
      { emailAddress: { name: 'Beamer', address: 'beamer@contoso.example' }, type: 'resource' },
    ]);
    expect(body.body).toEqual({ contentType: 'text', content: 'Pläne mitbringen.\n\nAlso attending (not invited): Frau Ott, Herr Li' });
    expect(body).toMatchObject({ isOnlineMeeting: true, onlineMeetingProvider: 'teamsForBusiness', isReminderOn: true, reminderMinutesBeforeStart: 15, showAs: 'workingElsewhere', recurrence: null, isAllDay: false });
    expect(body.singleValueExtendedProperties).toEqual([
      { id: PROP.id, value: 'e1' },
      { id: PROP.project, value: 'p1' },
      { id: PROP.extraAttendees, value: JSON.stringify([{ name: 'Frau Ott' }, { name: 'Herr Li' }]) },
      { id: PROP.eventMeta, value: JSON.stringify({ done: '2026-03-02T11:00:00.000Z' }) },
    ]);
    expect(eventBody(s, event({ reminderMin: undefined, showAs: undefined }), new Set(['reminderMin', 'showAs']))).toEqual({ isReminderOn: false, showAs: 'busy' });
  });

  it('the extra attendees line follows the interface language', async () => {
    await setLanguage('de');
    try {
      expect(eventDescription('', [{ name: 'Frau Ott' }])).toBe('\n\nMit dabei (ohne Einladung): Frau Ott');
    } finally {
      await setLanguage('en');
    }
  });
});

describe('contact bodies', () => {
  it.each([
    ['Anna Maria Schmidt', 'Anna Maria', 'Schmidt'],
    ['Cher', 'Cher', ''],
    ['  Ben   Ott ', 'Ben', 'Ott'],
  ])('%j → given name %j, surname %j', (name, givenName, surname) => {
    expect(splitName(name)).toEqual({ givenName, surname });
  });

  it.each([
    ['Hauptstr. 1, 12345 Berlin', { street: 'Hauptstr. 1', postalCode: '12345', city: 'Berlin' }],
    ['Ringstr. 5, 1010 Wien', { street: 'Ringstr. 5', postalCode: '1010', city: 'Wien' }],
    ['Am Markt 2, Hamburg', { street: 'Am Markt 2', postalCode: '', city: 'Hamburg' }],
    ['Postfach 12', { street: 'Postfach 12' }],
    ['', {}],
  ])('%j → %j', (address, parts) => {
    expect(contactAddress(address)).toEqual(parts);
  });
});

describe('events in Outlook', () => {
  it('a new event carries its id; after a held POST and a restart the id is looked up first and the event is there once', async () => {
    const s = tree();
    s.events = [event()];
    await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', hold: 'ev' }] });
    void runPush(op('event.create', 'e1'), { state: structuredClone(s), http: g.http, unknown: false }).catch(() => undefined);
    const held = async () => (await g.fake.log()).some((x) => x.method === 'POST' && x.path === '/v1.0/me/events');
    for (let i = 0; i < 100 && !(await held()); i++) await new Promise((r) => setTimeout(r, 10));
    // The program ends here; Outlook still carries the request out.
    await g.fake.control({ release: 'ev' });
    for (let i = 0; i < 100 && !(await fakeEvents()).some((e) => e.subject === 'Begehung'); i++) await new Promise((r) => setTimeout(r, 10));
    g.sent.length = 0;
    const result = await push(s, op('event.create', 'e1'), true);
    expect(result).toMatchObject({ status: 'done', log: 'Event “Begehung” created in Outlook' });
    expect(g.sent[0].method).toBe('GET');
    expect(decodeURIComponent(g.sent[0].path)).toContain(`ep/value eq 'e1'`);
    expect(g.sent.some((r) => r.method === 'POST')).toBe(false);
    const mine = (await fakeEvents()).filter((e) => e.subject === 'Begehung');
    expect(mine).toHaveLength(1);
    expect(mine[0].singleValueExtendedProperties).toEqual([{ id: PROP.id, value: 'e1' }]);
    expect(s.events[0].graph).toMatchObject({ id: mine[0].id, etag: mine[0].changeKey });
    expect(s.events[0].linkKey).toBeTruthy();
  });

  it('changed in Outlook and here at once: the change key meets a 412, Outlook keeps its start, the local title is sent', async () => {
    const s = tree();
    s.events = [event()];
    await push(s, op('event.create', 'e1'));
    const gid = s.events[0].graph!.id;
    const outlookStart = '2026-03-02T08:00:00.000Z';
    await g.http.request({ method: 'PATCH', path: `/me/events/${gid}`, body: { start: { dateTime: '2026-03-02T08:00:00', timeZone: 'UTC' } } });
    const before = { title: 'Begehung', start: s.events[0].start };
    s.events[0] = { ...s.events[0], title: 'Abnahme', start: '2026-03-02T09:30:00.000Z' };
    g.sent.length = 0;
    const result = await push(s, op('event.patch', 'e1', { fields: { title: 'Abnahme', start: s.events[0].start }, base: before }));
    expect(result.status).toBe('done');
    expect(result.keepMark).toBe(true);
    expect(g.sent[0].headers?.['if-match']).toMatch(/^W\/".+"$/);
    const remote = (await fakeEvents()).find((e) => e.id === gid)!;
    expect(remote.subject).toBe('Abnahme');
    expect(utcMs(remote.start.dateTime)).toBe(Date.parse(outlookStart));
    expect(s.events[0].start).toBe(outlookStart);
    expect(s.events[0].graph).toMatchObject({ etag: remote.changeKey, conflict: { text: 'Changed in Outlook at the same time (Start) – Outlook version kept' } });
  });

  it('a patch of an event deleted in Outlook is a conflict', async () => {
    const s = tree();
    s.events = [event({ graph: { id: 'E-gone' } })];
    expect(await push(s, op('event.patch', 'e1', { fields: { title: 'x' }, base: { title: 'y' } }))).toMatchObject({ status: 'conflict', text: 'Event no longer exists in Outlook' });
  });

  it('an answer in doubt is not sent again when Outlook has it already', async () => {
    const s = tree();
    s.events = [event({ response: 'accepted' })];
    await push(s, op('event.create', 'e1'));
    const gid = s.events[0].graph!.id;
    await push(s, op('event.respond', 'e1', { fields: { response: 'accepted' } }));
    expect(g.sent.filter((r) => r.method === 'POST' && r.path.endsWith('/accept'))).toHaveLength(1);
    g.sent.length = 0;
    expect((await push(s, op('event.respond', 'e1', { fields: { response: 'accepted' } }), true)).status).toBe('done');
    expect(g.sent.map((r) => r.method)).toEqual(['GET']);
    expect((await fakeEvents()).find((e) => e.id === gid)).toBeTruthy();
    g.sent.length = 0;
    await push(s, op('event.respond', 'e1', { fields: { response: 'declined' } }), true);
    expect(g.sent.map((r) => `${r.method} ${r.path.split('?')[0].split('/').pop()}`)).toEqual([`GET ${gid}`, 'POST decline']);
  });

  it('occurrences: a detached one changes its day in Outlook, a cancelled one is deleted, a vanished day becomes a single event', async () => {
    const s = tree();
    const master = event({ id: 'm1', title: 'Daily', start: local(2026, 3, 2, 9), end: local(2026, 3, 2, 10), recurrence: { freq: 'daily' }, linkKey: undefined });
    s.events = [master];
    await push(s, op('event.create', 'm1'));
    s.events.push(event({ id: 'o1', title: 'Daily (moved)', start: local(2026, 3, 4, 11), end: local(2026, 3, 4, 12), seriesId: 'm1' }));
    const detached = await push(s, op('event.detach', 'o1', { data: { masterId: 'm1', day: '2026-03-04' } }));
    expect(detached.status).toBe('done');
    expect(s.events[1].graph?.id).toBe(`${s.events[0].graph!.id}_2026-03-04`);
    expect(s.events[1].linkKey).toBe(`${s.events[0].linkKey}@2026-03-04`);
    expect((await fakeEvents()).find((e) => e.id === s.events[1].graph!.id)?.subject).toBe('Daily (moved)');

    g.sent.length = 0;
    await push(s, op('event.cancelOccurrence', 'm1', { data: { day: '2026-03-05' } }));
    expect(g.sent.map((r) => r.method)).toEqual(['GET', 'DELETE']);
    expect(g.sent[1].path).toContain('_2026-03-05');

    s.events.push(event({ id: 'o2', title: 'Einzeln', start: local(2026, 3, 5, 11), end: local(2026, 3, 5, 12), seriesId: 'm1' }));
    await push(s, op('event.detach', 'o2', { data: { masterId: 'm1', day: '2026-03-05' } }));
    expect(g.sent.at(-1)!.method).toBe('POST');
    const single = (await fakeEvents()).find((e) => e.subject === 'Einzeln')!;
    expect(s.events[2].graph?.id).toBe(single.id);
  });

  it('a detached occurrence waits for its series, and an event of a colleague without address fails', async () => {
    const s = tree();
    s.events = [event({ id: 'm1', recurrence: { freq: 'daily' } }), event({ id: 'o1', seriesId: 'm1' }), event({ id: 'x', ownerId: 'u9' })];
    expect(await push(s, op('event.detach', 'o1', { data: { masterId: 'm1', day: '2026-03-02' } }))).toMatchObject({ status: 'defer', reason: 'Series not in Outlook yet' });
    expect(await push(s, op('event.create', 'x'))).toMatchObject({ status: 'failed', text: 'Calendar without owner' });
    s.events.push(event({ id: 'b1', ownerId: 'u2', title: 'Bei Ben' }));
    g.sent.length = 0;
    expect((await push(s, op('event.create', 'b1'))).status).toBe('done');
    expect(g.sent.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /users/ben%40contoso.example/events']);
    expect(await push(s, op('event.create', 'x', { data: { ownerEmail: 'ben@contoso.example' } }))).toMatchObject({ status: 'done' });
  });
});

describe('contacts in Outlook', () => {
  const contact = (fields: Partial<Contact> = {}): Contact => ({
    id: 'c1', name: 'Anna Maria Schmidt', emails: ['ams@example.org'], phones: ['+49 30 1'], address: 'Hauptstr. 1, 12345 Berlin',
    status: 'confirmed', ownerId: 'u1', projectIds: ['p1', 'p2'], source: 'manual', createdAt: '2026-01-01T00:00:00.000Z', ...fields,
  });

  it('a contact is created with its parts, looked up in doubt, patched and deleted', async () => {
    const s = tree();
    s.contacts = [contact()];
    expect((await push(s, op('contact.create', 'c1'))).status).toBe('done');
    const gid = s.contacts[0].graph!.id;
    const read = async () => (await g.http.request({ method: 'GET', path: `/me/contacts/${gid}` })).body as Record<string, unknown>;
    expect(await read()).toMatchObject({ displayName: 'Anna Maria Schmidt', givenName: 'Anna Maria', surname: 'Schmidt', businessAddress: { street: 'Hauptstr. 1', postalCode: '12345', city: 'Berlin' } });
    const again = tree();
    again.contacts = [contact()];
    g.sent.length = 0;
    await push(again, op('contact.create', 'c1'), true);
    expect(g.sent.map((r) => r.method)).toEqual(['GET']);
    expect(again.contacts[0].graph?.id).toBe(gid);

    s.contacts[0] = { ...s.contacts[0], name: 'Cher' };
    await push(s, op('contact.patch', 'c1', { fields: { name: 'Cher' }, base: { name: 'Anna Maria Schmidt' } }));
    expect(await read()).toMatchObject({ givenName: 'Cher', surname: '' });
    await push(s, op('contact.delete', 'c1', { data: { graphId: gid, mailbox: 'me' } }));
    expect((await g.http.request({ method: 'GET', path: `/me/contacts/${gid}` })).status).toBe(404);
    expect(await push(s, op('contact.patch', 'c1', { fields: { name: 'x' } }))).toMatchObject({ status: 'conflict', text: 'Contact no longer exists in Outlook' });
  });

  it('a company contact goes to the company mailbox when the account may use it; without the contacts right nothing is sent', async () => {
    const s = tree();
    s.contacts = [contact({ ownerId: undefined })];
    s.company = { ...(s.company ?? {}), sharedMailboxId: 'mb-co' } as AppState['company'];
    s.mailboxes = [{ id: 'mb-co', kind: 'shared', address: 'ben@contoso.example', name: 'Firma' } as AppState['mailboxes'][number]];
    g.sent.length = 0;
    await runPush(op('contact.create', 'c1'), { state: s, http: g.http, caps: { calendar: true }, unknown: false });
    expect(g.sent.length).toBe(0);
    const result = await runPush(op('contact.create', 'c1'), { state: s, http: g.http, caps: { ...CAPS, sharedMailbox: true }, unknown: false });
    result.apply?.(s);
    expect(g.sent.at(-1)!.path).toBe('/users/ben%40contoso.example/contacts');
    expect(s.contacts[0].graph?.extra).toEqual({ mailbox: 'ben@contoso.example' });
  });
});

describe('the time calendar', () => {
  const activity = (fields: Partial<Activity> = {}): Activity => ({
    id: 'a1', userId: 'u1', workIntervalId: 'w1', projectId: '', start: '2026-03-02T08:00:00.000Z', end: '2026-03-02T09:00:00.000Z', title: 'Planung', ...fields,
  });
  const timeTree = () => {
    const s = tree();
    s.work = [{ id: 'w1', userId: 'u1', start: '2026-03-02T07:00:00.000Z', end: '2026-03-02T16:00:00.000Z' }];
    s.activities = [activity()];
    return s;
  };

  it('the first ended activity makes the marked calendar and its event; deleted there, the next patch removes it with a notice', async () => {
    const s = timeTree();
    const made = await push(s, op('segment.create', 'a1'));
    expect(made).toMatchObject({ status: 'done', log: 'Calendar “drov:anta Time” created in Outlook' });
    const calendars = ((await g.http.request({ method: 'GET', path: `/me/calendars?$expand=${encodeURIComponent(`singleValueExtendedProperties($filter=id eq '${PROP.kind}')`)}` })).body as { value: { id: string; name: string; singleValueExtendedProperties?: unknown[] }[] }).value;
    const cal = calendars.find((c) => c.name === 'drov:anta Time')!;
    expect(cal.singleValueExtendedProperties).toEqual([{ id: PROP.kind, value: 'time-calendar' }]);
    expect((s.graph?.docs?.timeCalendar as { id: string }).id).toBe(cal.id);
    const events = await fakeEvents(cal.id);
    expect(events.map((e) => e.subject)).toEqual(['Planung']);

    s.activities.push(activity({ id: 'a2', start: '2026-03-02T10:00:00.000Z', end: '2026-03-02T11:00:00.000Z', title: 'Zweite' }));
    expect((await push(s, op('segment.create', 'a2'))).log).toBeUndefined();
    expect((await fakeEvents(cal.id))).toHaveLength(2);

    await g.http.request({ method: 'DELETE', path: `/me/events/${s.activities[0].graph!.id}` });
    s.activities[0] = { ...s.activities[0], title: 'Planung neu' };
    const gone = await push(s, op('segment.patch', 'a1', { fields: { subject: 'Planung neu' }, base: { subject: 'Planung' } }));
    expect(gone.status).toBe('done');
    expect(s.activities.map((a) => a.id)).toEqual(['a2']);
    const notice = (s.timeNotices as TimeNotice[]).at(-1)!;
    expect(notice).toMatchObject({ kind: 'deleted', text: 'Deleted in Outlook: Planung neu' });
    expect(notice.activity).toMatchObject({ id: 'a1' });
    expect(notice.activity!.graph).toBeUndefined();
  });

  it('moved here while Outlook moved its start: Outlook keeps the start, the title is sent, the conflict names "Start"', async () => {
    const s = timeTree();
    await push(s, op('segment.create', 'a1'));
    const gid = s.activities[0].graph!.id;
    await g.http.request({ method: 'PATCH', path: `/me/events/${gid}`, body: { start: { dateTime: '2026-03-02T07:30:00', timeZone: 'UTC' } } });
    const base = { start: s.activities[0].start, subject: 'Planung' };
    s.activities[0] = { ...s.activities[0], start: '2026-03-02T08:15:00.000Z', title: 'Planung B' };
    const result = await push(s, op('segment.patch', 'a1', { fields: { start: '2026-03-02T08:15:00.000Z', subject: 'Planung B' }, base }));
    expect(result).toMatchObject({ status: 'done', keepMark: true });
    const remote = (await fakeEvents()).find((e) => e.id === gid)!;
    expect(remote.subject).toBe('Planung B');
    expect(utcMs(remote.start.dateTime)).toBe(Date.parse('2026-03-02T07:30:00.000Z'));
    expect(s.activities[0].start).toBe('2026-03-02T07:30:00.000Z');
    expect(s.activities[0].graph).toMatchObject({ etag: remote.changeKey, conflict: { text: 'Changed in Outlook at the same time (Start) – Outlook version kept' } });
    expect((s.timeNotices as TimeNotice[]).at(-1)).toMatchObject({ kind: 'conflict', ref: 'a1', text: 'Planung B: Changed in Outlook at the same time (Start) – Outlook version kept' });
  });

  it('a known calendar is used as it is, a running activity waits, and a deleted segment goes from Outlook too', async () => {
    const s = timeTree();
    s.activities.push(activity({ id: 'run', end: undefined }));
    g.sent.length = 0;
    expect((await push(s, op('segment.create', 'run'))).status).toBe('done');
    expect(g.sent).toHaveLength(0);
    await push(s, op('segment.create', 'a1'));
    g.sent.length = 0;
    s.work[0].graph = undefined;
    await push(s, op('workSegment.create', 'w1'));
    expect(g.sent.map((r) => r.method)).toEqual(['POST']);
    const gid = s.activities[0].graph!.id;
    await push(s, op('segment.delete', 'a1', { data: { graphId: gid } }));
    expect((await g.http.request({ method: 'GET', path: `/me/events/${gid}` })).status).toBe(404);
  });
});
