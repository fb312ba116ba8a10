// The mapper's tasks: Planner plans of the company team and my To Do lists become the buckets and
// tasks of the projects they belong to. A second plan named like a project that already has one
// is a duplicate: its tasks land in that project's buckets, and the plan is recorded so that the
// user can merge it away. Local knowledge Planner does not hold (reminders, comments, history,
// attachments, people outside the company) stays on the task.
import { stableId } from '../state/core/ids';
import type { Bucket, ChecklistItem, Project, Task, TaskAttachment } from '../state/core/records';
import { fromGraphDateTime, fromPlannerCategories, fromPlannerPriority } from '../state/domain/m365/graphConvert';
import { isoDay } from '../state/domain/shared/days';
import { companyWorkflow, guessStatusKind, pickDefaultStatus, statusFlag, statusForTodo, type StatusLike } from '../state/domain/workflow/workflow';
import { bucketNameKey } from './bucketDups';
import { SLICE_RECORDS, count, defined, isObj, sameValue, str, writeIfChanged, personIdOfEntra, type Obj, type Run } from './mapRun';
import { t } from './outside';
import type { PlanRead, TodoListRead } from './taskReaders';
import { guidFromText } from './util';
import { remoteAttachmentId, type GraphAttachments } from './mapTaskExtras';

const extraOf = (p: { graph?: { extra?: Record<string, unknown> } }): Record<string, unknown> => p.graph?.extra ?? {};
const byHint = (a: Obj, b: Obj) => String(a.orderHint ?? '').localeCompare(String(b.orderHint ?? ''));
const plain = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Task fields only this program knows; a rebuild from Planner or To Do keeps them. */
const LOCAL_TASK_FIELDS = ['externalIds', 'reminder', 'repeat', 'repeatDay', 'comments', 'history', 'attachments'] as const;


const hasDoc = (p: Project) => !!p.graph?.id && !p.folderOnly;

function chooseDefault(run: Run, projectId: string): void {
  const list = run.state.buckets.filter((b) => b.projectId === projectId).sort((a, b) => a.order - b.order);
  const before = JSON.stringify(list);
  pickDefaultStatus(list as StatusLike[]);
  if (JSON.stringify(list) !== before) count(run, 'buckets');
}

function keepLocal(next: Task, existing: Task | undefined): Task {
  if (!existing) return next;
  const out = next as unknown as Obj;
  for (const k of LOCAL_TASK_FIELDS) if (existing[k] !== undefined && out[k] === undefined) out[k] = existing[k];
  return next;
}

/** What a Planner task maps to, before it is built into a record: the task's own fields and its Graph ids. */
type PlannerFields = Pick<Task, 'createdAt' | 'id' | 'projectId' | 'bucketId' | 'title' | 'notes' | 'assigneeIds' | 'createdBy' | 'due' | 'color' | 'order' | 'checklist' | 'completedAt' | 'priority'> & {
  gid: string;
  etag?: string;
  detailsEtag?: string;
  orderHint: unknown;
  planId: string;
};

const hasKeys = (o: Obj): boolean => {
  for (const _ in o) return true;
  return false;
};

/** The fields a task built from Planner has; the local ones are kept from the task as it is. */
const PLANNER_TASK_KEYS = new Set<string>(['createdAt', 'id', 'projectId', 'bucketId', 'title', 'notes', 'assigneeIds', 'createdBy', 'due', 'color', 'order', 'checklist', 'completedAt', 'priority', 'graph', ...LOCAL_TASK_FIELDS]);
const PLANNER_GRAPH_KEYS = new Set(['id', 'etag', 'detailsEtag', 'extra']);

/**
 * Whether the task already is, field for field, the record `f` would build (the same rule as
 * writing only when the JSON differs, without building the record first).
 */
