// The push handlers of the calendar: events of my and my colleagues' Outlook calendars (with
// their occurrences and my answers to invitations), contacts of the personal or the company
// mailbox, and the time segments of the time calendar. Outlook keeps its version of a field that
// was changed there and here at the same time; everything else of the local change is sent again.
import type { Activity, AppState, CalendarEvent, Contact, MailAddress, WorkInterval } from '../state/core/records';
import { isoDay } from '../state/core/format';
import { fromGraphDateTime, fromGraphResponse, toGraphDateTime, toGraphRecurrence, toGraphResponse, toGraphShowAs } from '../state/domain/m365/graphConvert';
import { updateActivityTimes } from '../state/domain/tasks/timeclock';
import type { GraphAnswer } from './http';
import { t } from './outside';
import { findOwnItem, registerPushHandler, type PushContext, type PushHandler } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { EVENT_FIELDS } from './plan';
import { CALENDAR_LIST, coverWithWork, defaultSubject, findTimeCalendar, segmentBody, segmentSubject, TIME_CALENDAR_MARK, timeCalendarName, type SegmentKind, type TimeNotice } from './timecal';
import { graphGetAll, PROP } from './util';

type Obj = Record<string, unknown>;

/** Times of every event request come back in UTC. */
export const UTC_HEADER = { prefer: 'outlook.timezone="UTC"' } as const;

// ---------------------------------------------------------------- event bodies

const localDay = (time: string | number): string => isoDay(new Date(time));
const nextDay = (day: string): string => {
  const [y, m, d] = day.split('-').map(Number);
  return isoDay(new Date(y, m - 1, d + 1));
};
const midnight = (day: string) => ({ dateTime: `${day}T00:00:00`, timeZone: 'UTC' as const });

interface ExtraAttendee {
  name?: string;
  contactId?: string;
}

const extraNames = (extra: unknown): string[] =>
  Array.isArray(extra) ? (extra as ExtraAttendee[]).map((x) => (typeof x === 'string' ? x : x?.name ?? '').trim()).filter(Boolean) : [];

/** The description without trailing blanks, and the people who come along uninvited on a line of their own. */
export function eventDescription(description: string | undefined, extra: unknown): string {
  const text = (description ?? '').replace(/\s+$/, '');
  const names = extraNames(extra);
  if (!names.length) return text;
  return `${text}\n\n${t('sync.alsoAttendingNotInvited')}: ${names.join(', ')}`;
}

/** The text of the event's own meta property: when it was done, its done occurrences, the conversation it came from. */
export function eventMeta(event: Pick<CalendarEvent, 'doneAt' | 'doneDays' | 'fromConversation'>): string {
  const days = event.doneDays && Object.keys(event.doneDays).length ? event.doneDays : undefined;
  if (!event.doneAt && !days && !event.fromConversation) return '';
  return JSON.stringify({
    ...(event.doneAt ? { done: event.doneAt } : {}),
    ...(days ? { days } : {}),
    ...(event.fromConversation ? { conversation: event.fromConversation } : {}),
  });
}

const lowerList = (v: unknown): Set<string> => new Set((Array.isArray(v) ? v : []).map((x) => String(x).toLowerCase()));

/**
 * The Graph event of a record; with a set of changed fields only the parts those fields touch
 * (all of it without one).
 */
