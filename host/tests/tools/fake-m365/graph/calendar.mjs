// Outlook calendars of every user: calendars with the program's extended properties, events, and
// the calendar view's delta over a window (startDateTime, endDateTime) whose links remember the
// window. An event deleted, or its calendar deleted, is reported as "@removed" to the next round;
// a deleted calendar answers 404 to its delta, as Graph does. A series (an event with a daily or
// weekly recurrence) is listed by /calendarView as its occurrences ("{master id}_{day}", type
// "occurrence", seriesMasterId), /events/{master} answers the seriesMaster, and deleting an
// occurrence takes its day out of the series, as deleting one in Outlook does. /events/{master}/instances
// lists a series' occurrences in a window; PATCH of an occurrence makes it an exception of its own.
// PATCH honours If-Match (W/"changeKey") with 412, and accept, tentativelyAccept and decline set
// the event's responseStatus.
import { answer, graphError, recordOf, tokenOf } from '../http.mjs';
import { expandedOf, expandedProperties, hasProperty, newChangeKey, newId, pageOf, propertyFilter, selected } from './odata.mjs';

const utc = (v) => {
  const text = String(v?.dateTime ?? v ?? '');
  const ms = Date.parse(/Z|[+-]\d\d:?\d\d$/.test(text) ? text : `${text}Z`);
  return Number.isFinite(ms) ? ms : NaN;
};
const graphTime = (ms) => ({ dateTime: new Date(ms).toISOString().replace('Z', '0000'), timeZone: 'UTC' });

