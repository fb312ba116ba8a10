// The time calendar: my working-time intervals and activities mirrored into an Outlook calendar
// of their own, so that they show beside my appointments and can be moved or deleted there. Each
// event carries the record's id and kind in the program's own properties; the calendar view is
// read with its delta, and what changed in Outlook comes back into the records, with a notice for
// every change I should know about (moved onto another activity, deleted, newly made there).
import type { Activity, AppState, WorkInterval } from '../state/core/records';
import { stableId } from '../state/core/ids';
import { fromGraphDateTime, toGraphDateTime } from '../state/domain/m365/graphConvert';
import { personalSetupOf } from '../state/domain/setup/setup';
import { timeClockOn, updateActivityTimes } from '../state/domain/tasks/timeclock';
import type { GraphHttp } from './http';
import type { GraphKv } from './kv';
import { t } from './outside';
import { graphBatch, graphDelta, graphGetAll, GraphError, PROP, propValue, registerDeltaKeys, TIME_EXPAND } from './util';

export const TIME_CALENDAR_MARK = 'time-calendar';
const OLDER_NAMES = ['Drovanta Zeiten', 'Drovanta Time'];
const KIND_EXPAND = `singleValueExtendedProperties($filter=id eq '${PROP.kind}')`;

export const CALENDAR_LIST = `/me/calendars?$select=id,name&$top=100&$expand=${KIND_EXPAND}`;
export const timeCalendarName = (): string => t('sync.drovantaTime');
export const timeCategory = (): string => t('sync.drovantaTime2');
const NOTICES_KEPT = 50;
const FULL_AFTER_MS = 7 * 86400000;

interface GraphCalendar {
  id: string;
  name?: string;
  singleValueExtendedProperties?: { id: string; value: string }[];
}

/** The calendar marked as the time calendar, else one with an older name. */
export function findTimeCalendar(calendars: readonly GraphCalendar[]): string | undefined {
  return (calendars.find((c) => propValue(c, PROP.kind) === TIME_CALENDAR_MARK) ?? calendars.find((c) => OLDER_NAMES.includes(c.name ?? '')))?.id;
}

/** Whether my time records are mirrored, and whether working time is too. */
export function timeSyncOf(state: AppState, caps: { calendar?: unknown } | null | undefined): { from?: string; work: boolean } | null {
  if (!caps?.calendar || !state.me || !state.people.some((p) => p.id === state.me) || !timeClockOn(state)) return null;
  const mine = personalSetupOf(state);
  if (mine.timeCalendar === false) return null;
  return { from: mine.timeClock?.at, work: mine.timeCalendarWork === true };
}

export type SegmentKind = 'activity' | 'work';

export function defaultSubject(state: AppState, activity: Pick<Activity, 'projectId' | 'taskId'>): string {
  if (!activity.projectId) return t('common.unassigned');
  const project = state.projects.find((p) => p.id === activity.projectId);
  const title = project ? project.name : t('common.project');
  const task = activity.taskId ? state.tasks.find((x) => x.id === activity.taskId) : undefined;
  return task ? `${title} · ${task.title}` : title;
}

export function segmentSubject(state: AppState, record: Activity | WorkInterval, kind: SegmentKind): string {
  if (kind === 'work') return t('common.workingTime');
  const a = record as Activity;
  return a.title || defaultSubject(state, a);
}

/** The fields whose change needs a push. */
export function segmentFields(state: AppState, record: Activity | WorkInterval, kind: SegmentKind): Record<string, unknown> {
  if (kind === 'work') return { start: record.start, end: record.end };
  const a = record as Activity;
  return { start: a.start, end: a.end, subject: segmentSubject(state, a, kind), projectId: a.projectId, taskId: a.taskId ?? null, serviceTypeId: a.serviceTypeId ?? null };
}

/** The task key: "g:" and the Graph id for a synchronised task, else the local id. */
function taskKey(state: AppState, taskId: string | undefined): string {
  if (!taskId) return '';
  const task = state.tasks.find((x) => x.id === taskId);
  return task?.graph?.id ? `g:${task.graph.id}` : taskId;
}

function serviceName(state: AppState, id: string): string | undefined {
  const list = (state.setup as { billing?: { serviceTypes?: { id: string; name: string }[] } } | undefined)?.billing?.serviceTypes;
  return list?.find((s) => s.id === id)?.name;
}

