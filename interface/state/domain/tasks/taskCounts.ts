// The task counters of lists, tabs and people: how many tasks are open, and
// how many of those are overdue in a status that reminds.
import type { AppState, Task } from "../../core/records";
import { isoDay, type Moment, toDate } from "../shared/days";
import { isTaskOpen, taskStatusFlag } from "../workflow/workflow";

export interface TaskCounts {
  open: number;
  overdue: number;
}

/** Whether a task counts as open, and whether it is overdue then; null when it does not count. */
function judge(state: AppState, now: Moment): (task: Task) => { overdue: boolean } | null {
  const today = isoDay(toDate(now));
  return (task) => {
    if (task.deleted || !isTaskOpen(state, task)) return null;
    return { overdue: !!task.due && task.due < today && taskStatusFlag(state, task, "reminders") };
  };
}

const add = (into: TaskCounts, verdict: { overdue: boolean }) => {
  into.open += 1;
  if (verdict.overdue) into.overdue += 1;
};

export function taskCounts(state: AppState, tasks: readonly Task[], now: Moment = new Date()): TaskCounts {
  const verdictOf = judge(state, now);
  const out = { open: 0, overdue: 0 };
  for (const task of tasks) {
    const verdict = verdictOf(task);
    if (verdict) add(out, verdict);
  }
  return out;
}

/** Counts per assignee; "none" holds the tasks that have neither assignees nor outside contacts. */
export function taskCountsByAssignee(state: AppState, tasks: readonly Task[], now: Moment = new Date()): Map<string, TaskCounts> {
  const verdictOf = judge(state, now);
  const out = new Map<string, TaskCounts>();
  const into = (key: string) => {
    let c = out.get(key);
    if (!c) out.set(key, (c = { open: 0, overdue: 0 }));
    return c;
  };
  for (const task of tasks) {
    const verdict = verdictOf(task);
    if (!verdict) continue;
    if (task.assigneeIds.length) for (const id of new Set(task.assigneeIds)) add(into(id), verdict);
    else if (!task.externalIds?.length) add(into("none"), verdict);
  }
  return out;
}

/** The counts over the tasks of projects that are not archived. */
export function openTaskCounts(state: AppState, now: Moment = new Date()): TaskCounts {
  const archived = new Set(state.projects.filter((p) => p.archived).map((p) => p.id));
  return taskCounts(state, state.tasks.filter((t) => !archived.has(t.projectId)), now);
}
