// The change planner: compares the state before and after a change and answers the queue items
// that bring Microsoft 365 in line. It only reads the two trees; the engine enqueues what it
// answers. A collection or record that is the same object in both trees did not change (the
// store shares what a change does not touch), so it is not walked: planning after a one-field
// change costs the changed records, not the tree.
import type {
  Activity,
  AppState,
  Bucket,
  CalendarEvent,
  Channel,
  ChatMessage,
  Contact,
  FileNode,
  GraphRef,
  Mail,
  MailFolder,
  Project,
  Task,
  WorkInterval,
} from '../state/core/records';
import { wasMergedBucket } from './bucketDups';
import { personalDoc, projectDoc, setupDoc, teamDoc, timeDoc } from './docs';
import { appLog, kurz } from './outside';
import type { OpCancel, QueueItem } from './queueTypes';
import { segmentFields } from './timecal';

export interface PlanOptions {
  /** File roots whose files are pushed through Graph (empty where a sync client carries them). */
  onlineRoots?: ReadonlySet<string> | readonly string[];
  /** Whether and from when my time segments are mirrored into the time calendar. */
  timeSync?: { from?: string; work: boolean } | null;
}

export type PlannedItem = QueueItem | OpCancel;

type Obj = Record<string, unknown>;
type Fields = readonly string[];
interface Diff {
  fields: Obj;
  base: Obj;
}

export const MAIL_FLAG_FIELDS: Fields = ['read', 'flagged', 'flagDue', 'done', 'categories', 'item'];
export const MAIL_DRAFT_FIELDS: Fields = ['subject', 'body', 'to', 'cc', 'bcc', 'attachments'];
export const EVENT_FIELDS: Fields = ['title', 'start', 'end', 'allDay', 'location', 'online', 'attendeeIds', 'external', 'optional', 'extraAttendees',
  'doneAt', 'doneDays', 'fromConversation', 'description', 'reminderMin', 'showAs', 'room', 'projectId', 'recurrence'];
export const CONTACT_FIELDS: Fields = ['name', 'organization', 'jobTitle', 'emails', 'phones', 'address', 'notes', 'projectIds'];
export const TASK_FIELDS: Fields = ['title', 'bucketId', 'order', 'assigneeIds', 'due', 'color', 'priority', 'completedAt', 'notes', 'checklist'];

const copy = <T>(v: T): T => (v === undefined ? (null as T) : (JSON.parse(JSON.stringify(v)) as T));
const text = (v: unknown): string => JSON.stringify(v ?? null) ?? 'null';

/** How a field is compared: some fields count only in part. */
function comparable(field: string, value: unknown, foreignSeries: boolean): unknown {
  if (value === undefined || value === null) return null;
  if (field === 'completedAt') return !!value;
  if (field === 'attachments') return Array.isArray(value) ? value.map((a) => (a as { id?: string })?.id ?? null) : value;
  if (field === 'recurrence') {
    if (foreignSeries) return null;
    const { exceptions: _exceptions, ...rest } = value as Obj;
    return rest;
  }
  return value;
}

const isForeignSeries = (r: unknown) => !!(r as { recurrence?: { foreign?: unknown } } | undefined)?.recurrence?.foreign;

/** The changed fields with their new and old values (deep copies), or nothing. */
export function fieldDiff(prev: object, next: object, fields: Fields): Diff | undefined {
  const p = prev as Obj;
  const n = next as Obj;
  const foreign = isForeignSeries(p) || isForeignSeries(n);
  let out: Diff | undefined;
  for (const f of fields) {
    if (f === 'recurrence' && foreign) continue;
    if (text(comparable(f, p[f], false)) === text(comparable(f, n[f], false))) continue;
    out ??= { fields: {}, base: {} };
    out.fields[f] = copy(n[f]);
    out.base[f] = copy(p[f]);
  }
  return out;
}

/** Top-level keys of two documents that differ; a missing new document gives nothing. */
export function docDiff(prev: Obj | undefined, next: Obj | undefined): Diff | undefined {
  if (!next) return undefined;
  const old = prev ?? {};
  let out: Diff | undefined;
  for (const key of new Set([...Object.keys(old), ...Object.keys(next)])) {
    if (text(old[key]) === text(next[key])) continue;
    out ??= { fields: {}, base: {} };
    out.fields[key] = copy(next[key]);
    out.base[key] = copy(old[key]);
  }
  return out;
}

interface Rec {
  id: string;
  graph?: GraphRef;
}

/** Records by id, kept per list object so one list is indexed once. */
const indexes = new WeakMap<readonly Rec[], Map<string, Rec>>();
function byId<T extends Rec>(list: readonly T[] | undefined): Map<string, T> {
  if (!list) return new Map();
  let map = indexes.get(list);
  if (!map) {
    map = new Map();
    for (const r of list) map.set(r.id, r);
    indexes.set(list, map);
  }
  return map as Map<string, T>;
}

