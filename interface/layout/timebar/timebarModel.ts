// What the time bar shows at one moment: the work state, today's worked time
// and first start, the open segment, the running or remembered activity and a
// clock-out forgotten on an earlier day. All of it is read from the tree.
import type { AppState, Task, WorkInterval } from '../../state/core/records';
import { isoDay } from '../../state/domain/shared/days';
import { clockStatus, firstStartOfDay, forgottenClockOut, openActivity, openWork } from '../../state/domain/tasks/timeclock';
import { workSchedule } from '../../state/domain/tasks/workingTime';
import { isActionableNow } from '../../state/domain/workflow/workflow';
import { dayStart } from '../../state/domain/shared/days';

export interface TimeView {
  work: 'working' | 'paused' | 'out';
  workedMs: number;
  since: string | null;
  segmentStart: string | null;
  activity: { projectId: string; taskId?: string; start: string } | null;
  remembered: { projectId: string; taskId?: string } | null;
  forgotten: { workId: string; start: string; suggestion: string } | null;
  /** A figure changes by itself from second to second: a work interval of today not yet ended, or an activity running. */
  moving: boolean;
}

interface Still {
  work: AppState['work'];
  activities: AppState['activities'];
  memory: AppState['timerMemory'];
  setup: AppState['personalSetup'];
  me: string;
  day: string;
  minute: number;
  status: TimeView['work'];
  today: WorkInterval[];
  since: string | null;
  segmentStart: string | null;
  activity: TimeView['activity'];
  remembered: TimeView['remembered'];
  late: { workId: string; start: string; suggestion: string } | null;
}

let still: Still | null = null;

/**
 * The large set holds tens of thousands of work intervals and activities; the
 * bar ticks every second. What does not depend on the second is read once per
 * change of the records (and the clock-out suggestion once a minute); each tick
 * only adds up today's intervals.
 */
function stillPart(state: AppState, now: number): Still {
  const day = isoDay(now);
  const minute = Math.floor(now / 60_000);
  const s = still;
  if (s && s.work === state.work && s.activities === state.activities && s.memory === state.timerMemory && s.setup === state.personalSetup && s.me === state.me && s.day === day && s.minute === minute) return s;
  const open = openWork(state);
  const running = openActivity(state);
  const memory = state.timerMemory ?? null;
  const late = open && isoDay(open.start) < day ? forgottenClockOut(state, now, workSchedule(state).end) : null;
  const from = dayStart(day).getTime();
  const to = from + 86_400_000 * 2;
  const today = state.work.filter((w) => w.userId === state.me && (!w.end || Date.parse(w.end) > from) && Date.parse(w.start) < to);
  still = {
    work: state.work, activities: state.activities, memory: state.timerMemory, setup: state.personalSetup, me: state.me, day, minute,
    status: clockStatus(state, now),
    today,
    since: firstStartOfDay(state, day),
    segmentStart: open?.start ?? null,
    activity: running ? { projectId: running.projectId, taskId: running.taskId, start: running.start } : null,
    remembered: !running && memory?.projectId ? { projectId: memory.projectId, taskId: memory.taskId } : null,
    late: late ? { workId: late.work.id, start: late.work.start, suggestion: late.suggestion } : null,
  };
  return still;
}

export function timeView(state: AppState, now: number, dismissed: ReadonlySet<string> = new Set()): TimeView {
  const s = stillPart(state, now);
  const from = dayStart(s.day).getTime();
  let workedMs = 0;
  let moving = s.activity !== null;
  for (const w of s.today) {
    const end = w.end ? Date.parse(w.end) : Infinity;
    if (end > now) moving = true;
    workedMs += Math.max(0, Math.min(end, now) - Math.max(Date.parse(w.start), from));
  }
  return {
    work: s.status,
    workedMs,
    since: s.since,
    segmentStart: s.segmentStart,
    activity: s.activity,
    remembered: s.remembered,
    forgotten: s.late && !dismissed.has(s.late.workId) ? s.late : null,
    moving,
  };
}

/**
 * What the bar shows besides its running figures (today's worked time and the activity's running
 * time): while this stays the same from one second to the next, a tick only renews the digits.
 */
export function shapeOf(view: TimeView): string {
  const { workedMs: _worked, ...rest } = view;
  return JSON.stringify(rest);
}

/** "HH:MM:SS"; hours may run past two digits. */
export function elapsedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

/** My tasks of the project that I can act on now, in the tree's order. */
export function actionableTasksOf(state: AppState, projectId: string, now = new Date()): Task[] {
  return state.tasks.filter((t) => t.projectId === projectId && !t.deleted && t.assigneeIds.includes(state.me) && isActionableNow(state, t, now));
}
