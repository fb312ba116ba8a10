// Task self-reminders: the reminders of a person's tasks that fall due in a
// window of time. Nothing in Microsoft 365 answers them; the interface shows
// them itself.
import type { AppState, Task } from "../../core/records";
import { isMyTask } from "../setup/setup";
import { isTaskDone } from "../workflow/workflow";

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

/** Reminders due after `from` and not after `to` (ms since 1970), of open tasks that count for the person, oldest first. */
export function dueReminders(state: AppState, from: number, to: number, person: string = state.me): DueReminder[] {
  const out: DueReminder[] = [];
  for (const task of state.tasks) {
    if (!task.reminder) continue;
    const at = Date.parse(task.reminder);
    if (!(at > from && at <= to)) continue;
    if (!taskCountsFor(state, task, person) || isTaskDone(state, task)) continue;
    out.push({ id: task.id, title: task.title, projectId: task.projectId, reminder: task.reminder });
  }
  return out.sort((a, b) => Date.parse(a.reminder) - Date.parse(b.reminder));
}
