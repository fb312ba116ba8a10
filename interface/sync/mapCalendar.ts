// The mapper's calendars: each calendar read becomes its owner's events. Series masters come
// first so that their occurrences can point at them; an occurrence Outlook no longer has within
// the window becomes an exception day of the local series, and only events within the window
// that was read can be proven gone.
import { stableId } from '../state/core/ids';
import type { CalendarEvent } from '../state/core/calendarTimeRecords';
import type { MailAddress } from '../state/core/mailChatRecords';
import type { AppState } from '../state/core/records';
import { isoDay } from '../state/domain/shared/days';
import { fromGraphDateTime, fromGraphRecurrence, fromGraphResponse, fromGraphShowAs, occurrenceDays, type GraphRecurrence } from '../state/domain/m365/graphConvert';
import type { CalendarRead } from './calendarReaders';
import { meetingLink } from './mailHtml';
import { count, defined, isObj, removeWhere, str, writeIfChanged, type Obj, type Run } from './mapRun';
import { htmlToText, propValue, PROP } from './util';
import { outlookColorName, splitExtraAttendees } from '../state/domain/calendar/calendarColors';

const personIdOf = (graphUserId: string) => stableId('u', graphUserId);
const addressIdOf = (address: string) => stableId('u', `mail:${address.trim().toLowerCase()}`);

const parseJson = (text: string | undefined): unknown => {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
};

const startOf = (item: Obj, allDay: boolean, key: 'start' | 'end'): string | undefined => {
  const value = isObj(item[key]) ? (item[key] as { dateTime?: string }) : undefined;
  if (allDay && value?.dateTime) {
    const day = value.dateTime.slice(0, 10);
    return /^\d{4}-\d{2}-\d{2}$/.test(day) ? new Date(`${day}T00:00:00`).toISOString() : undefined;
  }
  return fromGraphDateTime(value) ?? undefined;
};