function isPlannerTask(e: Task, f: PlannerFields): boolean {
  const task = e as unknown as Obj;
  for (const k in task) if (task[k] !== undefined && !PLANNER_TASK_KEYS.has(k)) return false;
  if (e.createdAt !== f.createdAt || e.id !== f.id || e.projectId !== f.projectId || e.bucketId !== f.bucketId || e.title !== f.title || e.notes !== f.notes
    || e.createdBy !== f.createdBy || e.due !== f.due || e.color !== f.color || e.order !== f.order || e.completedAt !== f.completedAt || e.priority !== f.priority) return false;
  if (!sameValue(e.assigneeIds, f.assigneeIds) || !sameValue(e.checklist, f.checklist)) return false;
  const g = e.graph as Obj | undefined;
  if (!isObj(g) || g.id !== f.gid || g.etag !== f.etag || g.detailsEtag !== f.detailsEtag) return false;
  for (const k in g) if (g[k] !== undefined && !PLANNER_GRAPH_KEYS.has(k)) return false;
  const x = g.extra;
  if (!isObj(x) || !sameValue(x.orderHint, f.orderHint) || !sameValue(x.planId, f.planId)) return false;
  for (const k in x) if (x[k] !== undefined && k !== 'orderHint' && k !== 'planId') return false;
  return true;
}

function colleagueFromPlanner(run: Run, userId: string): string {
  const { state } = run;
  const known = personIdOfEntra(run, userId);
  if (known) return known;
  const id = stableId('u', userId);
  if (!state.people.some((p) => p.id === id)) {
    state.people.push({ id, name: t('people.colleagueFromPlanner'), initials: '?', email: '', title: '', graph: { id: userId } });
    count(run, 'people');
  }
  return id;
}

const indexes = new WeakMap<Run, Map<string, Task>>();

/** Tasks by Graph id, built once a run and kept up to date as tasks are added. */
function taskIndex(run: Run): Map<string, Task> {
  let index = indexes.get(run);
  if (!index) {
    index = new Map();
    for (const t of run.state.tasks) if (t.graph?.id) index.set(t.graph.id, t);
    indexes.set(run, index);
  }
  return index;
}

