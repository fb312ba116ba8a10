// Reminders planned ahead for a phone's notification scheduler: task
// reminders, meeting alerts and a morning summary of the tasks due that day,
// for the next 14 days, at most 64.
import type { AppState, Task } from '../state/core/records';
import { occurrences } from '../state/domain/calendar/recurrence';
import { personalSetupOf } from '../state/domain/setup/setup';
import { dueReminders, taskCountsFor } from '../state/domain/tasks/taskReminders';
import { isTaskDone } from '../state/domain/workflow/workflow';
import { localeTag, t } from '../shell/lang';
import { notifyId, taskHref } from './notify';

export interface PlannedNotice {
  id: number;
  at: number;
  title: string;
  body: string;
  href: string;
}

export const HORIZON_MS = 336 * 3600_000;
export const MAX_PLANNED = 64;
const SERIES_EXTRA_MS = 168 * 3600_000;
const BODY_MAX = 140;

function cut(text: string): string {
  return text.length > BODY_MAX ? `${text.slice(0, BODY_MAX - 1)}…` : text;
}

function choices(state: AppState, person: string): { events: boolean; due: boolean } {
  const n = (personalSetupOf(state, person) as { notifications?: Record<string, unknown> }).notifications ?? {};
  return { events: n.events !== false, due: n.due !== false };
}

export function plannedNotices(state: AppState, from: number, person: string = state.me): PlannedNotice[] {
  if (!state.signedIn) return [];
  const end = from + HORIZON_MS;
  const out: PlannedNotice[] = dueReminders(state, from, end, person).map((r) => ({
    id: notifyId(`drovanta-reminder-${r.id}`),
    at: Date.parse(r.reminder),
    title: t('tasks.selfReminder.title'),
    body: r.title,
    href: taskHref(r.projectId, r.id),
  }));
  const on = choices(state, person);
  if (on.events) {
    for (const ev of state.events) {
      if (ev.reminderMin === undefined || ev.reminderMin === null || ev.response === 'declined') continue;
      if (ev.ownerId !== person && !ev.attendeeIds.includes(person)) continue;
      for (const o of occurrences(ev, from, end + SERIES_EXTRA_MS)) {
        const alert = Date.parse(o.start) - ev.reminderMin * 60_000;
        if (!(alert > from && alert <= end)) continue;
        const title = ev.allDay ? t('android.eventAllDay') : t('android.eventTitle', { time: new Date(o.start).toLocaleTimeString(localeTag(), { hour: '2-digit', minute: '2-digit' }) });
        const scope = ev.projectId ? `#/project/${ev.projectId}/calendar` : '#/personal/calendar';
        out.push({ id: notifyId(`drovanta-event-${o.id}`), at: alert, title, body: cut([ev.title, ev.location].filter(Boolean).join(' · ')), href: `${scope}?item=${encodeURIComponent(o.id)}` });
      }
    }
  }
  if (on.due) {
    const byDay = new Map<number, Task[]>();
    for (const task of state.tasks) {
      if (!task.due || !taskCountsFor(state, task, person) || isTaskDone(state, task)) continue;
      const [y, m, d] = task.due.split('-').map(Number) as [number, number, number];
      const at = new Date(y, m - 1, d, 8, 0, 0, 0).getTime();
      if (!(at > from && at <= end)) continue;
      byDay.set(at, [...(byDay.get(at) ?? []), task]);
    }
    for (const [at, tasks] of byDay) {
      const dayText = new Date(at).toLocaleDateString('en-GB', { day: 'numeric', month: 'short' });
      out.push({ id: notifyId(`drovanta-due-${dayText}`), at, title: t('android.dueTitle', { count: tasks.length }), body: cut(tasks.map((x) => x.title).join(', ')), href: '#/personal/tasks' });
    }
  }
  return out.sort((a, b) => a.at - b.at).slice(0, MAX_PLANNED);
}
