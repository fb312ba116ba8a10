// Task self-reminders: the reminders of a person's tasks that fall due in a
// window of time. Nothing in Microsoft 365 answers them; the interface shows
// them itself.
import type { AppState, Task } from "../../core/records";
import { isMyTask } from "../setup/setup";
import { isTaskDone, isTaskOpen } from "../workflow/workflow";

export interface DueReminder {
  id: string;
  title: string;
  projectId: string;
  reminder: string;
}

/** Whether a task counts for the person: assigned, or theirs by the company's rule for unassigned tasks. */
export function taskCountsFor(state: AppState, task: Task, person: string = state.me): boolean {
  return !task.deleted && isMyTask(state, task, person);
}

/** A task kept in a To Do list rather than in a Planner plan. */
export function isTodoTask(task: Pick<Task, "graph">): boolean {
  const extra = task.graph?.extra;
  return !!extra && !!(extra.todoListId || extra.listId);
}

/** Whether the program raises the task's reminder itself: To Do reminds on its own. */
export function ownsTaskReminder(task: Pick<Task, "graph">): boolean {
  return !isTodoTask(task);
}

/** An assigned task when I am among its assignees; an unassigned one without project, or in a project I own or belong to. */
export function taskConcernsMe(state: AppState, task: Task, me: string = state.me): boolean {
  if (task.assigneeIds.length) return task.assigneeIds.includes(me);
  if (!task.projectId) return true;
  const project = state.projects.find((p) => p.id === task.projectId);
  if (!project) return true;
  return project.ownerId === me || project.memberIds.includes(me);
}

/** Tasks whose reminder falls after `from` and not after `to` (ms since 1970) and that the program reminds me of. */
export function dueTaskReminders(state: AppState, from: number, to: number, me: string = state.me): Task[] {
  return state.tasks.filter((task) => {
    if (!task.reminder || task.deleted || !ownsTaskReminder(task)) return false;
    const at = Date.parse(task.reminder);
    return at > from && at <= to && !isTaskDone(state, task) && isTaskOpen(state, task) && taskConcernsMe(state, task, me);
  });
}

/** The reminders of `dueTaskReminders` as the watchers show them, oldest first. */
export function dueReminders(state: AppState, from: number, to: number, person: string = state.me): DueReminder[] {
  return dueTaskReminders(state, from, to, person)
    .map((task) => ({ id: task.id, title: task.title, projectId: task.projectId, reminder: task.reminder! }))
    .sort((a, b) => Date.parse(a.reminder) - Date.parse(b.reminder));
}
