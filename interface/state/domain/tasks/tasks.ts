// Tasks and the buckets (workflow statuses) of a project: the changes that
// the tasks view, the task sheet, the operations catalog and drag and drop
// make. Every meaningful change writes a history entry (the last 50 kept).
//
// Task order numbers are spaced by 10 inside a bucket; placing a task between
// two neighbours takes the midpoint, and when the neighbours are too close to
// split the bucket is renumbered first.

import type { AppState, Bucket, BucketKind, ChecklistItem, RepeatRule, Task, TaskColor, TaskPriority } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { stableId, uid } from "../../core/ids";
import {
  bucketsOf,
  companyWorkflow,
  copyStatus,
  isOpenStatus,
  kindLabel,
  pickDefaultStatus,
  repairWorkflow,
  statusFlag,
  updateStatus,
  type StatusLike,
  type StatusPatch,
} from "../workflow/workflow";
import { approvalCheck } from "../setup/rights";
import { stopTaskTimers } from "./timeclock";
import { addDaysToDay, daysInMonth, dayParts, isoDay, makeDay, numericDate, plainCopy, toMs, weekdayOf, type Moment, isoTime as iso } from "../shared/days";

export type TaskResult = { ok: true; review?: string } | { ok: false; reason: string };

/** Below this distance two neighbours' orders can no longer be split reliably. */
export const MIN_ORDER_GAP = 1e-6;

export const HISTORY_LIMIT = 50;

export const PRIORITIES = [
  { value: "urgent", labelKey: "tasks.urgent" },
  { value: "important", labelKey: "common.important" },
  { value: "medium", labelKey: "tasks.medium" },
  { value: "low", labelKey: "tasks.low" },
] as const;

export const REPEAT_OPTIONS = [
  { value: "daily", labelKey: "common.daily" },
  { value: "weekdays", labelKey: "tasks.weekdays" },
  { value: "weekly", labelKey: "common.weekly" },
  { value: "monthly", labelKey: "common.monthly" },
  { value: "yearly", labelKey: "common.yearly" },
] as const;

const fail = (key: string, params?: Record<string, string | number>): TaskResult => ({ ok: false, reason: msg(key, params) });

function taskOf(state: AppState, taskId: string): Task | undefined {
  return state.tasks.find((t) => t.id === taskId);
}

function bucketOf(state: AppState, bucketId: string): Bucket | undefined {
  return state.buckets.find((b) => b.id === bucketId);
}

export function addHistory(state: AppState, task: Task, text: string, now: Moment, fromBucketId?: string): void {
  const entry: NonNullable<Task["history"]>[number] = { at: iso(now), by: state.me, text };
  if (fromBucketId) entry.fromBucketId = fromBucketId;
  const history = [...(task.history ?? []), entry];
  task.history = history.slice(-HISTORY_LIMIT);
}

function personName(state: AppState, id: string): string {
  return state.people.find((p) => p.id === id)?.name || id;
}

function touchProject(state: AppState, projectId: string, now: Moment): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (project) project.lastActivity = iso(now);
}

// ------------------------------------------------------------ simple setters

export function priorityLabel(priority: TaskPriority | "medium" | undefined | null): string {
  const entry = PRIORITIES.find((p) => p.value === (priority ?? "medium")) ?? PRIORITIES[2];
  return msg(entry.labelKey);
}

export function setPriority(state: AppState, taskId: string, priority: TaskPriority | "medium" | null): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  if (!priority || priority === "medium") delete task.priority;
  else task.priority = priority;
}

export function setTaskReminder(state: AppState, taskId: string, time: Moment | null): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  if (time === null || time === undefined || time === "") delete task.reminder;
  else task.reminder = iso(time);
}

export function setTaskRepeat(state: AppState, taskId: string, rule: RepeatRule | null): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  if (rule) task.repeat = rule;
  else {
    delete task.repeat;
    delete task.repeatDay;
  }
}

export function setTaskNotes(state: AppState, taskId: string, notes: string): void {
  const task = taskOf(state, taskId);
  if (task) task.notes = notes ?? "";
}

export function setTaskColor(state: AppState, taskId: string, color: TaskColor): void {
  const task = taskOf(state, taskId);
  if (task) task.color = color || "default";
}

