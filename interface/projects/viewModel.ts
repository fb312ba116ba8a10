// The rows of the projects view: each shown project with its status group,
// progress, open work, deadline, booked time and last activity; filtered by
// status and search, and sorted by a column.
import type { AppState, Project } from '../state/core/records';
import { bookedTimesSteps, isoMs } from '../state/core/activityTimes';
import { memoByLists } from '../state/core/indexes';
import { searchMatcher } from '../state/core/format';
import { projectTitle } from '../state/domain/naming/naming';
import { openCounts, projectState, type OpenCounts, type ProjectState } from '../state/domain/projects/projectState';
import { projectProgress, type Progress } from '../state/domain/workflow/workflow';
import { projectDeadline } from '../state/domain/projects/deadline';

export type Group = ProjectState;
export const GROUPS: readonly Group[] = ['active', 'waiting', 'done', 'archived'];
export const GROUP_COLORS: Readonly<Record<Group, string>> = { active: 'blue', waiting: 'orange', done: 'green', archived: 'grey' };
export const DEFAULT_FILTER: readonly Group[] = ['active', 'waiting', 'done'];

export type SortKey = 'name' | 'number' | 'progress' | 'open' | 'due' | 'time' | 'activity';
export interface Sort {
  key: SortKey;
  dir: 1 | -1;
}
export const DEFAULT_SORT: Sort = { key: 'number', dir: 1 };

export interface Row {
  project: Project;
  group: Group;
  progress: Progress;
  open: OpenCounts;
  due: string;
  timeMs: number;
  activity: string;
}

/** The newest message time per project, over all of its channels, in one pass over the chat. */
function scanLastChat(state: AppState): Map<string, string> {
  const projectOf = new Map<string, string>();
  for (const c of state.channels) if (c.projectId) projectOf.set(c.id, c.projectId);
  const last = new Map<string, string>();
  if (!projectOf.size) return last;
  for (const m of state.chat) {
    const projectId = projectOf.get(m.channelId);
    if (projectId !== undefined && m.at > (last.get(projectId) ?? '')) last.set(projectId, m.at);
  }
  return last;
}

// The rows are built again on every change of the tree; the large set's tens of
// thousands of activities and messages are read again only when their lists change.
const chatCache = new WeakMap<object, unknown>();

export function buildRows(state: AppState, now: number): Row[] {
  const steps = rowSteps(state, now);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * The rows as a generator that pauses after the shared lists were read and after each project,
 * so that a large company's rows can be built in slices beside the page's other tasks.
 */
export function* rowSteps(state: AppState, now: number): Generator<void, Row[]> {
  const booked = yield* bookedTimesSteps(state.activities);
  const times = new Map(booked.byProject);
  for (const a of booked.running) {
    const start = isoMs(a.start);
    if (now > start) times.set(a.projectId, (times.get(a.projectId) ?? 0) + now - start);
  }
  yield;
  const chat = memoByLists(chatCache, [state.channels, state.chat], '', () => scanLastChat(state)) ?? scanLastChat(state);
  yield;
  const rows: Row[] = [];
  for (const project of state.projects) {
    // The later of the project's own stamp and the newest message in one of its channels.
    const own = project.lastActivity ?? '';
    const said = chat.get(project.id) ?? '';
    rows.push({
      project,
      group: projectState(state, project, now),
      progress: projectProgress(state, project.id),
      open: openCounts(state, project.id, 'company', now),
      due: projectDeadline(state, project),
      timeMs: times.get(project.id) ?? 0,
      activity: said > own ? said : own,
    });
    yield;
  }
  return rows;
}

export function groupCounts(rows: readonly Row[]): Record<Group, number> {
  const counts: Record<Group, number> = { active: 0, waiting: 0, done: 0, archived: 0 };
  for (const r of rows) counts[r.group] += 1;
  return counts;
}

export function filterRows(rows: readonly Row[], groups: ReadonlySet<Group>, query: string): Row[] {
  const match = query.trim() ? searchMatcher(query) : null;
  return rows.filter(
    (r) => groups.has(r.group) && (!match || match(projectTitle(r.project), r.project.number, ...r.project.variables.map((v) => v.value))),
  );
}

export function sortRows(rows: readonly Row[], sort: Sort, locale: string): Row[] {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const value = (r: Row): number | string => {
    switch (sort.key) {
      case 'name': return projectTitle(r.project);
      case 'progress': return r.progress.percent ?? -1;
      case 'open': return r.open.total;
      case 'due': return r.due || '9999';
      case 'time': return r.timeMs;
      case 'activity': return r.activity;
      default: return '';
    }
  };
  const compare = (a: Row, b: Row): number => {
    if (sort.key === 'number') {
      const na = (a.project.number ?? '').trim();
      const nb = (b.project.number ?? '').trim();
      if (na && !nb) return -1;
      if (!na && nb) return 1;
      if (!na && !nb) return collator.compare(a.project.name, b.project.name) || collator.compare(a.project.number, b.project.number);
      return collator.compare(na, nb) * sort.dir;
    }
    const va = value(a);
    const vb = value(b);
    return (va < vb ? -1 : va > vb ? 1 : 0) * sort.dir;
  };
  return [...rows].sort(compare);
}

/** Clicking a header: the same key ascending turns descending, anything else sorts ascending. */
export function nextSort(current: Sort, key: SortKey): Sort {
  return { key, dir: current.key === key && current.dir === 1 ? -1 : 1 };
}

/** The key itself when free, else with _2, _3 … appended until it is. */
export function freeKey(key: string, taken: readonly string[]): string {
  const used = new Set(taken);
  if (!used.has(key)) return key;
  for (let i = 2; ; i += 1) if (!used.has(`${key}_${i}`)) return `${key}_${i}`;
}

/**
 * Why the main storage could not be read, from the sync engine's limited
 * features: "rights" for not found or no permission, "temporary" for a
 * passing failure; the lasting reason wins when both are reported.
 */
export function storageLimit(limited: readonly (string | { text?: string; name?: string })[]): 'rights' | 'temporary' | null {
  if (limited.includes('projectsDrive')) return 'rights';
  return limited.some((l) => typeof l === 'object' && l?.text === 'sync.temporary' && l.name === 'projectsDrive') ? 'temporary' : null;
}