export function eventBody(state: AppState, event: CalendarEvent, changed?: ReadonlySet<string>): Obj {
  const has = (...fields: string[]) => !changed || fields.some((f) => changed.has(f));
  const body: Obj = {};
  if (has('title')) body.subject = event.title;
  if (has('start', 'end', 'allDay')) {
    if (event.allDay) {
      body.start = midnight(localDay(event.start));
      body.end = midnight(nextDay(localDay(Date.parse(event.end) - 1)));
    } else {
      body.start = toGraphDateTime(event.start);
      body.end = toGraphDateTime(event.end);
    }
    body.isAllDay = !!event.allDay;
  }
  if (has('location', 'room')) {
    body.location = { displayName: event.location || event.room || '' };
    body.locations = [
      ...(event.location ? [{ displayName: event.location }] : []),
      ...(event.room ? [{ displayName: event.room, locationType: 'conferenceRoom' }] : []),
    ];
  }
  if (has('online')) {
    body.isOnlineMeeting = !!event.online;
    if (event.online) body.onlineMeetingProvider = 'teamsForBusiness';
  }
  if (has('attendeeIds', 'external', 'room', 'optional')) {
    const optional = lowerList(event.optional);
    const person = (a: MailAddress) => ({ emailAddress: { name: a.name || a.email, address: a.email }, type: optional.has(a.email.toLowerCase()) ? 'optional' : 'required' });
    const people = event.attendeeIds
      .map((id) => state.people.find((p) => p.id === id))
      .filter((p): p is NonNullable<typeof p> => !!p?.email)
      .map((p) => person({ name: p.name, email: p.email }));
    const guests = (event.external ?? []).filter((a) => a.email).map(person);
    const resources = (Array.isArray(event.resources) ? (event.resources as MailAddress[]) : [])
      .filter((r) => r?.email)
      .map((r) => ({ emailAddress: { name: r.name || r.email, address: r.email }, type: 'resource' }));
    body.attendees = [...people, ...guests, ...resources];
  }
  if (has('description', 'extraAttendees')) body.body = { contentType: 'text', content: eventDescription(event.description, event.extraAttendees) };
  if (has('reminderMin')) {
    body.isReminderOn = typeof event.reminderMin === 'number';
    if (typeof event.reminderMin === 'number') body.reminderMinutesBeforeStart = event.reminderMin;
  }
  if (has('showAs')) body.showAs = toGraphShowAs(event.showAs);
  // A pattern this program cannot express is never sent back: it would replace Outlook's own.
  if (has('recurrence') && !event.recurrence?.foreign) body.recurrence = event.recurrence ? toGraphRecurrence(event.recurrence, event.start) : null;
  if (has('projectId', 'extraAttendees', 'doneAt', 'doneDays', 'fromConversation')) {
    const extra = Array.isArray(event.extraAttendees) && event.extraAttendees.length ? JSON.stringify(event.extraAttendees) : '';
    body.singleValueExtendedProperties = [
      { id: PROP.id, value: event.id },
      { id: PROP.project, value: event.projectId ?? '' },
      { id: PROP.extraAttendees, value: extra },
      { id: PROP.eventMeta, value: eventMeta(event) },
    ];
  }
  return body;
}

/** "/me" for my calendar, else the owner's mailbox; the e-mail comes from the entry or the owner's person record. */
function calendarBase(ctx: PushContext, ownerId: string | undefined, ownerEmail?: unknown): string {
  if (!ownerId || ownerId === ctx.state.me) return '/me';
  const email = (typeof ownerEmail === 'string' && ownerEmail) || ctx.person(ownerId)?.email;
  if (!email) return ctx.stop({ status: 'failed', text: t('sync.calendarWithoutOwner') });
  return `/users/${encodeURIComponent(email)}`;
}

interface GraphEvent {
  id: string;
  changeKey?: string;
  webLink?: string;
  iCalUId?: string;
  subject?: string;
  start?: { dateTime?: string; timeZone?: string };
  end?: { dateTime?: string; timeZone?: string };
  responseStatus?: { response?: string };
}

const localMidnight = (day: string, plus: number): string => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d + plus).toISOString();
};

/** The occurrence of a series on a local day, or null. */
export async function findOccurrence(ctx: PushContext, base: string, seriesId: string, day: string): Promise<GraphEvent | null> {
  const query = `startDateTime=${encodeURIComponent(localMidnight(day, -1))}&endDateTime=${encodeURIComponent(localMidnight(day, 2))}&$select=id,start`;
  const answer = await ctx.call({ method: 'GET', path: `${base}/events/${encodeURIComponent(seriesId)}/instances?${query}`, headers: { ...UTC_HEADER } });
  const list = ((answer.body as { value?: GraphEvent[] } | null)?.value ?? []);
  return list.find((o) => {
    const start = fromGraphDateTime(o.start);
    return !!start && localDay(start) === day;
  }) ?? null;
}

