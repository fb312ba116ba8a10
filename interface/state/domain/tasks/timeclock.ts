// The time clock: working-time intervals and the activities inside them.
//
// A person has at most one open interval and one running activity that the
// clock manages. Closing at a moment that is not after the start removes the
// record instead of leaving one of zero or negative length. `timerMemory`
// remembers what to resume after a break.

import type { Activity, AppState, IsoTime, WorkInterval } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { moduleOn, ensurePersonalSetup, personalSetupOf } from "../setup/setup";
import { DigestKeys } from "../../core/digest";
import { digestValue } from "../../core/indexes";
import { dayAtClock, isoDay, toMs, type Moment } from "../shared/days";

export type TimeResult = { ok: true } | { ok: false; reason: string };

const refuse = (key: string): TimeResult => ({ ok: false, reason: msg(key) });

function nowMs(now?: Moment): number {
  return now === undefined ? Date.now() : toMs(now);
}

// ------------------------------------------------------------ clock on or off

export function timeClockOn(state: AppState, personId: string = state.me): boolean {
  return moduleOn(state, "time") && personalSetupOf(state, personId).timeClock?.on !== false;
}

export function setTimeClock(state: AppState, on: boolean, now: Moment = new Date(), personId: string = state.me): void {
  const own = ensurePersonalSetup(state, personId);
  own.timeClock = { on, at: new Date(toMs(now)).toISOString() };
  own.timeTracking = on;
}

/** An older record switched tracking off without a clock record: the clock is shown again once. */
export function timeClockNeedsRestore(state: AppState, personId: string = state.me): boolean {
  const own = state.personalSetup?.[personId];
  return moduleOn(state, "time") && !!own && own.timeTracking === false && !own.timeClock;
}

export function restoreTimeClock(state: AppState, now: Moment = new Date(), personId: string = state.me): void {
  setTimeClock(state, true, now, personId);
}

// ------------------------------------------------------------ reads

export function openWork(state: AppState, personId: string = state.me): WorkInterval | undefined {
  return state.work.find((w) => w.userId === personId && !w.end);
}

/** The running activity; imported data may hold more than one, and the first counts. */
export function openActivity(state: AppState, personId: string = state.me): Activity | undefined {
  // The sidebar asks at the first render: the stored state's digest answers until its activities are in.
  if (personId === state.me) {
    const stored = digestValue(state, DigestKeys.openActivity(personId), "activities") as { a?: Activity } | null | undefined;
    if (stored !== undefined) return stored?.a ?? undefined;
  }
  return state.activities.find((a) => a.userId === personId && !a.end);
}

export function clockStatus(state: AppState, now: Moment = new Date(), personId: string = state.me): "working" | "paused" | "out" {
  if (openWork(state, personId)) return "working";
  const today = isoDay(nowMs(now));
  let latest: WorkInterval | undefined;
  for (const w of state.work) {
    if (w.userId !== personId || isoDay(w.start) !== today) continue;
    if (!latest || toMs(w.start) > toMs(latest.start)) latest = w;
  }
  return latest?.closedBy === "pause" ? "paused" : "out";
}

// ------------------------------------------------------------ closing

function removeRecord<T>(list: T[], record: T): void {
  const i = list.indexOf(record);
  if (i >= 0) list.splice(i, 1);
}

function closeActivity(state: AppState, activity: Activity, at: number): void {
  if (at > toMs(activity.start)) activity.end = new Date(at).toISOString();
  else removeRecord(state.activities, activity);
}

function closeWork(state: AppState, personId: string, at: number, reason: "pause" | "out"): void {
  const running = openActivity(state, personId);
  if (running) closeActivity(state, running, at);
  const work = openWork(state, personId);
  if (!work) return;
  if (at > toMs(work.start)) {
    work.end = new Date(at).toISOString();
    work.closedBy = reason;
  } else {
    removeRecord(state.work, work);
  }
}

/** Ends every running activity on a task (a status that stops timers) and forgets the task in `timerMemory`. */
export function stopTaskTimers(state: AppState, taskId: string, now: Moment = new Date()): void {
  const at = nowMs(now);
  for (const a of state.activities.filter((x) => x.taskId === taskId && !x.end)) closeActivity(state, a, at);
  if (state.timerMemory?.taskId === taskId) state.timerMemory = null;
}

// ------------------------------------------------------------ clock operations

export function clockIn(state: AppState, now: Moment = new Date(), personId: string = state.me): string {
  const open = openWork(state, personId);
  if (open) return open.id;
  const work: WorkInterval = { id: uid("work"), userId: personId, start: new Date(nowMs(now)).toISOString() };
  state.work.push(work);
  return work.id;
}

function remember(state: AppState, activity: Activity | undefined): void {
  if (!activity) return;
  state.timerMemory = activity.taskId ? { projectId: activity.projectId, taskId: activity.taskId } : { projectId: activity.projectId };
}