/** The tasks of one plan into one project, `bucketOf` giving the state bucket of a Planner bucket id. */
function* mapPlanTasks(run: Run, project: Project, plan: PlanRead, bucketOf: (graphBucketId: string) => Bucket | undefined, attachments: GraphAttachments, markUnseen: boolean): Generator<void, void, void> {
  const { state } = run;
  const people = new Set(state.people.map((p) => p.id));
  const groups = new Map<string, Obj[]>();
  for (const task of plan.tasks as Obj[]) {
    const b = String(task.bucketId ?? '');
    const group = groups.get(b);
    if (group) group.push(task);
    else groups.set(b, [task]);
  }
  const seen = new Set<string>();
  const byGraph = taskIndex(run);
  for (const [graphBucket, tasks] of groups) {
    tasks.sort((a, b) => plain(String(a.orderHint ?? ''), String(b.orderHint ?? '')));
    const bucket = bucketOf(graphBucket);
    for (const [position, item] of tasks.entries()) {
      if (++run.steps % SLICE_RECORDS === 0) yield;
      const gid = String(item.id);
      seen.add(gid);
      const existing = byGraph.get(gid);
      if (!bucket || (existing && run.pending.has(existing.id))) continue;
      const details = isObj(plan.details[gid]) ? (plan.details[gid] as Obj) : undefined;
      const assigned = Object.keys(isObj(item.assignments) ? item.assignments : {}).map((uid) => colleagueFromPlanner(run, uid));
      for (const p of assigned) people.add(p);
      const kept = existing?.assigneeIds ?? [];
      const assigneeIds = assigned.length || kept.length ? [...new Set([...assigned, ...kept.filter((id) => !people.has(id))])] : [];
      const checklistRead = details && isObj(details.checklist) ? details.checklist : undefined;
      const checklist = checklistRead && hasKeys(checklistRead)
        ? Object.entries(checklistRead)
          .filter(([, v]) => isObj(v))
          .sort(([, a], [, b]) => -byHint(a as Obj, b as Obj))
          .map(([key, v]) => {
            const old = existing?.checklist.find((c) => c.id === key || guidFromText(c.id) === key);
            return { id: old?.id ?? key, text: String((v as Obj).title ?? ''), done: (v as Obj).isChecked === true } as ChecklistItem;
          })
        : checklistRead ? [] : existing?.checklist ?? [];
      const creator = isObj(item.createdBy) && isObj(item.createdBy.user) ? str(item.createdBy.user.id) : undefined;
      const due = str(item.dueDateTime);
      const categories = isObj(item.appliedCategories) ? (item.appliedCategories as Record<string, boolean>) : undefined;
      const percent = Number(item.percentComplete ?? 0);
      const fields: PlannerFields = {
        createdAt: existing?.createdAt ?? str(item.createdDateTime) ?? run.at,
        id: existing?.id ?? stableId('t', gid),
        projectId: project.id,
        bucketId: bucket.id,
        title: str(item.title) ?? '',
        notes: (details && str(details.description)) ?? existing?.notes ?? '',
        assigneeIds,
        createdBy: creator ? personIdOfEntra(run, creator) ?? existing?.createdBy : existing?.createdBy,
        due: due ? isoDay(fromGraphDateTime({ dateTime: due }) ?? due) : undefined,
        color: fromPlannerCategories(categories),
        order: position,
        checklist,
        completedAt: percent >= 100 ? str(item.completedDateTime) ?? existing?.completedAt ?? run.at : undefined,
        priority: fromPlannerPriority(typeof item.priority === 'number' ? item.priority : undefined),
        gid,
        etag: str(item['@odata.etag']),
        detailsEtag: (details && str(details['@odata.etag'])) ?? existing?.graph?.detailsEtag,
        orderHint: item.orderHint,
        planId: plan.plan.id,
      };
      if (details && isObj(details.references)) {
        attachments.set(fields.id, {
          source: 'planner',
          list: !hasKeys(details.references) ? [] : Object.entries(details.references).filter(([, v]) => isObj(v)).map(([url, v]) => {
            let address = url;
            try {
              address = decodeURIComponent(url);
            } catch {
              /* the key as it is */
            }
            const last = address.split('?')[0].split('/').filter(Boolean).pop() ?? address;
            let shown = last;
            try {
              shown = decodeURIComponent(last);
            } catch {
              /* as it is */
            }
            return { id: remoteAttachmentId({ url: address }), name: str((v as Obj).alias) || shown, url: address, ref: url, inM365: true };
          }),
        });
      }
      // A plan read again mostly holds what the tasks already are: compared first, built only when different.
      if (existing && isPlannerTask(existing, fields)) continue;
      const next = keepLocal(defined({
        createdAt: fields.createdAt,
        id: fields.id,
        projectId: fields.projectId,
        bucketId: fields.bucketId,
        title: fields.title,
        notes: fields.notes,
        assigneeIds: fields.assigneeIds,
        createdBy: fields.createdBy,
        due: fields.due,
        color: fields.color,
        order: fields.order,
        checklist: fields.checklist,
        completedAt: fields.completedAt,
        priority: fields.priority,
        graph: defined({ id: gid, etag: fields.etag, detailsEtag: fields.detailsEtag, extra: { orderHint: fields.orderHint, planId: fields.planId } }),
      }) as Task, existing);
      if (existing) writeIfChanged(run, 'tasks', existing, next);
      else {
        state.tasks.push(next);
        byGraph.set(gid, next);
        count(run, 'tasks');
      }
    }
  }
  if (!markUnseen) return;
  for (const task of state.tasks) {
    if (task.projectId !== project.id || task.deleted || run.pending.has(task.id) || !task.graph?.id || seen.has(task.graph.id)) continue;
    if (extraOf(task).planId !== plan.plan.id) continue;
    task.deleted = true;
    count(run, 'tasks');
  }
}

