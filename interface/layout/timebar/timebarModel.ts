// What the time bar shows at one moment: the work state, today's worked time
// and first start, the open segment, the running or remembered activity and a
// clock-out forgotten on an earlier day. All of it is read from the tree.
import type { AppState, Task } from '../../state/core/records';
import { isoDay } from '../../state/domain/shared/days';
import { clockStatus, firstStartOfDay, forgottenClockOut, openActivity, openWork, workedBetween } from '../../state/domain/tasks/timeclock';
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
}

export function timeView(state: AppState, now: number, dismissed: ReadonlySet<string> = new Set()): TimeView {
  const day = isoDay(now);
  const from = dayStart(day).getTime();
  const open = openWork(state);
  const running = openActivity(state);
  const memory = state.timerMemory ?? null;
  const late = forgottenClockOut(state, now, workSchedule(state).end);
  return {
    work: clockStatus(state, now),
    workedMs: workedBetween(state, from, now, now),
    since: firstStartOfDay(state, day),
    segmentStart: open?.start ?? null,
    activity: running ? { projectId: running.projectId, taskId: running.taskId, start: running.start } : null,
    remembered: !running && memory?.projectId ? { projectId: memory.projectId, taskId: memory.taskId } : null,
    forgotten: late && !dismissed.has(late.work.id) ? { workId: late.work.id, start: late.work.start, suggestion: late.suggestion } : null,
  };
}

/** "HH:MM:SS"; hours may run past two digits. */
export function clockText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

/** My tasks of the project that I can act on now, in the tree's order. */
export function actionableTasksOf(state: AppState, projectId: string, now = new Date()): Task[] {
  return state.tasks.filter((t) => t.projectId === projectId && !t.deleted && t.assigneeIds.includes(state.me) && isActionableNow(state, t, now));
}
