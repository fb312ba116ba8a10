// Tasks and the items around them: external contacts working on a task,
// pasting and typing tasks, tasks made from mails, files and text, whether a
// project can hold tasks at all, and moving any item onto a project.

import type { AppState, BucketKind, Contact, Task } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { bucketsOf, isTaskOpen, statusFlag } from "../workflow/workflow";
import { moduleOn } from "../setup/setup";
import { addHistory, attachFiles, bucketAt, bucketOfKind, createTask, defaultBucket, deleteTask, ensureBuckets, moveTask } from "./tasks";
import { assignConversation } from "../mail/mailFolders";
import { baseSubject, conversationProject, lastIncomingMail, mailExcerpt, mailShortDate, mailWho } from "../mail/mailBasics";
import { completeMailsAfterUse, resolveEvent, seriesOf } from "../calendar/calendar";
import { parseOccurrenceId } from "../calendar/recurrence";
import { sectionsOf, pagesOf, notebooksFor } from "../contacts/notes";
import { plainCopy, type Moment, isoTime as iso } from "../shared/days";

export { lastIncomingMail };

// ------------------------------------------------------------ externals

export const EXTERNAL_PREFIX = "ext:";

export function isPrivateOrganization(text: string | undefined | null): boolean {
  const t = (text ?? "").trim().toLowerCase();
  return t === "" || t === "privat" || t === "private";
}

export function externalLabel(contact: Contact | undefined | null): string {
  if (!contact) return msg("common.contact");
  return isPrivateOrganization(contact.organization) ? contact.name : `${contact.name} (${contact.organization!.trim()})`;
}

export function taskExternals(state: AppState, task: Task): Contact[] {
  return (task.externalIds ?? []).map((id) => state.contacts.find((c) => c.id === id)).filter((c): c is Contact => !!c);
}

export function setExternals(state: AppState, taskId: string, contactIds: readonly string[], at: Moment = new Date()): void {
  const task = state.tasks.find((t) => t.id === taskId);
  if (!task) return;
  const next = [...new Set(contactIds)].filter((id) => state.contacts.some((c) => c.id === id));
  const before = task.externalIds ?? [];
  if (next.length === before.length && next.every((id, i) => id === before[i])) return;
  const label = (ids: string[]) => ids.map((id) => externalLabel(state.contacts.find((c) => c.id === id))).join(", ");
  const added = next.filter((id) => !before.includes(id));
  const removed = before.filter((id) => !next.includes(id));
  if (next.length) task.externalIds = next;
  else delete task.externalIds;
  if (added.length) addHistory(state, task, msg("tasks.externalWith", { join: label(added) }), at);
  if (removed.length) addHistory(state, task, msg("tasks.noLongerExternalWith", { join: label(removed) }), at);
}

export function toggleExternal(state: AppState, taskId: string, contactId: string, at: Moment = new Date()): void {
  const task = state.tasks.find((t) => t.id === taskId);
  if (!task) return;
  const list = task.externalIds ?? [];
  setExternals(state, taskId, list.includes(contactId) ? list.filter((id) => id !== contactId) : [...list, contactId], at);
}

export function addExternalAssignee(state: AppState, taskId: string, contactId: string): boolean {
  const task = state.tasks.find((t) => t.id === taskId);
  if (!task || !state.contacts.some((c) => c.id === contactId) || task.externalIds?.includes(contactId)) return false;
  setExternals(state, taskId, [...(task.externalIds ?? []), contactId]);
  return true;
}

function inProject(state: AppState, contact: Contact, projectId: string): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  return contact.projectIds.includes(projectId) || !!project?.roles.some((r) => r.contactIds?.includes(contact.id));
}

export function externalChoices(state: AppState, projectId: string, extraIds: readonly string[] = []): { project: Contact[]; others: Contact[] } {
  const extra = new Set(extraIds);
  const pool = state.contacts.filter((c) => (c.status === "confirmed" || extra.has(c.id)) && (!c.ownerId || c.ownerId === state.me));
  const byName = (a: Contact, b: Contact) => a.name.localeCompare(b.name, "de");
  return {
    project: pool.filter((c) => inProject(state, c, projectId)).sort(byName),
    others: pool.filter((c) => !inProject(state, c, projectId)).sort(byName),
  };
}

/** A task waiting on somebody outside without saying on whom. */
export function waitingWithoutExternal(state: AppState, taskId: string): boolean {
  const task = state.tasks.find((t) => t.id === taskId);
  if (!task || task.deleted || !isTaskOpen(state, task)) return false;
  const bucket = state.buckets.find((b) => b.id === task.bucketId);
  return (bucket?.kind ?? "open") !== "open" && !statusFlag(bucket, "actionable") && !(task.externalIds?.length);
}