const eventRef = (found: GraphEvent) => ({ id: found.id, ...(found.changeKey ? { etag: found.changeKey } : {}), ...(found.webLink ? { webUrl: found.webLink } : {}) });

// ---------------------------------------------------------------- events

async function createEvent(ctx: PushContext, event: CalendarEvent, ownerEmail?: unknown): Promise<PushResult> {
  const base = calendarBase(ctx, event.ownerId, ownerEmail);
  let found: GraphEvent | null = null;
  if (ctx.unknown) found = await findOwnItem<GraphEvent>(ctx.http, `${base}/events`, event.id, 'id,changeKey,webLink,iCalUId');
  if (!found) {
    const answer = await ctx.call({ method: 'POST', path: `${base}/events`, body: eventBody(ctx.state, event), headers: { ...UTC_HEADER } });
    found = answer.body as GraphEvent;
  }
  const made = found;
  return {
    status: 'done',
    log: t('sync.eventCreatedInOutlook', { title: event.title }),
    apply: ctx.onRecord<CalendarEvent>('events', event.id, (e) => {
      e.graph = { ...eventRef(made) };
      if (made.iCalUId) e.linkKey = made.iCalUId;
      else delete e.linkKey;
      delete e.linked;
    }),
  };
}

const eventCreate: PushHandler = async (entry, ctx) => {
  const event = ctx.record<CalendarEvent>('events', entry.ref);
  if (event.graph?.id) return { status: 'done' };
  return createEvent(ctx, event, entry.data?.ownerEmail);
};

/** The weak entity tag Outlook compares with an item's change key. */
const weakTag = (changeKey: string) => `W/"${changeKey}"`;

const ifMatch = (etag: string | undefined): Record<string, string> => (etag ? { 'if-match': weakTag(etag) } : {});

/** The names of the fields that stayed Outlook's, for the conflict text. */
const FIELD_NAMES: Readonly<Record<string, string>> = { start: 'common.start', end: 'common.end', title: 'common.title', subject: 'common.title' };

const conflictText = (fields: readonly string[]) => t('sync.changedInOutlookAtThe', { join: fields.map((f) => t(FIELD_NAMES[f])).join(', ') });

interface RemoteTimes {
  changeKey?: string;
  start?: string;
  end?: string;
  subject?: string;
}

async function readRemote(ctx: PushContext, path: string): Promise<RemoteTimes> {
  const answer = await ctx.call({ method: 'GET', path: `${path}?$select=subject,start,end,changeKey`, headers: { ...UTC_HEADER } });
  const e = answer.body as GraphEvent;
  return { changeKey: e.changeKey, start: fromGraphDateTime(e.start) ?? undefined, end: fromGraphDateTime(e.end) ?? undefined, subject: e.subject };
}

const sameTime = (a: unknown, b: unknown) => typeof a === 'string' && typeof b === 'string' && Date.parse(a) === Date.parse(b);

/** Whether Outlook's value of a compared field differs from what the entry started from (or, without it, from the record). */
function changedRemotely(field: 'start' | 'end' | 'title', remote: RemoteTimes, base: Obj | undefined, current: Obj): boolean {
  const before = base && field in base ? base[field] : current[field];
  if (field === 'title') return remote.subject !== undefined && remote.subject !== before;
  const value = remote[field];
  return value !== undefined && !sameTime(value, before);
}