/**
 * The records of one collection that changed: pairs (before, after), added ones with no before,
 * removed ones with no after. A new record carrying a Graph id that belongs to another record is
 * a copy and is handed on without its `graph` part, so it is created anew.
 */
function changes<T extends Rec>(prevList: readonly T[] | undefined, nextList: readonly T[] | undefined, separate = true): [T | undefined, T | undefined][] {
  if (prevList === nextList) return [];
  const out: [T | undefined, T | undefined][] = [];
  const next = nextList ?? [];
  const before = prevList ?? [];
  // A change usually keeps the order: walk both lists side by side while the ids line up, and
  // index the old list only when they stop doing so.
  let i = 0;
  for (const end = Math.min(before.length, next.length); i < end; i++) {
    const p = before[i];
    const n = next[i];
    if (p === n) continue;
    if (p.id !== n.id) break;
    out.push([p, n]);
  }
  if (i === next.length && i === before.length) return out;
  const prev = byId(prevList);
  const added: number[] = [];
  for (; i < next.length; i++) {
    const n = next[i];
    const p = prev.get(n.id);
    if (p === n) continue;
    if (!p) added.push(out.length);
    out.push([p, n]);
  }
  if (separate && added.some((i) => out[i][1]!.graph)) {
    const owner = new Map<string, string>();
    for (const p of prevList ?? []) if (p.graph?.id) owner.set(p.graph.id, p.id);
    for (const n of next) if (n.graph?.id && prev.has(n.id) && !owner.has(n.graph.id)) owner.set(n.graph.id, n.id);
    for (const i of added) {
      const n = out[i][1]!;
      const who = n.graph?.id ? owner.get(n.graph.id) : undefined;
      if (who !== undefined && who !== n.id) {
        const { graph: _graph, ...rest } = n;
        out[i][1] = rest as T;
      }
    }
  }
  if (prev.size > next.length - added.length) {
    const nextIds = byId(nextList);
    for (const p of prevList ?? []) if (!nextIds.has(p.id)) out.push([p, undefined]);
  }
  return out;
}

/** Graph ids of new copies that the engine takes off before planning (the same rule `changes` applies). */
export function copiedGraphIds(prev: AppState, next: AppState): { list: string; id: string }[] {
  const out: { list: string; id: string }[] = [];
  for (const list of SEPARATED) {
    const original = byId(next[list] as Rec[] | undefined);
    for (const [p, n] of changes(prev[list] as Rec[] | undefined, next[list] as Rec[] | undefined)) {
      if (!p && n && !n.graph && original.get(n.id)?.graph) out.push({ list, id: n.id });
    }
  }
  return out;
}

const SEPARATED = ['projects', 'buckets', 'tasks', 'mailFolders', 'mails', 'events', 'contacts', 'channels', 'chat', 'notebooks', 'sections', 'pages', 'files'] as const;

class Plan {
  readonly items: PlannedItem[] = [];
  add(kind: string, ref: string, parts: { fields?: Obj; base?: Obj; data?: Obj } = {}, suffix = ''): void {
    const item: QueueItem = { key: `${kind}:${ref}${suffix}`, kind, ref };
    if (parts.fields) item.fields = parts.fields;
    if (parts.base) item.base = parts.base;
    if (parts.data) item.data = parts.data;
    this.items.push(item);
  }
  cancel(kind: string, ref: string): void {
    this.items.push({ cancel: `${kind}:${ref}` });
  }
}

const extraOf = (r: { graph?: GraphRef } | undefined, key: string): unknown => r?.graph?.extra?.[key];

/** The queue items and cancellations that bring Microsoft 365 from `prev` to `next`. */
export function planChanges(prev: AppState, next: AppState, options: PlanOptions = {}): PlannedItem[] {
  const plan = new Plan();
  if (prev === next) return plan.items;
  const taskChanges = changes(prev.tasks, next.tasks);
  planProjects(plan, prev, next, taskChanges);
  planMailFolders(plan, prev, next);
  planMails(plan, prev, next);
  planConversations(plan, prev, next);
  planEvents(plan, prev, next);
  planContacts(plan, prev, next);
  planChannels(plan, prev, next);
  planMessages(plan, prev, next);
  planDuplicatePlans(plan, prev, next);
  planBuckets(plan, prev, next);
  planTasks(plan, taskChanges);
  for (const [list, kind] of [['notebooks', 'notebook.create'], ['sections', 'section.create'], ['pages', 'page.create']] as const) {
    for (const [p, n] of changes(prev[list] as Rec[], next[list] as Rec[])) if (n && !p && !n.graph) plan.add(kind, n.id);
  }
  planDocuments(plan, prev, next, taskChanges);
  planSegments(plan, prev, next, options.timeSync);
  planFiles(plan, prev, next, options.onlineRoots);
  return plan.items;
}