/** One plan into the project it belongs to; false when none does. */
function* mapPlan(run: Run, plan: PlanRead, attachments: GraphAttachments): Generator<void, boolean, void> {
  const { state } = run;
  const title = str(plan.plan.title) ?? '';
  const project = state.projects.find((p) => extraOf(p).planId === plan.plan.id)
    ?? state.projects.find((p) => hasDoc(p) && !extraOf(p).planId && p.name === title);
  if (!project) return false;
  const extra = { ...extraOf(project), planId: plan.plan.id, planEtag: str(plan.plan['@odata.etag']) ?? '' };
  if (!run.pending.has(project.id)) writeIfChanged(run, 'projects', project, { ...project, graph: { ...(project.graph ?? { id: '' }), extra } });

  const graphBuckets = [...(plan.buckets as Obj[])].sort((a, b) => plain(String(a.orderHint ?? ''), String(b.orderHint ?? '')));
  const mine = () => state.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
  const stateOf = new Map<string, Bucket>();
  graphBuckets.forEach((gb, position) => {
    const gid = String(gb.id);
    const name = str(gb.name) ?? '';
    let bucket = mine().find((b) => b.graph?.id === gid) ?? mine().find((b) => !b.graph?.id && bucketNameKey(b.name) === bucketNameKey(name));
    if (bucket && run.pending.has(bucket.id)) {
      stateOf.set(gid, bucket);
      return;
    }
    if (!bucket) {
      bucket = { id: stableId('b', gid), projectId: project.id, name, ...guessStatusKind(name, position, graphBuckets.length), order: position };
      state.buckets.push(bucket);
      count(run, 'buckets');
    }
    stateOf.set(gid, bucket);
    writeIfChanged(run, 'buckets', bucket, { ...bucket, projectId: project.id, name, order: position, graph: { ...(bucket.graph ?? {}), id: gid, etag: str(gb['@odata.etag']), extra: { orderHint: gb.orderHint } } } as Bucket);
  });
  const planIds = new Set(graphBuckets.map((b) => String(b.id)));
  // Buckets gone from the plan; of two buckets with one Graph id the first by order stays.
  const firstOf = new Map<string, Bucket>();
  const drop = new Set<string>();
  for (const b of mine()) {
    if (!b.graph?.id || run.pending.has(b.id)) continue;
    if (!planIds.has(b.graph.id)) {
      drop.add(b.id);
      continue;
    }
    const first = firstOf.get(b.graph.id);
    if (!first) firstOf.set(b.graph.id, b);
    else {
      for (const task of state.tasks) if (task.bucketId === b.id) task.bucketId = first.id;
      drop.add(b.id);
      if (stateOf.get(b.graph.id) === b) stateOf.set(b.graph.id, first);
    }
  }
  if (drop.size) {
    state.buckets = state.buckets.filter((b) => !drop.has(b.id));
    count(run, 'buckets', drop.size);
  }
  chooseDefault(run, project.id);
  yield* mapPlanTasks(run, project, plan, (gid) => stateOf.get(gid), attachments, true);
  return true;
}