export function createCalendar(tenant) {
  let books = new Map(); // email -> {calendars, events, removed}

  function load(seed) {
    books = new Map();
    for (const [email, u] of Object.entries(seed.users)) {
      const book = { calendars: [], events: [], removed: [] };
      book.calendars.push({ id: newId('K'), name: u.name ? 'Kalender' : 'Calendar', isDefault: true, props: [] });
      for (const c of u.calendar?.calendars ?? []) book.calendars.push({ id: newId('K'), name: c.name, props: c.singleValueExtendedProperties ?? [] });
      for (const e of u.calendar?.events ?? []) addEvent(book, book.calendars.find((c) => c.name === e.calendar) ?? book.calendars[0], e);
      books.set(email, book);
    }
  }

  function addEvent(book, calendar, fields) {
    const e = {
      id: newId('E'),
      calendarId: calendar.id,
      seq: tenant.nextSeq(),
      changeKey: newChangeKey(),
      subject: fields.subject ?? '',
      body: fields.body ?? { contentType: 'text', content: '' },
      start: utc(fields.start),
      end: utc(fields.end ?? fields.start),
      isAllDay: !!fields.isAllDay,
      isCancelled: !!fields.isCancelled,
      categories: fields.categories ?? [],
      showAs: fields.showAs ?? 'busy',
      sensitivity: fields.sensitivity ?? 'normal',
      isReminderOn: fields.isReminderOn ?? true,
      props: fields.singleValueExtendedProperties ?? [],
      recurrence: fields.recurrence ?? null,
      deletedDays: [],
      attendees: fields.attendees ?? [],
      organizer: fields.organizer ?? null,
      iCalUId: fields.iCalUId ?? newId('I'),
      responseStatus: fields.responseStatus ?? { response: 'none' },
      extra: {},
    };
    setExtra(e, fields);
    book.events.push(e);
    return e;
  }

  // Fields kept as sent and shown as they are.
  const EXTRA = ['location', 'locations', 'isOnlineMeeting', 'onlineMeetingProvider', 'reminderMinutesBeforeStart'];
  function setExtra(e, b) {
    for (const k of EXTRA) if (b[k] !== undefined) e.extra[k] = b[k];
  }

  const touch = (e) => {
    e.seq = tenant.nextSeq();
    e.changeKey = newChangeKey();
  };

  function view(req, e) {
    const r = {
      '@odata.etag': `W/"${e.changeKey}"`,
      id: e.id,
      changeKey: e.changeKey,
      subject: e.subject,
      body: e.body,
      start: graphTime(e.start),
      end: graphTime(e.end),
      isAllDay: e.isAllDay,
      isCancelled: e.isCancelled,
      categories: e.categories,
      showAs: e.showAs,
      sensitivity: e.sensitivity,
      isReminderOn: e.isReminderOn,
      webLink: `https://outlook.office.example/calendar/item/${encodeURIComponent(e.id)}`,
      type: e.recurrence ? 'seriesMaster' : 'singleInstance',
      recurrence: e.recurrence,
      attendees: e.attendees,
      iCalUId: e.iCalUId,
      responseStatus: e.responseStatus,
      ...e.extra,
      ...(e.organizer ? { organizer: e.organizer } : {}),
      ...(e.seriesMasterId ? { seriesMasterId: e.seriesMasterId, type: 'exception' } : {}),
    };
    const ids = expandedProperties(req.query.get('$expand'));
    if (ids) r.singleValueExtendedProperties = expandedOf(e.props, ids);
    return selected(req, r);
  }

  function calendarView(req, c) {
    const r = { id: c.id, name: c.name, isDefaultCalendar: !!c.isDefault, canEdit: true };
    const ids = expandedProperties(req.query.get('$expand'));
    if (ids) r.singleValueExtendedProperties = expandedOf(c.props, ids);
    return selected(req, r);
  }

  const DAY = 86400000;
  const WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

  /** The occurrences of a series between from and to (daily or weekly patterns, an end date or none). */
  function occurrences(req, e, from, to) {
    const p = e.recurrence?.pattern ?? {};
    const interval = Math.max(1, Number(p.interval) || 1);
    const length = e.end - e.start;
    const first = Date.parse(`${e.recurrence?.range?.startDate ?? new Date(e.start).toISOString().slice(0, 10)}T00:00:00Z`);
    const endDate = e.recurrence?.range?.endDate;
    const last = endDate && e.recurrence?.range?.type !== 'noEnd' ? Date.parse(`${endDate}T23:59:59Z`) : to;
    const timeOfDay = e.start - Date.parse(`${new Date(e.start).toISOString().slice(0, 10)}T00:00:00Z`);
    const days = (p.daysOfWeek ?? []).map((d) => WEEKDAYS.indexOf(String(d).toLowerCase()));
    const out = [];
    for (let day = first; day <= Math.min(last, to); day += DAY) {
      const n = Math.round((day - first) / DAY);
      const fits = p.type === 'daily' ? n % interval === 0
        : p.type === 'weekly' ? days.includes(new Date(day).getUTCDay()) && Math.floor(n / 7) % interval === 0 : false;
      if (!fits) continue;
      const iso = new Date(day).toISOString().slice(0, 10);
      if (e.deletedDays.includes(iso)) continue;
      const start = day + timeOfDay;
      if (start >= to || start + length <= from) continue;
      const r = view(req, { ...e, id: `${e.id}_${iso}`, start, end: start + length, recurrence: null, iCalUId: e.iCalUId });
      out.push({ ...r, type: 'occurrence', seriesMasterId: e.id, originalStart: graphTime(start).dateTime });
    }
    return out;
  }

  function calendarRange(req, book) {
    const from = utc(req.query.get('startDateTime'));
    const to = utc(req.query.get('endDateTime'));
    if (!Number.isFinite(from) || !Number.isFinite(to)) return graphError(400, 'ErrorInvalidParameter', 'startDateTime and endDateTime are required.');
    const main = book.calendars.find((c) => c.isDefault) ?? book.calendars[0];
    const list = [];
    for (const e of book.events.filter((x) => x.calendarId === main.id)) {
      if (e.recurrence) list.push(...occurrences(req, e, from, to));
      else if (e.start < to && e.end > from) list.push(view(req, e));
    }
    list.sort((a, b) => a.start.dateTime.localeCompare(b.start.dateTime));
    return answer(200, pageOf(req, list, { defaultSize: 10 }));
  }

  const bookOf = (req) => books.get(req.owner);
  const missing = () => graphError(404, 'ErrorItemNotFound', 'The specified object was not found in the store.');

  function delta(req, book, calendarId) {
    const calendar = book.calendars.find((c) => c.id === calendarId);
    if (!calendar) return missing();
    const page = recordOf(req.query.get('$skiptoken') ?? '');
    const token = req.query.has('$deltatoken') ? recordOf(req.query.get('$deltatoken')) : null;
    const asked = page ?? token;
    if (asked && asked.g !== tenant.deltaGeneration()) return graphError(410, 'SyncStateNotFound', 'The sync state generation is not found.');
    const from = asked ? asked.from : utc(req.query.get('startDateTime'));
    const to = asked ? asked.to : utc(req.query.get('endDateTime'));
    if (!Number.isFinite(from) || !Number.isFinite(to)) return graphError(400, 'ErrorInvalidParameter', 'startDateTime and endDateTime are required.');
    const since = page ? page.since : token ? token.s : -1;
    const until = page ? page.until : tenant.seq();
    const offset = page ? page.o : 0;
    const changed = book.events.filter((e) => e.calendarId === calendar.id && e.seq > since && e.seq <= until && e.start < to && e.end > from)
      .sort((a, b) => a.seq - b.seq).map((e) => view(req, e));
    const gone = since < 0 ? [] : book.removed.filter((r) => r.calendarId === calendar.id && r.seq > since && r.seq <= until)
      .map((r) => ({ id: r.id, '@removed': { reason: 'deleted' } }));
    const all = [...changed, ...gone];
    const size = req.prefer.maxPageSize ?? 10;
    const link = (q) => `${req.base}${req.path}?${new URLSearchParams(q)}`;
    const body = { value: all.slice(offset, offset + size) };
    if (offset + size < all.length) body['@odata.nextLink'] = link({ $skiptoken: tokenOf({ since, until, o: offset + size, g: tenant.deltaGeneration(), from, to }) });
    else body['@odata.deltaLink'] = link({ $deltatoken: tokenOf({ s: until, g: tenant.deltaGeneration(), from, to }) });
    return answer(200, body);
  }

  function created(req, book, calendar) {
    if (!calendar) return missing();
    const b = req.json ?? {};
    if (!b.start || !b.end) return graphError(400, 'ErrorInvalidRequest', 'start and end are required.');
    return answer(201, view(req, addEvent(book, calendar, b)));
  }

  function removeEvent(book, e) {
    book.events = book.events.filter((x) => x !== e);
    book.removed.push({ id: e.id, calendarId: e.calendarId, seq: tenant.nextSeq() });
  }

  const listed = (req, list) => {
    // Graph finds an event by the identifier every copy of it shares, quotes doubled in the key.
    const uid = /^\s*iCalUId\s+eq\s+'((?:[^']|'')*)'\s*$/i.exec(String(req.query.get('$filter') ?? ''));
    if (uid) list = list.filter((e) => e.iCalUId === uid[1].replaceAll("''", "'"));
    const want = propertyFilter(req.query.get('$filter'));
    return answer(200, pageOf(req, (want ? list.filter((e) => hasProperty(e.props, want)) : list).map((e) => view(req, e))));
  };
  const withEvent = (fn) => (req, m) => {
    const book = bookOf(req);
    const e = book?.events.find((x) => x.id === m[1]);
    return e ? fn(req, book, e) : missing();
  };

  const routes = [
    { method: 'GET', owner: true, pattern: /^\/calendarView$/, handle: (req) => calendarRange(req, bookOf(req)) },
    {
      method: 'GET', owner: true, pattern: /^\/calendar$/,
      handle: (req) => {
        const c = bookOf(req).calendars.find((x) => x.isDefault);
        const mine = req.owner === req.user;
        return answer(200, selected(req, { id: c.id, name: c.name, canEdit: mine, color: 'auto', hexColor: '' }));
      },
    },
    {
      method: 'DELETE', owner: true, pattern: /^\/events\/([^/]+)_(\d{4}-\d{2}-\d{2})$/,
      handle: (req, m) => {
        const e = bookOf(req).events.find((x) => x.id === m[1] && x.recurrence);
        if (!e) return missing();
        e.deletedDays.push(m[2]);
        touch(e);
        return answer(204);
      },
    },
    { method: 'GET', owner: true, pattern: /^\/calendars$/, handle: (req) => answer(200, pageOf(req, bookOf(req).calendars.map((c) => calendarView(req, c)))) },
    {
      method: 'POST', owner: true, pattern: /^\/calendars$/,
      handle: (req) => {
        const c = { id: newId('K'), name: req.json?.name ?? '', props: req.json?.singleValueExtendedProperties ?? [] };
        bookOf(req).calendars.push(c);
        return answer(201, calendarView(req, c));
      },
    },
    {
      method: 'DELETE', owner: true, pattern: /^\/calendars\/([^/]+)$/,
      handle: (req, m) => {
        const book = bookOf(req);
        if (!book.calendars.some((c) => c.id === m[1])) return missing();
        book.calendars = book.calendars.filter((c) => c.id !== m[1]);
        book.events = book.events.filter((e) => e.calendarId !== m[1]);
        return answer(204);
      },
    },
    { method: 'GET', owner: true, pattern: /^\/calendars\/([^/]+)\/calendarView\/delta$/, handle: (req, m) => delta(req, bookOf(req), m[1]) },
    { method: 'GET', owner: true, pattern: /^\/calendars\/([^/]+)\/events$/, handle: (req, m) => listed(req, bookOf(req).events.filter((e) => e.calendarId === m[1])) },
    { method: 'POST', owner: true, pattern: /^\/calendars\/([^/]+)\/events$/, handle: (req, m) => created(req, bookOf(req), bookOf(req).calendars.find((c) => c.id === m[1])) },
    { method: 'GET', owner: true, pattern: /^\/events$/, handle: (req) => listed(req, bookOf(req).events) },
    { method: 'POST', owner: true, pattern: /^\/events$/, handle: (req) => created(req, bookOf(req), bookOf(req).calendars[0]) },
    { method: 'GET', owner: true, pattern: /^\/events\/([^/]+)$/, handle: withEvent((req, book, e) => answer(200, view(req, e))) },
    {
      method: 'GET', owner: true, pattern: /^\/events\/([^/]+)\/instances$/,
      handle: withEvent((req, book, e) => {
        const from = utc(req.query.get('startDateTime'));
        const to = utc(req.query.get('endDateTime'));
        if (!Number.isFinite(from) || !Number.isFinite(to)) return graphError(400, 'ErrorInvalidParameter', 'startDateTime and endDateTime are required.');
        return answer(200, pageOf(req, e.recurrence ? occurrences(req, e, from, to) : [], { defaultSize: 100 }));
      }),
    },
    {
      // An occurrence changed on its own leaves the series as an exception with its own id.
      method: 'PATCH', owner: true, pattern: /^\/events\/([^/]+)_(\d{4}-\d{2}-\d{2})$/,
      handle: (req, m) => {
        const book = bookOf(req);
        const master = book.events.find((x) => x.id === m[1] && x.recurrence);
        if (!master) return missing();
        const calendar = book.calendars.find((c) => c.id === master.calendarId);
        master.deletedDays.push(m[2]);
        touch(master);
        const b = req.json ?? {};
        const e = addEvent(book, calendar, { ...b, start: b.start ?? graphTime(master.start), end: b.end ?? graphTime(master.end), iCalUId: master.iCalUId });
        e.seriesMasterId = master.id;
        e.id = `${master.id}_${m[2]}`;
        return answer(200, view(req, e));
      },
    },
    {
      method: 'PATCH', owner: true, pattern: /^\/events\/([^/]+)$/,
      handle: withEvent((req, book, e) => {
        const ifMatch = req.headers['if-match'];
        if (ifMatch && ifMatch !== '*' && ifMatch !== `W/"${e.changeKey}"`) return graphError(412, 'ErrorIrresolvableConflict', 'The change key passed in the request does not match the current change key for the item.');
        const b = req.json ?? {};
        if (typeof b.subject === 'string') e.subject = b.subject;
        if (b.start) e.start = utc(b.start);
        if (b.end) e.end = utc(b.end);
        if (b.body) e.body = b.body;
        if (typeof b.isAllDay === 'boolean') e.isAllDay = b.isAllDay;
        if (typeof b.showAs === 'string') e.showAs = b.showAs;
        if (typeof b.isReminderOn === 'boolean') e.isReminderOn = b.isReminderOn;
        if (Array.isArray(b.attendees)) e.attendees = b.attendees;
        if (b.recurrence !== undefined) e.recurrence = b.recurrence;
        setExtra(e, b);
        for (const p of b.singleValueExtendedProperties ?? []) e.props = [...e.props.filter((x) => x.id.toLowerCase() !== p.id.toLowerCase()), p];
        touch(e);
        return answer(200, view(req, e));
      }),
    },
    ...[['accept', 'accepted'], ['tentativelyAccept', 'tentativelyAccepted'], ['decline', 'declined']].map(([action, response]) => ({
      method: 'POST', owner: true, pattern: new RegExp(`^/events/([^/]+)/${action}$`),
      handle: withEvent((req, book, e) => {
        e.response = action;
        e.responseStatus = { response, time: new Date().toISOString() };
        touch(e);
        return answer(202);
      }),
    })),
    { method: 'DELETE', owner: true, pattern: /^\/events\/([^/]+)$/, handle: withEvent((req, book, e) => (removeEvent(book, e), answer(204))) },
  ];

  return { load, routes };
}
