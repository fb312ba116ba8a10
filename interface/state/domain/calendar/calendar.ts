// Operations on calendar events, series and single occurrences; busy times,
// free slots and room bookings; events made from tasks, mails and contacts.
//
// An occurrence is never stored: changing one detaches it, which skips its
// day in the series and adds a new plain event in its place.

import type { AppState, CalendarEvent, EventResponse, MailAddress, Recurrence } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { eventsById, eventsOverlapping, findIn, isPublished } from "../../core/indexes";
import { behaviorOn } from "../setup/setup";
import { currentOccurrence, occurrences, parseOccurrenceId } from "./recurrence";
import { workSchedule } from "../tasks/workingTime";
import { DAY_MS, addDaysToDay, dayAtClock, dayStart, isoDay, longDateWithoutYear, numericDate, plainCopy, toMs, weekdayName, weekdayOf, clockText, clockMinutes, type Moment } from "../shared/days";
import { baseSubject, conversationProject, isDraftMail, lastIncomingMail, mailExcerpt, mailShortDate, mailWho } from "../mail/mailBasics";

export const REPEAT_CHOICES = [
  { value: "none", labelKey: "calendar.doesnTRepeat" },
  { value: "daily", labelKey: "common.daily" },
  { value: "weekdays", labelKey: "calendar.everyWeekdayMonFri" },
  { value: "weekly", labelKey: "common.weekly" },
  { value: "monthly", labelKey: "common.monthly" },
  { value: "yearly", labelKey: "common.yearly" },
] as const;

export const ROOMS = ["Besprechungsraum", "Kleiner Besprechungsraum"] as const;

/** Fields that tie an event to a shared project link; a copy or a detached occurrence starts without them. */
const LINK_FIELDS = ["linkKey", "ownProject", "linked", "projectConflict", "linkError"] as const;

function storedEvent(state: AppState, id: string): CalendarEvent | undefined {
  const byId = eventsById(state);
  return byId ? byId.get(id) : findIn(state.events, (e) => e.id === id);
}

const resolveCache = new WeakMap<object, Map<string, CalendarEvent | null>>();

/** The stored event, else the occurrence an occurrence id names (none once its day is skipped). */
export function resolveEvent(state: AppState, id: string): CalendarEvent | undefined {
  const stored = storedEvent(state, id);
  if (stored) return stored;
  const occ = parseOccurrenceId(id);
  if (!occ) return undefined;
  const cacheable = isPublished(state.events);
  let cache = cacheable ? resolveCache.get(state.events) : undefined;
  if (cache?.has(id)) return cache.get(id) ?? undefined;
  const series = storedEvent(state, occ.masterId);
  let found: CalendarEvent | undefined;
  if (series?.recurrence) {
    const from = dayStart(occ.day).getTime() - 1;
    const to = dayStart(addDaysToDay(occ.day, 1)).getTime();
    found = occurrences(series, from, to).find((o) => o.id === id);
  }
  if (cacheable) {
    if (!cache) resolveCache.set(state.events, (cache = new Map()));
    cache.set(id, found ?? null);
  }
  return found;
}

/** The series an occurrence id, a series or an event's `seriesId` leads to. */
export function seriesOf(state: AppState, id: string): CalendarEvent | undefined {
  const stored = storedEvent(state, id);
  if (stored?.recurrence) return stored;
  if (stored?.seriesId) return storedEvent(state, stored.seriesId);
  if (stored) return undefined;
  const occ = parseOccurrenceId(id);
  return occ ? storedEvent(state, occ.masterId) : undefined;
}

function seriesOrEvent(state: AppState, id: string): CalendarEvent | undefined {
  return seriesOf(state, id) ?? storedEvent(state, id);
}

/** A rule replaces the recurrence and keeps the stored exceptions; null makes a plain event. */
export function setRecurrence(state: AppState, id: string, rule: Recurrence | null): void {
  const target = seriesOrEvent(state, id);
  if (!target) return;
  if (!rule) {
    delete target.recurrence;
    return;
  }
  const exceptions = target.recurrence?.exceptions;
  const next = plainCopy(rule);
  delete next.exceptions;
  if (exceptions?.length) next.exceptions = [...exceptions];
  target.recurrence = next;
}

/** Adds the occurrence's day to its series' exceptions. */
export function skipOccurrence(state: AppState, id: string): boolean {
  const occ = parseOccurrenceId(id);
  const series = occ ? storedEvent(state, occ.masterId) : undefined;
  if (!occ || !series?.recurrence) return false;
  const days = new Set(series.recurrence.exceptions ?? []);
  days.add(occ.day);
  series.recurrence.exceptions = [...days].sort();
  return true;
}