const eventPatch: PushHandler = async (entry, ctx) => {
  const event = ctx.record<CalendarEvent>('events', entry.ref);
  if (!event.graph?.id) return createEvent(ctx, event);
  const base = calendarBase(ctx, event.ownerId);
  const path = `${base}/events/${encodeURIComponent(event.graph.id)}`;
  const fields = new Set(Object.keys(entry.fields ?? {}));
  const changed = fields.size ? fields : undefined;
  let answer = await ctx.call({ method: 'PATCH', path, body: eventBody(ctx.state, event, changed), headers: { ...UTC_HEADER, ...ifMatch(event.graph.etag) } }, [404, 412]);
  if (answer.status === 404) return { status: 'conflict', text: t('sync.eventNoLongerExistsIn') };
  let conflicts: string[] = [];
  let remote: RemoteTimes | null = null;
  if (answer.status === 412) {
    remote = await readRemote(ctx, path);
    const r = remote;
    const compared = (['title', 'start', 'end'] as const).filter((f) => changedRemotely(f, r, entry.base, event as unknown as Obj));
    const remoteChanged = new Set<string>(compared);
    const local = changed ? [...fields] : [...EVENT_FIELDS];
    conflicts = compared.filter((f) => local.includes(f));
    const rest = local.filter((f) => !remoteChanged.has(f));
    if (rest.length) {
      const body = eventBody(ctx.state, event, new Set(rest));
      if (body.start && remoteChanged.has('start') && r.start) body.start = toGraphDateTime(r.start);
      if (body.end && remoteChanged.has('end') && r.end) body.end = toGraphDateTime(r.end);
      answer = await ctx.call({ method: 'PATCH', path, body, headers: { ...UTC_HEADER, ...ifMatch(r.changeKey) } }, [404, 412]);
      if (answer.status === 404) return { status: 'conflict', text: t('sync.eventNoLongerExistsIn') };
      if (answer.status === 412) return { status: 'retry', text: t('sync.eventIsChangingInOutlook') };
    }
  }
  const changeKey = (answer.status === 412 ? undefined : (answer.body as GraphEvent | null)?.changeKey) ?? remote?.changeKey;
  const text = conflicts.length ? conflictText(conflicts) : '';
  const taken = remote;
  const kept = conflicts;
  const at = new Date(ctx.now?.() ?? Date.now()).toISOString();
  return {
    status: 'done',
    ...(kept.length ? { keepMark: true } : {}),
    apply: ctx.onRecord<CalendarEvent>('events', event.id, (e) => {
      if (!e.graph) return;
      if (changeKey) e.graph.etag = changeKey;
      if (taken) {
        for (const f of kept) {
          if (f === 'title' && taken.subject !== undefined) e.title = taken.subject;
          if (f === 'start' && taken.start) e.start = taken.start;
          if (f === 'end' && taken.end) e.end = taken.end;
        }
      }
      if (kept.length) e.graph.conflict = { at, text };
      else delete e.graph.conflict;
    }),
  };
};

const RESPONDED: Readonly<Record<string, string>> = { accept: 'accepted', tentativelyAccept: 'tentative', decline: 'declined' };

const eventRespond: PushHandler = async (entry, ctx) => {
  const event = ctx.record<CalendarEvent>('events', entry.ref);
  const response = (entry.fields?.response as CalendarEvent['response']) ?? event.response;
  const action = response ? toGraphResponse(response) : undefined;
  if (!action || !event.graph?.id) return { status: 'done' };
  const path = `${calendarBase(ctx, event.ownerId)}/events/${encodeURIComponent(event.graph.id)}`;
  if (ctx.unknown) {
    // A second answer would mail the organizer twice.
    const now = await ctx.call({ method: 'GET', path: `${path}?$select=responseStatus` });
    if (fromGraphResponse((now.body as GraphEvent | null)?.responseStatus?.response) === RESPONDED[action]) return { status: 'done' };
  }
  await ctx.call({ method: 'POST', path: `${path}/${action}`, body: { sendResponse: true } });
  return { status: 'done' };
};

const eventCancelOccurrence: PushHandler = async (entry, ctx) => {
  const series = ctx.record<CalendarEvent>('events', entry.ref);
  const day = String(entry.data?.day ?? '');
  if (!series.graph?.id || !day) return { status: 'done' };
  const base = calendarBase(ctx, series.ownerId);
  const found = await findOccurrence(ctx, base, series.graph.id, day);
  if (found) await ctx.remove(`${base}/events/${encodeURIComponent(found.id)}`);
  return { status: 'done' };
};