/** Every plan read; a second plan named like a project that has one is recorded as its duplicate. */
export function* mapPlans(run: Run, plans: readonly PlanRead[], attachments: GraphAttachments): Generator<void, void, void> {
  const { state } = run;
  const graph = (state.graph ??= {});
  const earlier = (isObj(graph.duplicatePlans) ? graph.duplicatePlans : {}) as Record<string, Obj[]>;
  const readIds = new Set(plans.map((p) => p.plan.id));
  const left: PlanRead[] = [];
  for (const plan of plans) {
    if (!(yield* mapPlan(run, plan, attachments))) left.push(plan);
    yield;
  }
  const duplicates: Record<string, Obj[]> = {};
  for (const plan of left) {
    const title = str(plan.plan.title) ?? '';
    const project = state.projects.find((p) => !p.archived && p.name === title && typeof extraOf(p).planId === 'string' && extraOf(p).planId !== plan.plan.id && readIds.has(String(extraOf(p).planId)));
    if (!project) continue;
    const names = new Map((plan.buckets as Obj[]).map((b) => [String(b.id), str(b.name) ?? '']));
    const own = state.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
    const fallback = own.find((b) => b.isDefault) ?? own[0];
    yield* mapPlanTasks(run, project, plan, (gid) => own.find((b) => bucketNameKey(b.name) === bucketNameKey(names.get(gid) ?? '')) ?? fallback, attachments, false);
    const before = (earlier[project.id] ?? []).find((d) => d.id === plan.plan.id);
    (duplicates[project.id] ??= []).push(defined({
      id: plan.plan.id, title, etag: str(plan.plan['@odata.etag']),
      buckets: (plan.buckets as Obj[]).map((b) => ({ id: String(b.id), name: str(b.name) ?? '' })),
      tasks: plan.tasks.length, merging: before?.merging,
    }));
  }
  // Tasks of a duplicate that is no longer read are gone with it.
  const stillRead = new Set(Object.values(duplicates).flat().map((d) => String(d.id)));
  const gonePlans = new Set(Object.values(earlier).flat().map((d) => String(d.id)).filter((id) => !stillRead.has(id) && !readIds.has(id)));
  if (gonePlans.size) {
    for (const task of state.tasks) {
      if (task.deleted || run.pending.has(task.id) || !gonePlans.has(String(extraOf(task).planId ?? ''))) continue;
      task.deleted = true;
      count(run, 'tasks');
    }
  }
  const before = JSON.stringify(graph.duplicatePlans ?? null);
  if (Object.keys(duplicates).length) graph.duplicatePlans = duplicates;
  else delete graph.duplicatePlans;
  if (JSON.stringify(graph.duplicatePlans ?? null) !== before) count(run, 'graph');
}

/** What the account may read of Planner, and which projects have no plan among those read. */
export function mapTasksAccess(run: Run, plannerRead: string | undefined, plans: readonly PlanRead[] | undefined): void {
  const { state } = run;
  const graph = (state.graph ??= {});
  const before = JSON.stringify(graph.tasksAccess ?? null);
  if (!plannerRead) delete graph.tasksAccess;
  else {
    const read = new Set((plans ?? []).map((p) => p.plan.id));
    const missing = plannerRead === 'ok'
      ? state.projects.filter((p) => !p.archived && !p.baseId && typeof extraOf(p).planId === 'string' && !read.has(String(extraOf(p).planId))).map((p) => p.id)
      : undefined;
    graph.tasksAccess = defined({ read: plannerRead, team: state.company.teamName || undefined, missingPlans: missing });
  }
  if (JSON.stringify(graph.tasksAccess ?? null) !== before) count(run, 'graph');
}