function applyFields(target: CalendarEvent, fields: Partial<CalendarEvent>): void {
  const into = target as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(fields)) {
    if (key === "id") continue;
    if (value === undefined) delete into[key];
    else into[key] = plainCopy(value);
  }
}

/**
 * Detaching: the occurrence's day is skipped and a new plain event with the
 * changes takes its place. The new event also leaves the series' Microsoft 365
 * reference behind, so the sync engine creates it instead of overwriting the
 * series with one day's data.
 */
export function detachOccurrence(state: AppState, id: string, changes: Partial<CalendarEvent> = {}): string | null {
  const occ = resolveEvent(state, id);
  if (!occ || !parseOccurrenceId(id) || storedEvent(state, id)) return null;
  const copy = plainCopy(occ);
  skipOccurrence(state, id);
  applyFields(copy, changes);
  copy.id = uid("ev");
  delete copy.recurrence;
  delete copy.seriesId;
  delete copy.doneDays;
  delete copy.graph;
  for (const f of LINK_FIELDS) delete (copy as unknown as Record<string, unknown>)[f];
  state.events.push(copy);
  return copy.id;
}

function withoutUndefined<T extends object>(record: T): T {
  for (const [k, v] of Object.entries(record)) if (v === undefined) delete (record as Record<string, unknown>)[k];
  return record;
}

export function createEvent(state: AppState, fields: Partial<CalendarEvent>, personId: string = state.me): string {
  const event = withoutUndefined({
    attendeeIds: [],
    response: "accepted" as EventResponse,
    ...plainCopy(fields),
    id: uid("ev"),
    ownerId: fields.ownerId || personId,
    title: (fields.title ?? "").trim() || msg("calendar.newEvent"),
  }) as CalendarEvent;
  if (!event.start) event.start = new Date().toISOString();
  if (!event.end) event.end = event.start;
  state.events.push(event);
  return event.id;
}

/** Scope "occurrence" detaches the named occurrence; otherwise the series or the event takes the changes. */
export function editEvent(state: AppState, id: string, fields: Partial<CalendarEvent>, scope: "occurrence" | "series" = "series"): string {
  if (scope === "occurrence" && parseOccurrenceId(id) && !storedEvent(state, id)) {
    return detachOccurrence(state, id, fields) ?? id;
  }
  const target = seriesOrEvent(state, id);
  if (target) applyFields(target, fields);
  return id;
}

export type EventResult = { ok: true; id?: string } | { ok: false; reason: string };

export function moveEvent(state: AppState, id: string, start: Moment, end: Moment): EventResult {
  const s = toMs(start);
  const e = toMs(end);
  if (!(e > s)) return { ok: false, reason: msg("common.endIsBeforeStart") };
  const times = { start: new Date(s).toISOString(), end: new Date(e).toISOString() };
  const stored = storedEvent(state, id);
  if (stored) {
    Object.assign(stored, times);
    return { ok: true };
  }
  const detached = parseOccurrenceId(id) ? detachOccurrence(state, id, times) : null;
  if (detached) return { ok: true, id: detached };
  return { ok: false, reason: msg("calendar.eventNotFound") };
}

function removeEvent(state: AppState, id: string): void {
  const i = state.events.findIndex((e) => e.id === id);
  if (i >= 0) state.events.splice(i, 1);
}

export function deleteEvent(state: AppState, id: string): void {
  if (storedEvent(state, id)) removeEvent(state, id);
  else skipOccurrence(state, id);
}

export function deleteSeries(state: AppState, id: string): void {
  const series = seriesOf(state, id);
  if (!series) {
    deleteEvent(state, id);
    return;
  }
  const seriesId = series.id;
  for (let i = state.events.length - 1; i >= 0; i--) {
    const e = state.events[i];
    if (e.id === seriesId || e.seriesId === seriesId) state.events.splice(i, 1);
  }
}