export function renameTask(state: AppState, taskId: string, title: string, now: Moment = new Date()): void {
  const task = taskOf(state, taskId);
  const next = (title ?? "").trim();
  if (!task || !next || next === task.title) return;
  task.title = next;
  addHistory(state, task, msg("tasks.renamedTo", { title: next }), now);
}

export function setTaskDue(state: AppState, taskId: string, day: string | null, now: Moment = new Date()): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  const next = day || undefined;
  if (next === task.due) return;
  if (next) task.due = next;
  else delete task.due;
  delete task.repeatDay;
  addHistory(state, task, next ? msg("tasks.due", { join: numericDate(next) }) : msg("tasks.dueDateRemoved"), now);
}

export function setAssignees(state: AppState, taskId: string, personIds: readonly string[], now: Moment = new Date()): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  const next = [...new Set(personIds)];
  const added = next.filter((id) => !task.assigneeIds.includes(id));
  const removed = task.assigneeIds.filter((id) => !next.includes(id));
  if (!added.length && !removed.length) return;
  task.assigneeIds = next;
  const names = (ids: string[]) => ids.map((id) => personName(state, id)).join(", ");
  if (added.length) addHistory(state, task, msg("tasks.assigned2", { join: names(added) }), now);
  if (removed.length) addHistory(state, task, msg("tasks.assignmentRemoved", { join: names(removed) }), now);
}

export function toggleAssignee(state: AppState, taskId: string, personId: string, now: Moment = new Date()): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  const next = task.assigneeIds.includes(personId) ? task.assigneeIds.filter((id) => id !== personId) : [...task.assigneeIds, personId];
  setAssignees(state, taskId, next, now);
}

// ------------------------------------------------------------ comments and attachments

export function addComment(state: AppState, taskId: string, text: string, now: Moment = new Date()): string | null {
  const task = taskOf(state, taskId);
  const body = (text ?? "").trim();
  if (!task || !body) return null;
  const comment = { id: uid("cm"), by: state.me, at: iso(now), text: body };
  task.comments = [...(task.comments ?? []), comment];
  return comment.id;
}

/** Only the author removes a comment. */
export function deleteComment(state: AppState, taskId: string, commentId: string): boolean {
  const task = taskOf(state, taskId);
  const comment = task?.comments?.find((c) => c.id === commentId);
  if (!task || !comment || comment.by !== state.me) return false;
  task.comments = task.comments!.filter((c) => c.id !== commentId);
  if (!task.comments.length) delete task.comments;
  return true;
}

export function attachFiles(state: AppState, taskId: string, fileIds: readonly string[]): number {
  const task = taskOf(state, taskId);
  if (!task) return 0;
  let added = 0;
  for (const id of fileIds) {
    const file = state.files.find((f) => f.id === id && !f.trashedAt);
    if (!file || task.attachments?.some((a) => a.fileId === id)) continue;
    task.attachments = [...(task.attachments ?? []), { id: uid("ta"), name: file.name, fileId: id }];
    added += 1;
  }
  return added;
}

export function attachLink(state: AppState, taskId: string, url: string, name?: string): string | null {
  const task = taskOf(state, taskId);
  if (!task || !(url ?? "").trim()) return null;
  const attachment = { id: uid("ta"), name: (name ?? "").trim() || url.trim(), url: url.trim() };
  task.attachments = [...(task.attachments ?? []), attachment];
  return attachment.id;
}

export function clearAttachmentError(state: AppState, taskId: string, attachmentId: string): void {
  const a = taskOf(state, taskId)?.attachments?.find((x) => x.id === attachmentId);
  if (a) delete a.error;
}

export function removeTaskAttachment(state: AppState, taskId: string, attachmentId: string): void {
  const task = taskOf(state, taskId);
  if (!task?.attachments) return;
  task.attachments = task.attachments.filter((a) => a.id !== attachmentId);
  if (!task.attachments.length) delete task.attachments;
}

// ------------------------------------------------------------ checklist

export function addChecklistItem(state: AppState, taskId: string, text: string): string | null {
  const task = taskOf(state, taskId);
  const body = (text ?? "").trim();
  if (!task || !body) return null;
  const item: ChecklistItem = { id: uid("cl"), text: body, done: false };
  task.checklist.push(item);
  return item.id;
}