/** The Graph event of a record; with a changed-field set only what those fields touch. */
export function segmentBody(state: AppState, record: Activity | WorkInterval, kind: SegmentKind, changed?: ReadonlySet<string>): Record<string, unknown> {
  const has = (f: string) => !changed || changed.has(f);
  const body: Record<string, unknown> = {};
  const a = record as Activity;
  if (has('subject')) body.subject = segmentSubject(state, record, kind);
  if (has('start') || has('end')) {
    body.start = toGraphDateTime(record.start);
    body.end = toGraphDateTime(record.end ?? record.start);
  }
  if (has('projectId') || has('taskId') || has('serviceTypeId')) {
    const lines: string[] = [];
    if (kind === 'work') lines.push(t('common.workingTime'));
    else {
      const project = a.projectId ? state.projects.find((p) => p.id === a.projectId) : undefined;
      lines.push(t('sync.project2', { value: project ? project.name : t('sync.unassigned') }));
      const task = a.taskId ? state.tasks.find((x) => x.id === a.taskId) : undefined;
      if (task) lines.push(t('dnd.task2', { title: task.title }));
      const service = a.serviceTypeId ? serviceName(state, a.serviceTypeId) : undefined;
      if (service) lines.push(t('sync.service', { name: service }));
    }
    body.body = { contentType: 'text', content: lines.join('\n') };
    body.singleValueExtendedProperties = [
      { id: PROP.id, value: record.id },
      { id: PROP.kind, value: kind },
      { id: PROP.project, value: kind === 'work' ? '' : a.projectId ?? '' },
      { id: PROP.task, value: kind === 'work' ? '' : taskKey(state, a.taskId) },
    ];
  }
  if (!changed) Object.assign(body, { categories: [timeCategory()], sensitivity: 'private', isReminderOn: false, showAs: 'free' });
  return body;
}

// ---------------------------------------------------------------- reading

export interface TimeEvent {
  id: string;
  subject?: string;
  changeKey?: string;
  webLink?: string;
  isAllDay?: boolean;
  isCancelled?: boolean;
  start?: { dateTime?: string; timeZone?: string };
  end?: { dateTime?: string; timeZone?: string };
  singleValueExtendedProperties?: { id: string; value: string }[];
}

export interface PulledTimeCalendar {
  calendarId?: string;
  items: TimeEvent[];
  removed: string[];
  full: boolean;
  from: string;
  to: string;
  /** Extended properties of items not known locally, by Graph id. */
  props: Record<string, { id: string; value: string }[]>;
  missing?: undefined;
}

interface Stored {
  link: string;
  from: string;
  calendarId: string;
}

export const timeDeltaKey = (address: string): string => `delta:time:${address.toLowerCase()}`;

export async function pullTimeCalendar(
  http: GraphHttp,
  kv: GraphKv,
  address: string,
  from: string,
  to: string,
  options: { calendarId?: string; known?: (graphId: string) => boolean } = {},
): Promise<PulledTimeCalendar | { missing: true }> {
  const key = timeDeltaKey(address);
  const calendarId = options.calendarId || findTimeCalendar(await graphGetAll<GraphCalendar>(http, CALENDAR_LIST));
  if (!calendarId) return { items: [], removed: [], full: false, from, to, props: {} };
  const stored = kv.get<Stored>(key);
  const full = !stored || stored.calendarId !== calendarId || Date.parse(from) - Date.parse(stored.from) > FULL_AFTER_MS;
  const start = full ? from : stored.from;
  const q = new URLSearchParams({ startDateTime: start, endDateTime: to });
  try {
    const delta = await graphDelta<TimeEvent>(http, `/me/calendars/${encodeURIComponent(calendarId)}/calendarView/delta?${q}`, full ? null : stored?.link, {
      Prefer: 'outlook.timezone="UTC", odata.maxpagesize=100',
    });
    kv.set(key, { link: delta.deltaLink, from: start, calendarId } satisfies Stored);
    registerDeltaKeys(kv, key);
    const unknown = delta.items.filter((e) => !options.known?.(e.id)).map((e) => e.id);
    const props: PulledTimeCalendar['props'] = {};
    if (unknown.length) {
      const read = await graphBatch<TimeEvent>(http, unknown.map((id) => `/me/events/${encodeURIComponent(id)}?$select=id&$expand=${TIME_EXPAND}`));
      read.forEach((r, i) => {
        if (r?.singleValueExtendedProperties) props[unknown[i]] = r.singleValueExtendedProperties;
      });
    }
    return { calendarId, items: delta.items, removed: delta.removed, full: delta.full || full, from: start, to, props };
  } catch (e) {
    if (e instanceof GraphError && e.status === 404) {
      kv.set(key, null);
      return { missing: true };
    }
    throw e;
  }
}

// ---------------------------------------------------------------- applying

export interface TimeNotice {
  id: string;
  at: string;
  kind: 'conflict' | 'deleted' | 'created';
  text: string;
  ref?: string;
  activity?: Activity;
  work?: WorkInterval;
}

let noticeCounter = 0;

