// The records the operations answer with: the public shape of the REST answers
// and of the MCP tool results, built from the state tree on every call and
// never stored. Keys stand in a fixed order.
import type { AppState, Bucket, CalendarEvent, Contact, FileNode, Mail, Person, Project, Task } from '../state/core/records';
import { bucketIndex, memoByLists, sectionPending } from '../state/core/indexes';
import { byIdMap, perList, type MemoCache } from '../state/core/indexBasics';
import { projectTitle } from '../state/domain/naming/naming';
import { openCounts, personalProjectState, projectEvents, projectState } from '../state/domain/projects/projectState';
import { isTaskDone, kindLabel, projectProgress, statusFlag } from '../state/domain/workflow/workflow';
import { findRoleFolder, rolePattern } from '../state/domain/mail/mailRules';
import { ancestorsOf, nodeById } from '../state/domain/files/fileTree';

// Lookups over the committed lists, each built once per list: a call reads one project (or each
// project of a list) out of a tree of thousands of tasks, messages and events. Inside a change
// the lists are drafts, and the records scan them as before.
const peopleCache = new WeakMap<object, { len: number; index: Map<string, Person> }>();
const contactsCache = new WeakMap<object, { len: number; index: Map<string, Contact> }>();
const tasksPerBucketCache = new WeakMap<object, { len: number; index: Map<string, number> }>();
const projectChatCache: MemoCache = new WeakMap();
const roleFoldersCache: MemoCache = new WeakMap();

function nameOf(state: AppState, id: string): string | undefined {
  const byId = perList(peopleCache, state.people, byIdMap);
  return (byId ? byId.get(id) : state.people.find((p) => p.id === id))?.name;
}

function contactName(state: AppState, id: string): string | undefined {
  const byId = perList(contactsCache, state.contacts, byIdMap);
  return (byId ? byId.get(id) : state.contacts.find((c) => c.id === id))?.name;
}

function liveTasksInBucket(state: AppState, bucketId: string): number {
  const counts = perList(tasksPerBucketCache, state.tasks, (list) => {
    const m = new Map<string, number>();
    for (const x of list) if (!x.deleted) m.set(x.bucketId, (m.get(x.bucketId) ?? 0) + 1);
    return m;
  });
  return counts ? (counts.get(bucketId) ?? 0) : state.tasks.filter((x) => x.bucketId === bucketId && !x.deleted).length;
}

/** The latest time of the messages in the project's channels (`laterOf` over them in list order). */
function newestChat(state: AppState, projectId: string): string | undefined {
  const byProject = sectionPending(state, 'chat')
    ? undefined
    : memoByLists(projectChatCache, [state.chat, state.channels], `${state.chat.length}/${state.channels.length}`, () => {
        const projectOf = new Map(state.channels.map((c) => [c.id, c.projectId]));
        const newest = new Map<string, string | undefined>();
        for (const m of state.chat) {
          const p = projectOf.get(m.channelId);
          if (p !== undefined) newest.set(p, laterOf(newest.get(p), m.at));
        }
        return newest;
      });
  if (byProject) return byProject.get(projectId);
  const channels = new Set(state.channels.filter((c) => c.projectId === projectId).map((c) => c.id));
  let newest: string | undefined;
  for (const m of state.chat) if (channels.has(m.channelId)) newest = laterOf(newest, m.at);
  return newest;
}

function laterOf(a: string | undefined, b: string | undefined): string | undefined {
  if (!a) return b;
  if (!b) return a;
  return Date.parse(b) > Date.parse(a) ? b : a;
}

function lastActivity(state: AppState, project: Project): string | undefined {
  return laterOf(project.lastActivity, newestChat(state, project.id));
}

function nextEventAt(state: AppState, projectId: string, now: number): string | null {
  let best: string | null = null;
  for (const e of projectEvents(state, projectId)) {
    const start = Date.parse(e.start);
    if (!(start >= now)) continue;
    if (best === null || start < Date.parse(best)) best = e.start;
  }
  return best;
}

const counts = (c: { tasks: number; waiting: number; mails: number; events: number }) => ({ tasks: c.tasks, waiting: c.waiting, mails: c.mails, events: c.events });