const eventDetach: PushHandler = async (entry, ctx) => {
  const event = ctx.record<CalendarEvent>('events', entry.ref);
  if (event.graph?.id) return { status: 'done' };
  const master = ctx.state.events.find((e) => e.id === entry.data?.masterId);
  if (!master?.graph?.id) return ctx.defer(t('sync.seriesNotInOutlookYet'));
  const day = String(entry.data?.day ?? '');
  const base = calendarBase(ctx, master.ownerId);
  const found = await findOccurrence(ctx, base, master.graph.id, day);
  if (!found) return createEvent(ctx, event);
  const { recurrence: _recurrence, ...single } = eventBody(ctx.state, event);
  const answer = await ctx.call({ method: 'PATCH', path: `${base}/events/${encodeURIComponent(found.id)}`, body: single, headers: { ...UTC_HEADER } });
  const patched = { ...(answer.body as GraphEvent), id: (answer.body as GraphEvent | null)?.id ?? found.id };
  const linkKey = master.linkKey ? `${master.linkKey}@${day}` : undefined;
  return {
    status: 'done',
    apply: ctx.onRecord<CalendarEvent>('events', event.id, (e) => {
      e.graph = eventRef(patched);
      if (linkKey) e.linkKey = linkKey;
    }),
  };
};

const eventDelete: PushHandler = async (entry, ctx) => {
  const graphId = entry.data?.graphId;
  if (typeof graphId !== 'string' || !graphId) return { status: 'done' };
  const base = calendarBase(ctx, entry.data?.ownerId as string | undefined, entry.data?.ownerEmail);
  await ctx.remove(`${base}/events/${encodeURIComponent(graphId)}`);
  return { status: 'done' };
};

// ---------------------------------------------------------------- contacts

const ADDRESS = /^(.+?),\s*(?:(\d{4,5})\s+)?(.+)$/;

/** The address as Outlook's business address: street, postal code and city when it reads that way. */
export function contactAddress(address: string | undefined): Obj {
  const text = (address ?? '').trim();
  if (!text) return {};
  const m = ADDRESS.exec(text);
  if (!m) return { street: text };
  return { street: m[1].trim(), postalCode: m[2] ?? '', city: m[3].trim() };
}

/** Given name and surname: the last word is the surname, a single word is the given name. */
export function splitName(name: string): { givenName: string; surname: string } {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length <= 1) return { givenName: words[0] ?? '', surname: '' };
  return { givenName: words.slice(0, -1).join(' '), surname: words[words.length - 1] };
}

export function contactBody(contact: Contact): Obj {
  return {
    displayName: contact.name,
    ...splitName(contact.name),
    companyName: contact.organization ?? '',
    jobTitle: contact.jobTitle ?? '',
    emailAddresses: contact.emails.map((address) => ({ address, name: contact.name })),
    businessPhones: contact.phones,
    mobilePhone: null,
    homePhones: [],
    businessAddress: contactAddress(contact.address),
    personalNotes: contact.notes ?? '',
    singleValueExtendedProperties: [
      { id: PROP.id, value: contact.id },
      { id: PROP.project, value: contact.projectIds.join(',') },
    ],
  };
}

/** The contacts of the mailbox named, else of the company mailbox for a company contact, else mine. */
function contactCollection(ctx: PushContext, owned: boolean, mailbox: unknown): string {
  if (typeof mailbox === 'string' && mailbox && mailbox !== 'me') return `/users/${encodeURIComponent(mailbox)}/contacts`;
  if (!owned && ctx.caps?.sharedMailbox) {
    const id = ctx.state.company?.sharedMailboxId;
    const address = id ? ctx.state.mailboxes.find((m) => m.id === id)?.address : undefined;
    if (address) return `/users/${encodeURIComponent(address)}/contacts`;
  }
  return '/me/contacts';
}

