// Series of calendar events: the rule match, the expansion into occurrences
// and the current occurrence.
//
// A series is one stored record with a `Recurrence`; its occurrences are made
// on demand and addressed by the series id, "@" and their day, so a view, a
// done mark or an edit of one occurrence can name it without storing it.

import { isDraft } from "immer";
import type { CalendarEvent, Day, Recurrence } from "../../core/records";
import { DAY_MS, addDaysToDay, dayNumber, dayParts, isoDay, toMs, weekdayOf } from "../shared/days";

/** One expansion walks at most this many days; a longer range is cut there. */
export const MAX_EXPANSION_DAYS = 800;

export function occurrenceId(seriesId: string, day: Day): string {
  return `${seriesId}@${day}`;
}

export function parseOccurrenceId(id: string): { masterId: string; day: Day } | null {
  const m = /^(.+)@(\d{4}-\d{2}-\d{2})$/.exec(id ?? "");
  return m ? { masterId: m[1], day: m[2] } : null;
}

function monthsBetween(a: Day, b: Day): number {
  const x = dayParts(a);
  const y = dayParts(b);
  return (y.y - x.y) * 12 + (y.m - x.m);
}

function mondayNumber(day: Day): number {
  return dayNumber(day) - ((weekdayOf(day) + 6) % 7);
}

/** The nth weekday of its month: index 1–4 by the day of month, −1 when a week later is another month. */
function isNthWeekday(day: Day, nth: { index: number; weekday: number }): boolean {
  if (weekdayOf(day) !== nth.weekday) return false;
  if (nth.index === -1) return dayParts(addDaysToDay(day, 7)).m !== dayParts(day).m;
  return Math.ceil(dayParts(day).d / 7) === nth.index;
}

/** Whether `day` holds an occurrence of a series that starts on `start`. */
export function ruleMatches(rule: Recurrence, start: Day, day: Day): boolean {
  const n = dayNumber(day) - dayNumber(start);
  if (n < 0) return false;
  const i = Math.max(1, Math.floor(rule.interval ?? 1) || 1);
  const s = dayParts(start);
  const d = dayParts(day);
  switch (rule.freq) {
    case "daily":
      return n % i === 0;
    case "weekdays": {
      const w = weekdayOf(day);
      return w >= 1 && w <= 5;
    }
    case "weekly":
      if (rule.days && rule.days.length > 0) {
        const weeks = (mondayNumber(day) - mondayNumber(start)) / 7;
        return weeks % i === 0 && rule.days.includes(weekdayOf(day));
      }
      return n % 7 === 0 && (n / 7) % i === 0;
    case "monthly":
      if (rule.nth) return monthsBetween(start, day) % i === 0 && isNthWeekday(day, rule.nth);
      return d.d === s.d && monthsBetween(start, day) % i === 0;
    case "yearly":
      if (rule.nth) return d.m === s.m && (d.y - s.y) % i === 0 && isNthWeekday(day, rule.nth);
      return d.m === s.m && d.d === s.d && (d.y - s.y) % i === 0;
    default:
      return false;
  }
}

/** The record of one occurrence: a copy of the series on that day. */
function occurrenceOf(series: CalendarEvent, day: Day, startMs: number, duration: number): CalendarEvent {
  const occ: CalendarEvent = {
    ...series,
    id: occurrenceId(series.id, day),
    start: new Date(startMs).toISOString(),
    end: new Date(startMs + duration).toISOString(),
    seriesId: series.id,
  };
  if (series.doneDays) {
    delete occ.doneDays;
    const mark = series.doneDays[day];
    if (mark) occ.doneAt = mark;
    else delete occ.doneAt;
  }
  return occ;
}

/**
 * The occurrences of an event that overlap [from, to): a plain event itself
 * when it overlaps, nothing for a series Microsoft 365 keeps in a form this
 * model can't express.
 */
export function occurrences(event: CalendarEvent, from: Date | string | number, to: Date | string | number): CalendarEvent[] {
  const f = toMs(from);
  const t = toMs(to);
  const start = toMs(event.start);
  const end = toMs(event.end);
  const rule = event.recurrence;
  if (!rule) return start < t && end > f ? [event] : [];
  if (rule.foreign) return [];
  if (!Number.isFinite(start) || !Number.isFinite(f) || !Number.isFinite(t)) return [];
  const duration = Math.max(0, Number.isFinite(end) ? end - start : 0);
  const first = new Date(start);
  const hour = first.getHours();
  const minute = first.getMinutes();
  const seriesDay = isoDay(start);
  const exceptions = new Set(rule.exceptions ?? []);
  const out: CalendarEvent[] = [];
  let day = isoDay(Math.max(start, f - duration));
  for (let walked = 0; walked < MAX_EXPANSION_DAYS; walked++, day = addDaysToDay(day, 1)) {
    const { y, m, d } = dayParts(day);
    if (new Date(y, m - 1, d).getTime() >= t) break;
    if (rule.until && day > rule.until) break;
    if (exceptions.has(day) || !ruleMatches(rule, seriesDay, day)) continue;
    const s = new Date(y, m - 1, d, hour, minute, 0, 0).getTime();
    if (s >= t || s + duration <= f) continue;
    out.push(occurrenceOf(event, day, s, duration));
  }
  return out;
}

interface CachedOccurrence {
  from: number;
  until: number;
  occurrence: CalendarEvent | null;
}

const currentCache = new WeakMap<CalendarEvent, CachedOccurrence>();

/**
 * The occurrence that runs at `at` or comes next: a plain event while it has
 * not ended; for a series the first occurrence within eight days, else within
 * the expansion bound. Cached per record until that occurrence ends.
 */
export function currentOccurrence(event: CalendarEvent, at: Date | string | number = Date.now()): CalendarEvent | null {
  const now = toMs(at);
  if (!event.recurrence) return toMs(event.end) > now ? event : null;
  if (event.recurrence.foreign) return null;
  const cacheable = !isDraft(event);
  const hit = cacheable ? currentCache.get(event) : undefined;
  if (hit && now >= hit.from && now < hit.until) return hit.occurrence;
  let found = occurrences(event, now, now + 8 * DAY_MS)[0] ?? null;
  let until = now + 8 * DAY_MS;
  if (!found) {
    found = occurrences(event, now, now + MAX_EXPANSION_DAYS * DAY_MS)[0] ?? null;
    until = now + MAX_EXPANSION_DAYS * DAY_MS;
  }
  if (found) until = toMs(found.end);
  if (cacheable) currentCache.set(event, { from: now, until, occurrence: found });
  return found;
}

/** A series counts as done when its current occurrence is marked; anything else by its own mark. */
export function isEventDone(event: CalendarEvent, now: Date | string | number = Date.now()): boolean {
  if (event.recurrence && !parseOccurrenceId(event.id)) return !!currentOccurrence(event, now)?.doneAt;
  return !!event.doneAt;
}

/** The span of a series' current occurrence (the open counts need it; the start hands it to `setOccurrenceFinder`). */
export function currentOccurrenceSpan(event: CalendarEvent, now: number): { start: number; end: number } | null {
  const occ = currentOccurrence(event, now);
  return occ ? { start: toMs(occ.start), end: toMs(occ.end) } : null;
}