export function projectSummary(state: AppState, project: Project, now: number = Date.now()) {
  return {
    id: project.id,
    number: project.number,
    name: project.name,
    title: projectTitle(project),
    archived: project.archived,
    status: projectState(state, project, now),
    personal: personalProjectState(state, project.id, now),
    ownerId: project.ownerId,
    owner: nameOf(state, project.ownerId),
    memberIds: project.memberIds,
    templateId: project.templateId,
    createdAt: project.createdAt,
    lastActivity: lastActivity(state, project),
    progress: projectProgress(state, project.id),
    open: counts(openCounts(state, project.id, 'company', now)),
    mine: counts(openCounts(state, project.id, 'personal', now)),
    nextEventAt: nextEventAt(state, project.id, now),
  };
}

export function statusRecord(state: AppState, b: Bucket) {
  return {
    id: b.id,
    name: b.name,
    category: b.kind,
    status: b.kind,
    icon: b.icon,
    color: b.color,
    isDefault: b.isDefault,
    order: b.order,
    properties: {
      countsDone: statusFlag(b, 'countsDone'),
      countsTotal: statusFlag(b, 'countsTotal'),
      actionable: statusFlag(b, 'actionable'),
      parksProject: statusFlag(b, 'parksProject'),
      reminders: statusFlag(b, 'reminders'),
      stopsTimer: statusFlag(b, 'stopsTimer'),
      review: statusFlag(b, 'review'),
    },
    categoryLabel: kindLabel(state, b.kind),
  };
}

function folderPath(state: AppState, id: string | null): string | null {
  const node = id ? nodeById(state, id) : undefined;
  if (!node) return null;
  return [...ancestorsOf(state, node).map((a) => a.name), node.name].join('/');
}

/** The paths of the project's incoming and outgoing folders, found again only when the files, the roots or the rules change. */
function roleFolders(state: AppState, projectId: string): { incoming: string | null; outgoing: string | null } {
  const find = () => ({
    incoming: folderPath(state, findRoleFolder(state, projectId, 'incoming')),
    outgoing: folderPath(state, findRoleFolder(state, projectId, 'outgoing')),
  });
  // The patterns name the folders in the program's language, so they are part of the key.
  const key = `${projectId}\u0000${rolePattern(state, 'incoming')}\u0000${rolePattern(state, 'outgoing')}`;
  return memoByLists(roleFoldersCache, [state.files, state.fileRoots, state.setup], key, find) ?? find();
}

export function projectDetail(state: AppState, project: Project, now: number = Date.now()) {
  const person = (id: string) => ({ id, name: nameOf(state, id) });
  const contact = (id: string) => ({ id, name: contactName(state, id) });
  const ordered = bucketIndex(state)?.byProject.get(project.id) ?? state.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
  const buckets = ordered.map((b) => ({ ...statusRecord(state, b), tasks: liveTasksInBucket(state, b.id) }));
  const links: Record<string, unknown> = { outlookFolderIds: project.outlookFolderIds ?? [] };
  if (project.teamsChannelId) links.teamsChannelId = project.teamsChannelId;
  if (project.notebookId) links.notebookId = project.notebookId;
  links.webUrl = project.graph?.webUrl;
  return {
    ...projectSummary(state, project, now),
    members: project.memberIds.map(person),
    variables: (project.variables ?? []).map((v) => ({ key: v.key, label: v.label, type: v.type, value: v.value })),
    roles: (project.roles ?? []).map((r) => ({
      key: r.key,
      label: r.label,
      kind: r.kind ?? 'contact',
      contacts: (r.contactIds ?? []).map(contact),
      ...(r.kind === 'person' ? { people: (r.personIds ?? []).map(person) } : {}),
    })),
    folders: roleFolders(state, project.id),
    buckets,
    links,
    budget: project.budget,
    costCenter: project.costCenter,
  };
}