// ---------------------------------------------------------------- projects

const folderIdOf = (p: Project | undefined) => extraOf(p, 'folderId') as string | undefined;
const planIdOf = (p: Project | undefined) => extraOf(p, 'planId') as string | undefined;

/** Messages by channel, kept per list object: the chat list seldom changes with a project. */
const messagesByChannel = new WeakMap<readonly ChatMessage[], Map<string, ChatMessage[]>>();
function messagesOf(chat: readonly ChatMessage[], channelId: string): ChatMessage[] {
  let map = messagesByChannel.get(chat);
  if (!map) {
    map = new Map();
    for (const m of chat) {
      const list = map.get(m.channelId);
      if (list) list.push(m);
      else map.set(m.channelId, [m]);
    }
    messagesByChannel.set(chat, map);
  }
  return map.get(channelId) ?? [];
}

/**
 * The tree narrowed to what one project's documents read (its buckets, tasks, channels and their
 * messages), so building them costs the project and not the whole tree.
 */
const views = new WeakMap<AppState, Map<string, AppState>>();
function projectView(state: AppState, id: string): AppState {
  let map = views.get(state);
  if (!map) views.set(state, (map = new Map()));
  let view = map.get(id);
  if (!view) {
    const channels = state.channels.filter((c) => c.projectId === id);
    const chat = channels.length === 1 ? messagesOf(state.chat, channels[0].id) : channels.flatMap((c) => messagesOf(state.chat, c.id));
    view = { ...state, tasks: state.tasks.filter((t) => t.projectId === id), buckets: state.buckets.filter((b) => b.projectId === id), channels, chat };
    map.set(id, view);
  }
  return view;
}

const hasWork = (state: AppState, id: string) => {
  const view = projectView(state, id);
  return view.buckets.length > 0 || view.tasks.length > 0;
};
const idleFolderOnly = (state: AppState, p: Project) => !!p.folderOnly && !hasWork(state, p.id);

/** Projects whose shared documents may have changed: their own record or what the documents hold. */
function touchedProjects(prev: AppState, next: AppState, taskChanges: [Task | undefined, Task | undefined][]): Set<string> {
  const ids = new Set<string>();
  const all = () => {
    for (const p of next.projects) ids.add(p.id);
  };
  if (prev.people !== next.people || prev.mailboxes !== next.mailboxes) all();
  for (const [p, n] of changes(prev.projects, next.projects, false)) ids.add((n ?? p)!.id);
  const addOwn = (pair: [{ projectId?: string } | undefined, { projectId?: string } | undefined]) => {
    if (pair[0]?.projectId) ids.add(pair[0].projectId);
    if (pair[1]?.projectId) ids.add(pair[1].projectId);
  };
  taskChanges.forEach(addOwn);
  changes(prev.buckets, next.buckets, false).forEach(addOwn);
  changes(prev.channels, next.channels, false).forEach(addOwn);
  if (prev.chat !== next.chat) {
    const channels = byId(next.channels);
    const old = byId(prev.channels);
    for (const [p, n] of changes(prev.chat, next.chat, false)) {
      const id = (n ?? p)!.channelId;
      addOwn([old.get(id), channels.get(id)]);
    }
  }
  const linked = (changed: Set<string>, pick: (p: Project) => readonly (string | undefined)[]) => {
    if (!changed.size) return;
    for (const p of next.projects) if (pick(p).some((id) => id && changed.has(id))) ids.add(p.id);
  };
  const changedIds = (pairs: [Rec | undefined, Rec | undefined][]) => new Set(pairs.map(([p, n]) => (n ?? p)!.id));
  linked(changedIds(changes(prev.mailFolders, next.mailFolders, false)), (p) => p.outlookFolderIds ?? []);
  linked(changedIds(changes(prev.notebooks, next.notebooks, false)), (p) => [p.notebookId]);
  linked(changedIds(changes(prev.sections, next.sections, false)), (p) => [p.noteSectionId]);
  if (prev.contacts !== next.contacts) {
    const pairs = changes(prev.contacts, next.contacts, false);
    for (const [p, n] of pairs) for (const id of [...(p?.projectIds ?? []), ...(n?.projectIds ?? [])]) ids.add(id);
    linked(changedIds(pairs), (p) => (p.roles ?? []).flatMap((r) => r.contactIds ?? []));
  }
  return ids;
}

