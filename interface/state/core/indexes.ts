// Indexes and fast reads over the state tree.
//
// The store replaces a list by a new array whenever it changes and keeps
// unchanged lists identical, so every derived structure is cached by the
// identity of the lists it reads. Only lists of committed trees ("published")
// are cached: inside a change the lists are drafts that change under the
// cache, so every index answers undefined there and callers scan instead.

import { isDraft } from "immer";
import type { Activity, AppState, Bucket, CalendarEvent, ChatMessage, Mail, Project, Task, WorkInterval } from "./records";
import { isPendingList } from "./sections";

// ------------------------------------------------------------------ published lists

const published = new WeakSet<object>();

/** Registers every object-valued top-level member of a committed tree (pending sections excepted). */
export function registerCommitted(tree: object): void {
  published.add(tree);
  const t = tree as Record<string, unknown>;
  for (const key of Object.keys(t)) {
    const v = t[key];
    if (v !== null && typeof v === "object" && !isPendingList(v)) published.add(v);
  }
}

export function markPublished(obj: object): void {
  published.add(obj);
}

export function isPublished(obj: unknown): boolean {
  return obj !== null && typeof obj === "object" && published.has(obj);
}

type PendingCheck = (state: object, key: string) => boolean;
let pendingCheck: PendingCheck = (state, key) => isPendingList((state as Record<string, unknown>)[key]);

/** The store reports which sections of a tree are still pending. */
export function setPendingCheck(check: PendingCheck): void {
  pendingCheck = check;
}

export function sectionPending(state: object, key: string): boolean {
  return pendingCheck(state, key);
}

// ------------------------------------------------------------------ draft-aware reads

const DRAFT_STATE = Symbol.for("immer-state");

/** The array under a draft list (its copy when changed, else its base) when it has the draft's length; else the list itself. */
export function rawList<T>(list: readonly T[]): readonly T[] {
  if (!isDraft(list)) return list;
  const st = (list as unknown as Record<symbol, { copy_?: T[]; base_: T[] }>)[DRAFT_STATE];
  const under = st?.copy_ ?? st?.base_;
  return under && under.length === list.length ? under : list;
}

/** Tests the underlying array, answers the draft's element at the found position. */
export function findIn<T>(list: readonly T[], pred: (item: T) => boolean): T | undefined {
  const raw = rawList(list);
  for (let i = 0; i < raw.length; i++) {
    if (pred(raw[i])) return list[i];
  }
  return undefined;
}

export function filterIn<T>(list: readonly T[], pred: (item: T) => boolean): T[] {
  const raw = rawList(list);
  const out: T[] = [];
  for (let i = 0; i < raw.length; i++) {
    if (pred(raw[i])) out.push(list[i]);
  }
  return out;
}

// ------------------------------------------------------------------ memo by lists

const MISSING = {};
type MemoCache = WeakMap<object, unknown>;

/** A value cached per identity of each list, then per key; undefined when any list is not published. */
export function memoByLists<V>(cache: MemoCache, lists: readonly unknown[], key: string, make: () => V): V | undefined {
  for (const l of lists) if (l !== undefined && l !== null && !isPublished(l)) return undefined;
  let level: WeakMap<object, unknown> = cache;
  for (let i = 0; i < lists.length; i++) {
    const k = (lists[i] ?? MISSING) as object;
    let next = level.get(k);
    if (i === lists.length - 1) {
      if (!next) level.set(k, (next = new Map<string, V>()));
      const map = next as Map<string, V>;
      if (!map.has(key)) map.set(key, make());
      return map.get(key);
    }
    if (!next) level.set(k, (next = new WeakMap()));
    level = next as WeakMap<object, unknown>;
  }
  return make();
}

// ------------------------------------------------------------------ lazy index objects

/** Per list object, valid while the list keeps its length. */
function perList<T, I>(cache: WeakMap<object, { len: number; index: I }>, list: readonly T[] | undefined, make: (l: readonly T[]) => I): I | undefined {
  if (!list || !isPublished(list)) return undefined;
  const len = list.length;
  const hit = cache.get(list);
  if (hit && hit.len === len) return hit.index;
  const index = make(list);
  cache.set(list, { len, index });
  return index;
}