export function takeBreak(state: AppState, now: Moment = new Date(), personId: string = state.me): void {
  remember(state, openActivity(state, personId));
  closeWork(state, personId, nowMs(now), "pause");
}

export function clockOut(state: AppState, now: Moment = new Date(), personId: string = state.me): void {
  closeWork(state, personId, nowMs(now), "out");
  state.timerMemory = null;
}

export function startActivity(
  state: AppState,
  projectId: string,
  taskId: string | undefined | null,
  now: Moment = new Date(),
  personId: string = state.me,
): void {
  const running = openActivity(state, personId);
  const task = taskId || undefined;
  if (running && running.projectId === projectId && (running.taskId || undefined) === task) return;
  const at = nowMs(now);
  const workId = clockIn(state, at, personId);
  if (running) closeActivity(state, running, at);
  const activity: Activity = { id: uid("act"), userId: personId, workIntervalId: workId, projectId, start: new Date(at).toISOString() };
  if (task) activity.taskId = task;
  state.activities.push(activity);
  remember(state, activity);
}

export function pauseActivity(state: AppState, now: Moment = new Date(), personId: string = state.me): void {
  const running = openActivity(state, personId);
  if (!running) return;
  remember(state, running);
  closeActivity(state, running, nowMs(now));
}

export function stopActivity(state: AppState, now: Moment = new Date(), personId: string = state.me): void {
  const running = openActivity(state, personId);
  if (running) closeActivity(state, running, nowMs(now));
  state.timerMemory = null;
}

// ------------------------------------------------------------ editing

function endOf(item: { end?: IsoTime }, now: number): number {
  return item.end ? toMs(item.end) : now;
}

export interface ActivityEditOptions {
  /** Widen an overlapping interval (or add one) instead of refusing a time outside working hours. */
  extendWork?: boolean;
  now?: Moment;
}

export function updateActivityTimes(
  state: AppState,
  activityId: string,
  start: Moment,
  end: Moment,
  options: ActivityEditOptions = {},
): TimeResult {
  const activity = state.activities.find((a) => a.id === activityId);
  if (!activity) return refuse("common.activityNotFound");
  const s = toMs(start);
  const e = toMs(end);
  if (!(e > s)) return refuse("common.endIsBeforeStart");
  const now = nowMs(options.now);
  const person = activity.userId;
  const clash = state.activities.some(
    (a) => a !== activity && a.userId === person && toMs(a.start) < e && endOf(a, now) > s,
  );
  if (clash) return refuse("insights.overlapsWithAnotherActivity");
  const mine = state.work.filter((w) => w.userId === person);
  let interval = mine.find((w) => toMs(w.start) <= s && endOf(w, now) >= e);
  if (!interval) {
    if (!options.extendWork) return refuse("common.outsideWorkingHours");
    interval = mine.find((w) => toMs(w.start) < e && endOf(w, now) > s);
    if (interval) {
      if (toMs(interval.start) > s) interval.start = new Date(s).toISOString();
      if (interval.end && toMs(interval.end) < e) interval.end = new Date(e).toISOString();
    } else {
      interval = { id: uid("work"), userId: person, start: new Date(s).toISOString(), end: new Date(e).toISOString() };
      state.work.push(interval);
    }
  }
  activity.start = new Date(s).toISOString();
  if (activity.end) activity.end = new Date(e).toISOString();
  activity.workIntervalId = interval.id;
  return { ok: true };
}

export function updateWorkTimes(state: AppState, workId: string, start: Moment, end: Moment, now: Moment = Date.now()): TimeResult {
  const work = state.work.find((w) => w.id === workId);
  if (!work) return refuse("insights.workingTimeNotFound");
  const s = toMs(start);
  const e = toMs(end);
  if (!(e > s)) return refuse("common.endIsBeforeStart");
  const n = nowMs(now);
  if (state.work.some((w) => w !== work && w.userId === work.userId && toMs(w.start) < e && endOf(w, n) > s)) {
    return refuse("insights.overlapsWithOtherWorkingTime");
  }
  if (state.activities.some((a) => a.workIntervalId === work.id && (toMs(a.start) < s || endOf(a, n) > e))) {
    return refuse("insights.activitiesWouldBeOutsideWorking");
  }
  work.start = new Date(s).toISOString();
  if (work.end) work.end = new Date(e).toISOString();
  return { ok: true };
}

/** A finished activity placed into working time, widening or adding an interval where needed. */
export function addActivity(
  state: AppState,
  projectId: string,
  taskId: string | undefined | null,
  start: Moment,
  end: Moment,
  personId: string = state.me,
): TimeResult {
  const activity: Activity = {
    id: uid("act"),
    userId: personId,
    workIntervalId: "",
    projectId,
    start: new Date(toMs(start)).toISOString(),
    end: new Date(toMs(end)).toISOString(),
  };
  if (taskId) activity.taskId = taskId;
  state.activities.push(activity);
  const result = updateActivityTimes(state, activity.id, start, end, { extendWork: true });
  if (!result.ok) removeRecord(state.activities, state.activities.find((a) => a.id === activity.id)!);
  return result;
}

