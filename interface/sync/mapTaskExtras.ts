// What projekt.json adds to the tasks Planner and To Do deliver: the workflow statuses, pins of
// channel messages, reminders, repeats, comments, history, people outside the company, and the
// attachment lists, which are reconciled with the attachments Planner or To Do hold.
import type { AppState, Bucket, Project, Task, TaskAttachment } from '../state/core/records';
import { applyStatusFields, pickDefaultStatus, type StatusLike } from '../state/domain/workflow/workflow';
import { SLICE_RECORDS, count, isObj, sameValue, str, writeIfChanged, type Obj, type Run } from './mapRun';

const extraOf = (p: { graph?: { extra?: Record<string, unknown> } }): Record<string, unknown> => p.graph?.extra ?? {};

/** The attachment lists read from Planner and To Do during one run, by task id. */
export type GraphAttachments = Map<string, { source: 'planner' | 'todo'; list: TaskAttachment[] }>;

/** A projekt.json that was read, with its project. */
export interface ProjectDocRead {
  project: Project;
  doc: Obj;
}

/** The readable projekt.json documents of this snapshot whose projects exist. */
export function projectDocsOf(state: AppState, docs: readonly Obj[]): ProjectDocRead[] {
  const out: ProjectDocRead[] = [];
  for (const doc of docs) {
    const project = state.projects.find((p) => p.id === doc.id);
    if (project) out.push({ project, doc });
  }
  return out;
}

/** Where a task's attachments live in Microsoft 365. */
export function taskBackend(task: Task): 'todo' | 'planner' | undefined {
  const extra = extraOf(task);
  if (extra.todoListId || extra.listId) return 'todo';
  if (extra.planId) return 'planner';
  return undefined;
}

function fnv36(text: string): string {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(36);
}

/** The stable id of an attachment that came from Microsoft 365. */
export function remoteAttachmentId(a: { todo?: { kind?: string; id?: string }; url?: string; name?: string }): string {
  return `ta-m-${fnv36(a.todo?.id ? `${a.todo.kind ?? ''}:${a.todo.id}` : `u:${a.url ?? a.name ?? ''}`)}`;
}

type Att = TaskAttachment & { todo?: { kind?: string; id?: string }; ref?: string; error?: { code: string; wait?: boolean } };

const waitsForUpload = (a: Att) => !a.conversationId && !!(a.fileId || a.url || a.todo) && !a.inM365 && (!a.error || !!a.error.wait);

/** The attachments read from Microsoft 365 reconciled with the local list. */
export function reconcileAttachments(local: readonly Att[], remote: readonly Att[]): Att[] {
  const taken = new Set<Att>();
  const out: Att[] = [];
  for (const r of remote) {
    const id = remoteAttachmentId(r);
    const match = local.find((l) => !taken.has(l) && (l.id === id || (!!r.todo?.id && l.todo?.id === r.todo.id) || (!!r.url && l.url === r.url) || (!l.inM365 && !l.url && !!l.fileId && l.name === r.name)));
    if (match) taken.add(match);
    const next: Att = { ...r, id: match?.id ?? id, inM365: true };
    if (match?.fileId) next.fileId = match.fileId;
    if (match?.error && match.error.code.includes('share')) next.error = match.error;
    out.push(next);
  }
  for (const l of local) {
    if (taken.has(l)) continue;
    if (l.conversationId || (waitsForUpload(l) && !l.ref)) out.push(l);
  }
  return out;
}

/** Statuses of projekt.json: for projects without a plan they are the buckets ("local"); with a plan they dress the Planner buckets ("planner"). */
export function applyStatuses(run: Run, docs: readonly ProjectDocRead[], phase: 'local' | 'planner'): void {
  const { state } = run;
  for (const { project, doc } of docs) {
    const statuses = (Array.isArray(doc.statuses) ? doc.statuses : []).filter(isObj) as (Obj & StatusLike)[];
    if (!statuses.length) continue;
    const planned = typeof extraOf(project).planId === 'string';
    const mine = state.buckets.filter((b) => b.projectId === project.id);
    if (phase === 'local') {
      if (planned || mine.some((b) => run.pending.has(b.id))) continue;
      const withId = statuses.filter((s) => typeof s.id === 'string');
      if (!withId.length) continue;
      const keep = new Set<string>();
      for (const s of withId) {
        const id = s.id as string;
        keep.add(id);
        let bucket = mine.find((b) => b.id === id);
        if (!bucket) {
          bucket = { id, projectId: project.id, name: String(s.name ?? ''), kind: s.kind ?? 'open', order: 0 };
          state.buckets.push(bucket);
          count(run, 'buckets');
        }
        const next = { ...bucket } as Bucket;
        applyStatusFields(next, s);
        next.order = typeof s.order === 'number' ? s.order : bucket.order;
        delete next.unconfirmed;
        writeIfChanged(run, 'buckets', bucket, next);
      }
      const list = state.buckets.filter((b) => keep.has(b.id) && b.projectId === project.id).sort((a, b) => a.order - b.order);
      const target = list.find((b) => b.isDefault) ?? list[0];
      for (const task of state.tasks) {
        if (task.projectId === project.id && !keep.has(task.bucketId) && target && !run.pending.has(task.id)) writeIfChanged(run, 'tasks', task, { ...task, bucketId: target.id });
      }
      const before = state.buckets.length;
      state.buckets = state.buckets.filter((b) => b.projectId !== project.id || keep.has(b.id));
      if (state.buckets.length !== before) count(run, 'buckets', before - state.buckets.length);
    } else {
      if (!planned) continue;
      for (const s of statuses) {
        if (typeof s.graphId !== 'string') continue;
        const bucket = mine.find((b) => b.graph?.id === s.graphId);
        if (!bucket || run.pending.has(bucket.id)) continue;
        const next = { ...bucket } as Bucket;
        applyStatusFields(next, s);
        next.name = bucket.name;
        delete next.unconfirmed;
        writeIfChanged(run, 'buckets', bucket, next);
      }
      const list = state.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
      const before = JSON.stringify(list);
      pickDefaultStatus(list as StatusLike[]);
      if (JSON.stringify(list) !== before) count(run, 'buckets');
    }
  }
}

