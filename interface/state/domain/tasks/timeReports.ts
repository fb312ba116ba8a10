// Reports over time records: worked and assigned time per person and project,
// the detail and gaps of one interval, and range queries over time records
// and calendar events.

import type { Activity, AppState, CalendarEvent, WorkInterval } from "../../core/records";
import { eventsById, eventsOverlapping, intervalsBetween } from "../../core/indexes";
import { occurrences, parseOccurrenceId } from "../calendar/recurrence";
import { activityDuration, overlapMs } from "./timeclock";
import { toMs, type Moment } from "../shared/days";

export interface TimeReport {
  work: number;
  assigned: number;
  unassigned: number;
  byProject: { projectId: string; ms: number }[];
  byUser: { userId: string; work: number; assigned: number }[];
}

export function timeReport(
  state: AppState,
  from: Moment,
  to: Moment,
  userIds: readonly string[],
  now: Moment = Date.now(),
  projectId?: string,
): TimeReport {
  const f = toMs(from), t = toMs(to), n = toMs(now);
  const users = new Set(userIds);
  const perProject = new Map<string, number>();
  const perUser = new Map<string, { work: number; assigned: number }>(userIds.map((u) => [u, { work: 0, assigned: 0 }]));
  for (const w of intervalsBetween(state, "work", f, t, n)) {
    if (users.has(w.userId)) perUser.get(w.userId)!.work += overlapMs(w, f, t, n);
  }
  for (const a of intervalsBetween(state, "activities", f, t, n)) {
    if (!users.has(a.userId) || (projectId && a.projectId !== projectId)) continue;
    const ms = overlapMs(a, f, t, n);
    perUser.get(a.userId)!.assigned += ms;
    perProject.set(a.projectId, (perProject.get(a.projectId) ?? 0) + ms);
  }
  let work = 0, assigned = 0;
  for (const u of perUser.values()) {
    work += u.work;
    assigned += u.assigned;
  }
  return {
    work,
    assigned,
    unassigned: Math.max(0, work - assigned),
    byProject: [...perProject].map(([id, ms]) => ({ projectId: id, ms })).sort((a, b) => b.ms - a.ms),
    byUser: userIds.map((userId) => ({ userId, ...perUser.get(userId)! })),
  };
}

export interface WorkDetail {
  work: WorkInterval;
  activities: Activity[];
  total: number;
  assigned: number;
  unassigned: number;
}

export function workDetail(state: AppState, workId: string, now: Moment = Date.now()): WorkDetail | null {
  const work = state.work.find((w) => w.id === workId);
  if (!work) return null;
  const activities = state.activities.filter((a) => a.workIntervalId === workId).sort((a, b) => toMs(a.start) - toMs(b.start));
  const total = activityDuration(work, now);
  const assigned = activities.reduce((sum, a) => sum + activityDuration(a, now), 0);
  return { work, activities, total, assigned, unassigned: Math.max(0, total - assigned) };
}

/** Stretches of at least one minute inside the interval that no activity covers. */
export function workGaps(state: AppState, workId: string, now: Moment = Date.now()): { start: string; end: string }[] {
  const detail = workDetail(state, workId, now);
  if (!detail) return [];
  const n = toMs(now);
  const end = detail.work.end ? toMs(detail.work.end) : n;
  const gaps: { start: string; end: string }[] = [];
  let cursor = toMs(detail.work.start);
  const push = (a: number, b: number) => {
    if (b - a >= 60_000) gaps.push({ start: new Date(a).toISOString(), end: new Date(b).toISOString() });
  };
  for (const a of detail.activities) {
    push(cursor, Math.min(toMs(a.start), end));
    cursor = Math.max(cursor, a.end ? toMs(a.end) : n);
  }
  push(cursor, end);
  return gaps;
}

/** The moment rounded to the nearest multiple of `step` minutes of its day. */
export function roundTime(date: Moment, step = 15): Date {
  const d = new Date(toMs(date));
  const minutes = d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60 + d.getMilliseconds() / 60_000;
  const rounded = Math.round(minutes / step) * step;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, rounded, 0, 0);
}

export interface EventFilter {
  ownerIds?: readonly string[];
  projectId?: string;
}

/** Events and expanded occurrences overlapping [from, to), by start. */
export function eventsBetween(state: AppState, from: Moment, to: Moment, filter: EventFilter = {}): CalendarEvent[] {
  const out: CalendarEvent[] = [];
  for (const e of eventsOverlapping(state, from, to)) {
    if (filter.ownerIds && !filter.ownerIds.includes(e.ownerId)) continue;
    if (filter.projectId && e.projectId !== filter.projectId) continue;
    out.push(...occurrences(e, from, to));
  }
  return out.sort((a, b) => toMs(a.start) - toMs(b.start));
}

export interface ActivityFilter {
  userIds?: readonly string[];
  projectId?: string;
  taskId?: string;
}

export function activitiesBetween(state: AppState, from: Moment, to: Moment, now: Moment = Date.now(), filter: ActivityFilter = {}): Activity[] {
  return intervalsBetween(state, "activities", from, to, now).filter(
    (a) =>
      (!filter.userIds || filter.userIds.includes(a.userId)) &&
      (!filter.projectId || a.projectId === filter.projectId) &&
      (!filter.taskId || a.taskId === filter.taskId),
  );
}

export function workBetween(state: AppState, from: Moment, to: Moment, now: Moment = Date.now(), userIds?: readonly string[]): WorkInterval[] {
  return intervalsBetween(state, "work", from, to, now).filter((w) => !userIds || userIds.includes(w.userId));
}

export function itemKind(state: AppState, id: string): "event" | "activity" | "work" | null {
  const events = eventsById(state);
  const hasEvent = (x: string) => (events ? events.has(x) : state.events.some((e) => e.id === x));
  if (hasEvent(id)) return "event";
  const occ = parseOccurrenceId(id);
  if (occ && hasEvent(occ.masterId)) return "event";
  if (state.activities.some((a) => a.id === id)) return "activity";
  if (state.work.some((w) => w.id === id)) return "work";
  return null;
}