export function externalFilterKey(contactId: string): string {
  return `${EXTERNAL_PREFIX}${contactId}`;
}

export function matchesAssigneeFilter(task: Task, filters: readonly string[]): boolean {
  if (!filters.length) return true;
  return filters.some((f) => {
    if (f === "none") return !task.assigneeIds.length && !(task.externalIds?.length);
    if (f.startsWith(EXTERNAL_PREFIX)) return !!task.externalIds?.includes(f.slice(EXTERNAL_PREFIX.length));
    return task.assigneeIds.includes(f);
  });
}

export function externalsOfTasks(state: AppState, tasks: readonly Task[]): Contact[] {
  const ids = [...new Set(tasks.flatMap((t) => t.externalIds ?? []))];
  return ids.map((id) => state.contacts.find((c) => c.id === id)).filter((c): c is Contact => !!c);
}

// ------------------------------------------------------------ pasting and text

export interface PasteTarget {
  projectId: string;
  bucketId?: string;
  afterId?: string | null;
}

function targetBucketFor(state: AppState, target: PasteTarget, source?: Task): string | undefined {
  ensureBuckets(state, target.projectId);
  const given = target.bucketId ? state.buckets.find((b) => b.id === target.bucketId && b.projectId === target.projectId) : undefined;
  if (given) return given.id;
  const from = source ? state.buckets.find((b) => b.id === source.bucketId) : undefined;
  if (from) {
    const same = bucketsOf(state, target.projectId).find((b) => b.name === from.name && b.kind === from.kind);
    if (same) return same.id;
    const kind = bucketOfKind(state, target.projectId, from.kind as BucketKind);
    if (kind) return kind.id;
  }
  return defaultBucket(state, target.projectId)?.id;
}

/** The task after the anchor in the bucket, before which the next pasted task goes. */
function beforeAnchor(state: AppState, bucketId: string, anchor: string | null | undefined, moving?: string): string | null {
  const list = state.tasks.filter((t) => t.bucketId === bucketId && !t.deleted && t.id !== moving).sort((a, b) => a.order - b.order);
  const at = anchor ? list.findIndex((t) => t.id === anchor) : -1;
  if (anchor && at < 0) return null;
  return list[at + 1]?.id ?? null;
}

export function pasteTasks(state: AppState, taskIds: readonly string[], target: PasteTarget, mode: "cut" | "copy", now: Moment = new Date()): string[] {
  const out: string[] = [];
  let anchor = target.afterId ?? null;
  for (const id of taskIds) {
    const source = state.tasks.find((t) => t.id === id && !t.deleted);
    if (!source) continue;
    const bucketId = targetBucketFor(state, target, source);
    if (!bucketId) continue;
    let pasted: string;
    if (mode === "cut" && source.projectId === target.projectId) {
      const result = moveTask(state, source.id, bucketId, beforeAnchor(state, bucketId, anchor, source.id), now);
      if (!result.ok) continue;
      pasted = source.id;
    } else {
      pasted = createTask(
        state,
        { projectId: target.projectId, bucketId, title: source.title, notes: source.notes, due: source.due, color: source.color, assigneeIds: [...source.assigneeIds] },
        now,
      );
      const copy = state.tasks.find((t) => t.id === pasted)!;
      copy.checklist = source.checklist.map((i) => ({ ...i, id: uid("cl") }));
      if (source.externalIds?.length) copy.externalIds = [...source.externalIds];
      if (source.priority) copy.priority = source.priority;
      if (source.attachments?.length) copy.attachments = plainCopy(source.attachments).map((a) => ({ ...a, id: uid("ta") }));
      moveTask(state, pasted, bucketId, beforeAnchor(state, bucketId, anchor, pasted), now);
      if (mode === "cut") deleteTask(state, source.id, now);
    }
    out.push(pasted);
    anchor = pasted;
  }
  return out;
}

const LINE_MARK = /^\s*(?:[-*•–]\s+|\d+[.)]\s+|\[[ xX]?\]\s*)/;

/** One task per non-blank line (at most 100), without bullets, numbers or check boxes. */
export function tasksFromText(state: AppState, text: string, target: PasteTarget, now: Moment = new Date()): string[] {
  const lines = (text ?? "")
    .split(/\r?\n/)
    .map((l) => Array.from(l.replace(LINE_MARK, "").trim()).slice(0, 255).join(""))
    .filter(Boolean)
    .slice(0, 100);
  const out: string[] = [];
  let anchor = target.afterId ?? null;
  for (const title of lines) {
    const bucketId = targetBucketFor(state, target);
    if (!bucketId) break;
    const id = createTask(state, { projectId: target.projectId, bucketId, title }, now);
    moveTask(state, id, bucketId, beforeAnchor(state, bucketId, anchor, id), now);
    out.push(id);
    anchor = id;
  }
  return out;
}

