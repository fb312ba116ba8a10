// Indexes and fast reads over the state tree.
//
// The store replaces a list by a new array whenever it changes and keeps
// unchanged lists identical, so every derived structure is cached by the
// identity of the lists it reads. Only lists of committed trees ("published")
// are cached: inside a change the lists are drafts that change under the
// cache, so every index answers undefined there and callers scan instead.

import type { Activity, AppState, Bucket, CalendarEvent, ChatMessage, Project, Task } from "./records";
import { markPublished, isPublished, type PendingCheck, pendingCheck, sectionPending, rawList, findIn, filterIn, MISSING, type MemoCache, memoByLists, perList, lazy, byIdMap, groupBy } from "./indexBasics";
import { mailIndex } from "./mailIndex";
import { toMs } from "./intervalIndexes";

export { registerCommitted, markPublished, isPublished, setPendingCheck, sectionPending, rawList, findIn, filterIn, memoByLists } from "./indexBasics";
export { type MailIndex, mailIndex, buildMailIndex } from "./mailIndex";
export { intervalsBetween, eventsOverlapping } from "./intervalIndexes";

// ------------------------------------------------------------------ simple indexes

const projectsCache = new WeakMap<object, { len: number; index: Map<string, Project> }>();
export function projectsById(state: AppState): Map<string, Project> | undefined {
  return perList(projectsCache, state.projects, byIdMap);
}

export interface BucketIndex {
  byId: Map<string, Bucket>;
  byProject: Map<string, Bucket[]>;
}
const bucketCache = new WeakMap<object, { len: number; index: BucketIndex }>();
export function bucketIndex(state: AppState): BucketIndex | undefined {
  return perList(bucketCache, state.buckets, (list) => {
    const ix = {} as BucketIndex;
    lazy(ix, "byId", () => byIdMap(list));
    lazy(ix, "byProject", () => {
      const g = groupBy(list, (b) => b.projectId);
      for (const [k, arr] of g) g.set(k, arr.slice().sort((a, b) => a.order - b.order));
      return g;
    });
    return ix;
  });
}

export interface TaskIndex {
  /** Not deleted, ordered by `order`. */
  byProject: Map<string, Task[]>;
  byId: Map<string, Task>;
}
const taskCache = new WeakMap<object, { len: number; index: TaskIndex }>();
let lastTaskGroups: Map<string, Task[]> | undefined;
export function taskIndex(state: AppState): TaskIndex | undefined {
  return perList(taskCache, state.tasks, (list) => {
    const ix = {} as TaskIndex;
    lazy(ix, "byId", () => byIdMap(list));
    lazy(ix, "byProject", () => {
      const raw = groupBy(list, (t) => (t.deleted ? undefined : t.projectId));
      for (const [k, arr] of raw) raw.set(k, arr.sort((a, b) => a.order - b.order));
      const g = reuseGroups(raw, lastTaskGroups);
      lastTaskGroups = g;
      return g;
    });
    return ix;
  });
}

function reuseGroups<T>(m: Map<string, T[]>, previous?: Map<string, T[]>): Map<string, T[]> {
  if (!previous) return m;
  for (const [k, g] of m) {
    const old = previous.get(k);
    if (old && old !== g && old.length === g.length && old.every((x, i) => x === g[i])) m.set(k, old);
  }
  return m;
}

export function taskById(state: AppState, id: string): Task | undefined {
  const ix = taskIndex(state);
  return ix ? ix.byId.get(id) : findIn(state.tasks, (t) => t.id === id);
}

export function projectPosition(state: AppState, projectId: string): number {
  const ix = perList(projectPosCache, state.projects, (list) => {
    const m = new Map<string, number>();
    list.forEach((p, i) => m.has(p.id) || m.set(p.id, i));
    return m;
  });
  if (ix) return ix.get(projectId) ?? -1;
  return rawList(state.projects).findIndex((p) => p.id === projectId);
}
const projectPosCache = new WeakMap<object, { len: number; index: Map<string, number> }>();

/** A task's position among its project's tasks (not deleted, by order). */
export function taskPosition(state: AppState, task: Task): number {
  const group = taskIndex(state)?.byProject.get(task.projectId);
  if (group) return group.findIndex((t) => t.id === task.id);
  return rawList(state.tasks)
    .filter((t) => !t.deleted && t.projectId === task.projectId)
    .sort((a, b) => a.order - b.order)
    .findIndex((t) => t.id === task.id);
}