/** Removes a finished activity; a running one stays. */
export function deleteActivity(state: AppState, activityId: string): void {
  const i = state.activities.findIndex((a) => a.id === activityId && !!a.end);
  if (i >= 0) state.activities.splice(i, 1);
}

/** Removes a finished interval together with its activities. */
export function deleteWork(state: AppState, workId: string): void {
  const i = state.work.findIndex((w) => w.id === workId && !!w.end);
  if (i < 0) return;
  state.work.splice(i, 1);
  for (let k = state.activities.length - 1; k >= 0; k--) {
    if (state.activities[k].workIntervalId === workId) state.activities.splice(k, 1);
  }
}

export function assignActivity(state: AppState, activityId: string, projectId: string, taskId?: string | null): TimeResult {
  const activity = state.activities.find((a) => a.id === activityId);
  if (!activity) return refuse("common.activityNotFound");
  if (!state.projects.some((p) => p.id === projectId)) return refuse("domain.projectNotFound");
  const task = taskId ? state.tasks.find((t) => t.id === taskId) : undefined;
  if (task && task.projectId !== projectId) return refuse("calendar.taskBelongsToADifferent");
  activity.projectId = projectId;
  if (taskId) activity.taskId = taskId;
  else delete activity.taskId;
  if (activity.userId === state.me && !activity.end) remember(state, activity);
  return { ok: true };
}

// ------------------------------------------------------------ sums

/** Milliseconds from start to end (or now while open), never negative. */
export function activityDuration(item: { start: IsoTime; end?: IsoTime }, now: Moment = Date.now()): number {
  return Math.max(0, endOf(item, nowMs(now)) - toMs(item.start));
}

export function overlapMs(item: { start: IsoTime; end?: IsoTime }, from: number, to: number, now: number): number {
  return Math.max(0, Math.min(endOf(item, now), to) - Math.max(toMs(item.start), from));
}

export function workedBetween(state: AppState, from: Moment, to: Moment, now: Moment = Date.now(), personId: string = state.me): number {
  const f = toMs(from);
  const t = toMs(to);
  const n = nowMs(now);
  let sum = 0;
  for (const w of state.work) if (w.userId === personId) sum += overlapMs(w, f, t, n);
  return sum;
}

/** The earliest start of the person's intervals that start on that local day. */
export function firstStartOfDay(state: AppState, day: string, personId: string = state.me): IsoTime | null {
  let first: WorkInterval | undefined;
  for (const w of state.work) {
    if (w.userId !== personId || isoDay(w.start) !== day) continue;
    if (!first || toMs(w.start) < toMs(first.start)) first = w;
  }
  return first?.start ?? null;
}

export interface TrackedFilter {
  projectId?: string;
  taskId?: string;
  userId?: string;
}

export function trackedTime(state: AppState, filter: TrackedFilter, now: Moment = Date.now()): number {
  const n = nowMs(now);
  if (filter.taskId && !filter.projectId && !filter.userId && digestValue(state, "tt*", "activities")) {
    const entry = digestValue(state, `tt|${filter.taskId}`, "activities") as [number, string[]] | undefined;
    if (!entry) return 0;
    const [base, starts] = entry;
    return Math.max(0, Number(base) || 0) + (starts ?? []).reduce((sum, s) => sum + Math.max(0, n - toMs(s)), 0);
  }
  let sum = 0;
  for (const a of state.activities) {
    if (filter.projectId && a.projectId !== filter.projectId) continue;
    if (filter.taskId && a.taskId !== filter.taskId) continue;
    if (filter.userId && a.userId !== filter.userId) continue;
    sum += activityDuration(a, n);
  }
  return sum;
}

/**
 * A suggested end for an interval left open since an earlier day: the usual
 * end time on that day (or the start plus the maximum hours, at most 23:59),
 * no earlier than the end of its last activity and never after now.
 */
export function forgottenClockOut(
  state: AppState,
  now: Moment = new Date(),
  endTime = "17:00",
  personId: string = state.me,
  maxHours = 8,
): { work: WorkInterval; suggestion: IsoTime } | null {
  const work = openWork(state, personId);
  const n = nowMs(now);
  if (!work || isoDay(work.start) >= isoDay(n)) return null;
  const start = toMs(work.start);
  const day = isoDay(start);
  let suggestion = dayAtClock(day, endTime).getTime();
  if (!(suggestion > start)) suggestion = Math.min(start + maxHours * 3_600_000, dayAtClock(day, "23:59").getTime());
  for (const a of state.activities) {
    if (a.workIntervalId !== work.id) continue;
    const end = a.end ? toMs(a.end) : toMs(a.start) + 60_000;
    if (end > suggestion) suggestion = end;
  }
  suggestion = Math.min(suggestion, n);
  return { work, suggestion: new Date(suggestion).toISOString() };
}