function planProjects(plan: Plan, prev: AppState, next: AppState, taskChanges: [Task | undefined, Task | undefined][]): void {
  const touched = touchedProjects(prev, next, taskChanges);
  const prevProjects = byId(prev.projects);
  const nextProjects = new Map(byId(next.projects));
  for (const [p, n] of changes(prev.projects, next.projects)) if (n && !p) nextProjects.set(n.id, n);
  for (const id of touched) {
    const n = nextProjects.get(id);
    if (!n) continue;
    const p = prevProjects.get(id);
    const diff = docDiff(p ? projectDoc(projectView(prev, id), p) : undefined, projectDoc(projectView(next, id), n));
    const folder = folderIdOf(n);
    const renamed = !!p && p.name !== n.name;
    if (n.folderOnly) {
      if (!idleFolderOnly(next, n) && !planIdOf(n) && (!p || idleFolderOnly(prev, p))) plan.add('project.plan', id);
      if (folder) {
        if (diff || (hasWork(next, id) && !n.graph?.id)) plan.add('project.doc', id, n.graph?.id && diff ? diff : {});
        if (renamed) plan.add('project.rename', id, { fields: { name: n.name }, base: { name: p.name } });
      } else if (diff) {
        const root = next.fileRoots.find((r) => r.id === `root:${id}`);
        if (root?.storage?.kind !== 'network') plan.add('project.doc', id, diff);
        else appLog('warn', 'schreiben', `projekt.json ${kurz(id)}: nicht geschrieben – Projektordner auf einem Netzlaufwerk, Änderung ${Object.keys(diff.fields).join(', ')} bleibt auf diesem Gerät`);
      }
    } else {
      if (!p && !folder) plan.add('project.folder', id);
      if (!planIdOf(n) && (!p || (!hasWork(prev, id) && hasWork(next, id)))) plan.add('project.plan', id);
      if (renamed && n.graph) plan.add('project.rename', id, { fields: { name: n.name }, base: { name: p.name } });
      if (!p && !n.graph?.id) plan.add('project.doc', id);
      else if (p && diff) plan.add('project.doc', id, diff);
    }
    if (p && n.graph?.id && folder) {
      const team = docDiff(teamDoc(prev, p), teamDoc(next, n));
      if (team) plan.add('project.team', id, team);
    }
    if (p && folder && n.groupId && n.groupId !== p.groupId) plan.add('project.move', id, { fields: { groupId: n.groupId }, base: { groupId: p.groupId ?? null } });
  }
  for (const [p, n] of changes(prev.projectGroups ?? [], next.projectGroups ?? [], false)) {
    if (p && n && p.graph && n.graph && p.name !== n.name) plan.add('group.rename', n.id, { fields: { name: n.name }, base: { name: p.name } });
  }
}

// ---------------------------------------------------------------- mail

const MAIL_FOLDER_KINDS = new Set(['project', 'projects', 'custom']);

function planMailFolders(plan: Plan, prev: AppState, next: AppState): void {
  for (const [p, n] of changes<MailFolder>(prev.mailFolders, next.mailFolders)) {
    if (n && !p) {
      if (!n.graph && MAIL_FOLDER_KINDS.has(n.kind)) plan.add('mailFolder.create', n.id);
    } else if (n && p) {
      if (p.graph && (p.name !== n.name || p.parentId !== n.parentId)) {
        plan.add('mailFolder.patch', n.id, { fields: { name: n.name, parentId: n.parentId }, base: { name: p.name, parentId: p.parentId } });
      }
    } else if (p) {
      if (p.graph) {
        const address = prev.mailboxes.find((m) => m.id === p.mailboxId)?.address;
        plan.add('mailFolder.delete', p.id, { data: { graphId: p.graph.id, mailboxId: p.mailboxId, address } });
      } else plan.cancel('mailFolder.create', p.id);
    }
  }
}

function folderIs(state: AppState, folderId: string, kind: 'sent' | 'trash'): boolean {
  if (folderId.endsWith(`:${kind}`)) return true;
  return byId(state.mailFolders).get(folderId)?.kind === kind;
}