/** One Graph event as an event of the state; fields Graph does not give are the existing ones only where they are local knowledge. */
export function mapEvent(state: AppState, item: Obj, existing: CalendarEvent | undefined, ownerId: string, ownerAddress: string): CalendarEvent {
  const owner = ownerAddress.toLowerCase();
  const resources: MailAddress[] = [];
  const responses: Record<string, string> = {};
  const optional: string[] = [];
  const attendeeIds: string[] = [];
  const external: MailAddress[] = [];
  for (const a of (Array.isArray(item.attendees) ? item.attendees : []) as Obj[]) {
    const e = isObj(a.emailAddress) ? a.emailAddress : {};
    const email = (str(e.address) ?? '').trim();
    if (!email) continue;
    const lower = email.toLowerCase();
    if (a.type === 'resource') {
      resources.push({ name: str(e.name) || email, email });
      continue;
    }
    if (lower === owner) continue;
    const response = isObj(a.status) ? fromGraphResponse(str(a.status.response)) : undefined;
    if (response) responses[lower] = response;
    if (a.type === 'optional') optional.push(lower);
    const person = state.people.find((p) => p.email.toLowerCase() === lower);
    if (person) attendeeIds.push(person.id);
    else external.push({ name: str(e.name) || email, email });
  }
  const locations = (Array.isArray(item.locations) ? item.locations : []) as Obj[];
  const room = str(locations.find((l) => l.locationType === 'conferenceRoom')?.displayName) || undefined;
  const place = isObj(item.location) ? str(item.location.displayName) || undefined : undefined;
  const allDay = item.isAllDay === true;
  const start = startOf(item, allDay, 'start') ?? existing?.start ?? new Date().toISOString();
  const end = startOf(item, allDay, 'end') ?? existing?.end ?? start;
  const body = isObj(item.body) ? item.body : null;
  const bodyText = body && typeof body.content === 'string'
    ? String(body.contentType ?? '').toLowerCase() === 'html' ? htmlToText(body.content) : body.content.trim()
    : '';
  const split = splitExtraAttendees(bodyText.replace(/\r\n/g, '\n'));
  const extraProp = parseJson(propValue(item as never, PROP.extraAttendees));
  const extras = Array.isArray(extraProp)
    ? (extraProp as Obj[]).filter((x) => isObj(x) && typeof x.name === 'string' && x.name.trim()).map((x) => defined({ contactId: str(x.contactId), name: String(x.name) }))
    : split.names.map((name) => ({ name }));
  const metaText = propValue(item as never, PROP.eventMeta);
  const meta = parseJson(metaText);
  const metaOk = isObj(meta);
  const doneDays = metaOk && isObj(meta.days)
    ? Object.fromEntries(Object.entries(meta.days).filter(([k, v]) => /^\d{4}-\d{2}-\d{2}$/.test(k) && typeof v === 'string'))
    : undefined;
  const master = item.type === 'seriesMaster' && isObj(item.recurrence);
  let recurrence = master ? fromGraphRecurrence(item.recurrence as GraphRecurrence, start) : undefined;
  if (recurrence && existing?.recurrence?.exceptions?.length) recurrence = { ...recurrence, exceptions: existing.recurrence.exceptions };
  const projectProp = propValue(item as never, PROP.project);
  const categories = Array.isArray(item.categories) && item.categories.length ? (item.categories as string[]) : undefined;
  const online = isObj(item.onlineMeeting) ? str(item.onlineMeeting.joinUrl) : undefined;
  const sensitivity = str(item.sensitivity);
  return defined({
    id: existing?.id ?? stableId('ev', String(item.id)),
    ownerId,
    title: str(item.subject) ?? '',
    start,
    end,
    allDay: allDay || undefined,
    location: place && place !== room ? place : undefined,
    room,
    resources: resources.length ? resources : undefined,
    online: item.isOnlineMeeting === true || undefined,
    joinUrl: online || meetingLink(body && typeof body.content === 'string' ? body.content : undefined),
    attendeeIds,
    external: external.length ? external : undefined,
    optional: optional.length ? optional : undefined,
    extraAttendees: extras.length ? extras : undefined,
    responses: Object.keys(responses).length ? responses : undefined,
    isOrganizer: typeof item.isOrganizer === 'boolean' ? item.isOrganizer : undefined,
    response: isObj(item.responseStatus) ? fromGraphResponse(str(item.responseStatus.response)) : undefined,
    showAs: fromGraphShowAs(str(item.showAs)),
    reminderMin: item.isReminderOn === false || typeof item.reminderMinutesBeforeStart !== 'number' ? undefined : item.reminderMinutesBeforeStart,
    categories,
    private: sensitivity === 'private' || sensitivity === 'confidential' ? true : undefined,
    description: split.description,
    projectId: projectProp || existing?.projectId,
    // The task an event was planned from is known only here.
    taskId: existing?.taskId,
    fromConversation: metaOk ? str(meta.conversation) : existing?.fromConversation,
    recurrence,
    doneAt: metaOk ? str(meta.done) : existing?.doneAt,
    doneDays: metaOk ? (doneDays && Object.keys(doneDays).length ? (doneDays as Record<string, string>) : undefined) : existing?.doneDays,
    linkKey: str(item.iCalUId) ?? existing?.linkKey,
    ownProject: projectProp ? true : undefined,
    graph: defined({ id: String(item.id), etag: str(item.changeKey), webUrl: str(item.webLink) }),
  } as CalendarEvent);
}

/** The person id and address of a calendar's owner; nothing when the owner is unknown. */
function ownerOf(state: AppState, read: CalendarRead): { id: string; address: string } | undefined {
  const me = state.people.find((p) => p.id === state.me);
  const address = read.ownerEmail ?? '';
  if (me && address && me.email.toLowerCase() === address.toLowerCase()) return { id: me.id, address };
  const byId = read.ownerUserId ? state.people.find((p) => p.graph?.id === read.ownerUserId) : undefined;
  const byAddress = address ? state.people.find((p) => p.email.toLowerCase() === address.toLowerCase()) : undefined;
  const person = byId ?? byAddress;
  if (person) return { id: person.id, address };
  if (read.ownerUserId) return { id: personIdOf(read.ownerUserId), address };
  return address ? { id: addressIdOf(address), address } : undefined;
}

const dayOf = (value: unknown): string | undefined => {
  const t = fromGraphDateTime(isObj(value) ? (value as { dateTime?: string }) : typeof value === 'string' ? { dateTime: value } : undefined);
  return t ? isoDay(t) : undefined;
};