function addNotice(state: AppState, now: number, notice: Omit<TimeNotice, 'id' | 'at'>): void {
  const list = Array.isArray(state.timeNotices) ? (state.timeNotices as TimeNotice[]) : [];
  noticeCounter += 1;
  list.push({ id: `tn-${now.toString(36)}-${noticeCounter}`, at: new Date(now).toISOString(), ...notice });
  state.timeNotices = list.slice(-NOTICES_KEPT);
}

const withoutGraph = <T extends { graph?: unknown }>(r: T): T => {
  const { graph: _graph, ...rest } = r;
  return JSON.parse(JSON.stringify(rest)) as T;
};

const ms = (iso: string) => Date.parse(iso);

/** Places an activity inside a work interval of its person: the one containing it, else a widened one, else a new one. */
export function coverWithWork(state: AppState, activity: Activity, now: number = Date.now()): void {
  const s = ms(activity.start);
  const e = activity.end ? ms(activity.end) : now;
  const mine = state.work.filter((w) => w.userId === activity.userId);
  const endOf = (w: WorkInterval) => (w.end ? ms(w.end) : now);
  let interval = mine.find((w) => ms(w.start) <= s && endOf(w) >= e);
  if (!interval) {
    interval = mine.find((w) => w.end && ms(w.start) < e && endOf(w) > s);
    if (interval) {
      if (ms(interval.start) > s) interval.start = activity.start;
      if (interval.end && ms(interval.end) < e) interval.end = new Date(e).toISOString();
    } else {
      interval = { id: `work-${activity.id}`, userId: activity.userId, start: activity.start, end: new Date(e).toISOString(), closedBy: 'out' };
      state.work.push(interval);
    }
  }
  activity.workIntervalId = interval.id;
}

/** Applies a read of the time calendar; answers the number of changed records. */
export function applyTimeCalendar(state: AppState, pulled: PulledTimeCalendar | { missing: true }, pending: ReadonlySet<string>, now: number = Date.now()): number {
  const docs = (state.graph ??= {}).docs ?? (state.graph.docs = {});
  const me = state.me;
  let count = 0;
  if (pulled.missing) {
    delete docs.timeCalendar;
    for (const r of [...state.activities, ...state.work]) {
      if (r.userId === me && r.graph) {
        delete r.graph;
        count += 1;
      }
    }
    state.personalSetup = { ...(state.personalSetup ?? {}), [me]: { ...(state.personalSetup?.[me] ?? {}), timeCalendar: false } };
    addNotice(state, now, { kind: 'conflict', text: t('sync.calendarWasDeletedInOutlook', { name: timeCalendarName() }) });
    return count;
  }
  if (!pulled.calendarId) return 0;
  docs.timeCalendar = { id: pulled.calendarId };

  const seen = new Set<string>();
  const find = <T extends Activity | WorkInterval>(list: T[], graphId: string, ownId: string | undefined) =>
    list.find((r) => r.userId === me && r.graph?.id === graphId) ?? (ownId ? list.find((r) => r.userId === me && r.id === ownId) : undefined);

  for (const item of pulled.items) {
    if (item.isAllDay || item.isCancelled) continue;
    seen.add(item.id);
    const props = item.singleValueExtendedProperties ?? pulled.props[item.id];
    const holder = { singleValueExtendedProperties: props };
    const kind: SegmentKind = propValue(holder, PROP.kind) === 'work' ? 'work' : 'activity';
    const ownId = propValue(holder, PROP.id) || undefined;
    const start = fromGraphDateTime(item.start);
    const end = fromGraphDateTime(item.end);
    if (!start || !end) continue;
    const graph = { id: item.id, etag: item.changeKey, webUrl: item.webLink };
    const record = kind === 'work' ? find(state.work, item.id, ownId) : find(state.activities, item.id, ownId);
    if (record) {
      if (pending.has(record.id)) continue;
      if (record.graph?.id !== graph.id || record.graph?.etag !== graph.etag) count += 1;
      record.graph = { ...(record.graph ?? {}), ...graph };
      if (kind === 'activity') count += movedActivity(state, record as Activity, start, end, item.subject, now);
      else count += movedWork(state, record as WorkInterval, start, end, now);
      continue;
    }
    if (kind === 'work') {
      state.work.push({ id: ownId ?? stableId('work', item.id), userId: me, start, end, closedBy: 'out', graph });
      count += 1;
      continue;
    }
    const projectValue = propValue(holder, PROP.project) ?? '';
    const projectId = state.projects.some((p) => p.id === projectValue) ? projectValue : '';
    let taskId: string | undefined;
    const key = propValue(holder, PROP.task) ?? '';
    if (projectId && key) taskId = key.startsWith('g:') ? state.tasks.find((x) => x.graph?.id === key.slice(2))?.id : key;
    const activity: Activity = { id: ownId ?? stableId('act', item.id), userId: me, workIntervalId: '', projectId, start, end, graph };
    if (taskId) activity.taskId = taskId;
    if (!ownId) activity.source = 'outlook';
    const subject = item.subject ?? '';
    if (subject && (!projectId || subject !== defaultSubject(state, activity))) activity.title = subject;
    state.activities.push(activity);
    coverWithWork(state, activity, now);
    if (!projectId) addNotice(state, now, { kind: 'created', text: t('sync.takenFromOutlook', { value: activity.title || t('common.event') }), ref: activity.id });
    count += 1;
  }

  const gone = new Set(pulled.removed);
  if (pulled.full) {
    const from = ms(pulled.from);
    const to = ms(pulled.to);
    for (const r of [...state.activities, ...state.work]) {
      if (r.userId === me && r.graph?.id && r.end && ms(r.start) >= from && ms(r.start) < to && !seen.has(r.graph.id)) gone.add(r.graph.id);
    }
  }
  for (const graphId of gone) {
    const activity = state.activities.find((a) => a.userId === me && a.graph?.id === graphId);
    if (activity && !pending.has(activity.id)) {
      state.activities = state.activities.filter((a) => a !== activity);
      addNotice(state, now, { kind: 'deleted', text: t('sync.deletedInOutlook', { segmentSubject: segmentSubject(state, activity, 'activity') }), ref: activity.id, activity: withoutGraph(activity) });
      count += 1;
      continue;
    }
    const work = state.work.find((w) => w.userId === me && w.graph?.id === graphId);
    if (work && !pending.has(work.id)) {
      state.work = state.work.filter((w) => w !== work);
      for (const a of state.activities) if (a.workIntervalId === work.id) coverWithWork(state, a, now);
      addNotice(state, now, { kind: 'deleted', text: t('sync.deletedInOutlookWorkingTime'), ref: work.id, work: withoutGraph(work) });
      count += 1;
    }
  }
  return count;
}