export interface ActivityIndex {
  byTask: Map<string, Activity[]>;
  byWork: Map<string, Activity[]>;
  byId: Map<string, Activity>;
  /** Per user the first activity without end. */
  open: Map<string, Activity>;
  /** The projects with an activity without end. */
  running: Set<string>;
}
const activityCache = new WeakMap<object, { len: number; index: ActivityIndex }>();
export function activityIndex(state: AppState): ActivityIndex | undefined {
  if (sectionPending(state, "activities")) return undefined;
  return perList(activityCache, state.activities, (list) => {
    const ix = {} as ActivityIndex;
    lazy(ix, "byTask", () => groupBy(list, (a) => a.taskId));
    lazy(ix, "byWork", () => groupBy(list, (a) => a.workIntervalId));
    lazy(ix, "byId", () => byIdMap(list));
    lazy(ix, "open", () => {
      const m = new Map<string, Activity>();
      for (const a of list) if (!a.end && !m.has(a.userId)) m.set(a.userId, a);
      return m;
    });
    lazy(ix, "running", () => {
      const projects = new Set<string>();
      for (const a of list) if (!a.end) projects.add(a.projectId);
      return projects;
    });
    return ix;
  });
}

export function activityById(state: AppState, id: string): Activity | undefined {
  const ix = activityIndex(state);
  return ix ? ix.byId.get(id) : findIn(state.activities, (a) => a.id === id);
}

export function activitiesOfWork(state: AppState, workId: string): Activity[] {
  const ix = activityIndex(state);
  return ix ? (ix.byWork.get(workId) ?? []) : filterIn(state.activities, (a) => a.workIntervalId === workId);
}

export interface ChatIndex {
  byChannel: Map<string, ChatMessage[]>;
  byParent: Map<string, ChatMessage[]>;
  /** Latest `at` per channel. */
  last: Map<string, ChatMessage>;
}
const chatCache = new WeakMap<object, { len: number; index: ChatIndex }>();
export function chatIndex(state: AppState): ChatIndex | undefined {
  if (sectionPending(state, "chat")) return undefined;
  return perList(chatCache, state.chat, (list) => {
    const ix = {} as ChatIndex;
    lazy(ix, "byChannel", () => groupBy(list, (m) => m.channelId));
    lazy(ix, "byParent", () => groupBy(list, (m) => m.parentId));
    lazy(ix, "last", () => {
      const m = new Map<string, ChatMessage>();
      for (const msg of list) {
        const cur = m.get(msg.channelId);
        if (!cur || msg.at > cur.at) m.set(msg.channelId, msg);
      }
      return m;
    });
    return ix;
  });
}

const eventsCache = new WeakMap<object, { len: number; index: Map<string, CalendarEvent> }>();
export function eventsById(state: AppState): Map<string, CalendarEvent> | undefined {
  if (sectionPending(state, "events")) return undefined;
  return perList(eventsCache, state.events, byIdMap);
}

// ------------------------------------------------------------------ per-project values

const perProjectCache: MemoCache = new WeakMap();
const meKeys = new Map<string, object>();
function meKey(me: string): object {
  let k = meKeys.get(me);
  if (!k) meKeys.set(me, (k = {}));
  return k;
}

/**
 * A value of one project, recomputed only when the project's own tasks or
 * mails or the settings it depends on change. Put the day into `kind` when the
 * value depends on it.
 */
export function perProjectValue<V>(state: AppState, projectId: string, kind: string, make: () => V): V {
  const tasks = taskIndex(state);
  const mails = mailIndex(state);
  if (!tasks || !mails) return make();
  // Groups are derived arrays: they count as published because their index is.
  const taskGroup = tasks.byProject.get(projectId) ?? MISSING;
  const mailGroup = mails.byProject.get(projectId) ?? MISSING;
  const who = meKey(state.me);
  for (const o of [taskGroup, mailGroup, who]) markPublished(o);
  const lists = [state.buckets, state.mailboxes, state.projects, state.setup, state.personalSetup, who, taskGroup, mailGroup];
  const v = memoByLists(perProjectCache, lists, `${projectId}\u0000${kind}`, make);
  return v === undefined ? make() : v;
}

// ------------------------------------------------------------------ mail-wide values

const mailWideCache: MemoCache = new WeakMap();