export function taskRecord(state: AppState, task: Task) {
  const bucket = state.buckets.find((b) => b.id === task.bucketId);
  const kind = bucket?.kind;
  return {
    id: task.id,
    projectId: task.projectId,
    title: task.title,
    notes: task.notes,
    status: kind,
    category: kind,
    statusId: task.bucketId,
    statusLabel: bucket?.name || (kind ? kindLabel(state, kind) : undefined),
    done: isTaskDone(state, task),
    bucketId: task.bucketId,
    bucket: bucket?.name,
    assigneeIds: task.assigneeIds,
    assignees: task.assigneeIds.map((id) => nameOf(state, id)).filter((n): n is string => n !== undefined),
    externalIds: task.externalIds ?? [],
    due: task.due,
    priority: task.priority ?? 'medium',
    color: task.color,
    checklist: task.checklist.map((c) => ({ id: c.id, text: c.text, done: c.done })),
    createdAt: task.createdAt,
    completedAt: task.completedAt,
    deleted: task.deleted ?? false,
    webUrl: task.graph?.webUrl,
  };
}

export function mailRecord(state: AppState, mail: Mail, withBody = false) {
  const projectId = state.conversations[mail.conversationId];
  return {
    id: mail.id,
    conversationId: mail.conversationId,
    ...(projectId ? { projectId } : {}),
    mailboxId: mail.mailboxId,
    folderId: mail.folderId,
    direction: mail.direction,
    from: mail.from,
    to: mail.to,
    cc: mail.cc,
    subject: mail.subject,
    date: mail.date,
    read: mail.read,
    done: mail.done,
    flagged: mail.flagged,
    flagDue: mail.flagDue,
    categories: mail.categories ?? [],
    draft: mail.isDraft ?? false,
    attachments: mail.attachments.map((a) => ({ id: a.id, name: a.name, mime: a.mime, size: a.size })),
    ...(withBody ? { body: mail.body } : { preview: mail.body.replace(/\s+/g, ' ').slice(0, 200) }),
  };
}

const PREFIX = /^\s*(aw|wg|re|fw|fwd|antw)\s*:\s*/i;

/** A subject without its leading reply and forward prefixes, repeated ones too. */
export function bareSubject(subject: string): string {
  let s = subject;
  while (PREFIX.test(s)) s = s.replace(PREFIX, '');
  return s.trim();
}

export function conversationRecord(state: AppState, id: string, mails: readonly Mail[], subject?: string) {
  const sorted = [...mails].sort((a, b) => Date.parse(a.date) - Date.parse(b.date));
  const latest = sorted[sorted.length - 1];
  return {
    id,
    subject: subject || bareSubject(latest?.subject ?? ''),
    projectId: state.conversations[id],
    latestMailId: latest?.id,
    latestDate: latest?.date,
    from: latest?.from,
    messages: mails.length,
    unread: mails.filter((m) => !m.read).length,
    open: mails.some((m) => !m.done && !m.isDraft),
    flagged: mails.some((m) => m.flagged),
    attachments: mails.some((m) => m.attachments.length > 0),
    draftOnly: mails.length > 0 && mails.every((m) => m.isDraft),
  };
}

export function eventRecord(state: AppState, e: CalendarEvent) {
  return {
    id: e.id,
    title: e.title,
    start: e.start,
    end: e.end,
    allDay: e.allDay ?? false,
    location: e.location,
    online: e.online ?? false,
    ownerId: e.ownerId,
    owner: nameOf(state, e.ownerId),
    attendees: e.attendeeIds.map((id) => ({ id, name: nameOf(state, id) })),
    external: e.external ?? [],
    projectId: e.projectId,
    response: e.response,
    seriesId: e.seriesId ?? (e.id.includes('@') ? e.id.slice(0, e.id.indexOf('@')) : undefined),
    description: e.description,
  };
}

export function contactRecord(state: AppState, c: Contact) {
  return {
    id: c.id,
    name: c.name,
    organization: c.organization,
    jobTitle: c.jobTitle,
    emails: c.emails,
    phones: c.phones,
    address: c.address,
    notes: c.notes,
    status: c.status,
    personal: !!c.ownerId,
    projectIds: c.projectIds,
    projects: c.projectIds.map((id) => state.projects.find((p) => p.id === id)?.name).filter((n): n is string => n !== undefined),
  };
}

export function fileItem(state: AppState, node: FileNode) {
  return { id: node.id, name: node.name, kind: node.kind, path: [...ancestorsOf(state, node).map((a) => a.name), node.name].join('/') };
}