export function toggleChecklistItem(state: AppState, taskId: string, itemId: string): void {
  const item = taskOf(state, taskId)?.checklist.find((i) => i.id === itemId);
  if (item) item.done = !item.done;
}

export function removeChecklistItem(state: AppState, taskId: string, itemId: string): void {
  const task = taskOf(state, taskId);
  if (task) task.checklist = task.checklist.filter((i) => i.id !== itemId);
}

/** A blank text removes the item. */
export function editChecklistItem(state: AppState, taskId: string, itemId: string, text: string): void {
  const item = taskOf(state, taskId)?.checklist.find((i) => i.id === itemId);
  if (!item) return;
  const body = (text ?? "").trim();
  if (body) item.text = body;
  else removeChecklistItem(state, taskId, itemId);
}

export function moveChecklistItem(state: AppState, taskId: string, itemId: string, index: number): void {
  const task = taskOf(state, taskId);
  if (!task) return;
  const from = task.checklist.findIndex((i) => i.id === itemId);
  if (from < 0) return;
  const [item] = task.checklist.splice(from, 1);
  const to = Math.max(0, Math.min(task.checklist.length, Math.floor(index)));
  task.checklist.splice(to, 0, item);
}

export function checklistProgress(task: Pick<Task, "checklist">): { done: number; total: number } {
  return { done: task.checklist.filter((i) => i.done).length, total: task.checklist.length };
}

// ------------------------------------------------------------ the statuses of a project

export function defaultBucket(state: AppState, projectId: string): Bucket | undefined {
  const list = bucketsOf(state, projectId);
  return list.find((b) => b.isDefault && isOpenStatus(b)) ?? list.find(isOpenStatus) ?? list[0];
}

export function doneBucket(state: AppState, projectId: string): Bucket | undefined {
  const list = bucketsOf(state, projectId);
  return list.find((b) => b.kind === "done" && statusFlag(b, "countsDone")) ?? list.find((b) => statusFlag(b, "countsDone"));
}

export function bucketOfKind(state: AppState, projectId: string, kind: BucketKind): Bucket | undefined {
  const def = defaultBucket(state, projectId);
  if (def?.kind === kind) return def;
  const list = bucketsOf(state, projectId).filter((b) => b.kind === kind);
  if (kind === "done") return list.find((b) => statusFlag(b, "countsDone")) ?? list[0] ?? doneBucket(state, projectId);
  return list[0];
}

/** The repaired statuses of the project's template, else the company workflow. */
export function templateStatusesFor(state: AppState, projectId: string): StatusLike[] {
  const project = state.projects.find((p) => p.id === projectId);
  const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  return template?.buckets?.length ? repairWorkflow(template.buckets) : companyWorkflow(state);
}

/** A project without buckets gets its statuses, with ids every installation makes alike. */
export function ensureBuckets(state: AppState, projectId: string): Bucket[] {
  const existing = bucketsOf(state, projectId);
  if (existing.length) return existing;
  const made = templateStatusesFor(state, projectId).map((status, order) => ({
    ...(copyStatus(status) as StatusLike),
    id: stableId("b", `${projectId}|ablauf|${order}`),
    projectId,
    order,
  })) as Bucket[];
  state.buckets.push(...made);
  return bucketsOf(state, projectId);
}

export function bucketAt(state: AppState, projectId: string, index: number): Bucket | undefined {
  return ensureBuckets(state, projectId)[index];
}

/** What a task's status implies: timers stop, and the completion time follows "counts as done". */
function statusEffects(state: AppState, task: Task, now: Moment): void {
  const bucket = bucketOf(state, task.bucketId);
  if (statusFlag(bucket, "stopsTimer")) stopTaskTimers(state, task.id, now);
  if (statusFlag(bucket, "countsDone")) task.completedAt ??= iso(now);
  else delete task.completedAt;
}

function liveTasksOf(state: AppState, bucketId: string, except?: string): Task[] {
  return state.tasks.filter((t) => t.bucketId === bucketId && !t.deleted && t.id !== except).sort((a, b) => a.order - b.order);
}

