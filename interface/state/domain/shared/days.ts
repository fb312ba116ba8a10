// Calendar-day arithmetic for tasks, time records and series.
//
// A "day" is a local "YYYY-MM-DD" text. Counting whole days between two day
// texts goes through UTC so that a daylight-saving change never makes a day
// 23 or 25 hours long; turning a day into a moment uses the local clock.

import type { Day } from "../../core/records";
import { clockTime, formatDate, formatLongDate, formatNumericDate, isoDay, weekdayLong } from "../../core/format";

export const DAY_MS = 86_400_000;

const pad = (n: number) => String(n).padStart(2, "0");

/** A moment: a Date, an ISO text or milliseconds. */
export type Moment = Date | string | number;

/** A moment from a Date, an ISO text or milliseconds. */
export function toMs(t: Date | string | number | undefined | null): number {
  if (t === undefined || t === null) return NaN;
  if (typeof t === "number") return t;
  if (t instanceof Date) return t.getTime();
  return Date.parse(t);
}

export function toDate(t: Date | string | number): Date {
  return new Date(toMs(t));
}

export function isoTime(t: Date | string | number): string {
  return new Date(toMs(t)).toISOString();
}

/** The local day of a moment. */
// The local day text is the core's one helper.
export { isoDay };

/** Year, month (1–12) and day of a day text; a missing month or day counts as 1. */
export function dayParts(day: Day): { y: number; m: number; d: number } {
  const [y, m, d] = day.slice(0, 10).split("-").map((x) => Number(x));
  return { y, m: m || 1, d: d || 1 };
}

export function makeDay(y: number, m: number, d: number): Day {
  const u = new Date(Date.UTC(y, m - 1, d));
  return `${u.getUTCFullYear()}-${pad(u.getUTCMonth() + 1)}-${pad(u.getUTCDate())}`;
}

/** Whole days since 1970-01-01 of a day text. */
export function dayNumber(day: Day): number {
  const { y, m, d } = dayParts(day);
  return Math.round(Date.UTC(y, m - 1, d) / DAY_MS);
}

export function dayFromNumber(n: number): Day {
  const u = new Date(n * DAY_MS);
  return `${u.getUTCFullYear()}-${pad(u.getUTCMonth() + 1)}-${pad(u.getUTCDate())}`;
}

export function addDaysToDay(day: Day, n: number): Day {
  return dayFromNumber(dayNumber(day) + n);
}

/** 0 = Sunday … 6 = Saturday. */
export function weekdayOf(day: Day): number {
  return (((dayNumber(day) + 4) % 7) + 7) % 7;
}

export function daysInMonth(y: number, m: number): number {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

/** Local midnight at the start of a day. */
export function dayStart(day: Day): Date {
  const { y, m, d } = dayParts(day);
  return new Date(y, m - 1, d);
}

/** The local moment of a day at a clock time "HH:MM". */
export function dayAtClock(day: Day, clock: string): Date {
  const { y, m, d } = dayParts(day);
  const [h, min] = clock.split(":").map(Number);
  return new Date(y, m - 1, d, h || 0, min || 0, 0, 0);
}

/** Minutes since midnight of "HH:MM". */
export function clockMinutes(clock: string): number {
  const [h, m] = (clock ?? "").split(":").map(Number);
  return (h || 0) * 60 + (m || 0);
}

export function clockText(minutes: number): string {
  return `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
}

/** Two-digit day and month and the four-digit year: "03.03.2026". */
export function numericDate(day: Day | Date | string): string {
  if (typeof day === "string" && day.length === 10) return formatNumericDate(dayStart(day));
  return formatNumericDate(toDate(day as Date | string));
}

/** Day, short month name and year. */
export function shortDateWithYear(t: Date | string | number): string {
  return formatDate(toDate(t), { year: true });
}

/** Long weekday, day, long month name and year. */
export function longDateWithWeekday(t: Date | string | number): string {
  return formatLongDate(toDate(t), { weekday: true });
}

/** Day and long month name, without year. */
export function longDateWithoutYear(t: Date | string | number): string {
  return formatLongDate(toDate(t), { year: false });
}

/** Long weekday name of 0 = Sunday … 6. */
export function weekdayName(weekday: number): string {
  // 2023-01-01 was a Sunday.
  return weekdayLong(new Date(2023, 0, 1 + weekday));
}

/** "HH:MM" of a moment in 24-hour form. */
export function clockOf(t: Date | string | number): string {
  return clockTime(toDate(t));
}

/** A JSON copy: plain records and store drafts alike come out as new plain objects. */
export function plainCopy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
