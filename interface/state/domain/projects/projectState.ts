// Project states and open counts: what counts as open work (tasks, waiting
// tasks, mails, events), the state of a project for the company and for the
// signed-in person, and the intake counts at a place or the person's name.
//
// All are reads of the tree. While a lazy section is still pending, the
// values saved with the snapshot (the digest) stand in, so the first screen
// shows its counts without parsing the large lists. This module registers its
// selectors with the digest and the mail counting rules with the mail module
// when it is loaded.

import type { AppState, CalendarEvent, FileNode, Mail, Project, Task } from "../../core/records";
import { DigestKeys, type DigestScope, type DigestSelectors } from "../../core/digest";
import { activityIndex, digestValue, isPublished, mailIndex, mailWideValue, nextCountChange, nextMidnight, perProjectValue, taskIndex } from "../../core/indexes";
import { isActionableNow, isDueParked, isTaskOpen, kindLabel, statusFlag, bucketOfTask, projectProgress } from "../workflow/workflow";
import { behaviorOn, companyMailboxFor, eventCountOf, isMyTask, settledMonths } from "../setup/setup";
import { hiddenSharedMails, isVisible, myMailboxIds, shareMailboxId } from "../mail/sharedMail";
import { isDraftMail, isTrashedMail, mailFolderId } from "../mail/mailBasics";
import { companyInboxAddress, mailTabCount, type MailCountRules } from "../mail/mailFolders";
import { currentOccurrence } from "../calendar/recurrence";
import { projectOrder } from "../naming/naming";
import { downloadsCount, downloadsRoot, intakeFolders, type IntakeScope } from "../files/fileTree";

type Scope = DigestScope;

function ms(t: string | number | Date | undefined): number {
  if (t === undefined) return NaN;
  return typeof t === "number" ? t : t instanceof Date ? t.getTime() : Date.parse(t);
}

function localDay(now: number): string {
  const d = new Date(now);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// ------------------------------------------------------------ open mails

export function mailsCountAsOpen(state: AppState): boolean {
  return behaviorOn(state, "pref.mail.counts-as-open");
}

function personalMailboxOf(state: AppState, personId: string = state.me) {
  return state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === personId);
}

/** My person's address and my personal mailboxes' addresses, lower case. */
function myAddresses(state: AppState): Set<string> {
  const out = new Set<string>();
  const me = state.people.find((p) => p.id === state.me);
  if (me?.email) out.add(me.email.trim().toLowerCase());
  for (const m of state.mailboxes) if (m.kind === "personal" && m.ownerId === state.me && m.address) out.add(m.address.trim().toLowerCase());
  return out;
}

function lower(text: string | undefined): string {
  return (text ?? "").trim().toLowerCase();
}

function startOf(state: AppState): string | undefined {
  const own = state.personalSetup?.[state.me];
  return own?.since ?? own?.completedAt;
}

/** Old enough that nobody expects an answer any more: before the settled period, or before my start. */
function isSettled(state: AppState, mail: Mail, now: number): boolean {
  const date = ms(mail.date);
  if (!Number.isFinite(date)) return false;
  if (behaviorOn(state, "pref.mail.older-than-year-settled")) {
    const cut = new Date(now);
    cut.setMonth(cut.getMonth() - settledMonths(state));
    if (date < cut.getTime()) return true;
  }
  if (behaviorOn(state, "pref.mail.before-start-settled")) {
    const start = ms(startOf(state));
    if (Number.isFinite(start) && date < start) return true;
  }
  return false;
}

/** Incoming, not done, no draft, not in the trash, not from one of my addresses, not settled. */
export function isOpenMail(state: AppState, mail: Mail, now: number = Date.now(), mine: Set<string> = myAddresses(state)): boolean {
  if (mail.direction !== "in" || mail.done || isDraftMail(mail) || isTrashedMail(mail)) return false;
  const from = lower(mail.from?.email);
  if (from && mine.has(from)) return false;
  const box = state.mailboxes.find((m) => m.id === mail.mailboxId);
  if (from && box && lower(box.address) === from) return false;
  return !isSettled(state, mail, now);
}

const FORWARD = /^\s*(WG|FW|FWD)\s*:/i;

function conversationOf(state: AppState, conversationId: string): readonly Mail[] {
  const ix = mailIndex(state);
  return ix ? (ix.byConversation.get(conversationId) ?? []) : state.mails.filter((m) => m.conversationId === conversationId);
}