function renumber(tasks: Task[]): void {
  tasks.forEach((t, i) => {
    t.order = (i + 1) * 10;
  });
}

// ------------------------------------------------------------ creating and moving

export interface TaskInput {
  projectId: string;
  bucketId?: string;
  title?: string;
  notes?: string;
  assigneeIds?: string[];
  due?: string;
  color?: TaskColor;
  top?: boolean;
}

export function createTask(state: AppState, input: TaskInput, now: Moment = new Date()): string {
  ensureBuckets(state, input.projectId);
  const given = input.bucketId ? bucketOf(state, input.bucketId) : undefined;
  const bucket = given?.projectId === input.projectId ? given : defaultBucket(state, input.projectId);
  if (!bucket) throw new Error(msg("common.projectHasNoBuckets"));
  const orders = liveTasksOf(state, bucket.id).map((t) => t.order);
  const order = input.top ? Math.min(0, ...orders) - 10 : Math.max(0, ...orders) + 10;
  const task: Task = {
    id: uid("task"),
    projectId: input.projectId,
    bucketId: bucket.id,
    title: (input.title ?? "").trim() || msg("common.newTask"),
    notes: input.notes ?? "",
    assigneeIds: [...new Set(input.assigneeIds ?? [])],
    createdBy: state.me,
    createdAt: iso(now),
    color: input.color ?? "default",
    order,
    checklist: [],
  };
  if (input.due) task.due = input.due;
  addHistory(state, task, msg("files.created2"), now);
  if (statusFlag(bucket, "countsDone")) task.completedAt = iso(now);
  state.tasks.push(task);
  touchProject(state, input.projectId, now);
  return task.id;
}

function moveEntry(state: AppState, task: Task, from: Bucket | undefined, to: Bucket, now: Moment): void {
  addHistory(state, task, `${from?.name ?? "?"} → ${to.name}`, now, task.bucketId);
}

function checkTarget(state: AppState, taskId: string, bucketId: string): { task: Task; bucket: Bucket } | TaskResult {
  const task = taskOf(state, taskId);
  const bucket = bucketOf(state, bucketId);
  if (!task || !bucket) return fail("tasks.notFound");
  if (bucket.projectId !== task.projectId) return fail("tasks.bucketBelongsToADifferent");
  return { task, bucket };
}

/** Moves a task into a bucket before another task (at the end when that task is not there). */
export function moveTask(state: AppState, taskId: string, bucketId: string, beforeId?: string | null, now: Moment = new Date()): TaskResult {
  const checked = checkTarget(state, taskId, bucketId);
  if ("ok" in checked) return checked;
  const { task } = checked;
  let target = checked.bucket;
  let review: string | undefined;
  const decision = approvalCheck(state, task, target);
  if (decision.kind === "blocked") return { ok: false, reason: decision.reason };
  if (decision.kind === "review") {
    target = bucketOf(state, decision.bucket.id) ?? decision.bucket;
    review = target.name;
    beforeId = null;
  }
  const others = liveTasksOf(state, target.id, task.id);
  const at = beforeId ? others.findIndex((t) => t.id === beforeId) : -1;
  others.splice(at < 0 ? others.length : at, 0, task);
  const oldBucketId = task.bucketId;
  const changed = oldBucketId !== target.id;
  if (changed) {
    moveEntry(state, task, bucketOf(state, oldBucketId), target, now);
    task.bucketId = target.id;
  }
  renumber(others);
  if (changed) {
    statusEffects(state, task, now);
    renumber(liveTasksOf(state, oldBucketId));
    touchProject(state, task.projectId, now);
  }
  return review ? { ok: true, review } : { ok: true };
}