// ------------------------------------------------------------ tasks from mails, files and text

export interface TaskFromItemInput {
  projectId: string;
  bucketId?: string;
  bucketIndex?: number;
  assigneeIds?: string[];
  externalId?: string;
}

function bucketForInput(state: AppState, input: TaskFromItemInput): string | undefined {
  if (input.bucketId) return input.bucketId;
  if (input.bucketIndex !== undefined) return bucketAt(state, input.projectId, input.bucketIndex)?.id;
  return undefined;
}

export function taskFromConversation(
  state: AppState,
  conversationId: string,
  input: TaskFromItemInput,
  now: Moment = new Date(),
  mailId?: string,
): string | null {
  const given = mailId ? state.mails.find((m) => m.id === mailId && m.conversationId === conversationId && m.isDraft !== true) : undefined;
  const mail = given ?? lastIncomingMail(state, conversationId);
  const project = state.projects.find((p) => p.id === input.projectId);
  if (!mail || !project || taskAccess(state, project.id)) return null;
  if (!conversationProject(state, conversationId)) assignConversation(state, conversationId, project.id, "drovanta", now);
  const subject = baseSubject(mail.subject);
  const id = createTask(
    state,
    {
      projectId: project.id,
      bucketId: bucketForInput(state, input),
      title: subject || msg("common.taskFromEmail"),
      notes: msg("dnd.fromEmailBy", { who: mailWho(mail), date: mailShortDate(mail), excerpt: mailExcerpt(mail.body, 400) }),
      assigneeIds: input.assigneeIds?.length ? input.assigneeIds : [state.me],
    },
    now,
  );
  const task = state.tasks.find((t) => t.id === id)!;
  task.attachments = [{ id: uid("ta"), name: subject || "Mail", conversationId }];
  if (input.externalId && state.contacts.some((c) => c.id === input.externalId)) task.externalIds = [input.externalId];
  completeMailsAfterUse(state, conversationId);
  return id;
}

export function taskFromMail(state: AppState, mailId: string, projectId: string, now: Moment = new Date(), assigneeIds?: string[]): string | null {
  const mail = state.mails.find((m) => m.id === mailId);
  if (!mail) return null;
  return taskFromConversation(state, mail.conversationId, { projectId, assigneeIds }, now, mailId);
}

export function attachMailToTask(state: AppState, taskId: string, conversationId: string, now: Moment = new Date()): boolean {
  const task = state.tasks.find((t) => t.id === taskId);
  const mail = lastIncomingMail(state, conversationId);
  if (!task || !mail || task.attachments?.some((a) => a.conversationId === conversationId)) return false;
  const subject = baseSubject(mail.subject);
  task.attachments = [...(task.attachments ?? []), { id: uid("ta"), name: subject || "Mail", conversationId }];
  const note = msg("dnd.emailFrom", { who: mailWho(mail), date: mailShortDate(mail), stripPrefix: subject, excerpt: mailExcerpt(mail.body, 300) });
  task.notes = task.notes ? `${task.notes}\n\n${note}` : note;
  if (!conversationProject(state, conversationId)) assignConversation(state, conversationId, task.projectId, "drovanta", now);
  return true;
}

export function attachFilesToTask(state: AppState, taskId: string, fileIds: readonly string[]): number {
  return attachFiles(state, taskId, fileIds);
}

export function taskFromFiles(state: AppState, fileIds: readonly string[], input: TaskFromItemInput, now: Moment = new Date()): string | null {
  const files = fileIds.map((id) => state.files.find((f) => f.id === id && !f.trashedAt)).filter((f) => !!f);
  if (!files.length || !state.projects.some((p) => p.id === input.projectId)) return null;
  const single = files.length === 1 ? files[0]!.name.replace(/\.[^.]+$/, "") || files[0]!.name : null;
  const title = single ?? msg(files.length === 1 ? "dnd.reviewFiles" : "dnd.reviewFilesPlural", { count: files.length });
  const id = createTask(
    state,
    { projectId: input.projectId, bucketId: bucketForInput(state, input), title, assigneeIds: input.assigneeIds?.length ? input.assigneeIds : [state.me] },
    now,
  );
  attachFiles(state, id, files.map((f) => f!.id));
  return id;
}

