import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { shellTextsDe } from '../layout/shellTexts.de';
import { shellTextsEn } from '../layout/shellTexts.en';
import { registerMessages, setLanguage } from '../shell/lang';
import { emptyState, type Activity, type AppState, type WorkInterval } from '../state/core/records';
import { DOMAIN_TABLES, setLanguageSource } from '../state/domain/shared/domainMessages';
import { startFakeGraph, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv, type GraphKv } from './kv';
import { registerSyncMessages } from './messages';
import {
  applyTimeCalendar,
  coverWithWork,
  findTimeCalendar,
  pullTimeCalendar,
  restoreNotice,
  segmentBody,
  TIME_CALENDAR_MARK,
  timeDeltaKey,
  type PulledTimeCalendar,
  type TimeNotice,
} from './timecal';
import { PROP } from './util';

registerSyncMessages();
registerMessages({ ...DOMAIN_TABLES.de, ...shellTextsDe }, { ...DOMAIN_TABLES.en, ...shellTextsEn });

beforeAll(async () => {
  await setLanguage('en');
  setLanguageSource(() => 'en');
});
afterAll(async () => {
  setLanguageSource(() => 'de');
  await setLanguage('de');
});

const ADDRESS = 'anna@contoso.example';

function myState(): AppState {
  const s = emptyState();
  s.me = 'me';
  s.people = [{ id: 'me', name: 'Anna' } as AppState['people'][number]];
  s.projects = [{ id: 'p1', name: 'Neubau' } as AppState['projects'][number]];
  return s;
}

const act = (id: string, start: string, end: string | undefined, extra: Partial<Activity> = {}): Activity =>
  ({ id, userId: 'me', workIntervalId: 'w1', projectId: 'p1', start, end, ...extra });
const notices = (s: AppState) => (s.timeNotices ?? []) as TimeNotice[];
const pulled = (items: PulledTimeCalendar['items'], extra: Partial<PulledTimeCalendar> = {}): PulledTimeCalendar =>
  ({ calendarId: 'K1', items, removed: [], full: false, from: '2025-03-01T00:00:00Z', to: '2025-04-01T00:00:00Z', props: {}, ...extra });
const event = (id: string, start: string, end: string, props: Record<string, string>, subject = '') => ({
  id, subject, changeKey: `ck-${id}`, start: { dateTime: start.replace('Z', ''), timeZone: 'UTC' }, end: { dateTime: end.replace('Z', ''), timeZone: 'UTC' },
  singleValueExtendedProperties: Object.entries(props).map(([k, value]) => ({ id: (PROP as Record<string, string>)[k], value })),
});