/** Done marks of a series are kept per day for the last 62 days; a plain event has one mark. */
export function setEventDone(state: AppState, id: string, done: boolean, now: Moment = new Date()): void {
  const n = toMs(now);
  const stamp = new Date(n).toISOString();
  const stored = storedEvent(state, id);
  let series: CalendarEvent | undefined;
  let day: string | undefined;
  if (stored) {
    if (!stored.recurrence || stored.recurrence.foreign) {
      if (done) stored.doneAt = stamp;
      else delete stored.doneAt;
      return;
    }
    series = stored;
    const current = currentOccurrence(stored, n);
    if (!current) return;
    day = isoDay(current.start);
  } else {
    const occ = parseOccurrenceId(id);
    series = occ ? storedEvent(state, occ.masterId) : undefined;
    day = occ?.day;
    if (!series || !day) return;
  }
  const cutoff = isoDay(n - 62 * DAY_MS);
  const kept: Record<string, string> = {};
  for (const [d, at] of Object.entries(series.doneDays ?? {})) if (d >= cutoff && d !== day) kept[d] = at;
  if (done) kept[day] = stamp;
  if (Object.keys(kept).length) series.doneDays = kept;
  else delete series.doneDays;
  delete series.doneAt;
}

export function respondToEvent(state: AppState, id: string, response: EventResponse): void {
  const target = seriesOrEvent(state, id);
  if (target) target.response = response;
}

function copyForPaste(event: CalendarEvent, ownerId?: string): CalendarEvent {
  const copy = plainCopy(event);
  copy.id = uid("ev");
  copy.response = "accepted";
  for (const f of LINK_FIELDS) delete (copy as unknown as Record<string, unknown>)[f];
  delete copy.recurrence;
  delete copy.doneDays;
  delete copy.seriesId;
  delete copy.graph;
  if (ownerId) copy.ownerId = ownerId;
  return copy;
}

function placedTimes(event: CalendarEvent, start: number): { start: string; end: string } {
  const duration = Math.max(0, toMs(event.end) - toMs(event.start));
  if (!event.allDay) return { start: new Date(start).toISOString(), end: new Date(start + duration).toISOString() };
  const day = isoDay(start);
  const s = dayStart(day).getTime();
  const end = Math.max(s + duration, dayStart(addDaysToDay(day, 1)).getTime());
  return { start: new Date(s).toISOString(), end: new Date(end).toISOString() };
}

/** Pastes events at `at`, each keeping its distance from the earliest one and its length. */
export function pasteEvents(
  state: AppState,
  ids: readonly string[],
  at: Moment,
  mode: "cut" | "copy",
  options: { ownerId?: string } = {},
): string[] {
  const resolved = ids.map((id) => resolveEvent(state, id)).filter((e): e is CalendarEvent => !!e).map((e) => plainCopy(e));
  if (resolved.length === 0) return [];
  const anchor = Math.min(...resolved.map((e) => toMs(e.start)));
  const target = toMs(at);
  const out: string[] = [];
  for (const event of resolved) {
    const times = placedTimes(event, target + (toMs(event.start) - anchor));
    if (mode === "cut") {
      const stored = storedEvent(state, event.id);
      if (stored) {
        Object.assign(stored, times);
        out.push(stored.id);
      } else {
        const detached = detachOccurrence(state, event.id, times);
        if (detached) out.push(detached);
      }
    } else {
      const copy = copyForPaste(event, options.ownerId);
      Object.assign(copy, times);
      state.events.push(copy);
      out.push(copy.id);
    }
  }
  return out;
}

/** Copies each event to begin where it ends (all-day: its length, at least a day, later; zero length: an hour later). */
export function duplicateEvents(state: AppState, ids: readonly string[]): string[] {
  const out: string[] = [];
  for (const id of ids) {
    const event = resolveEvent(state, id);
    if (!event) continue;
    const copy = copyForPaste(event);
    const s = toMs(event.start);
    const length = Math.max(0, toMs(event.end) - s);
    const shift = event.allDay ? Math.max(length, DAY_MS) : length > 0 ? length : 3_600_000;
    copy.start = new Date(s + shift).toISOString();
    copy.end = new Date(s + shift + length).toISOString();
    state.events.push(copy);
    out.push(copy.id);
  }
  return out;
}

export function describeRecurrence(rule: Recurrence, start: Moment): string {
  const interval = Math.max(1, Math.floor(rule.interval ?? 1) || 1);
  const startDay = isoDay(start);
  let text: string;
  switch (rule.freq) {
    case "daily":
      text = interval === 1 ? msg("common.daily") : msg("calendar.everyDays", { count: interval });
      break;
    case "weekdays":
      text = msg("calendar.everyWeekday");
      break;
    case "weekly": {
      const days = rule.days?.length ? [...new Set(rule.days)] : [weekdayOf(startDay)];
      days.sort((a, b) => ((a + 6) % 7) - ((b + 6) % 7));
      const day = days.map(weekdayName).join(", ");
      text = interval === 1 ? msg("calendar.everyWeekOn", { day }) : msg("calendar.everyWeeksOn", { count: interval, day });
      break;
    }
    case "monthly":
      if (rule.nth) {
        const nth = rule.nth.index === -1 ? msg("calendar.nthLast") : `${rule.nth.index}.`;
        text = msg("calendar.everyMonthOnNth", { nth, day: weekdayName(rule.nth.weekday) });
      } else {
        const day = Number(startDay.slice(8, 10));
        text = interval === 1 ? msg("calendar.everyMonthOn", { day }) : msg("calendar.everyMonthsOn", { count: interval, day });
      }
      break;
    default:
      text = msg("calendar.yearlyOn", { date: longDateWithoutYear(toMs(start)) });
  }
  return rule.until ? msg("calendar.until", { text, date: numericDate(rule.until) }) : text;
}