/** Sets only the task's order between its new neighbours (and its bucket). */
export function placeTask(
  state: AppState,
  taskId: string,
  bucketId: string,
  afterId?: string | null,
  beforeId?: string | null,
  now: Moment = new Date(),
): TaskResult {
  const checked = checkTarget(state, taskId, bucketId);
  if ("ok" in checked) return checked;
  const { task, bucket } = checked;
  const decision = approvalCheck(state, task, bucket);
  if (decision.kind === "blocked") return { ok: false, reason: decision.reason };
  if (decision.kind === "review") return moveTask(state, taskId, decision.bucket.id, null, now);
  let others = liveTasksOf(state, bucket.id, task.id);
  const find = (id?: string | null) => (id ? others.find((t) => t.id === id) : undefined);
  let after = find(afterId);
  let before = find(beforeId);
  if (after && before && after.order < before.order && before.order - after.order < MIN_ORDER_GAP) {
    renumber(others);
    others = liveTasksOf(state, bucket.id, task.id);
    after = find(afterId);
    before = find(beforeId);
  }
  let order: number;
  if (after && before) order = after.order < before.order ? (after.order + before.order) / 2 : after.order + 0.5;
  else if (after) order = after.order + 10;
  else if (before) order = before.order - 10;
  else order = Math.max(0, ...others.map((t) => t.order)) + 10;
  if (task.bucketId !== bucket.id) {
    moveEntry(state, task, bucketOf(state, task.bucketId), bucket, now);
    task.bucketId = bucket.id;
    task.order = order;
    statusEffects(state, task, now);
    touchProject(state, task.projectId, now);
  } else {
    task.order = order;
  }
  return { ok: true };
}

export function moveTaskToKind(state: AppState, taskId: string, kind: BucketKind, beforeId?: string | null, now: Moment = new Date()): TaskResult {
  const task = taskOf(state, taskId);
  if (!task) return fail("tasks.notFound");
  const own = bucketOf(state, task.bucketId);
  const target = own?.kind === kind ? own : bucketOfKind(state, task.projectId, kind);
  if (!target) {
    if (kind === "done") return toggleTaskDone(state, taskId, now);
    return fail("tasks.projectHasNoBucket", { label: kindLabel(state, kind) });
  }
  return moveTask(state, taskId, target.id, beforeId, now);
}

function isDoneTask(state: AppState, task: Task): boolean {
  return statusFlag(bucketOf(state, task.bucketId), "countsDone") || !!task.completedAt;
}

export function toggleTaskDone(state: AppState, taskId: string, now: Moment = new Date()): TaskResult {
  const task = taskOf(state, taskId);
  if (!task) return fail("tasks.notFound");
  const wasDone = isDoneTask(state, task);
  if (!wasDone) {
    const target = doneBucket(state, task.projectId);
    if (!target) {
      task.completedAt = iso(now);
      nextRepetition(state, task, now);
      return { ok: true };
    }
    const result = moveTask(state, taskId, target.id, null, now);
    if (result.ok && !result.review && task.repeat) nextRepetition(state, task, now);
    return result;
  }
  const own = bucketOf(state, task.bucketId);
  if (!own) return fail("status.needsDone");
  const result = moveTask(state, taskId, own.id, null, now);
  // Done only by its mark (a project without a done status): unchecking clears the mark.
  if (result.ok && !statusFlag(own, "countsDone")) delete task.completedAt;
  return result;
}

/** The next due day of a repeating task; monthly and yearly keep their day of month, clamped to short months. */
export function nextDueDay(rule: RepeatRule, from: string, keptDay?: number): string {
  const { y, m, d } = dayParts(from);
  const day = keptDay ?? d;
  switch (rule) {
    case "daily":
      return addDaysToDay(from, 1);
    case "weekdays": {
      let next = addDaysToDay(from, 1);
      while (weekdayOf(next) === 0 || weekdayOf(next) === 6) next = addDaysToDay(next, 1);
      return next;
    }
    case "weekly":
      return addDaysToDay(from, 7);
    case "monthly": {
      const ny = m === 12 ? y + 1 : y;
      const nm = m === 12 ? 1 : m + 1;
      return makeDay(ny, nm, Math.min(day, daysInMonth(ny, nm)));
    }
    case "yearly":
      return makeDay(y + 1, m, Math.min(day, daysInMonth(y + 1, m)));
  }
}

function reopenTarget(state: AppState, task: Task): Bucket | undefined {
  const history = task.history ?? [];
  for (let i = history.length - 1; i >= 0; i--) {
    const from = history[i].fromBucketId;
    if (!from) continue;
    const bucket = bucketOf(state, from);
    if (bucket && bucket.projectId === task.projectId && isOpenStatus(bucket)) return bucket;
  }
  return undefined;
}

