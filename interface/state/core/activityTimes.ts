// Booked time per project and per task, from one pass over the time records.
//
// The projects view and the digest both add up every finished activity; on a
// company with a hundred thousand records that pass is the costliest part of
// their first answer. It runs once per activities list (the store replaces the
// list whenever a record in it changes) and both read the same result.

import { isDraft } from "immer";
import type { Activity } from "./records";

const DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** The decimal number in t[from, to), or -1 where a character is no digit. */
function digits(t: string, from: number, to: number): number {
  let n = 0;
  for (let i = from; i < to; i++) {
    const c = t.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return -1;
    n = n * 10 + c;
  }
  return n;
}

/** Days from 1970-01-01 to a day of the proleptic Gregorian calendar (month 1–12). */
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

/**
 * The milliseconds of a time text, as `Date.parse` reads it. The form the
 * program writes ("2026-03-04T05:06:07.089Z") is read digit by digit, which is
 * several times faster; any other text, and any value out of range, goes to
 * `Date.parse` itself.
 */
export function isoMs(t: string): number {
  if (t.length !== 24 || t.charCodeAt(23) !== 90 || t.charCodeAt(4) !== 45 || t.charCodeAt(7) !== 45 || t.charCodeAt(10) !== 84
    || t.charCodeAt(13) !== 58 || t.charCodeAt(16) !== 58 || t.charCodeAt(19) !== 46) return Date.parse(t);
  const year = digits(t, 0, 4);
  const month = digits(t, 5, 7);
  const day = digits(t, 8, 10);
  const hour = digits(t, 11, 13);
  const minute = digits(t, 14, 16);
  const second = digits(t, 17, 19);
  const ms = digits(t, 20, 23);
  const leap = month === 2 && year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 1 : 0;
  // A character that is no digit, and every field out of range, is Date.parse's to judge.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DAYS[month - 1] + leap || hour < 0 || hour > 23
    || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0) return Date.parse(t);
  return daysFromCivil(year, month, day) * 86_400_000 + ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}

export interface BookedTimes {
  /** Per project, the time of its finished activities. */
  byProject: Map<string, number>;
  /** Per task with activities, in the order of first appearance: its finished time and the starts of its running ones. */
  byTask: Map<string, [number, string[]]>;
  /** The running activities, in list order. */
  running: Activity[];
}

/** Records read between two pauses of a sliced pass. */
const SLICE = 4000;

function* scan(list: readonly Activity[]): Generator<void, BookedTimes> {
  const byProject = new Map<string, number>();
  const byTask = new Map<string, [number, string[]]>();
  const running: Activity[] = [];
  for (let i = 0; i < list.length; i++) {
    if (i && i % SLICE === 0) yield;
    const a = list[i];
    // A finished activity that ends before it starts, or has an unreadable stamp, counts 0.
    const lasted = a.end ? isoMs(a.end) - isoMs(a.start) : 0;
    const ms = lasted > 0 ? lasted : 0;
    if (!a.end) running.push(a);
    else if (ms > 0) byProject.set(a.projectId, (byProject.get(a.projectId) ?? 0) + ms);
    if (!a.taskId) continue;
    let t = byTask.get(a.taskId);
    if (!t) byTask.set(a.taskId, (t = [0, []]));
    if (a.end) t[0] += ms;
    else t[1].push(a.start);
  }
  return { byProject, byTask, running };
}

function runThrough<T>(gen: Generator<void, T>): T {
  for (;;) {
    const step = gen.next();
    if (step.done) return step.value;
  }
}

const cache = new WeakMap<object, BookedTimes>();

/** The booked times of a list of activities, kept per list; a list inside a change is read afresh. */
export function bookedTimes(list: readonly Activity[]): BookedTimes {
  return runThrough(bookedTimesSteps(list));
}

/** `bookedTimes` as steps, for work that runs in slices; the result is kept as `bookedTimes` keeps it. */
export function* bookedTimesSteps(list: readonly Activity[]): Generator<void, BookedTimes> {
  if (isDraft(list)) return yield* scan(list);
  const hit = cache.get(list);
  if (hit) return hit;
  const made = yield* scan(list);
  cache.set(list, made);
  return made;
}