// ------------------------------------------------------------ busy times and free slots

export interface BusyTime {
  start: number;
  end: number;
  showAs: string;
  eventId: string;
  title: string;
}

type ExcludedEvent = Pick<CalendarEvent, "id"> & Partial<Pick<CalendarEvent, "seriesId" | "title" | "start" | "end">>;

function isExcluded(event: CalendarEvent, exclude: ExcludedEvent | undefined | null): boolean {
  if (!exclude) return false;
  const ids = new Set([exclude.id, exclude.seriesId, parseOccurrenceId(exclude.id)?.masterId].filter(Boolean));
  if (ids.has(event.id) || (event.seriesId && ids.has(event.seriesId))) return true;
  return (
    exclude.title !== undefined &&
    event.title === exclude.title &&
    toMs(event.start) === toMs(exclude.start) &&
    toMs(event.end) === toMs(exclude.end)
  );
}

export function busyTimes(state: AppState, personId: string, from: Moment, to: Moment, exclude?: ExcludedEvent | null): BusyTime[] {
  const out: BusyTime[] = [];
  for (const event of eventsOverlapping(state, from, to)) {
    if (event.ownerId !== personId || event.response === "declined" || event.showAs === "free") continue;
    for (const occ of occurrences(event, from, to)) {
      if (isExcluded(occ, exclude)) continue;
      out.push({
        start: toMs(occ.start),
        end: toMs(occ.end),
        showAs: occ.showAs ?? (occ.response === "tentative" ? "tentative" : "busy"),
        eventId: occ.id,
        title: occ.title,
      });
    }
  }
  return out.sort((a, b) => a.start - b.start);
}

export interface FreeSlotOptions {
  days?: number;
  step?: number;
  ignore?: ExcludedEvent | null;
  dayStart?: number;
  dayEnd?: number;
  extraBusy?: readonly { start: number; end: number }[];
}

/** The first start, on a day everybody works and inside everybody's hours, that nobody is busy for `durationMs`. */
export function findFreeSlot(
  state: AppState,
  personIds: readonly string[] | undefined | null,
  durationMs: number,
  from: Moment,
  options: FreeSlotOptions = {},
): { start: string; end: string } | null {
  const people = personIds?.length ? [...personIds] : [state.me];
  const days = options.days ?? 14;
  const step = Math.max(1, options.step ?? 30);
  const schedules = people.map((p) => workSchedule(state, p));
  const windowStart =
    options.dayStart !== undefined ? Math.round(options.dayStart * 60) : Math.max(...schedules.map((s) => clockMinutes(s.start)));
  const windowEnd = options.dayEnd !== undefined ? Math.round(options.dayEnd * 60) : Math.min(...schedules.map((s) => clockMinutes(s.end)));
  const f = toMs(from);
  const firstDay = isoDay(f);
  const lastEnd = dayStart(addDaysToDay(firstDay, days + 1)).getTime();
  const busy = people.flatMap((p) => busyTimes(state, p, f, lastEnd, options.ignore)).map((b) => ({ start: b.start, end: b.end }));
  busy.push(...(options.extraBusy ?? []));
  const fromDate = new Date(f);
  const fromMinutes = fromDate.getHours() * 60 + fromDate.getMinutes() + (fromDate.getSeconds() || fromDate.getMilliseconds() ? 1 : 0);
  const fromRounded = dayAtClock(firstDay, "00:00").getTime() + Math.ceil(fromMinutes / step) * step * 60_000;
  for (let k = 0; k <= days; k++) {
    const day = addDaysToDay(firstDay, k);
    const weekday = weekdayOf(day);
    if (!schedules.every((s) => s.days.includes(weekday))) continue;
    const ws = dayAtClock(day, clockText(windowStart)).getTime();
    const we = dayAtClock(day, clockText(windowEnd)).getTime();
    for (let c = Math.max(ws, fromRounded); c + durationMs <= we; c += step * 60_000) {
      if (!busy.some((b) => b.start < c + durationMs && b.end > c)) {
        return { start: new Date(c).toISOString(), end: new Date(c + durationMs).toISOString() };
      }
    }
  }
  return null;
}