/**
 * A value over the whole mail of the tree (a mailbox's or a place's count), worked out again
 * only when one of the lists and settings the mail counts read changes: the file mirror's and
 * the timers' commits keep it. Put the day into `kind` when the value depends on it.
 */
export function mailWideValue<V>(state: AppState, kind: string, make: () => V): V {
  const lists = [
    state.mails, state.conversations, state.mailFolders, state.mailLinks, state.mailLinkApplied, state.mailboxes,
    state.people, state.projects, state.templates, state.setup, state.personalSetup, state.company, state.graph,
  ];
  const v = memoByLists(mailWideCache, lists, `${state.me}\u0000${String(state.signedIn)}\u0000${kind}`, make);
  return v === undefined ? make() : v;
}

// ------------------------------------------------------------------ digest values

let digest: { state: object; values: Record<string, unknown>; pending: PendingCheck; held: Set<string> } | null = null;

/** The store hands over the digest loaded with a snapshot; only "v" 10 is accepted. */
export function applyDigest(state: object, values: Record<string, unknown> | null | undefined, pending: PendingCheck = pendingCheck): void {
  digest = values && values.v === 10 ? { state, values, pending, held: new Set() } : null;
}

/**
 * Lets the digest go on standing in for `section` once it has come in, while its values are
 * worked out afresh in slices: read at once from the whole list, they are one long task.
 * Answers false when the digest does not stand for this tree.
 */
export function holdDigest(state: object, section: string): boolean {
  if (!digest || digest.state !== state) return false;
  digest.held.add(section);
  return true;
}

export function releaseDigest(state: object, section: string): void {
  if (digest?.state === state) digest.held.delete(section);
}

let readingHeldLists = false;

/** Runs `fn` with the held lists read as they are: the values that will replace the digest's. */
export function withoutHeldDigest<T>(fn: () => T): T {
  const before = readingHeldLists;
  readingHeldLists = true;
  try {
    return fn();
  } finally {
    readingHeldLists = before;
  }
}

/**
 * A stored value, only for that very tree and only while `section` is pending or held. The event
 * values hold until "ev<"; after it (a large company has an event ending every few minutes, and
 * every start of a new day is after it) they still stand in until the events are in, which the
 * idle loading brings soon after the start: reading the whole list at the first render instead
 * holds that render back by a long task.
 */
export function digestValue(state: object, key: string, section = "mails"): unknown {
  if (!digest || digest.state !== state) return undefined;
  if (!digest.pending(state, section) && (readingHeldLists || !digest.held.has(section))) return undefined;
  return digest.values[key];
}

// ------------------------------------------------------------------ count changes

/** The next local midnight after `now`. */
export function nextMidnight(now: number | Date = Date.now()): number {
  const d = new Date(typeof now === "number" ? now : now.getTime());
  d.setHours(24, 0, 0, 0);
  return d.getTime();
}

/** The current or next occurrence of an event (series expansion belongs to the calendar module). */
export type OccurrenceFinder = (event: CalendarEvent, now: number) => { start: number; end: number } | null;

let occurrenceFinder: OccurrenceFinder = (e, now) => {
  if (e.recurrence) return null;
  const start = toMs(e.start);
  const end = toMs(e.end);
  return Number.isFinite(end) && end > now ? { start, end } : null;
};

export function setOccurrenceFinder(fn: OccurrenceFinder): void {
  occurrenceFinder = fn;
}

const countChangeCache = new WeakMap<object, { from: number; until: number; at: number }>();

/** When open counts change next: the earliest end of a project event's current or next occurrence, at most the next midnight. */
export function nextCountChange(state: AppState, now: number | Date = Date.now()): number {
  const n = typeof now === "number" ? now : now.getTime();
  const midnight = nextMidnight(n);
  if (sectionPending(state, "events")) {
    const v = Number(digestValue(state, "ev<", "events"));
    return Number.isFinite(v) && v > n ? Math.min(v, midnight) : midnight;
  }
  const list = state.events;
  const hit = isPublished(list) ? countChangeCache.get(list) : undefined;
  if (hit && n >= hit.from && n < hit.at) return hit.at;
  let at = midnight;
  for (const e of rawList(list)) {
    if (!e.projectId) continue;
    const occ = occurrenceFinder(e, n);
    if (occ && occ.end > n && occ.end < at) at = occ.end;
  }
  if (isPublished(list)) countChangeCache.set(list, { from: n, until: at, at });
  return at;
}