function nextRepetition(state: AppState, task: Task, now: Moment): string | null {
  if (!task.repeat) return null;
  const lastMove = [...(task.history ?? [])].reverse().find((h) => h.fromBucketId);
  const fromBucket = lastMove ? bucketOf(state, lastMove.fromBucketId!) : undefined;
  const bucket = fromBucket && isOpenStatus(fromBucket) ? fromBucket : defaultBucket(state, task.projectId);
  const kept = task.repeatDay ?? (task.due ? dayParts(task.due).d : undefined);
  const base = task.due ?? isoDay(toMs(now));
  const due = nextDueDay(task.repeat, base, kept);
  const id = createTask(state, { projectId: task.projectId, bucketId: bucket?.id, title: task.title, notes: task.notes, assigneeIds: [...task.assigneeIds], color: task.color, due }, now);
  const next = taskOf(state, id)!;
  next.checklist = task.checklist.map((i) => ({ id: uid("cl"), text: i.text, done: false }));
  next.repeat = task.repeat;
  if ((task.repeat === "monthly" || task.repeat === "yearly") && kept !== undefined) next.repeatDay = kept;
  if (task.priority) next.priority = task.priority;
  if (task.attachments?.length) next.attachments = plainCopy(task.attachments);
  if (task.reminder) {
    const reminder = toMs(task.reminder);
    if (task.due) {
      const offset = reminder - new Date(`${task.due}T00:00:00`).getTime();
      next.reminder = iso(new Date(`${due}T00:00:00`).getTime() + offset);
    } else {
      const r = new Date(reminder);
      const at = new Date(`${due}T00:00:00`);
      at.setHours(r.getHours(), r.getMinutes(), r.getSeconds(), 0);
      next.reminder = iso(at);
    }
  }
  delete task.repeat;
  delete task.repeatDay;
  return id;
}

export function reopenTask(state: AppState, taskId: string, now: Moment = new Date()): TaskResult {
  const task = taskOf(state, taskId);
  if (!task) return fail("tasks.notFound");
  const def = defaultBucket(state, task.projectId);
  const target = reopenTarget(state, task) ?? (def && isOpenStatus(def) ? def : undefined);
  if (!target) return fail("tasks.noOpenBucket");
  return moveTask(state, taskId, target.id, null, now);
}

export function duplicateTask(state: AppState, taskId: string, now: Moment = new Date()): string | null {
  const task = taskOf(state, taskId);
  if (!task) return null;
  const copy: Task = plainCopy(task);
  copy.id = uid("task");
  copy.title = msg("tasks.copy", { title: task.title });
  copy.createdAt = iso(now);
  copy.checklist = copy.checklist.map((i) => ({ ...i, id: uid("cl") }));
  delete copy.history;
  delete copy.completedAt;
  delete copy.graph;
  delete copy.deleted;
  if (statusFlag(bucketOf(state, copy.bucketId), "countsDone")) copy.completedAt = iso(now);
  addHistory(state, copy, msg("tasks.duplicatedFrom", { title: task.title }), now);
  const siblings = liveTasksOf(state, task.bucketId);
  const at = siblings.findIndex((t) => t.id === task.id);
  state.tasks.push(copy);
  siblings.splice(at + 1, 0, taskOf(state, copy.id)!);
  renumber(siblings);
  return copy.id;
}

export function deleteTask(state: AppState, taskId: string, now: Moment = new Date()): void {
  const task = taskOf(state, taskId);
  if (!task || task.deleted) return;
  stopTaskTimers(state, taskId, now);
  task.deleted = true;
  addHistory(state, task, msg("common.deleted"), now);
}

/** A restored task whose bucket is gone lands in the project's default bucket, never in none. */
export function restoreTask(state: AppState, taskId: string, now: Moment = new Date()): void {
  const task = taskOf(state, taskId);
  if (!task || !task.deleted) return;
  delete task.deleted;
  if (!bucketOf(state, task.bucketId)) {
    const bucket = defaultBucket(state, task.projectId) ?? ensureBuckets(state, task.projectId)[0];
    if (bucket) {
      task.bucketId = bucket.id;
      task.order = Math.max(0, ...liveTasksOf(state, bucket.id, task.id).map((t) => t.order)) + 10;
    }
  }
  addHistory(state, task, msg("common.restored"), now);
}