/** One calendar read: its masters, its other events, the exception days of its series and what is gone. */
export function mapCalendar(run: Run, read: CalendarRead): void {
  const { state } = run;
  const owner = ownerOf(state, read);
  if (!owner) return;
  const person = state.people.find((p) => p.id === owner.id);
  if (person) {
    const color = outlookColorName(read.color, read.hexColor);
    const next = { ...person, calendarColor: color };
    if (!color) delete next.calendarColor;
    writeIfChanged(run, 'people', person, next);
  }
  const byGraph = new Map<string, CalendarEvent>();
  const byId = new Map<string, CalendarEvent>();
  for (const e of state.events) {
    if (e.graph?.id) byGraph.set(e.graph.id, e);
    byId.set(e.id, e);
  }
  const seen = new Set<string>();
  const readOnly = read.canEdit === false;
  const upsert = (item: Obj, shape?: (e: CalendarEvent) => CalendarEvent): CalendarEvent | undefined => {
    const gid = String(item.id ?? '');
    if (!gid) return undefined;
    seen.add(gid);
    const drovantaId = propValue(item as never, PROP.id);
    const existing = byGraph.get(gid) ?? (drovantaId ? byId.get(drovantaId) : undefined);
    if (existing && run.pending.has(existing.id)) return existing;
    let next = mapEvent(state, item, existing, owner.id, owner.address);
    if (shape) next = shape(next);
    if (readOnly) next.readOnly = true;
    if (existing) writeIfChanged(run, 'events', existing, next);
    else {
      state.events.push(next);
      byGraph.set(gid, next);
      byId.set(next.id, next);
      count(run, 'events');
    }
    return existing ?? next;
  };
  const masters = new Map<string, CalendarEvent>();
  for (const m of read.masters) {
    const e = upsert(m as Obj);
    if (e) masters.set(String(m.id), e);
  }
  const held = new Map<string, Set<string>>();
  for (const item of read.instances as Obj[]) {
    if (item.type === 'seriesMaster') continue;
    const masterId = str(item.seriesMasterId);
    const master = masterId ? masters.get(masterId) ?? byGraph.get(masterId) : undefined;
    if (masterId) {
      const day = dayOf(item.originalStart) ?? dayOf(item.start);
      if (day) (held.get(masterId) ?? held.set(masterId, new Set()).get(masterId)!).add(day);
    }
    if (item.type === 'occurrence' && !master?.recurrence?.foreign) {
      seen.add(String(item.id));
      continue;
    }
    upsert(item, master ? (e) => {
      // Always the same key order, so that an unchanged exception reads as unchanged.
      const { recurrence: _r, seriesId: _s, linkKey: _l, ...rest } = e;
      const day = dayOf(item.originalStart) ?? isoDay(e.start);
      return { ...rest, seriesId: master.id, linkKey: `${master.linkKey ?? ''}@${day}` } as CalendarEvent;
    } : undefined);
  }

  // A day on which the series should occur but Outlook has no occurrence was deleted there.
  for (const [gid, master] of masters) {
    const rule = master.recurrence;
    if (!rule || rule.foreign || run.pending.has(master.id)) continue;
    const expected = occurrenceDays(master, read.from, read.to);
    const expectedSet = new Set(expected);
    const days = held.get(gid) ?? new Set<string>();
    const exceptions = [...new Set([...(rule.exceptions ?? []).filter((d) => !expectedSet.has(d)), ...expected.filter((d) => !days.has(d))])].sort();
    const next = { ...master, recurrence: { ...rule, exceptions: exceptions.length ? exceptions : undefined } };
    next.recurrence = defined(next.recurrence);
    writeIfChanged(run, 'events', master, next);
  }

  const from = Date.parse(read.from);
  const to = Date.parse(read.to);
  const firstDay = isoDay(read.from);
  state.events = removeWhere(run, 'events', state.events, (e) => {
    if (e.ownerId !== owner.id || !e.graph?.id || seen.has(e.graph.id) || run.pending.has(e.id)) return false;
    const s = Date.parse(e.start);
    if (e.recurrence) return s < to && (!e.recurrence.until || e.recurrence.until >= firstDay);
    return s < to && Date.parse(e.end) > from;
  });
}

/** Who may edit, read or not see the colleagues' calendars that were asked for. */
export function mapCalendarAccess(run: Run, reads: readonly CalendarRead[], denied: readonly string[] | undefined): void {
  const graph = (run.state.graph ??= {});
  const me = run.state.people.find((p) => p.id === run.state.me);
  const access: Record<string, string> = {};
  for (const r of reads) {
    if (me && r.ownerEmail.toLowerCase() === me.email.toLowerCase()) continue;
    if (r.canEdit !== undefined) access[r.ownerEmail.toLowerCase()] = r.canEdit ? 'edit' : 'read';
  }
  for (const a of denied ?? []) access[a.toLowerCase()] = 'denied';
  const before = JSON.stringify(graph.calendarAccess ?? null);
  if (Object.keys(access).length) graph.calendarAccess = access;
  else delete graph.calendarAccess;
  if (JSON.stringify(graph.calendarAccess ?? null) !== before) count(run, 'graph');
}