export function roomBookings(state: AppState, room: string, from: Moment, to: Moment, exclude?: ExcludedEvent | null): CalendarEvent[] {
  const seen = new Set<string>();
  const out: CalendarEvent[] = [];
  for (const event of eventsOverlapping(state, from, to)) {
    if ((event.room ?? event.location) !== room || event.response === "declined") continue;
    for (const occ of occurrences(event, from, to)) {
      const key = `${occ.title}\u0000${toMs(occ.start)}`;
      if (isExcluded(occ, exclude) || seen.has(key)) continue;
      seen.add(key);
      out.push(occ);
    }
  }
  return out.sort((a, b) => toMs(a.start) - toMs(b.start));
}

// ------------------------------------------------------------ events from other items

/** `minutes` after the start, or the same time on the next calendar day for an all-day event. */
function endAfter(start: number, minutes: number, allDay?: boolean): string {
  if (!allDay) return new Date(start + minutes * 60_000).toISOString();
  const next = new Date(start);
  next.setDate(next.getDate() + 1);
  return next.toISOString();
}

export function eventFromTask(state: AppState, taskId: string, start: Moment, minutes = 60, allDay = false): string | null {
  const task = state.tasks.find((t) => t.id === taskId && !t.deleted);
  if (!task) return null;
  const s = toMs(start);
  const notes = (task.notes ?? "").trim();
  return createEvent(state, {
    title: task.title,
    start: new Date(s).toISOString(),
    end: endAfter(s, minutes, allDay),
    allDay: allDay || undefined,
    projectId: task.projectId,
    taskId: task.id,
    description: notes ? msg("dnd.task", { title: task.title, notes }) : msg("dnd.task2", { title: task.title }),
  });
}

/** Marks the conversation's incoming mails done when the company or the person wants that after a task or event from a mail. */
export function completeMailsAfterUse(state: AppState, conversationId: string): void {
  if (!behaviorOn(state, "std.task-from-mail.complete-mail")) return;
  for (const m of state.mails) {
    if (m.conversationId === conversationId && m.direction === "in" && !isDraftMail(m)) m.done = true;
  }
}

export function eventFromMail(state: AppState, conversationId: string, start: Moment, minutes = 60, allDay = false): string | null {
  const mail = lastIncomingMail(state, conversationId);
  if (!mail) return null;
  const own = new Set(state.mailboxes.map((b) => (b.address ?? "").toLowerCase()).filter(Boolean));
  const parties = [mail.from, ...(mail.to ?? []), ...(mail.cc ?? [])].filter((p) => p?.email && !own.has(p.email.toLowerCase()));
  const attendeeIds: string[] = [];
  const external: MailAddress[] = [];
  for (const party of parties) {
    const address = party.email.toLowerCase();
    const person = state.people.find((p) => (p.email ?? "").toLowerCase() === address);
    if (person) {
      if (person.id !== state.me && !attendeeIds.includes(person.id)) attendeeIds.push(person.id);
    } else if (!external.some((x) => x.email.toLowerCase() === address)) {
      external.push({ name: party.name ?? "", email: party.email });
    }
  }
  const s = toMs(start);
  const id = createEvent(state, {
    title: baseSubject(mail.subject) || msg("common.event"),
    start: new Date(s).toISOString(),
    end: endAfter(s, minutes, allDay),
    allDay: allDay || undefined,
    projectId: conversationProject(state, conversationId),
    attendeeIds,
    external: external.length ? external : undefined,
    description: msg("dnd.fromEmailBy", { who: mailWho(mail), date: mailShortDate(mail), excerpt: mailExcerpt(mail.body, 600) }),
    fromConversation: conversationId,
  });
  completeMailsAfterUse(state, conversationId);
  return id;
}

export function meetingWithContact(state: AppState, contactId: string, start: Moment, minutes = 60, projectId?: string): string | null {
  const contact = state.contacts.find((c) => c.id === contactId);
  if (!contact) return null;
  const s = toMs(start);
  const email = contact.emails?.[0];
  return createEvent(state, {
    title: msg("common.meetingWith", { name: contact.name }),
    start: new Date(s).toISOString(),
    end: new Date(s + minutes * 60_000).toISOString(),
    external: email ? [{ name: contact.name, email }] : undefined,
    location: contact.address || undefined,
    projectId,
  });
}