const mailboxOfPath = (path: string): string | undefined => {
  const m = /^\/users\/([^/]+)\//.exec(path);
  return m ? decodeURIComponent(m[1]) : undefined;
};

interface GraphContact {
  id: string;
  changeKey?: string;
}

const contactCreate: PushHandler = async (entry, ctx) => {
  if (!ctx.caps?.contacts) return { status: 'done' };
  const contact = ctx.record<Contact>('contacts', entry.ref);
  if (contact.graph?.id) return { status: 'done' };
  const collection = contactCollection(ctx, !!contact.ownerId, entry.data?.mailbox);
  let found: GraphContact | null = null;
  if (ctx.unknown) found = await findOwnItem<GraphContact>(ctx.http, collection, contact.id, 'id,changeKey');
  if (!found) found = (await ctx.call({ method: 'POST', path: collection, body: contactBody(contact) })).body as GraphContact;
  const made = found;
  const mailbox = mailboxOfPath(collection);
  return {
    status: 'done',
    apply: ctx.onRecord<Contact>('contacts', contact.id, (c) => {
      c.graph = { id: made.id, ...(made.changeKey ? { etag: made.changeKey } : {}), ...(mailbox ? { extra: { mailbox } } : {}) };
    }),
  };
};

const contactPatch: PushHandler = async (entry, ctx) => {
  const contact = ctx.record<Contact>('contacts', entry.ref);
  if (!contact.graph?.id) return contactCreate(entry, ctx);
  const collection = contactCollection(ctx, true, contact.graph.extra?.mailbox);
  const answer = await ctx.call({ method: 'PATCH', path: `${collection}/${encodeURIComponent(contact.graph.id)}`, body: contactBody(contact) }, [404]);
  if (answer.status === 404) return { status: 'conflict', text: t('sync.contactNoLongerExistsIn') };
  const changeKey = (answer.body as GraphContact | null)?.changeKey;
  return {
    status: 'done',
    apply: ctx.onRecord<Contact>('contacts', contact.id, (c) => {
      if (!c.graph) return;
      if (changeKey) c.graph.etag = changeKey;
      delete c.graph.conflict;
    }),
  };
};

const contactDelete: PushHandler = async (entry, ctx) => {
  const graphId = entry.data?.graphId;
  if (typeof graphId !== 'string' || !graphId) return { status: 'done' };
  await ctx.remove(`${contactCollection(ctx, true, entry.data?.mailbox)}/${encodeURIComponent(graphId)}`);
  return { status: 'done' };
};

// ---------------------------------------------------------------- the time calendar

interface TimeCalendar {
  id: string;
  created: boolean;
}

/** The time calendar: the one the state knows, else the one marked or named so, else a new one. */
export async function timeCalendar(ctx: PushContext): Promise<TimeCalendar> {
  const known = (ctx.state.graph?.docs?.timeCalendar as { id?: string } | undefined)?.id;
  if (known) return { id: known, created: false };
  const listed = findTimeCalendar(await graphGetAll(ctx.http, CALENDAR_LIST));
  if (listed) return { id: listed, created: false };
  const answer = await ctx.call({
    method: 'POST',
    path: '/me/calendars',
    body: { name: timeCalendarName(), color: 'lightGray', singleValueExtendedProperties: [{ id: PROP.kind, value: TIME_CALENDAR_MARK }] },
  });
  return { id: (answer.body as { id: string }).id, created: true };
}

type Segment = Activity | WorkInterval;

const segmentList = (kind: SegmentKind) => (kind === 'work' ? 'work' : 'activities') as keyof AppState;

const setTimeCalendar = (draft: AppState, id: string) => {
  const docs = ((draft.graph ??= {}).docs ??= {});
  docs.timeCalendar = { id };
};

