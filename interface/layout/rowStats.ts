// The numbers and the next event on the sidebar's project rows, worked out for
// every project at once and kept until something they show can change: a
// commit that touches more than the file tree, or the moment time moves a
// shown value on (a next event starts, the day turns). One clock for all rows
// watches for that moment; no row keeps a timer of its own.
import { useSyncExternalStore } from 'react';
import type { AppState } from '../state/core/records';
import { nextEvent, openCounts, waitingLabel } from '../state/domain/projects/projectState';
import { eventCountOf } from '../state/domain/setup/setup';
import { projectProgress } from '../state/domain/workflow/workflow';
import { addDays, startOfDay } from '../state/core/format';
import type { Scope } from '../shell/page';
import { besideFiles } from './frameState';
import { nextEventText } from './projectList';

export interface RowStats {
  open: number;
  tasks: number;
  mails: number;
  events: number;
  waiting: number;
  /** The company's word for waiting, and my event-count mode, which the open total's explanation follows. */
  waitingLabel: string;
  eventMode: string;
  done: number;
  total: number;
  percent: number | null;
  /** In the personal list scope: the next event's short text and title, else empty. */
  when: string;
  title: string;
}

/** One project's shown values as one text, so a memoized row re-renders only when one of them changes. */
function rowStats(state: AppState, id: string, scope: Scope, now: number, due: { at: number }, shared: { eventMode: string; waitingLabel: string }): string {
  const c = openCounts(state, id, scope, now);
  const p = projectProgress(state, id);
  const next = scope === 'personal' ? nextEvent(state, id, now) : null;
  if (next) {
    const start = Date.parse(next.start);
    if (start > now && start < due.at) due.at = start;
  }
  const event = next ? [nextEventText(next.start, !!next.allDay, now), next.title] : ['', ''];
  // The title may hold the separator: it stands between the last field without one and the label, which is cleared of it.
  return [c.total, c.tasks, c.mails, c.events, c.waiting, shared.eventMode, p.done, p.total, p.percent ?? '', ...event, shared.waitingLabel].join('|');
}

export function parseStats(text: string): RowStats {
  const [open, tasks, mails, events, waiting, eventMode = 'day', done, total, percent, when = '', ...rest] = text.split('|');
  const label = rest.pop() ?? '';
  return {
    open: +open,
    tasks: +tasks,
    mails: +mails,
    events: +events,
    waiting: +waiting,
    waitingLabel: label,
    eventMode,
    done: +done,
    total: +total,
    percent: percent === '' ? null : +percent,
    when,
    title: rest.join('|'),
  };
}

// The row counts read tasks, mails and events, never the file tree: a commit
// that changes only the files (the file mirror's merges, many per minute on a
// large disk) keeps the last counts instead of walking every project again.
let last: { tree: AppState; scope: Scope; value: Record<string, string>; due: number } | null = null;
const rowsTree = besideFiles();

/** Every project's row text for a list scope at a moment. */
export function allRowStats(state: AppState, scope: Scope, now: number = Date.now()): Record<string, string> {
  const tree = rowsTree(state);
  if (last && last.scope === scope && now < last.due && last.tree === tree) return last.value;
  // Texts are relative to today ("today at 10:00", "Friday"), so they change at midnight at the latest.
  const due = { at: addDays(startOfDay(now), 1).getTime() };
  const shared = { eventMode: eventCountOf(state), waitingLabel: waitingLabel(state).replaceAll('|', '/') };
  const value = Object.fromEntries(state.projects.map((p) => [p.id, rowStats(state, p.id, scope, now, due, shared)])) as Record<string, string>;
  last = { tree, scope, value, due: due.at };
  return value;
}

/** When the last row texts stop being right by the clock alone. */
export function rowStatsDue(): number {
  return last ? last.due : Number.POSITIVE_INFINITY;
}

// ------------------------------------------------------------ the rows' clock

const CHECK_MS = 20_000;
let stamp = 0;
let timer: ReturnType<typeof setInterval> | null = null;
const listeners = new Set<() => void>();

function check(): void {
  if (Date.now() < rowStatsDue()) return;
  stamp += 1;
  for (const l of [...listeners]) l();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  // A short check interval rather than one long timeout: a suspended machine or a
  // changed clock would leave a timeout set for the old time.
  timer ??= setInterval(check, CHECK_MS);
  return () => {
    listeners.delete(listener);
    if (!listeners.size && timer) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** A number that changes whenever the row texts are due to be worked out again. */
export function useRowClock(): number {
  return useSyncExternalStore(subscribe, () => stamp, () => stamp);
}