function planMails(plan: Plan, prev: AppState, next: AppState): void {
  if (prev.mails === next.mails) return;
  for (const [p, n] of changes<Mail>(prev.mails, next.mails)) {
    if (!n) {
      const old = p!;
      if (old.shared) {
        if (old.graph) plan.add('mailShare.delete', old.id, { data: { graphId: old.graph.id, driveId: extraOf(old, 'driveId'), projectId: old.shared.projectId, file: old.shared.file } });
        else plan.cancel('mailShare.put', old.id);
      } else if (old.graph) {
        const address = prev.mailboxes.find((m) => m.id === old.mailboxId)?.address;
        plan.add('mail.delete', old.id, { data: { graphId: old.graph.id, mailboxId: old.mailboxId, address, permanent: folderIs(prev, old.folderId, 'trash') } });
      } else {
        plan.cancel('mail.draft', old.id);
        plan.cancel('mail.send', old.id);
      }
      continue;
    }
    if (n.shared) {
      if (!p && !n.graph && n.shared.by === next.me) plan.add('mailShare.put', n.id);
      else if (p && p.done !== n.done) plan.add('mailShare.patch', n.id, { fields: { done: n.done }, base: { done: p.done } });
      continue;
    }
    let wasDraft = !!p?.isDraft;
    if (p && !p.isDraft && n.isDraft && p.direction === 'out') {
      // A send taken back: the waiting send goes; a mail never uploaded is saved as a draft instead.
      plan.cancel('mail.send', n.id);
      if (n.graph) continue;
      wasDraft = false;
    }
    if (!n.graph) {
      if (n.isDraft) {
        if (!p || !wasDraft || fieldDiff(p, n, MAIL_DRAFT_FIELDS)) plan.add('mail.draft', n.id);
      } else if (n.direction === 'out' && folderIs(next, n.folderId, 'sent') && (!p || p.isDraft)) {
        plan.add('mail.send', n.id);
      }
      continue;
    }
    if (!p) continue;
    if (p.isDraft && !n.isDraft) {
      plan.add('mail.send', n.id);
      continue;
    }
    if (n.isDraft) {
      const draft = fieldDiff(p, n, MAIL_DRAFT_FIELDS);
      if (draft) plan.add('mail.draft', n.id, draft);
    }
    if (p.folderId !== n.folderId) plan.add('mail.move', n.id, { fields: { folderId: n.folderId }, base: { folderId: p.folderId } });
    const marks = fieldDiff(p, n, MAIL_FLAG_FIELDS);
    if (marks) plan.add('mail.patch', n.id, marks);
  }
}

function planConversations(plan: Plan, prev: AppState, next: AppState): void {
  if (prev.conversations === next.conversations) return;
  const before = prev.conversations ?? {};
  const after = next.conversations ?? {};
  const applied = next.mailLinkApplied ?? {};
  const privateMail = new Set(next.personalSetup?.[next.me]?.privateMail ?? []);
  for (const id of new Set([...Object.keys(before), ...Object.keys(after)])) {
    const old = before[id];
    const now = after[id];
    if (old === now) continue;
    const took = applied[id];
    if (now !== undefined && (took === now || (took as { projectId?: string } | undefined)?.projectId === now)) continue;
    if (now !== undefined && privateMail.has(id)) continue;
    plan.add('mailLink.set', id, { fields: { projectId: now ?? null }, base: { projectId: old ?? null } });
  }
}

// ---------------------------------------------------------------- calendar

const dayTime = (day: string) => Date.parse(`${day}T00:00:00`);