/**
 * Whether a mail counts as an item of its own instead of its conversation:
 * marked so, or a forward that a colleague (or a company address) sent me
 * into a conversation I had no part in before.
 */
export function isOwnItem(state: AppState, mail: Mail): boolean {
  if (mail.item === "own") return true;
  if (mail.item) return false;
  if (mail.direction !== "in" || isDraftMail(mail) || !FORWARD.test(mail.subject ?? "")) return false;
  const mine = myAddresses(state);
  const from = lower(mail.from?.email);
  if (!from || mine.has(from)) return false;
  const colleague = state.people.some((p) => p.id !== state.me && lower(p.email) === from);
  const companyBox = state.mailboxes.some((m) => m.kind !== "personal" && lower(m.address) === from);
  const list = companyInboxAddress(state);
  if (!colleague && !companyBox && list !== from) return false;
  if (!(mail.to ?? []).some((p) => mine.has(lower(p.email)))) return false;
  const own = personalMailboxOf(state);
  const at = ms(mail.date);
  for (const other of conversationOf(state, mail.conversationId)) {
    if (other.id === mail.id || !(ms(other.date) < at)) continue;
    if (mine.has(lower(other.from?.email))) return false;
    if ((other.to ?? []).some((p) => mine.has(lower(p.email)))) return false;
    if ((other.cc ?? []).some((p) => mine.has(lower(p.email)))) return false;
    if (own && other.mailboxId === own.id && !other.shared) return false;
  }
  return true;
}

/** Open mails as items: one per conversation, mails of their own once each. */
export function openItems(state: AppState, mails: readonly Mail[], now: number = Date.now()): number {
  const mine = myAddresses(state);
  const conversations = new Set<string>();
  const own = new Set<string>();
  for (const m of mails) {
    if (!isOpenMail(state, m, now, mine)) continue;
    if (isOwnItem(state, m)) own.add(m.id);
    else conversations.add(m.conversationId);
  }
  return conversations.size + own.size;
}

function projectMails(state: AppState, projectId: string): readonly Mail[] {
  const ix = mailIndex(state);
  if (ix) return ix.byProject.get(projectId) ?? [];
  const conv = state.conversations ?? {};
  return state.mails.filter((m) => conv[m.conversationId] === projectId);
}

function mailboxesOfScope(state: AppState, projectId: string, scope: Scope): Set<string> {
  const boxes = new Set<string>(scope === "company" ? myMailboxIds(state) : [personalMailboxOf(state)?.id ?? ""].filter(Boolean));
  boxes.add(shareMailboxId(projectId));
  return boxes;
}

// ------------------------------------------------------------ events

export function isMyEvent(state: AppState, event: CalendarEvent): boolean {
  return event.ownerId === state.me && event.response !== "declined";
}

interface EventState {
  key: string;
  current: CalendarEvent | null;
  next: CalendarEvent | null;
}

function isDone(occurrence: CalendarEvent): boolean {
  return !!occurrence.doneAt;
}

/** The occurrence now (running or coming) and the next one not done, at most 12 steps ahead. */
function eventState(event: CalendarEvent, now: number): EventState {
  const current = currentOccurrence(event, now);
  let next: CalendarEvent | null = current && !isDone(current) ? current : null;
  if (current && isDone(current) && event.recurrence) {
    let at = ms(current.end);
    for (let step = 0; step < 12 && Number.isFinite(at); step++) {
      const occ = currentOccurrence(event, at);
      if (!occ) break;
      if (!isDone(occ)) {
        next = occ;
        break;
      }
      at = ms(occ.end);
    }
  }
  return { key: event.seriesId ?? event.id, current, next };
}

function earlier(a: CalendarEvent | null, b: CalendarEvent | null): CalendarEvent | null {
  if (!a) return b;
  if (!b) return a;
  return ms(b.start) < ms(a.start) ? b : a;
}

/** Occurrences of one series and its detached occurrences count as one event. */
function mergedStates(events: readonly CalendarEvent[], now: number): EventState[] {
  const merged = new Map<string, EventState>();
  for (const e of events) {
    const s = eventState(e, now);
    const have = merged.get(s.key);
    if (!have) merged.set(s.key, s);
    else merged.set(s.key, { key: s.key, current: earlier(have.current, s.current), next: earlier(have.next, s.next) });
  }
  return [...merged.values()];
}