/** Defines `name` as computed on first access, then fixed. */
function lazy<T extends object, K extends string, V>(obj: T, name: K, make: () => V): T & Record<K, V> {
  Object.defineProperty(obj, name, {
    configurable: true,
    enumerable: true,
    get() {
      const v = make();
      Object.defineProperty(obj, name, { value: v, enumerable: true });
      return v;
    },
  });
  return obj as T & Record<K, V>;
}

function byIdMap<T extends { id: string }>(list: readonly T[]): Map<string, T> {
  const m = new Map<string, T>();
  for (const r of list) if (r && !m.has(r.id)) m.set(r.id, r);
  return m;
}

/** Groups by key (items without key skipped), reusing groups of `previous` that are equal item for item. */
function groupBy<T>(list: readonly T[], key: (item: T) => string | undefined | null, previous?: Map<string, T[]>): Map<string, T[]> {
  const m = new Map<string, T[]>();
  for (const item of list) {
    const k = key(item);
    if (k === undefined || k === null || k === "") continue;
    let g = m.get(k);
    if (!g) m.set(k, (g = []));
    g.push(item);
  }
  if (previous) {
    for (const [k, g] of m) {
      const old = previous.get(k);
      if (old && old.length === g.length && old.every((x, i) => x === g[i])) m.set(k, old);
    }
  }
  return m;
}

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
  byProject: Map<string, Activity[]>;
  byTask: Map<string, Activity[]>;
  byWork: Map<string, Activity[]>;
  byId: Map<string, Activity>;
  /** Per user the first activity without end. */
  open: Map<string, Activity>;
}
const activityCache = new WeakMap<object, { len: number; index: ActivityIndex }>();
export function activityIndex(state: AppState): ActivityIndex | undefined {
  if (sectionPending(state, "activities")) return undefined;
  return perList(activityCache, state.activities, (list) => {
    const ix = {} as ActivityIndex;
    lazy(ix, "byProject", () => groupBy(list, (a) => a.projectId));
    lazy(ix, "byTask", () => groupBy(list, (a) => a.taskId));
    lazy(ix, "byWork", () => groupBy(list, (a) => a.workIntervalId));
    lazy(ix, "byId", () => byIdMap(list));
    lazy(ix, "open", () => {
      const m = new Map<string, Activity>();
      for (const a of list) if (!a.end && !m.has(a.userId)) m.set(a.userId, a);
      return m;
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

// ------------------------------------------------------------------ mail index

export interface MailIndex {
  /** Via the conversations map. */
  byProject: Map<string, Mail[]>;
  byConversation: Map<string, Mail[]>;
  byFolder: Map<string, Mail[]>;
  byMailbox: Map<string, Mail[]>;
  byId: Map<string, Mail>;
}

type GroupName = "byProject" | "byConversation" | "byFolder" | "byMailbox";
// byConversation first: moving the mails of a re-assigned conversation in byProject reads it.
const GROUPS: readonly GroupName[] = ["byConversation", "byFolder", "byMailbox", "byProject"];
const CHANGE_LIMIT = 2000;

/** The mail index of one (mails, conversations) pair; its computed members move on to the next pair. */
class MailIndexCore {
  groups: Partial<Record<GroupName, Map<string, Mail[]>>> = {};
  byId?: Map<string, Mail>;
  positions?: Map<string, number>;
  view: MailIndex;

  constructor(
    readonly mails: readonly Mail[],
    readonly conversations: Record<string, string>,
  ) {
    this.view = this.makeView();
  }

  private makeView(): MailIndex {
    const group = (name: GroupName) => this.group(name);
    const byId = () => (this.byId ??= byIdMap(this.mails));
    return {
      get byProject() { return group("byProject"); },
      get byConversation() { return group("byConversation"); },
      get byFolder() { return group("byFolder"); },
      get byMailbox() { return group("byMailbox"); },
      get byId() { return byId(); },
    };
  }

  keyOf(name: GroupName, m: Mail, conv: Record<string, string> = this.conversations): string | undefined {
    switch (name) {
      case "byProject": return conv[m.conversationId] || undefined;
      case "byConversation": return m.conversationId || undefined;
      case "byFolder": return m.folderId || undefined;
      case "byMailbox": return m.mailboxId || undefined;
    }
  }

  group(name: GroupName): Map<string, Mail[]> {
    let g = this.groups[name];
    if (!g) this.groups[name] = g = groupBy(this.mails, (m) => this.keyOf(name, m));
    return g;
  }

  pos(): Map<string, number> {
    if (!this.positions) {
      const p = new Map<string, number>();
      this.mails.forEach((m, i) => p.has(m.id) || p.set(m.id, i));
      this.positions = p;
    }
    return this.positions;
  }
}

interface MailChange {
  at: number;
  old?: Mail;
  next?: Mail;
}

/** Moves the computed members of `prev` on to the new pair; null when a rebuild is due. */
function updateMailIndex(prev: MailIndexCore, mails: readonly Mail[], conversations: Record<string, string>): MailIndexCore | null {
  const a = prev.mails;
  const n = Math.min(a.length, mails.length);
  const changes: MailChange[] = [];
  for (let i = 0; i < n; i++) {
    if (a[i] === mails[i]) continue;
    if (a[i]?.id !== mails[i]?.id) return null;
    changes.push({ at: i, old: a[i], next: mails[i] });
    if (changes.length > CHANGE_LIMIT) return null;
  }
  for (let i = n; i < a.length; i++) changes.push({ at: i, old: a[i] });
  for (let i = n; i < mails.length; i++) changes.push({ at: i, next: mails[i] });
  if (changes.length > CHANGE_LIMIT) return null;

  const oldConv = prev.conversations;
  const changedConvs: string[] = [];
  if (oldConv !== conversations) {
    for (const k of Object.keys(oldConv)) if (oldConv[k] !== conversations[k]) changedConvs.push(k);
    for (const k of Object.keys(conversations)) if (!(k in oldConv) && conversations[k]) changedConvs.push(k);
    if (changedConvs.length > CHANGE_LIMIT) return null;
  }

  const core = new MailIndexCore(mails, conversations);
  const positions = prev.positions;
  if (positions) {
    for (const c of changes) {
      if (c.old && !c.next && positions.get(c.old.id) === c.at) positions.delete(c.old.id);
    }
    for (const c of changes) if (c.next && !positions.has(c.next.id)) positions.set(c.next.id, c.at);
    core.positions = positions;
  }
  const posOf = (m: Mail) => core.pos().get(m.id) ?? -1;

  for (const name of GROUPS) {
    const g = prev.groups[name];
    if (!g) continue;
    const copied = new Set<string>();
    const writable = (k: string): Mail[] => {
      let arr = g.get(k);
      if (!arr) {
        arr = [];
        g.set(k, arr);
        copied.add(k);
      } else if (!copied.has(k)) {
        arr = arr.slice();
        g.set(k, arr);
        copied.add(k);
      }
      return arr;
    };
    const take = (k: string | undefined, m: Mail) => {
      if (k === undefined || !g.has(k)) return;
      const arr = writable(k);
      const i = arr.lastIndexOf(m);
      if (i >= 0) arr.splice(i, 1);
      if (!arr.length) g.delete(k);
    };
    const put = (k: string | undefined, m: Mail) => {
      if (k === undefined) return;
      const arr = writable(k);
      const p = posOf(m);
      let lo = 0;
      let hi = arr.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (posOf(arr[mid]) < p) lo = mid + 1;
        else hi = mid;
      }
      arr.splice(lo, 0, m);
    };
    for (const c of changes) {
      const ko = c.old ? core.keyOf(name, c.old, oldConv) : undefined;
      const kn = c.next ? core.keyOf(name, c.next, conversations) : undefined;
      if (c.old && c.next && ko === kn && ko !== undefined) {
        const arr = writable(ko);
        const i = arr.lastIndexOf(c.old);
        if (i >= 0) arr[i] = c.next;
        else put(kn, c.next);
        continue;
      }
      if (c.old) take(ko, c.old);
      if (c.next) put(kn, c.next);
    }
    if (name === "byProject" && changedConvs.length) {
      const byConv = core.group("byConversation");
      for (const conv of changedConvs) {
        const members = byConv.get(conv) ?? [];
        const po = oldConv[conv] || undefined;
        const pn = conversations[conv] || undefined;
        if (po === pn) continue;
        if (po !== undefined && g.has(po)) {
          const arr = writable(po).filter((m) => m.conversationId !== conv);
          if (arr.length) g.set(po, arr);
          else g.delete(po);
        }
        if (pn !== undefined) {
          const have = new Set(g.get(pn) ?? []);
          for (const m of members) if (!have.has(m)) put(pn, m);
        }
      }
    }
    core.groups[name] = g;
    prev.groups[name] = undefined;
  }

  if (prev.byId) {
    const byId = prev.byId;
    for (const c of changes) {
      if (c.old && byId.get(c.old.id) === c.old) {
        if (c.next && c.next.id === c.old.id) byId.set(c.old.id, c.next);
        else byId.delete(c.old.id);
      }
    }
    for (const c of changes) if (c.next && !byId.has(c.next.id)) byId.set(c.next.id, c.next);
    core.byId = byId;
    prev.byId = undefined;
  }
  prev.positions = undefined;
  return core;
}

const mailCores = new WeakMap<object, WeakMap<object, MailIndexCore>>();
let lastMailCore: MailIndexCore | null = null;

/** The mail index of the tree's (mails, conversations) pair; undefined while mails are pending or not published. */
export function mailIndex(state: AppState): MailIndex | undefined {
  if (sectionPending(state, "mails")) return undefined;
  const mails = state.mails;
  const conv = state.conversations ?? {};
  if (!isPublished(mails) || !isPublished(conv)) return undefined;
  let inner = mailCores.get(mails);
  const hit = inner?.get(conv);
  if (hit && hit.mails.length === mails.length) return hit.view;
  let core: MailIndexCore | null = null;
  if (lastMailCore && lastMailCore.mails !== mails) core = updateMailIndex(lastMailCore, mails, conv);
  else if (lastMailCore && lastMailCore.mails === mails && lastMailCore.conversations !== conv) {
    core = updateMailIndex(lastMailCore, mails, conv);
  }
  if (core && lastMailCore) mailCores.get(lastMailCore.mails)?.delete(lastMailCore.conversations);
  if (!core) core = new MailIndexCore(mails, conv);
  if (!inner) mailCores.set(mails, (inner = new WeakMap()));
  inner.set(conv, core);
  lastMailCore = core;
  return core.view;
}

/** A full rebuild of the mail index (for tests and tools). */
export function buildMailIndex(mails: readonly Mail[], conversations: Record<string, string>): MailIndex {
  return new MailIndexCore(mails, conversations).view;
}

// ------------------------------------------------------------------ intervals

interface IntervalIndex {
  starts: Float64Array;
  positions: Int32Array;
  maxDuration: number;
  open: number[];
}

function toMs(t: string | number | Date | undefined): number {
  if (t === undefined) return NaN;
  if (typeof t === "number") return t;
  if (t instanceof Date) return t.getTime();
  return Date.parse(t);
}

function buildIntervals(list: readonly { start: string; end?: string }[], skip?: (item: never) => boolean): IntervalIndex {
  const idx: number[] = [];
  const open: number[] = [];
  let maxDuration = 0;
  for (let i = 0; i < list.length; i++) {
    const it = list[i];
    if (skip?.(it as never)) continue;
    const s = toMs(it.start);
    if (!Number.isFinite(s)) continue;
    if (!it.end) {
      open.push(i);
      continue;
    }
    const e = toMs(it.end);
    maxDuration = Math.max(maxDuration, Number.isFinite(e) ? e - s : 0);
    idx.push(i);
  }
  idx.sort((x, y) => toMs(list[x].start) - toMs(list[y].start) || x - y);
  return {
    starts: Float64Array.from(idx, (i) => toMs(list[i].start)),
    positions: Int32Array.from(idx),
    maxDuration,
    open,
  };
}

function queryIntervals<T extends { start: string; end?: string }>(list: readonly T[], ix: IntervalIndex, from: number, to: number, now: number): number[] {
  const out: number[] = [];
  let lo = 0;
  let hi = ix.starts.length;
  const first = from - ix.maxDuration;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ix.starts[mid] < first) lo = mid + 1;
    else hi = mid;
  }
  for (let k = lo; k < ix.starts.length && ix.starts[k] < to; k++) {
    const i = ix.positions[k];
    if (toMs(list[i].end) > from) out.push(i);
  }
  for (const i of ix.open) if (toMs(list[i].start) < to && now > from) out.push(i);
  return out.sort((x, y) => x - y);
}

const intervalCache = new WeakMap<object, { len: number; index: IntervalIndex }>();

/** Work intervals or activities that overlap [from, to); open ones count while now lies after from. In list order. */
export function intervalsBetween<W extends "work" | "activities">(
  state: AppState,
  which: W,
  from: number | Date | string,
  to: number | Date | string,
  now: number | Date | string = Date.now(),
): (W extends "work" ? WorkInterval : Activity)[] {
  const list = state[which] as readonly (WorkInterval | Activity)[];
  const f = toMs(from), t = toMs(to), n = toMs(now);
  const ix = sectionPending(state, which) ? undefined : perList(intervalCache, list, (l) => buildIntervals(l));
  if (!ix) {
    return filterIn(list, (it) => {
      const s = toMs(it.start);
      if (!Number.isFinite(s) || s >= t) return false;
      return it.end ? toMs(it.end) > f : n > f;
    }) as never;
  }
  return queryIntervals(list, ix, f, t, n).map((i) => list[i]) as never;
}

const eventIntervalCache = new WeakMap<object, { len: number; index: IntervalIndex }>();

/** Events without recurrence that overlap [from, to), and every series (expanded later). In list order. */
export function eventsOverlapping(state: AppState, from: number | Date | string, to: number | Date | string): CalendarEvent[] {
  const list = state.events;
  const f = toMs(from), t = toMs(to);
  const ix = sectionPending(state, "events")
    ? undefined
    : perList(eventIntervalCache, list, (l) => {
        const base = buildIntervals(l, (e: CalendarEvent) => Boolean(e.recurrence));
        base.open = [];
        l.forEach((e, i) => e.recurrence && base.open.push(i));
        return base;
      });
  if (!ix) {
    return filterIn(list, (e) => Boolean(e.recurrence) || (toMs(e.start) < t && toMs(e.end) > f));
  }
  const out: number[] = [];
  let lo = 0;
  let hi = ix.starts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ix.starts[mid] < f - ix.maxDuration) lo = mid + 1;
    else hi = mid;
  }
  for (let k = lo; k < ix.starts.length && ix.starts[k] < t; k++) {
    const i = ix.positions[k];
    if (toMs(list[i].end) > f) out.push(i);
  }
  out.push(...ix.open);
  return out.sort((x, y) => x - y).map((i) => list[i]);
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

// ------------------------------------------------------------------ digest values

let digest: { state: object; values: Record<string, unknown>; pending: PendingCheck } | null = null;

/** The store hands over the digest loaded with a snapshot; only "v" 10 is accepted. */
export function applyDigest(state: object, values: Record<string, unknown> | null | undefined, pending: PendingCheck = pendingCheck): void {
  digest = values && values.v === 10 ? { state, values, pending } : null;
}

/** A stored value, only for that very tree and only while `section` is pending (events: also only before "ev<"). */
export function digestValue(state: object, key: string, section = "mails", now: number = Date.now()): unknown {
  if (!digest || digest.state !== state || !digest.pending(state, section)) return undefined;
  if (section === "events") {
    const until = Number(digest.values["ev<"]);
    if (!(now < until)) return undefined;
  }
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
    const v = Number(digestValue(state, "ev<", "events", n));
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