describe('reading back what changed in Outlook', () => {
  it('keeps the Outlook times of an activity moved onto another one, covers it and says why', () => {
    const s = myState();
    s.work = [{ id: 'w1', userId: 'me', start: '2025-03-03T08:00:00Z', end: '2025-03-03T12:00:00Z' }];
    s.activities = [act('a1', '2025-03-03T08:00:00Z', '2025-03-03T09:00:00Z', { graph: { id: 'E1' } }), act('a2', '2025-03-03T10:00:00Z', '2025-03-03T11:00:00Z')];
    const n = applyTimeCalendar(s, pulled([event('E1', '2025-03-03T10:30:00Z', '2025-03-03T11:30:00Z', { id: 'a1', kind: 'activity' }, 'Neubau')]), new Set(), Date.parse('2025-03-04T00:00:00Z'));
    expect(n).toBeGreaterThan(0);
    const a1 = s.activities.find((a) => a.id === 'a1')!;
    expect([a1.start, a1.end]).toEqual(['2025-03-03T10:30:00.000Z', '2025-03-03T11:30:00.000Z']);
    expect(a1.title).toBeUndefined();
    expect(notices(s)).toEqual([expect.objectContaining({ kind: 'conflict', ref: 'a1', text: '“Neubau” moved in Outlook: overlaps with another activity' })]);
  });

  it('removes activities a shortened working time leaves out, restorably', () => {
    const s = myState();
    s.work = [{ id: 'w1', userId: 'me', start: '2025-03-03T08:00:00Z', end: '2025-03-03T12:00:00Z', graph: { id: 'W1' } }];
    s.activities = [act('a1', '2025-03-03T08:00:00Z', '2025-03-03T09:00:00Z'), act('a2', '2025-03-03T11:00:00Z', '2025-03-03T11:30:00Z')];
    applyTimeCalendar(s, pulled([event('W1', '2025-03-03T08:00:00Z', '2025-03-03T10:00:00Z', { id: 'w1', kind: 'work' })]), new Set(), Date.parse('2025-03-04T00:00:00Z'));
    expect(s.work[0].end).toBe('2025-03-03T10:00:00.000Z');
    expect(s.activities.map((a) => a.id)).toEqual(['a1']);
    const [notice] = notices(s);
    expect(notice).toMatchObject({ kind: 'deleted', text: '“Neubau” was outside the working time changed in Outlook', activity: { id: 'a2' } });
    expect(restoreNotice(s, notice.id, Date.parse('2025-03-04T00:00:00Z'))).toBe(true);
    expect(s.activities.map((a) => a.id).sort()).toEqual(['a1', 'a2']);
    expect(notices(s)).toEqual([]);
  });

  it('takes an event made in the time calendar as an activity from Outlook and skips records with waiting changes', () => {
    const s = myState();
    s.activities = [act('a1', '2025-03-03T08:00:00Z', '2025-03-03T09:00:00Z', { graph: { id: 'E1' } })];
    applyTimeCalendar(s, pulled([
      event('E9', '2025-03-05T13:00:00Z', '2025-03-05T14:00:00Z', {}, 'Baustelle'),
      event('E1', '2025-03-03T15:00:00Z', '2025-03-03T16:00:00Z', { id: 'a1' }),
    ]), new Set(['a1']), Date.parse('2025-03-06T00:00:00Z'));
    const made = s.activities.find((a) => a.graph?.id === 'E9')!;
    expect(made).toMatchObject({ source: 'outlook', projectId: '', title: 'Baustelle', userId: 'me' });
    expect(s.work.find((w) => w.id === made.workIntervalId)).toMatchObject({ start: made.start, end: made.end, closedBy: 'out' });
    expect(s.activities.find((a) => a.id === 'a1')!.start).toBe('2025-03-03T08:00:00Z');
    expect(notices(s).map((n) => n.text)).toEqual(['Taken from Outlook: Baustelle']);
  });

  it('keeps the newest 50 notices', () => {
    const s = myState();
    for (let i = 0; i < 51; i++) {
      s.activities.push(act(`a${i}`, '2025-03-03T08:00:00Z', '2025-03-03T09:00:00Z', { graph: { id: `E${i}` }, title: `T${i}` }));
    }
    applyTimeCalendar(s, pulled([], { removed: s.activities.map((a) => a.graph!.id) }), new Set());
    expect(notices(s)).toHaveLength(50);
    expect(notices(s)[0].text).toBe('Deleted in Outlook: T1');
  });

  it('covers an activity with the interval containing it, a widened one or a new one', () => {
    const s = myState();
    s.work = [{ id: 'w1', userId: 'me', start: '2025-03-03T08:00:00Z', end: '2025-03-03T12:00:00Z' } as WorkInterval];
    const inside = act('x', '2025-03-03T09:00:00Z', '2025-03-03T10:00:00Z', { workIntervalId: '' });
    const over = act('y', '2025-03-03T11:00:00Z', '2025-03-03T13:00:00Z', { workIntervalId: '' });
    const apart = act('z', '2025-03-04T09:00:00Z', '2025-03-04T10:00:00Z', { workIntervalId: '' });
    for (const a of [inside, over, apart]) coverWithWork(s, a);
    expect([inside.workIntervalId, over.workIntervalId, apart.workIntervalId]).toEqual(['w1', 'w1', 'work-z']);
    expect(s.work[0].end).toBe('2025-03-03T13:00:00.000Z');
  });
});