function planEvents(plan: Plan, prev: AppState, next: AppState): void {
  if (prev.events === next.events) return;
  const pairs = changes<CalendarEvent>(prev.events, next.events);
  const prevEvents = { get: (id: string) => byId(prev.events).get(id) };
  const nextEvents = { get: (id: string) => byId(next.events).get(id) };
  const detached = new Map<string, Set<string>>();
  const link = (e: CalendarEvent, before: string | undefined) =>
    plan.add('eventLink.set', e.id, { fields: { projectId: e.projectId ?? null }, base: { projectId: before ?? null }, data: { key: e.linkKey } });
  const newExceptions = (masterId: string): string[] => {
    const before = new Set(prevEvents.get(masterId)?.recurrence?.exceptions ?? []);
    return (nextEvents.get(masterId)?.recurrence?.exceptions ?? []).filter((d) => !before.has(d));
  };
  for (const [p, n] of pairs) {
    if (!n) {
      const old = p!;
      if ((old as { linked?: unknown }).linked) continue;
      if (old.graph && old.projectId && old.linkKey && old.ownerId === prev.me && old.isOrganizer !== false && !old.seriesId) {
        plan.add('eventLink.set', old.id, { fields: { projectId: null }, base: { projectId: old.projectId }, data: { key: old.linkKey, gone: true } });
      }
      if (old.graph) plan.add('event.delete', old.id, { data: { graphId: old.graph.id, ownerId: old.ownerId, ownerEmail: prev.people.find((x) => x.id === old.ownerId)?.email } });
      else {
        plan.cancel('event.create', old.id);
        plan.cancel('event.detach', old.id);
      }
      continue;
    }
    const projectChanged = !!p && (p.projectId ?? null) !== (n.projectId ?? null);
    if ((n as { linked?: unknown }).linked) {
      if (projectChanged) link(n, p!.projectId);
      continue;
    }
    if (!n.graph) {
      if (p) {
        if (projectChanged) link(n, p.projectId);
        continue;
      }
      const master = n.seriesId ? nextEvents.get(n.seriesId) : undefined;
      const days = master?.graph ? newExceptions(master.id) : [];
      if (master && days.length) {
        const start = Date.parse(n.start);
        const day = days.reduce((best, d) => (Math.abs(dayTime(d) - start) < Math.abs(dayTime(best) - start) ? d : best));
        plan.add('event.detach', n.id, { data: { masterId: master.id, day } });
        if (!detached.has(master.id)) detached.set(master.id, new Set());
        detached.get(master.id)!.add(day);
      } else plan.add('event.create', n.id);
      if ((n.projectId ?? null) !== (master?.projectId ?? null)) link(n, master?.projectId);
      continue;
    }
    if (!p) continue;
    const diff = fieldDiff(p, n, EVENT_FIELDS);
    if (diff && n.ownerId !== next.me && 'projectId' in diff.fields) {
      delete diff.fields.projectId;
      delete diff.base.projectId;
    }
    if (diff && Object.keys(diff.fields).length) plan.add('event.patch', n.id, diff);
    if (projectChanged) link(n, p.projectId);
    if (n.response && n.response !== 'none' && n.response !== p.response) plan.add('event.respond', n.id, { fields: { response: n.response }, base: { response: p.response ?? null } });
  }
  for (const [p, n] of pairs) {
    if (!p || !n?.graph || !p.recurrence || !n.recurrence || p.recurrence.foreign || n.recurrence.foreign) continue;
    const covered = detached.get(n.id);
    for (const day of newExceptions(n.id)) {
      if (covered?.has(day)) continue;
      plan.add('event.cancelOccurrence', n.id, { data: { day } }, `@${day}`);
    }
  }
}

// ---------------------------------------------------------------- contacts, channels, messages

type PlannedContact = Contact & { fromProject?: string };
const plannedContact = (c: PlannedContact | undefined) => !!c && c.status === 'confirmed' && !c.fromProject;

function planContacts(plan: Plan, prev: AppState, next: AppState): void {
  for (const [p, n] of changes<PlannedContact>(prev.contacts, next.contacts)) {
    if (n) {
      if (!plannedContact(n)) continue;
      if (!n.graph) {
        if (!p || p.status !== 'confirmed') plan.add('contact.create', n.id);
      } else if (p) {
        const diff = fieldDiff(p, n, CONTACT_FIELDS);
        if (diff) plan.add('contact.patch', n.id, diff);
      }
    } else if (plannedContact(p)) {
      if (p!.graph) plan.add('contact.delete', p!.id, { data: { graphId: p!.graph.id, mailbox: extraOf(p, 'mailbox') ?? 'me' } });
      else plan.cancel('contact.create', p!.id);
    }
  }
}

function planChannels(plan: Plan, prev: AppState, next: AppState): void {
  for (const [p, n] of changes<Channel>(prev.channels, next.channels)) {
    if (!n) continue;
    if (!p && !n.graph) plan.add(n.kind === 'channel' ? 'channel.create' : 'chat.create', n.id);
    else if (p && n.graph && n.kind === 'chat' && p.name !== n.name) plan.add('chat.rename', n.id, { fields: { name: n.name }, base: { name: p.name } });
  }
}

const myReactions = (m: ChatMessage, me: string) => (m.reactions ?? []).filter((r) => r.userIds?.includes(me)).map((r) => r.emoji).sort();

function planMessages(plan: Plan, prev: AppState, next: AppState): void {
  if (prev.chat === next.chat) return;
  const channels = byId(next.channels);
  for (const [p, n] of changes<ChatMessage>(prev.chat, next.chat)) {
    if (!n) {
      if (!p!.graph) plan.cancel('message.post', p!.id);
      continue;
    }
    if (!n.graph) {
      if (!p && !n.deleted) plan.add('message.post', n.id);
      continue;
    }
    if (!p) continue;
    if (n.deleted && !p.deleted) {
      plan.add('message.delete', n.id);
      continue;
    }
    if (!n.deleted && p.text !== n.text) plan.add('message.edit', n.id, { fields: { text: n.text }, base: { text: p.text } });
    const mine = myReactions(n, next.me);
    const before = myReactions(p, prev.me);
    if (text(mine) !== text(before)) plan.add('message.react', n.id, { fields: { reactions: mine }, base: { reactions: before } });
    if (channels.get(n.channelId)?.kind === 'chat' && text(p.pinned) !== text(n.pinned)) {
      plan.add('message.pin', n.id, { fields: { pinned: copy(n.pinned) }, base: { pinned: copy(p.pinned) } });
    }
  }
}

