// The sidebar's project groups: pinned first, then by the project's state in
// the list scope, each sorted by the project order.
import type { AppState, Project } from '../state/core/records';
import { projectOrder, projectTitle } from '../state/domain/naming/naming';
import { pinnedProjects } from '../state/domain/projects/pins';
import { nextEvent, personalProjectState, projectState } from '../state/domain/projects/projectState';
import { kindLabel } from '../state/domain/workflow/workflow';
import { addDays, formatDate, formatTime, searchMatcher, startOfDay, weekdayLong, weekdayShort } from '../state/core/format';
import type { Scope } from '../shell/page';

export type GroupKey = 'pinned' | 'active' | 'planned' | 'waiting' | 'done' | 'archived' | 'others';

export interface ProjectGroup {
  key: GroupKey;
  /** Null for the headless group, which is always open. */
  head: string | null;
  projects: Project[];
}

export interface GroupTexts {
  pinned: string;
  archive: string;
  planned: string;
  nothingOpen: string;
  others: string;
}

const COMPANY_ORDER: GroupKey[] = ['active', 'done', 'archived'];
const PERSONAL_ORDER: GroupKey[] = ['active', 'planned', 'waiting', 'done', 'others'];

export function projectGroups(state: AppState, scope: Scope, query: string | null, texts: GroupTexts, now = Date.now()): ProjectGroup[] {
  const searching = query !== null && query.trim() !== '';
  const match = searchMatcher(query ?? '');
  const matches = (p: Project) => !searching || match(projectTitle(p), p.number);
  const pinned = pinnedProjects(state).filter(matches);
  const pinnedIds = new Set(pinned.map((p) => p.id));
  const buckets = new Map<GroupKey, Project[]>();
  for (const p of [...state.projects].sort(projectOrder)) {
    if (pinnedIds.has(p.id) || !matches(p)) continue;
    let key: GroupKey | null;
    if (scope === 'company') {
      const s = projectState(state, p, now);
      key = s === 'waiting' ? 'active' : s;
    } else if (p.archived) {
      key = searching ? 'others' : null;
    } else {
      const s = personalProjectState(state, p.id, now);
      key = s === 'none' ? (searching ? 'others' : null) : s;
    }
    if (!key) continue;
    const list = buckets.get(key) ?? [];
    list.push(p);
    buckets.set(key, list);
  }
  const planned = buckets.get('planned');
  if (planned) {
    const start = (p: Project) => {
      const e = nextEvent(state, p.id, now);
      return e ? Date.parse(e.start) : Number.POSITIVE_INFINITY;
    };
    planned.sort((a, b) => start(a) - start(b));
  }
  const heads: Record<GroupKey, string | null> = {
    pinned: texts.pinned,
    active: null,
    planned: texts.planned,
    waiting: kindLabel(state, 'waiting'),
    done: scope === 'company' ? kindLabel(state, 'done') : texts.nothingOpen,
    archived: texts.archive,
    others: texts.others,
  };
  const groups: ProjectGroup[] = [];
  if (pinned.length) groups.push({ key: 'pinned', head: heads.pinned, projects: pinned });
  for (const key of scope === 'company' ? COMPANY_ORDER : PERSONAL_ORDER) {
    const projects = buckets.get(key) ?? [];
    if (key === 'active' || projects.length) groups.push({ key, head: heads[key], projects });
  }
  return groups;
}

/** Whether a headed group is open: searching opens all; pinned and planned are open unless closed. */
export function groupOpen(key: GroupKey, stored: Record<string, boolean>, searching: boolean): boolean {
  if (searching || key === 'active') return true;
  if (key in stored) return stored[key];
  return key === 'pinned' || key === 'planned';
}

/**
 * The short text of a project's next event on its sidebar row: the time for
 * today (or an event that began earlier; the weekday for an all-day one), the
 * weekday and time within the next 7 days (the weekday alone when all-day),
 * else the date with the short month.
 */
export function nextEventText(start: string, allDay: boolean, now: number = Date.now()): string {
  const at = new Date(start);
  const day = startOfDay(at).getTime();
  const today = startOfDay(now).getTime();
  if (day <= today) return allDay ? weekdayShort(at) : formatTime(at);
  if (day < addDays(today, 7).getTime()) return allDay ? weekdayLong(at) : `${weekdayShort(at)} ${formatTime(at)}`;
  return formatDate(at);
}