// ------------------------------------------------------------ buckets

function renumberBuckets(list: Bucket[]): void {
  list.forEach((b, i) => {
    b.order = i;
  });
}

export function createBucket(state: AppState, projectId: string, fields: Partial<StatusLike>, afterBucketId?: string | null): string {
  const list = bucketsOf(state, projectId);
  const kind: BucketKind = fields.kind ?? "open";
  const status = copyStatus({ ...fields, kind, name: (fields.name ?? "").trim() || kindLabel(state, kind) } as StatusLike);
  delete status.isDefault;
  const bucket = { ...status, id: uid("bucket"), projectId, order: list.length } as Bucket;
  state.buckets.push(bucket);
  const at = afterBucketId ? list.findIndex((b) => b.id === afterBucketId) : -1;
  list.splice(at < 0 ? list.length : at + 1, 0, state.buckets[state.buckets.length - 1]);
  renumberBuckets(list);
  return bucket.id;
}

export function renameBucket(state: AppState, bucketId: string, name: string): void {
  const bucket = bucketOf(state, bucketId);
  const next = (name ?? "").trim();
  if (bucket && next) bucket.name = next;
}

export function updateBucket(state: AppState, bucketId: string, patch: StatusPatch, now: Moment = new Date()): TaskResult {
  const bucket = bucketOf(state, bucketId);
  if (!bucket) return fail("tasks.notFound");
  const list = bucketsOf(state, bucket.projectId);
  const result = updateStatus(list as StatusLike[], list.indexOf(bucket), patch);
  if (!result.ok) return result;
  for (const task of liveTasksOf(state, bucketId)) statusEffects(state, task, now);
  return { ok: true };
}

export function moveBucketTo(state: AppState, bucketId: string, index: number): void {
  const bucket = bucketOf(state, bucketId);
  if (!bucket) return;
  const list = bucketsOf(state, bucket.projectId);
  const from = list.indexOf(bucket);
  if (!Number.isInteger(index) || index < 0 || index >= list.length || index === from) return;
  list.splice(from, 1);
  list.splice(index, 0, bucket);
  renumberBuckets(list);
}

export function moveBucketBy(state: AppState, bucketId: string, delta: number): void {
  const bucket = bucketOf(state, bucketId);
  if (!bucket) return;
  moveBucketTo(state, bucketId, bucketsOf(state, bucket.projectId).indexOf(bucket) + delta);
}

/**
 * Removes a bucket. Its tasks move to the target first (approval applies, and
 * a move approval would block refuses the whole deletion before anything
 * changes); its deleted tasks point at the target, or without one at the
 * project's default bucket, so a later restore finds a bucket.
 */
export function deleteBucket(state: AppState, bucketId: string, targetBucketId?: string | null, now: Moment = new Date()): TaskResult {
  const bucket = bucketOf(state, bucketId);
  if (!bucket) return fail("tasks.notFound");
  const live = liveTasksOf(state, bucketId);
  const given = targetBucketId ? bucketOf(state, targetBucketId) : undefined;
  const target = given && given.projectId === bucket.projectId && given.id !== bucketId ? given : undefined;
  if (live.length && !target) return fail("tasks.chooseTargetBucket");
  for (const task of live) {
    const decision = approvalCheck(state, task, target);
    if (decision.kind === "blocked") return { ok: false, reason: decision.reason };
  }
  for (const task of live) {
    const result = moveTask(state, task.id, target!.id, null, now);
    if (!result.ok) return result;
  }
  const rest = bucketsOf(state, bucket.projectId).filter((b) => b.id !== bucketId);
  state.buckets.splice(state.buckets.indexOf(bucket), 1);
  renumberBuckets(rest);
  pickDefaultStatus(rest as StatusLike[]);
  const home = target ?? defaultBucket(state, bucket.projectId);
  if (home) for (const task of state.tasks) if (task.bucketId === bucketId && task.deleted) task.bucketId = home.id;
  return { ok: true };
}