// ---------------------------------------------------------------- plans, buckets, tasks

interface DuplicatePlan {
  planId: string;
  title?: string;
  merging?: unknown;
}

function duplicatePlans(state: AppState): Map<string, DuplicatePlan & { projectId: string }> {
  const out = new Map<string, DuplicatePlan & { projectId: string }>();
  const all = (state.graph?.duplicatePlans ?? {}) as Record<string, unknown>;
  for (const [projectId, list] of Object.entries(all)) {
    for (const entry of Array.isArray(list) ? (list as DuplicatePlan[]) : Object.values((list ?? {}) as Record<string, DuplicatePlan>)) {
      if (entry?.planId) out.set(entry.planId, { ...entry, projectId });
    }
  }
  return out;
}

function planDuplicatePlans(plan: Plan, prev: AppState, next: AppState): void {
  const before = prev.graph?.duplicatePlans;
  const after = next.graph?.duplicatePlans;
  if (before === after) return;
  const old = duplicatePlans(prev);
  const now = duplicatePlans(next);
  for (const [planId, entry] of now) {
    if (entry.merging && !old.get(planId)?.merging) plan.add('plan.delete', planId, { data: { planId, projectId: entry.projectId, title: entry.title } });
  }
  for (const [planId, entry] of old) if (entry.merging && !now.get(planId)?.merging) plan.cancel('plan.delete', planId);
}

function planBuckets(plan: Plan, prev: AppState, next: AppState): void {
  const projects = byId(prev.projects);
  for (const [p, n] of changes<Bucket>(prev.buckets, next.buckets)) {
    if (!n) {
      if (p!.graph) plan.add('bucket.delete', p!.id, { data: { graphId: p!.graph.id, etag: p!.graph.etag, planId: planIdOf(projects.get(p!.projectId)) } });
      else plan.cancel('bucket.create', p!.id);
      continue;
    }
    if (!n.graph) {
      if (!p || p.graph) plan.add('bucket.create', n.id);
    } else if (!p && wasMergedBucket(n.id)) {
      plan.cancel('bucket.delete', n.id);
      plan.add('bucket.restore', n.id);
    }
    if (p && (p.name !== n.name || p.order !== n.order)) plan.add('bucket.patch', n.id, { fields: { name: n.name, order: n.order }, base: { name: p.name, order: p.order } });
  }
}

type Attachment = NonNullable<Task['attachments']>[number] & { todo?: unknown; ref?: unknown; waiting?: boolean };

/** A file or link attachment not about a conversation that has not reached Microsoft 365 and has no lasting error. */
export const needsTransfer = (a: Attachment) => !a.conversationId && !!(a.fileId || a.url) && !a.inM365 && (!a.error || !!a.waiting);
const signature = (list: readonly Attachment[] | undefined) => {
  const all = list ?? [];
  return [...all.filter((a) => !a.error).map((a) => a.id), ...all.filter((a) => a.error).map((a) => `${a.id}!`)].join('|');
};

function removedReferences(before: readonly Attachment[] | undefined, after: readonly Attachment[] | undefined): Obj | undefined {
  const kept = new Set((after ?? []).map((a) => a.id));
  let out: Obj | undefined;
  for (const a of before ?? []) {
    if (!a.inM365 || kept.has(a.id)) continue;
    (out ??= {})[`rm:${a.id}`] = a.todo !== undefined ? { todo: copy(a.todo) } : { ref: copy(a.ref ?? a.url ?? a.fileId) };
  }
  return out;
}

function planTasks(plan: Plan, pairs: [Task | undefined, Task | undefined][]): void {
  for (const [p, n] of pairs) {
    if (!n) {
      if (p!.graph && !p!.deleted) plan.add('task.delete', p!.id, { data: { graphId: p!.graph.id, etag: p!.graph.etag } });
      else if (!p!.graph) plan.cancel('task.create', p!.id);
      continue;
    }
    if (!n.graph) {
      if (n.deleted && p && !p.deleted) plan.cancel('task.create', n.id);
      else if (!n.deleted && (!p || p.deleted)) plan.add('task.create', n.id);
    } else if (p) {
      if (n.deleted && !p.deleted) {
        plan.add('task.delete', n.id, { data: { graphId: n.graph.id, etag: n.graph.etag } });
        continue;
      }
      if (!n.deleted && p.deleted) {
        plan.cancel('task.delete', n.id);
        plan.add('task.restore', n.id);
      } else if (!n.deleted) {
        const diff = fieldDiff(p, n, TASK_FIELDS);
        if (diff) plan.add('task.patch', n.id, diff);
      }
    }
    if (n.deleted) continue;
    const list = n.attachments as Attachment[] | undefined;
    if (list?.some(needsTransfer) && ((!p && !n.graph) || (p && signature(p.attachments as Attachment[]) !== signature(list)))) {
      plan.add('task.attachments', n.id);
    } else if (p && n.graph) {
      const removed = removedReferences(p.attachments as Attachment[], list);
      if (removed) plan.add('task.attachments', n.id, { data: removed });
    }
  }
}