describe('the time calendar against the stand-in', () => {
  let g: FakeGraph;
  let kv: GraphKv;
  let calendarId: string;
  beforeAll(async () => {
    g = await startFakeGraph();
  });
  afterAll(() => g?.fake.stop());
  beforeEach(async () => {
    await g.fake.control({ reset: true });
    kv = createGraphKv(null);
    const made = await g.http.request({ method: 'POST', path: '/me/calendars', body: { name: 'drov:anta Time', singleValueExtendedProperties: [{ id: PROP.kind, value: TIME_CALENDAR_MARK }] } });
    calendarId = (made.body as { id: string }).id;
  });

  async function mirrored(s: AppState, record: Activity) {
    const made = await g.http.request({ method: 'POST', path: `/me/calendars/${calendarId}/events`, body: segmentBody(s, record, 'activity') });
    record.graph = { id: (made.body as { id: string }).id };
    return record.graph.id;
  }

  it('finds the calendar, reads its window and turns an event deleted in Outlook into a notice', async () => {
    const s = myState();
    s.activities = [act('a1', '2025-03-03T08:00:00Z', '2025-03-03T09:00:00Z', { title: 'Aufmaß' }), act('a2', '2025-03-04T08:00:00Z', '2025-03-04T09:00:00Z')];
    s.work = [{ id: 'w1', userId: 'me', start: '2025-03-03T07:00:00Z', end: '2025-03-04T10:00:00Z' }];
    const id1 = await mirrored(s, s.activities[0]);
    await mirrored(s, s.activities[1]);
    const known = (id: string) => s.activities.some((a) => a.graph?.id === id);

    const first = await pullTimeCalendar(g.http, kv, ADDRESS, '2025-03-01T00:00:00Z', '2025-04-01T00:00:00Z', { known });
    expect(first).toMatchObject({ calendarId, full: true });
    expect((first as PulledTimeCalendar).items).toHaveLength(2);
    applyTimeCalendar(s, first, new Set());
    expect(s.graph?.docs?.timeCalendar).toEqual({ id: calendarId });
    expect(notices(s)).toEqual([]);

    expect((await g.http.request({ method: 'DELETE', path: `/me/events/${id1}` })).status).toBe(204);
    const since = (await g.fake.log()).at(-1)!.seq;
    const second = await pullTimeCalendar(g.http, kv, ADDRESS, '2025-03-02T00:00:00Z', '2025-04-01T00:00:00Z', { calendarId, known });
    expect(second).toMatchObject({ full: false, removed: [id1], from: '2025-03-01T00:00:00Z' });
    const reads = (await g.fake.log(since)).filter((e) => e.method === 'GET');
    expect(reads).toHaveLength(1);
    expect(reads[0].path).toContain('%24deltatoken');
    applyTimeCalendar(s, second, new Set());
    expect(s.activities.map((a) => a.id)).toEqual(['a2']);
    expect(notices(s)).toEqual([expect.objectContaining({ kind: 'deleted', text: 'Deleted in Outlook: Aufmaß', activity: expect.objectContaining({ id: 'a1' }) })]);
    expect(notices(s)[0].activity?.graph).toBeUndefined();
  });

  it('reads the view in full when the window start moved by more than 7 days', async () => {
    const from = Date.parse('2025-03-01T00:00:00Z');
    const day = 86400000;
    const iso = (ms: number) => new Date(ms).toISOString();
    await pullTimeCalendar(g.http, kv, ADDRESS, iso(from), '2025-05-01T00:00:00Z', { calendarId });
    const six = await pullTimeCalendar(g.http, kv, ADDRESS, iso(from + 6 * day), '2025-05-01T00:00:00Z', { calendarId });
    expect(six).toMatchObject({ full: false, from: iso(from) });
    const eight = await pullTimeCalendar(g.http, kv, ADDRESS, iso(from + 8 * day), '2025-05-01T00:00:00Z', { calendarId });
    expect(eight).toMatchObject({ full: true, from: iso(from + 8 * day) });
    expect(kv.get<{ from: string }>(timeDeltaKey(ADDRESS))?.from).toBe(iso(from + 8 * day));
  });

  it('reads the properties of events made elsewhere in one batch and switches off after the calendar was deleted', async () => {
    const s = myState();
    const foreign = await g.http.request({ method: 'POST', path: `/me/calendars/${calendarId}/events`, body: {
      subject: 'Neubau', start: { dateTime: '2025-03-05T08:00:00', timeZone: 'UTC' }, end: { dateTime: '2025-03-05T09:00:00', timeZone: 'UTC' },
      singleValueExtendedProperties: [{ id: PROP.id, value: 'a7' }, { id: PROP.kind, value: 'activity' }, { id: PROP.project, value: 'p1' }],
    } });
    const list = await g.http.request({ method: 'GET', path: `/me/calendars?$select=id,name&$expand=singleValueExtendedProperties($filter=id eq '${PROP.kind}')` });
    expect(findTimeCalendar((list.body as { value: [] }).value)).toBe(calendarId);
    const read = await pullTimeCalendar(g.http, kv, ADDRESS, '2025-03-01T00:00:00Z', '2025-04-01T00:00:00Z');
    expect(Object.keys((read as PulledTimeCalendar).props)).toEqual([(foreign.body as { id: string }).id]);
    applyTimeCalendar(s, read, new Set());
    expect(s.activities).toEqual([expect.objectContaining({ id: 'a7', projectId: 'p1' })]);
    expect(s.activities[0].source).toBeUndefined();
    expect(s.activities[0].title).toBeUndefined();
    expect(notices(s)).toEqual([]);

    await g.http.request({ method: 'DELETE', path: `/me/calendars/${calendarId}` });
    const gone = await pullTimeCalendar(g.http, kv, ADDRESS, '2025-03-01T00:00:00Z', '2025-04-01T00:00:00Z', { calendarId });
    expect(gone).toEqual({ missing: true });
    expect(kv.get(timeDeltaKey(ADDRESS))).toBeNull();
    applyTimeCalendar(s, gone, new Set());
    expect(s.activities[0].graph).toBeUndefined();
    expect(s.personalSetup?.me.timeCalendar).toBe(false);
    expect(s.graph?.docs?.timeCalendar).toBeUndefined();
    expect(notices(s).map((n) => n.text)).toEqual(['Calendar “drov:anta Time” was deleted in Outlook – sync turned off']);
  });
});