/** One To Do list into the project it belongs to. */
export function mapTodoList(run: Run, read: TodoListRead, attachments: GraphAttachments): void {
  const { state } = run;
  const name = str(read.list.displayName) ?? '';
  const project = state.projects.find((p) => extraOf(p).todoListId === read.list.id)
    ?? state.projects.find((p) => hasDoc(p) && !extraOf(p).todoListId && p.name === name);
  if (!project) return;
  if (!run.pending.has(project.id)) writeIfChanged(run, 'projects', project, { ...project, graph: { ...(project.graph ?? { id: '' }), extra: { ...extraOf(project), todoListId: read.list.id } } });
  if (!state.buckets.some((b) => b.projectId === project.id)) {
    companyWorkflow(state).forEach((s, position) => {
      const { flags: _f, unconfirmed: _u, ...status } = s;
      state.buckets.push({ ...status, id: stableId('b', `${read.list.id}:${position}`), projectId: project.id, order: position } as Bucket);
      count(run, 'buckets');
    });
  }
  const buckets = state.buckets.filter((b) => b.projectId === project.id).sort((a, b) => a.order - b.order);
  const seen = new Set<string>();
  const byGraph = taskIndex(run);
  read.tasks.forEach((item: Obj, position) => {
    const gid = String(item.id);
    seen.add(gid);
    const existing = byGraph.get(gid);
    if (existing && run.pending.has(existing.id)) return;
    const current = existing ? buckets.find((b) => b.id === existing.bucketId) : undefined;
    const status = String(item.status ?? 'notStarted');
    const bucket = statusForTodo(buckets, status, current) ?? buckets.find((b) => statusFlag(b, 'countsDone') && status === 'completed') ?? buckets[0];
    if (!bucket) return;
    const body = isObj(item.body) ? str(item.body.content)?.trim() : undefined;
    const due = isObj(item.dueDateTime) ? fromGraphDateTime(item.dueDateTime as { dateTime?: string }) : null;
    const reminder = item.isReminderOn === true && isObj(item.reminderDateTime) ? fromGraphDateTime(item.reminderDateTime as { dateTime?: string }) ?? undefined : undefined;
    const checklist = (Array.isArray(item.checklistItems) ? (item.checklistItems as Obj[]) : []).map((c) => {
      const old = existing?.checklist.find((x) => x.id === c.id);
      return { id: old?.id ?? String(c.id), text: String(c.displayName ?? ''), done: c.isChecked === true };
    });
    const importance = str(item.importance);
    const next = keepLocal(defined({
      createdAt: existing?.createdAt ?? str(item.createdDateTime) ?? run.at,
      id: existing?.id ?? stableId('t', gid),
      projectId: project.id,
      bucketId: bucket.id,
      title: str(item.title) ?? '',
      notes: body ?? '',
      assigneeIds: existing?.assigneeIds ?? [state.me],
      externalIds: existing?.externalIds,
      createdBy: existing?.createdBy,
      due: due ? isoDay(due) : undefined,
      color: existing?.color ?? 'default',
      order: existing?.order ?? position,
      checklist,
      completedAt: status === 'completed' ? (isObj(item.completedDateTime) ? fromGraphDateTime(item.completedDateTime as { dateTime?: string }) : null) ?? existing?.completedAt ?? run.at : undefined,
      priority: importance === 'high' ? 'important' : importance === 'low' ? 'low' : undefined,
      reminder,
      graph: defined({ id: gid, etag: str(item['@odata.etag']), extra: { todoListId: read.list.id } }),
    }) as Task, existing);
    if (reminder === undefined) delete next.reminder;
    if (Array.isArray(item.attachments) && Array.isArray(item.linkedResources)) {
      const files = (item.attachments as Obj[]).map((a) => ({ id: remoteAttachmentId({ todo: { kind: 'file', id: String(a.id) } }), name: String(a.name ?? ''), inM365: true, todo: { id: String(a.id), kind: 'file', size: Number(a.size) || 0, mime: str(a.contentType) } }));
      const links = (item.linkedResources as Obj[]).filter((l) => typeof l.webUrl === 'string' && l.webUrl).map((l) => {
        const url = String(l.webUrl);
        const shortName = url.replace(/^https?:\/\//, '').split(/[/?#]/)[0];
        return { id: remoteAttachmentId({ todo: { kind: 'link', id: String(l.id) } }), name: str(l.displayName)?.trim() || shortName, url, inM365: true, todo: { id: String(l.id), kind: 'link' } };
      });
      attachments.set(next.id, { source: 'todo', list: [...files, ...links] as TaskAttachment[] });
    }
    if (existing) writeIfChanged(run, 'tasks', existing, next);
    else {
      state.tasks.push(next);
      byGraph.set(gid, next);
      count(run, 'tasks');
    }
  });
  for (const task of state.tasks) {
    if (task.projectId !== project.id || task.deleted || run.pending.has(task.id) || extraOf(task).todoListId !== read.list.id || seen.has(String(task.graph?.id))) continue;
    task.deleted = true;
    count(run, 'tasks');
  }
}