function countsFrom(occurrence: CalendarEvent, setting: "day" | "eve" | "now"): number {
  if (setting === "now") return -Infinity;
  const d = new Date(ms(occurrence.start));
  d.setHours(0, 0, 0, 0);
  if (setting === "eve") d.setDate(d.getDate() - 1);
  return d.getTime();
}

function isOpenState(state: AppState, s: EventState, now: number): boolean {
  return !!s.current && !isDone(s.current) && now >= countsFrom(s.current, eventCountOf(state));
}

const eventGroups = new WeakMap<object, Map<string, CalendarEvent[]>>();

/** The project's events in the order of the list, grouped once per committed list. */
export function projectEvents(state: AppState, projectId: string): CalendarEvent[] {
  const list = state.events;
  if (!isPublished(list)) return list.filter((e) => e.projectId === projectId);
  let groups = eventGroups.get(list);
  if (!groups) {
    groups = new Map();
    for (const e of list) {
      if (!e.projectId) continue;
      const g = groups.get(e.projectId) ?? [];
      g.push(e);
      groups.set(e.projectId, g);
    }
    eventGroups.set(list, groups);
  }
  return groups.get(projectId) ?? [];
}

/** The project's open events: mine for the personal scope; for the company everybody's not declined, each meeting once. */
export function openEvents(state: AppState, projectId: string, scope: Scope, now: number = Date.now()): CalendarEvent[] {
  const events = projectEvents(state, projectId).filter((e) => (scope === "personal" ? isMyEvent(state, e) : e.response !== "declined"));
  const open = mergedStates(events, now)
    .filter((s) => isOpenState(state, s, now))
    .map((s) => s.current!);
  if (scope === "personal") return open;
  const seen = new Set<string>();
  return open.filter((e) => {
    const key = `${e.title}\u0000${ms(e.start)}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** What the sidebar shows of a project's next event. */
export type NextEvent = Pick<CalendarEvent, "id" | "title" | "start" | "end" | "allDay">;

/** The earliest coming occurrence of my events of the project that are not open now. */
export function nextEvent(state: AppState, projectId: string, now: number = Date.now()): NextEvent | null {
  const stored = digestValue(state, DigestKeys.nextEvent(projectId), "events") as NextEvent | null | undefined;
  if (stored !== undefined) return stored;
  let best: CalendarEvent | null = null;
  for (const s of mergedStates(projectEvents(state, projectId).filter((e) => isMyEvent(state, e)), now)) {
    if (!isOpenState(state, s, now)) best = earlier(best, s.next);
  }
  return best && { id: best.id, title: best.title, start: best.start, end: best.end, ...(best.allDay ? { allDay: true } : {}) };
}

export type MyEventsState = "none" | "ahead" | "planned" | "past";

export function myEventsState(state: AppState, projectId: string, now: number = Date.now()): MyEventsState {
  const stored = digestValue(state, DigestKeys.myEvents(projectId), "events");
  if (typeof stored === "string") return stored as MyEventsState;
  const mine = projectEvents(state, projectId).filter((e) => isMyEvent(state, e));
  if (!mine.length) return "none";
  const states = mergedStates(mine, now);
  if (states.some((s) => isOpenState(state, s, now))) return "ahead";
  if (states.some((s) => !!s.next)) return "planned";
  return "past";
}

/** The first moment after `now` at which the open events of these can change: an occurrence's end, at most the next midnight. */
function eventCountChange(events: readonly CalendarEvent[], now: number): number {
  let at = nextMidnight(now);
  for (const e of events) {
    const end = ms(currentOccurrence(e, now)?.end);
    if (end > now && end < at) at = end;
  }
  return at;
}

const openEventCounts = new WeakMap<object, Map<string, { value: number; from: number; until: number }>>();

function openEventCount(state: AppState, projectId: string, scope: Scope, now: number): number {
  const stored = digestValue(state, DigestKeys.openEvents(scope, projectId), "events");
  if (typeof stored === "number") return stored;
  const list = state.events;
  if (!isPublished(list)) return openEvents(state, projectId, scope, now).length;
  // Kept per committed list until the count can change: a table of hundreds of projects
  // would otherwise walk every project's series again on each change of the tree.
  let kept = openEventCounts.get(list);
  if (!kept) openEventCounts.set(list, (kept = new Map()));
  const key = `${scope}\u0000${projectId}\u0000${state.me}\u0000${eventCountOf(state)}`;
  const hit = kept.get(key);
  if (hit && now >= hit.from && now < hit.until) return hit.value;
  const value = openEvents(state, projectId, scope, now).length;
  kept.set(key, { value, from: now, until: eventCountChange(projectEvents(state, projectId), now) });
  return value;
}

// ------------------------------------------------------------ open counts

export interface OpenCounts {
  tasks: number;
  waiting: number;
  mails: number;
  events: number;
  total: number;
}

function liveTasks(state: AppState, projectId: string): readonly Task[] {
  const ix = taskIndex(state);
  if (ix) return ix.byProject.get(projectId) ?? [];
  return state.tasks.filter((t) => t.projectId === projectId && !t.deleted);
}

function taskAndMailCounts(state: AppState, projectId: string, scope: Scope, now: number): { tasks: number; waiting: number; mails: number } {
  const stored = digestValue(state, DigestKeys.openCounts(scope, projectId), "mails") as { tasks?: number; waiting?: number; mails?: number } | undefined;
  if (stored && typeof stored === "object") return { tasks: stored.tasks ?? 0, waiting: stored.waiting ?? 0, mails: stored.mails ?? 0 };
  return perProjectValue(state, projectId, `oc|${scope}|${localDay(now)}`, () => {
    const at = new Date(now);
    let tasks = 0;
    let waiting = 0;
    for (const t of liveTasks(state, projectId)) {
      if (scope !== "company" && !isMyTask(state, t)) continue;
      if (!isTaskOpen(state, t)) continue;
      if (isActionableNow(state, t, at)) tasks += 1;
      else if (statusFlag(bucketOfTask(state, t), "parksProject")) waiting += 1;
    }
    let mails = 0;
    if (mailsCountAsOpen(state)) {
      const boxes = mailboxesOfScope(state, projectId, scope);
      mails = openItems(state, projectMails(state, projectId).filter((m) => boxes.has(m.mailboxId) && isVisible(state, m)), now);
    }
    return { tasks, waiting, mails };
  });
}

/** Open work of a project in a scope: actionable tasks, waiting tasks, open mails and events. */
export function openCounts(state: AppState, projectId: string, scope: Scope, now: number = Date.now()): OpenCounts {
  const { tasks, waiting, mails } = taskAndMailCounts(state, projectId, scope, now);
  const events = openEventCount(state, projectId, scope, now);
  return { tasks, waiting, mails, events, total: tasks + mails + events };
}

// ------------------------------------------------------------ project states

export type PersonalGroup = "none" | "active" | "waiting" | "done";
export type PersonalProjectState = "active" | "planned" | "waiting" | "done" | "none";
export type ProjectState = "archived" | "active" | "waiting" | "done";

function madeBy(task: Task): string | undefined {
  return task.createdBy ?? task.history?.[0]?.by;
}

/** My part of a project's work: my tasks and the project's mails in my mailbox or its share mailbox. */
export function personalGroup(state: AppState, projectId: string, now: number = Date.now()): PersonalGroup {
  const stored = digestValue(state, DigestKeys.projectGroup(projectId), "mails");
  if (typeof stored === "string") return stored as PersonalGroup;
  return perProjectValue(state, projectId, `pg|${localDay(now)}`, () => {
    const at = new Date(now);
    const tasks = liveTasks(state, projectId).filter((t) => t.assigneeIds.includes(state.me) || (!t.assigneeIds.length && madeBy(t) === state.me));
    const own = personalMailboxOf(state)?.id;
    const share = shareMailboxId(projectId);
    const mails = projectMails(state, projectId).filter((m) => (m.mailboxId === own || m.mailboxId === share) && isVisible(state, m));
    if (!tasks.length && !mails.length) return "none";
    const open = tasks.filter((t) => isTaskOpen(state, t));
    if (open.some((t) => isActionableNow(state, t, at))) return "active";
    if (mailsCountAsOpen(state) && openItems(state, mails, now) > 0) return "active";
    if (open.length && open.every((t) => statusFlag(bucketOfTask(state, t), "parksProject") && !isDueParked(state, t, at))) return "waiting";
    return open.length ? "active" : "done";
  });
}

function myRunningActivityOn(state: AppState, projectId: string): boolean {
  const stored = digestValue(state, DigestKeys.openActivity(state.me), "activities") as { a?: { projectId?: string } } | null | undefined;
  if (stored !== undefined) return stored?.a?.projectId === projectId;
  const ix = activityIndex(state);
  const open = ix ? ix.open.get(state.me) : state.activities.find((a) => a.userId === state.me && !a.end);
  return open?.projectId === projectId;
}

/** The project seen from me: my running time, my open work, my events. */
export function personalProjectState(state: AppState, projectId: string, now: number = Date.now()): PersonalProjectState {
  if (myRunningActivityOn(state, projectId)) return "active";
  const group = personalGroup(state, projectId, now);
  if (group === "active" || group === "waiting") return group;
  const events = myEventsState(state, projectId, now);
  if (events === "ahead") return "active";
  if (events === "planned") return "planned";
  if (group === "none" && events === "past") return "done";
  return group;
}

function anyActivityRunsOn(state: AppState, projectId: string): boolean {
  const ix = activityIndex(state);
  return ix ? ix.running.has(projectId) : state.activities.some((a) => a.projectId === projectId && !a.end);
}

/** The project seen from the company. */
export function projectState(state: AppState, project: Project | string, now: number = Date.now()): ProjectState {
  const p = typeof project === "string" ? state.projects.find((x) => x.id === project) : project;
  if (!p) return "active";
  if (p.archived) return "archived";
  const result = perProjectValue(state, p.id, `ps|${localDay(now)}`, (): ProjectState => {
    const at = new Date(now);
    const tasks = liveTasks(state, p.id);
    const open = tasks.filter((t) => isTaskOpen(state, t));
    if (tasks.length && !open.length) return "done";
    // A waiting task whose due day has come is work again, not waiting.
    if (open.length && open.every((t) => statusFlag(bucketOfTask(state, t), "parksProject") && !isDueParked(state, t, at))) return "waiting";
    return "active";
  });
  if (result === "done" && anyActivityRunsOn(state, p.id)) return "active";
  return result;
}

export function waitingLabel(state: AppState): string {
  return kindLabel(state, "waiting");
}

export function activeProjects(state: AppState): Project[] {
  return state.projects.filter((p) => !p.archived).sort(projectOrder);
}

// ------------------------------------------------------------ intake counts

// The counts ask for every inbox mail: the project ids are looked up in a set built once per list.
const projectIdSets = new WeakMap<AppState["projects"], Set<string>>();

function assigned(state: AppState, conversationId: string): boolean {
  const projectId = state.conversations?.[conversationId];
  if (!projectId) return false;
  let ids = projectIdSets.get(state.projects);
  if (!ids) projectIdSets.set(state.projects, (ids = new Set(state.projects.map((p) => p.id))));
  return ids.has(projectId);
}

/** Open items of a mailbox's inbox that belong to no project. */
export function unsortedCount(state: AppState, mailboxId: string, now: number = Date.now()): number {
  const stored = digestValue(state, DigestKeys.unsorted(mailboxId), "mails");
  if (typeof stored === "number") return stored;
  // The sidebar asks on every change of the tree; the mail's lists change far less often.
  return mailWideValue(state, `unsorted|${mailboxId}|${localDay(now)}`, () => {
    const inbox = mailFolderId(mailboxId, "inbox");
    const ix = mailIndex(state);
    const candidates = ix ? (ix.byFolder.get(inbox) ?? []) : state.mails.filter((m) => m.folderId === inbox);
    return openItems(state, candidates.filter((m) => !isDraftMail(m) && !assigned(state, m.conversationId)), now);
  });
}

/** Open items in my inbox addressed to the company's list address that belong to no project. */
export function companyInboxCount(state: AppState, now: number = Date.now()): number {
  const address = companyInboxAddress(state);
  const box = personalMailboxOf(state);
  if (!address || !box) return 0;
  const stored = digestValue(state, DigestKeys.companyInbox, "mails");
  if (typeof stored === "number") return stored;
  return mailWideValue(state, `list|${localDay(now)}`, () => {
    const inbox = mailFolderId(box.id, "inbox");
    const ix = mailIndex(state);
    const candidates = ix ? (ix.byFolder.get(inbox) ?? []) : state.mails.filter((m) => m.folderId === inbox);
    return openItems(
      state,
      candidates.filter((m) => [...(m.to ?? []), ...(m.cc ?? [])].some((p) => lower(p.email) === address) && !assigned(state, m.conversationId)),
      now,
    );
  });
}

// The counts are read on every change of the tree, the files list changes far less often:
// one answer per files list and set of intake folders.
const intakeCounts = new WeakMap<AppState["files"], Map<string, number>>();

/**
 * Files that wait in the scope's intake folders (not in the trash, nor below a
 * trashed folder). Counted in one pass without the file index: the file
 * mirror replaces the files list many times a minute, and rebuilding the
 * index of the whole tree for the count of a few folders made each of its
 * merges a long task on a large disk.
 */
export function intakeFileCount(state: AppState, scope: IntakeScope): number {
  const folders = new Set(intakeFolders(state, scope));
  if (!folders.size) return 0;
  const stored = digestValue(state, DigestKeys.intakeFiles(scope), "files");
  if (typeof stored === "number") return stored;
  const key = [...folders].join("\u0000");
  let cached = intakeCounts.get(state.files);
  if (!cached) intakeCounts.set(state.files, (cached = new Map()));
  const hit = cached.get(key);
  if (hit !== undefined) return hit;
  const n = countIntakeFiles(state, folders);
  cached.set(key, n);
  return n;
}

function countIntakeFiles(state: AppState, folders: Set<string>): number {
  const waiting = new Map<string, { folderId: string; rootId: string; count: number }>();
  for (const f of state.files) {
    if (f.kind !== "file" || !f.parentId || f.trashedAt || !folders.has(f.parentId)) continue;
    const key = `${f.rootId}\u0000${f.parentId}`;
    const w = waiting.get(key);
    if (w) w.count += 1;
    else waiting.set(key, { folderId: f.parentId, rootId: f.rootId, count: 1 });
  }
  if (!waiting.size) return 0;
  // The folders above the waiting files, first of each id as the index keeps them.
  const containers = new Map<string, FileNode>();
  for (const f of state.files) if (f.kind !== "file" && !containers.has(f.id)) containers.set(f.id, f);
  let n = 0;
  for (const w of waiting.values()) {
    let trashed = false;
    const seen = new Set<string>();
    for (let cur = containers.get(w.folderId); cur && !seen.has(cur.id) && cur.rootId === w.rootId; cur = cur.parentId ? containers.get(cur.parentId) : undefined) {
      seen.add(cur.id);
      if (cur.trashedAt) {
        trashed = true;
        break;
      }
    }
    if (!trashed) n += w.count;
  }
  return n;
}

export function companyIntakeCount(state: AppState, now: number = Date.now()): number {
  const company = companyMailboxFor(state);
  const mails = company ? unsortedCount(state, company, now) : companyInboxCount(state, now);
  return mails + intakeFileCount(state, "company");
}

export function personalIntakeCount(state: AppState, now: number = Date.now()): number {
  const own = personalMailboxOf(state);
  const mails = own ? Math.max(0, unsortedCount(state, own.id, now) - companyInboxCount(state, now)) : 0;
  return mails + intakeFileCount(state, "personal") + downloadsCount(state);
}

// ------------------------------------------------------------ wiring

/** The open-item rules of the mail counts (the start hands them to `setMailCountRules`). */
export const PROJECT_MAIL_COUNT_RULES: MailCountRules = {
  openItems: (state, mails) => openItems(state, mails),
  unsortedCount: (state, mailboxId) => unsortedCount(state, mailboxId),
  companyInboxCount: (state) => companyInboxCount(state),
};

/** The project-state selectors of the digest (the start hands them to `setDigestSelectors`). */
export const PROJECT_DIGEST_SELECTORS: DigestSelectors = {
  // The first render reads these too (the sidebar's area counts, every project row's running
  // check): worked out here, in steps of their own, they are found kept instead of adding to the
  // first frame's task.
  warm: {
    mails: (state) => void hiddenSharedMails(state),
    activities: (state) => void activityIndex(state)?.running,
  },
  warmProject: (state, projectId, now) => {
    projectState(state, projectId, now);
    projectProgress(state, projectId);
  },
  eventsUntil: (state, now) => nextCountChange(state, now),
  projectGroup: (state, projectId, now) => personalGroup(state, projectId, now),
  myEventsState: (state, projectId, now) => myEventsState(state, projectId, now),
  nextEvent: (state, projectId, now) => nextEvent(state, projectId, now),
  openCounts: (state, projectId, scope, now) => taskAndMailCounts(state, projectId, scope, now),
  openEventCount: (state, projectId, scope, now) => openEventCount(state, projectId, scope, now),
  mailTabCount: (state, scope, projectId) => mailTabCount(state, projectId ? { scope, projectId } : { scope }),
  unsortedCount: (state, mailboxId, now) => unsortedCount(state, mailboxId, now),
  companyInboxCount: (state, now) => companyInboxCount(state, now),
  intakeFileCount: (state, scope) => intakeFileCount(state, scope),
  downloadsCount: (state) => (downloadsRoot(state) ? downloadsCount(state) : null),
};