async function createSegment(entry: SyncOp, ctx: PushContext, kind: SegmentKind): Promise<PushResult> {
  const record = ctx.record<Segment>(segmentList(kind), entry.ref);
  if (record.graph?.id || !record.end) return { status: 'done' };
  const calendar = await timeCalendar(ctx);
  const events = `/me/calendars/${encodeURIComponent(calendar.id)}/events`;
  let found: GraphEvent | null = null;
  if (ctx.unknown || entry.data?.check) found = await findOwnItem<GraphEvent>(ctx.http, events, record.id, 'id,changeKey,webLink');
  if (!found) found = (await ctx.call({ method: 'POST', path: events, body: segmentBody(ctx.state, record, kind), headers: { ...UTC_HEADER } })).body as GraphEvent;
  const made = found;
  return {
    status: 'done',
    ...(calendar.created ? { log: t('sync.calendarCreatedInOutlook', { name: timeCalendarName() }) } : {}),
    apply: (draft) => {
      setTimeCalendar(draft, calendar.id);
      const list = draft[segmentList(kind)] as Segment[];
      const r = list.find((x) => x.id === record.id);
      if (r) r.graph = eventRef(made);
    },
  };
}

const withoutGraph = <T extends { graph?: unknown }>(r: T): T => {
  const { graph: _graph, ...rest } = r;
  return JSON.parse(JSON.stringify(rest)) as T;
};

function pushNotice(draft: AppState, notice: TimeNotice): void {
  const list = Array.isArray(draft.timeNotices) ? (draft.timeNotices as TimeNotice[]) : [];
  draft.timeNotices = [...list, notice].slice(-50);
}

const SEGMENT_COMPARED = ['start', 'end', 'subject'] as const;

/** A segment deleted in Outlook goes here too, with a notice that can bring it back. */
function segmentGone(state: AppState, record: Segment, kind: SegmentKind, now: number): PushResult {
  const list = segmentList(kind);
  const subject = segmentSubject(state, record, kind);
  return {
    status: 'done',
    apply: (draft) => {
      const rows = draft[list] as Segment[];
      const gone = rows.find((x) => x.id === record.id);
      if (!gone) return;
      (draft as unknown as Record<string, Segment[]>)[list] = rows.filter((x) => x !== gone);
      pushNotice(draft, {
        id: `tn-${now.toString(36)}`,
        at: new Date(now).toISOString(),
        kind: 'deleted',
        text: t('sync.deletedInOutlook', { segmentSubject: subject }),
        ...(kind === 'work' ? { work: withoutGraph(gone as WorkInterval) } : { activity: withoutGraph(gone as Activity) }),
      });
    },
  };
}