/** Document attachment lists kept for the merge with Microsoft 365's lists, by task id. */
export type DocAttachments = Map<string, { projectId: string; graphId: string; list: Att[] }>;

/** Pins of channel messages and the extras of tasks from each projekt.json. */
export function applyTaskExtras(run: Run, docs: readonly ProjectDocRead[], graphAttachments: GraphAttachments, docAttachments: DocAttachments): void {
  const { state } = run;
  const people = new Set(state.people.map((p) => p.id));
  for (const { project, doc } of docs) {
    if (run.pending.has(project.id)) continue;
    if (isObj(doc.channelPins)) {
      const pins = doc.channelPins as Record<string, unknown>;
      const channels = new Set(state.channels.filter((c) => c.kind === 'channel' && c.projectId === project.id).map((c) => c.id));
      for (const m of state.chat) {
        if (!channels.has(m.channelId) || !m.graph?.id || run.pending.has(m.id)) continue;
        const pin = pins[m.graph.id];
        const next = { ...m };
        if (isObj(pin) && typeof pin.by === 'string' && typeof pin.at === 'string') next.pinned = { by: pin.by, at: pin.at };
        else delete next.pinned;
        writeIfChanged(run, 'chat', m, next);
      }
    }
    const tasks = isObj(doc.tasks) ? (doc.tasks as Record<string, unknown>) : {};
    for (const [gid, extras] of Object.entries(tasks)) {
      if (!isObj(extras)) continue;
      const task = state.tasks.find((t) => t.graph?.id === gid && t.projectId === project.id);
      if (!task || run.pending.has(task.id)) continue;
      const next: Task = { ...task };
      const backend = taskBackend(task);
      if (extras.reminder !== undefined && backend !== 'todo') next.reminder = str(extras.reminder);
      if (extras.repeat !== undefined) next.repeat = extras.repeat as Task['repeat'];
      if (extras.repeatDay !== undefined) next.repeatDay = extras.repeatDay as number;
      if (Array.isArray(extras.comments)) next.comments = extras.comments as Task['comments'];
      if (Array.isArray(extras.history)) next.history = extras.history as Task['history'];
      const outside = (Array.isArray(extras.assigneeIds) ? (extras.assigneeIds as unknown[]) : []).filter((id): id is string => typeof id === 'string' && !people.has(id) && !id.startsWith('u-'));
      next.assigneeIds = [...new Set([...task.assigneeIds.filter((id) => people.has(id)), ...outside])];
      if (Array.isArray(extras.attachments)) {
        const list = (extras.attachments as unknown[]).filter(isObj) as unknown as Att[];
        if (graphAttachments.has(task.id) || backend) docAttachments.set(task.id, { projectId: project.id, graphId: gid, list });
        if (!graphAttachments.has(task.id) && !backend) {
          const current = (task.attachments ?? []) as Att[];
          next.attachments = list.map((a) => ({ ...(current.find((c) => c.id === a.id) ?? {}), ...a }));
        }
      }
      for (const k of Object.keys(next) as (keyof Task)[]) if (next[k] === undefined) delete next[k];
      writeIfChanged(run, 'tasks', task, next);
    }
  }
}

/**
 * Each task with an attachment list from Planner or To Do: current, Microsoft 365's and the
 * document's lists merged. Answers the projects whose projekt.json must be written again.
 */
export function* mergeTaskAttachments(run: Run, graphAttachments: GraphAttachments, docAttachments: DocAttachments): Generator<void, { projectId: string; tasks: string[] }[], void> {
  const { state } = run;
  const rewrite = new Map<string, Set<string>>();
  for (const task of state.tasks) {
    if (++run.steps % SLICE_RECORDS === 0) yield;
    const remote = graphAttachments.get(task.id);
    if (!remote || task.deleted || run.pending.has(task.id)) continue;
    const fromDoc = docAttachments.get(task.id);
    const own = (task.attachments ?? []) as Att[];
    // Nothing here and nothing read: the common case, left without building anything.
    if (!fromDoc && !own.length && !remote.list.length && task.attachments === undefined) continue;
    const local = fromDoc ? [...own] : own;
    for (const a of fromDoc?.list ?? []) {
      const at = local.findIndex((l) => l.id === a.id);
      if (at >= 0) local[at] = { ...local[at], ...a };
      else local.push(a);
    }
    const merged = reconcileAttachments(local, remote.list as Att[]);
    if (fromDoc && JSON.stringify(fromDoc.list) !== JSON.stringify(merged)) {
      const set = rewrite.get(fromDoc.projectId) ?? new Set<string>();
      set.add(fromDoc.graphId);
      rewrite.set(fromDoc.projectId, set);
    }
    if (merged.length ? sameValue(task.attachments, merged) : task.attachments === undefined) continue;
    const next: Task = { ...task, attachments: merged };
    if (!merged.length) delete next.attachments;
    writeIfChanged(run, 'tasks', task, next);
  }
  return [...rewrite].map(([projectId, tasks]) => ({ projectId, tasks: [...tasks] }));
}
