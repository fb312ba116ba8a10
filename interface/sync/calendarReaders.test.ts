import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeGraph, type FakeGraph } from './testing/fakeGraph';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { pullAll, type PullContext } from './pull';
import { readCalendar, registerCalendarReaders, type CalendarRead } from './calendarReaders';
import { graphGet } from './util';

registerSyncMessages();

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const ADDRESS = 'anna@contoso.example';
const FROM = '2025-03-01T00:00:00Z';
const TO = '2025-03-31T00:00:00Z';

let g: FakeGraph;
let off: () => void;
beforeAll(async () => {
  g = await startFakeGraph(ADDRESS, { seed: SEED });
  off = registerCalendarReaders();
});
afterAll(() => {
  off?.();
  g?.fake.stop();
});
beforeEach(async () => {
  await g.fake.control({ reset: true });
});

const post = (body: unknown) => g.http.request({ method: 'POST', path: '/me/events', body }).then((a) => a.body as { id: string });
const at = (dateTime: string) => ({ dateTime, timeZone: 'UTC' });

describe('the calendar reader', () => {
  it('reads occurrences without the cancelled ones and the series masters in one batch', async () => {
    // Mondays and Wednesdays from 3 to 19 March: 6 occurrences; the one of 12 March deleted in Outlook.
    const series = await post({ subject: 'Jour fixe', start: at('2025-03-03T09:00:00'), end: at('2025-03-03T09:30:00'),
      recurrence: { pattern: { type: 'weekly', interval: 1, daysOfWeek: ['monday', 'wednesday'] }, range: { type: 'endDate', startDate: '2025-03-03', endDate: '2025-03-19' } } });
    await post({ subject: 'Baubesprechung', start: at('2025-03-04T10:00:00'), end: at('2025-03-04T11:00:00') });
    await post({ subject: 'Abgesagt', start: at('2025-03-05T10:00:00'), end: at('2025-03-05T11:00:00'), isCancelled: true });
    expect((await g.http.request({ method: 'DELETE', path: `/me/events/${series.id}_2025-03-12` })).status).toBe(204);
    const mark = (await g.fake.log()).at(-1)?.seq ?? 0;
    const read = await readCalendar(g.http, '/me', ADDRESS, FROM, TO);
    const occurrences = read.instances.filter((e) => e.seriesMasterId === series.id);
    expect(occurrences.map((e) => String((e.start as { dateTime: string }).dateTime).slice(0, 10))).toEqual(['2025-03-03', '2025-03-05', '2025-03-10', '2025-03-17', '2025-03-19']);
    expect(read.instances.map((e) => e.subject)).not.toContain('Abgesagt');
    expect(read.instances).toHaveLength(6);
    expect(read.masters).toEqual([expect.objectContaining({ id: series.id, type: 'seriesMaster', recurrence: expect.objectContaining({ pattern: expect.anything() }) })]);
    expect(read.canEdit).toBeUndefined();
    const batches = (await g.fake.log(mark)).filter((e) => e.path === '/v1.0/$batch');
    expect(batches).toEqual([expect.objectContaining({ batch: 1 })]);
  });

  it('reads colleagues after me and names the ones whose calendar is not shared', async () => {
    const ben = await graphGet<{ id: string }>(g.http, '/users/ben@contoso.example?$select=id');
    expect(ben.id).toBeTruthy();
    await g.fake.control({ faults: [{ method: 'GET', path: '/v1.0/users/max%40outlook.example/calendarView', status: 403, count: null }] });
    const context: PullContext = { caps: { account: 'work', calendar: true }, mailWindowDays: 120, calendars: ['ben@contoso.example', 'max@outlook.example', ADDRESS], calendarFrom: FROM, calendarTo: TO };
    const snap = await pullAll(g.http, context, createGraphKv(null));
    const calendars = snap.calendars as CalendarRead[];
    expect(calendars.map((c) => c.ownerEmail)).toEqual([ADDRESS, 'ben@contoso.example']);
    expect(calendars[1].canEdit).toBe(false);
    expect(snap.calendarsDenied).toEqual(['max@outlook.example']);
    expect(snap.limited.filter((name) => name.startsWith('calendar'))).toEqual([]);
  });
});