async function patchSegment(entry: SyncOp, ctx: PushContext, kind: SegmentKind): Promise<PushResult> {
  const list = segmentList(kind);
  const record = ctx.record<Segment>(list, entry.ref);
  if (!record.graph?.id) return createSegment(entry, ctx, kind);
  const path = `/me/events/${encodeURIComponent(record.graph.id)}`;
  const fields = Object.keys(entry.fields ?? {});
  const changed = new Set(fields.length ? fields : ['start', 'end', 'subject', 'projectId']);
  const now = ctx.now?.() ?? Date.now();
  let answer: GraphAnswer = await ctx.call({ method: 'PATCH', path, body: segmentBody(ctx.state, record, kind, changed), headers: { ...UTC_HEADER, ...ifMatch(record.graph.etag) } }, [404, 412]);
  if (answer.status === 404) return segmentGone(ctx.state, record, kind, now);
  let remote: RemoteTimes | null = null;
  const remoteChanged = new Set<string>();
  let conflicts: string[] = [];
  if (answer.status === 412) {
    remote = await readRemote(ctx, path);
    const current: Obj = { start: record.start, end: record.end, subject: segmentSubject(ctx.state, record, kind) };
    const base = entry.base ?? {};
    for (const f of SEGMENT_COMPARED) {
      const before = f in base ? base[f] : current[f];
      const value = f === 'subject' ? remote.subject : remote[f];
      if (value === undefined) continue;
      if (f === 'subject' ? value !== before : !sameTime(value, before)) remoteChanged.add(f);
    }
    conflicts = [...changed].filter((f) => remoteChanged.has(f));
    const rest = new Set([...changed].filter((f) => !remoteChanged.has(f)));
    if (rest.size) {
      const body = segmentBody(ctx.state, record, kind, rest);
      if (body.start && remoteChanged.has('start')) body.start = toGraphDateTime(remote.start!);
      if (body.end && remoteChanged.has('end')) body.end = toGraphDateTime(remote.end!);
      answer = await ctx.call({ method: 'PATCH', path, body, headers: { ...UTC_HEADER, ...ifMatch(remote.changeKey) } }, [404, 412]);
      if (answer.status === 412) return { status: 'retry', text: t('sync.eventIsChangingInOutlook') };
      if (answer.status === 404) return segmentGone(ctx.state, record, kind, now);
    }
  }
  const changeKey = (answer.status === 412 ? undefined : (answer.body as GraphEvent | null)?.changeKey) ?? remote?.changeKey;
  const taken = remote;
  const text = conflicts.length ? conflictText(conflicts) : '';
  const subject = segmentSubject(ctx.state, record, kind);
  return {
    status: 'done',
    ...(conflicts.length ? { keepMark: true } : {}),
    apply: (draft) => {
      const r = (draft[list] as Segment[]).find((x) => x.id === record.id);
      if (!r?.graph) return;
      if (taken) {
        const start = remoteChanged.has('start') && taken.start ? taken.start : r.start;
        const end = remoteChanged.has('end') && taken.end && r.end ? taken.end : r.end;
        if (kind === 'activity') {
          const a = r as Activity;
          if (remoteChanged.has('subject') && taken.subject !== undefined) {
            if (taken.subject === defaultSubject(draft, a)) delete a.title;
            else a.title = taken.subject;
          }
          if ((start !== a.start || end !== a.end) && end) {
            const fitted = updateActivityTimes(draft, a.id, start, end, { extendWork: true, now });
            if (!fitted.ok) {
              a.start = start;
              a.end = end;
              coverWithWork(draft, a, now);
            }
          }
        } else {
          r.start = start;
          r.end = end;
        }
      }
      if (changeKey) r.graph.etag = changeKey;
      if (conflicts.length) {
        r.graph.conflict = { at: new Date(now).toISOString(), text };
        pushNotice(draft, { id: `tn-${now.toString(36)}c`, at: new Date(now).toISOString(), kind: 'conflict', text: `${subject}: ${text}`, ref: record.id });
      } else delete r.graph.conflict;
    },
  };
}

const deleteSegment: PushHandler = async (entry, ctx) => {
  const graphId = entry.data?.graphId;
  if (typeof graphId === 'string' && graphId) await ctx.remove(`/me/events/${encodeURIComponent(graphId)}`);
  return { status: 'done' };
};

/** Installs the calendar's, the contacts' and the time calendar's push handlers; answers their removal. */
export function registerCalendarHandlers(): () => void {
  const off = [
    registerPushHandler('event.create', eventCreate),
    registerPushHandler('event.patch', eventPatch),
    registerPushHandler('event.respond', eventRespond),
    registerPushHandler('event.cancelOccurrence', eventCancelOccurrence),
    registerPushHandler('event.detach', eventDetach),
    registerPushHandler('event.delete', eventDelete),
    registerPushHandler('contact.create', contactCreate),
    registerPushHandler('contact.patch', contactPatch),
    registerPushHandler('contact.delete', contactDelete),
    ...(['activity', 'work'] as const).flatMap((kind) => {
      const prefix = kind === 'work' ? 'workSegment' : 'segment';
      return [
        registerPushHandler(`${prefix}.create`, (entry, ctx) => createSegment(entry, ctx, kind)),
        registerPushHandler(`${prefix}.patch`, (entry, ctx) => patchSegment(entry, ctx, kind)),
        registerPushHandler(`${prefix}.delete`, deleteSegment),
      ];
    }),
  ];
  return () => off.forEach((f) => f());
}