export function taskFromText(state: AppState, title: string, notes: string, input: TaskFromItemInput, now: Moment = new Date()): string | null {
  if (!state.projects.some((p) => p.id === input.projectId)) return null;
  return createTask(state, { projectId: input.projectId, bucketId: bucketForInput(state, input), title, notes, assigneeIds: input.assigneeIds }, now);
}

/** Why no task can be made: "mail-fehlt", "projekt-unbekannt", "projekt-ohne-buckets", or null. */
export function taskBlocked(state: AppState, conversationId: string, projectId: string, mailId?: string): string | null {
  const mail = mailId ? state.mails.find((m) => m.id === mailId) : lastIncomingMail(state, conversationId);
  if (!mail) return "mail-fehlt";
  if (!state.projects.some((p) => p.id === projectId)) return "projekt-unbekannt";
  if (!bucketsOf(state, projectId).length) return "projekt-ohne-buckets";
  return null;
}

/** A German line for the log about a project's task set-up. */
export function taskDiagnosis(state: AppState, projectId: string): string {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return "Projekt nicht im Zustand";
  const extra = project.graph?.extra ?? {};
  const plan = extra.planId ? "Plan bekannt" : extra.todoListId ? "To-Do-Liste bekannt" : "kein Plan bekannt";
  const folder = project.folderOnly ? "Ordner-Projekt ohne projekt.json" : "mit projekt.json";
  const tasks = state.tasks.filter((t) => t.projectId === projectId && !t.deleted).length;
  return `${plan}, ${folder}, Buckets ${bucketsOf(state, projectId).length}, Aufgaben ${tasks}`;
}

export type TasksGap = { kind: string; team?: unknown; projects?: string[] };

export function tasksGap(state: AppState): TasksGap | null {
  const access = state.graph?.tasksAccess;
  if (!access) return null;
  if (access.read && access.read !== "ok") return { kind: access.read, team: access.team };
  const missing = Array.isArray(access.missingPlans) ? (access.missingPlans as string[]) : [];
  const open = missing.filter((id) => state.projects.some((p) => p.id === id && !p.archived));
  return open.length ? { kind: "plans", team: access.team, projects: open } : null;
}

export function taskAccess(state: AppState, projectId: string): { kind: "module" } | { kind: "gap"; gap: TasksGap } | { kind: "unread" } | null {
  if (!moduleOn(state, "tasks")) return { kind: "module" };
  const project = state.projects.find((p) => p.id === projectId);
  if (bucketsOf(state, projectId).length || !project?.graph?.extra?.planId) return null;
  const gap = tasksGap(state);
  if (gap && (gap.kind !== "plans" || gap.projects?.includes(projectId))) return { kind: "gap", gap };
  return { kind: "unread" };
}

// ------------------------------------------------------------ moving items onto a project

export function moveToProject(state: AppState, kind: "task" | "event" | "contact" | "note" | "mail", id: string, projectId: string, now: Moment = new Date()): boolean {
  if (!state.projects.some((p) => p.id === projectId)) return false;
  switch (kind) {
    case "task": {
      const task = state.tasks.find((t) => t.id === id && !t.deleted);
      if (!task || task.projectId === projectId) return false;
      return pasteTasks(state, [id], { projectId }, "cut", now).length > 0;
    }
    case "event": {
      const event = parseOccurrenceId(id) ? (seriesOf(state, id) ?? resolveEvent(state, id)) : resolveEvent(state, id);
      const stored = event ? state.events.find((e) => e.id === event.id) : undefined;
      if (!stored || stored.projectId === projectId) return false;
      stored.projectId = projectId;
      return true;
    }
    case "contact": {
      const contact = state.contacts.find((c) => c.id === id);
      if (!contact || contact.projectIds.includes(projectId)) return false;
      contact.projectIds.push(projectId);
      return true;
    }
    case "note": {
      const page = state.pages.find((p) => p.id === id);
      const sections = notebooksFor(state, "project", projectId).flatMap((nb) => sectionsOf(state, nb.id));
      if (!page || !sections.length || sections.some((s) => s.id === page.sectionId)) return false;
      const first = sections[0];
      page.sectionId = first.id;
      page.order = Math.max(0, ...pagesOf(state, first.id).filter((p) => p.id !== page.id).map((p) => p.order)) + 1;
      page.updatedAt = iso(now);
      return true;
    }
    case "mail": {
      const mail = state.mails.find((m) => m.id === id);
      const conversationId = mail?.conversationId ?? id;
      if (conversationProject(state, conversationId) === projectId) return false;
      assignConversation(state, conversationId, projectId, "drovanta", now);
      return true;
    }
    default:
      return false;
  }
}