// ---------------------------------------------------------------- documents and time

function planDocuments(plan: Plan, prev: AppState, next: AppState, taskChanges: [Task | undefined, Task | undefined][]): void {
  if (next.setup && (prev.setup !== next.setup || prev.templates !== next.templates || prev.company !== next.company || prev.notebooks !== next.notebooks || prev.mailboxes !== next.mailboxes)) {
    const diff = docDiff(setupDoc(prev), setupDoc(next));
    if (diff) plan.add('doc.setup', 'setup', diff);
  }
  if (!next.me || prev.me !== next.me) return;
  if (prev.personalSetup !== next.personalSetup || prev.devices !== next.devices) {
    const diff = docDiff(personalDoc(prev), personalDoc(next));
    if (diff) plan.add('doc.personal', 'personal', diff);
  }
  const taskIds = taskChanges.some(([p, n]) => p?.graph?.id !== n?.graph?.id);
  if (prev.work !== next.work || prev.activities !== next.activities || prev.timerMemory !== next.timerMemory || taskIds) {
    const diff = docDiff(timeDoc(prev), timeDoc(next));
    if (diff) plan.add('doc.time', 'time', diff);
  }
}

function planSegments(plan: Plan, prev: AppState, next: AppState, timeSync: PlanOptions['timeSync']): void {
  if (!timeSync || !next.me || prev.me !== next.me) return;
  const lists: [readonly (Activity | WorkInterval)[], readonly (Activity | WorkInterval)[], 'activity' | 'work', string][] = [[prev.activities, next.activities, 'activity', 'segment']];
  if (timeSync.work) lists.push([prev.work, next.work, 'work', 'workSegment']);
  for (const [before, after, kind, prefix] of lists) {
    for (const [p, n] of changes(before, after, false)) {
      const r = (n ?? p)!;
      if (r.userId !== next.me) continue;
      if (!n) {
        if (p!.graph) plan.add(`${prefix}.delete`, p!.id, { data: { graphId: p!.graph.id } });
        else plan.cancel(`${prefix}.create`, p!.id);
        continue;
      }
      if (!n.end) continue;
      if (!n.graph) {
        if ((!timeSync.from || n.start >= timeSync.from) && (!p || !p.end)) plan.add(`${prefix}.create`, n.id);
      } else if (p?.end) {
        const diff = docDiff(segmentFields(prev, p, kind), segmentFields(next, n, kind));
        if (diff) plan.add(`${prefix}.patch`, n.id, diff);
      }
    }
  }
}

// ---------------------------------------------------------------- files

function planFiles(plan: Plan, prev: AppState, next: AppState, online: PlanOptions['onlineRoots']): void {
  const roots = online instanceof Set ? (online as ReadonlySet<string>) : new Set((online as readonly string[] | undefined) ?? []);
  if (!roots.size || prev.files === next.files) return;
  const rootItems = new Set(next.fileRoots.flatMap((r) => [r.graph?.id, r.storage?.itemId]).filter(Boolean));
  for (const [p, n] of changes<FileNode>(prev.files, next.files)) {
    const r = (n ?? p)!;
    if (!roots.has(r.rootId)) continue;
    const driveId = extraOf(r, 'driveId');
    if (!n) {
      if (p!.graph && !p!.trashedAt && !rootItems.has(p!.graph.id)) plan.add('file.delete', p!.id, { data: { graphId: p!.graph.id, driveId } });
      continue;
    }
    if (n.trashedAt) {
      if (n.graph && p && !p.trashedAt) plan.add('file.delete', n.id, { data: { graphId: n.graph.id, driveId } });
      continue;
    }
    if (!n.graph) {
      if (!p || p.trashedAt) plan.add(n.kind === 'folder' ? 'file.create' : 'file.upload', n.id);
      else if (n.kind === 'file' && !p.content && n.content) plan.add('file.upload', n.id);
      continue;
    }
    if (!p) continue;
    if (p.name !== n.name || p.parentId !== n.parentId) plan.add('file.patch', n.id, { fields: { name: n.name, parentId: n.parentId }, base: { name: p.name, parentId: p.parentId } });
    if (n.kind === 'file' && n.content && n.content.type !== 'generated' && text(p.content) !== text(n.content)) plan.add('file.upload', n.id);
  }
}