function movedActivity(state: AppState, activity: Activity, start: string, end: string, subject: string | undefined, now: number): number {
  let changed = 0;
  if (activity.end) {
    if (activity.start !== start || activity.end !== end) {
      const result = updateActivityTimes(state, activity.id, start, end, { extendWork: true, now });
      if (!result.ok) {
        activity.start = start;
        activity.end = end;
        coverWithWork(state, activity, now);
        addNotice(state, now, { kind: 'conflict', text: t('sync.movedInOutlook', { defaultSubject: defaultSubject(state, activity), toLowerCase: result.reason.toLowerCase() }), ref: activity.id });
      }
      changed = 1;
    }
    const title = subject && subject !== defaultSubject(state, activity) ? subject : undefined;
    if ((activity.title || undefined) !== title) {
      if (title) activity.title = title;
      else delete activity.title;
      changed = 1;
    }
  }
  return changed;
}

function movedWork(state: AppState, work: WorkInterval, start: string, end: string, now: number): number {
  if (work.start === start && (!work.end || work.end === end)) return 0;
  work.start = start;
  if (work.end) work.end = end;
  const from = ms(work.start);
  const to = work.end ? ms(work.end) : now;
  for (const a of [...state.activities]) {
    if (a.workIntervalId !== work.id) continue;
    const s = Math.max(ms(a.start), from);
    const e = Math.min(a.end ? ms(a.end) : now, to);
    if (e <= s) {
      state.activities = state.activities.filter((x) => x !== a);
      addNotice(state, now, { kind: 'deleted', text: t('sync.wasOutsideTheWorkingTime', { defaultSubject: defaultSubject(state, a) }), ref: a.id, activity: withoutGraph(a) });
      continue;
    }
    a.start = new Date(s).toISOString();
    if (a.end) a.end = new Date(e).toISOString();
  }
  return 1;
}

/** Puts a notice's record back (without its Graph link) and removes the notice; answers whether it was found. */
export function restoreNotice(state: AppState, id: string, now: number = Date.now()): boolean {
  const list = Array.isArray(state.timeNotices) ? (state.timeNotices as TimeNotice[]) : [];
  const notice = list.find((n) => n.id === id);
  if (!notice) return false;
  if (notice.work && !state.work.some((w) => w.id === notice.work!.id)) state.work.push(withoutGraph(notice.work));
  if (notice.activity && !state.activities.some((a) => a.id === notice.activity!.id)) {
    const activity = withoutGraph(notice.activity);
    state.activities.push(activity);
    coverWithWork(state, activity, now);
  }
  state.timeNotices = list.filter((n) => n.id !== id);
  return true;
}

export function dismissNotice(state: AppState, id: string): void {
  const list = Array.isArray(state.timeNotices) ? (state.timeNotices as TimeNotice[]) : [];
  state.timeNotices = list.filter((n) => n.id !== id);
}
