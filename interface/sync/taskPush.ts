// The push handlers of project tasks: a project's Planner plan or To Do list, its buckets (the
// workflow statuses) and its tasks. Every Planner write sends If-Match; a 412 reads the item again
// and tells a harmless concurrent change from a real conflict. Buckets of a new project are made
// under a lock file in the project folder, so that two devices do not make them twice.
import type { AppState, Bucket, ChecklistItem, Project, Task } from '../state/core/records';
import { toPlannerCategories, toPlannerPriority, plannerOrderHint, fromPlannerCategories, fromPlannerPriority } from '../state/domain/m365/graphConvert';
import { projectTitle } from '../state/domain/naming/naming';
import { moduleOn } from '../state/domain/setup/setup';
import { bucketsOf, plannerPercent, todoStatusOf } from '../state/domain/workflow/workflow';
import { bucketNameKey } from './bucketDups';
import { projectDoc } from './docs';
import type { GraphAnswer } from './http';
import { personId } from './map';
import { appLog, kurz, t } from './outside';
import { findCreatedTask, findTodoList, registerPushHandler, type PushContext, type PushHandler } from './push';
import type { PushResult, QueueItem, SyncOp } from './queueTypes';
import { projectDocPath } from './sharedWrite';
import { GraphError, graphGetAll, guidFromText } from './util';

type Obj = Record<string, unknown>;
type Backend = 'planner' | 'todo' | undefined;

/** The lock file under which one device at a time makes a project's buckets. */
export const BUCKET_LOCK = 'ablauf-anlegen.json';
/** A lock older than this counts as abandoned. */
export const BUCKET_LOCK_MS = 2 * 60000;

const REPRESENTATION = { prefer: 'return=representation' };
const extraOf = (r: { graph?: { extra?: Obj } } | undefined): Obj => r?.graph?.extra ?? {};
const str = (v: unknown): string | undefined => (typeof v === 'string' && v ? v : undefined);
const nowOf = (ctx: PushContext) => ctx.now?.() ?? Date.now();
const planOf = (p: Project | undefined) => str(extraOf(p).planId);
const listIdOf = (p: Project | undefined) => str(extraOf(p).todoListId);
const enc = encodeURIComponent;

/** Where a project's tasks live: To Do for a project of a personal base, else the account's task capability. */
export function projectBackend(ctx: Pick<PushContext, 'caps'>, project: Project): Backend {
  const caps = ctx.caps?.tasks;
  if (project.baseId && caps) return 'todo';
  return caps === 'planner' || caps === 'todo' ? caps : undefined;
}

/** Where an existing task lives: its Graph reference names the list or plan, else its project's backend. */
function taskBackendOf(ctx: PushContext, task: Task, project: Project | undefined): Backend {
  const extra = extraOf(task);
  if (extra.todoListId) return 'todo';
  if (extra.planId) return 'planner';
  return project ? projectBackend(ctx, project) : undefined;
}

/** A list that may answer 404 for "none". */
async function listOrNone<T>(ctx: PushContext, path: string): Promise<T[]> {
  try {
    return await graphGetAll<T>(ctx.http, path);
  } catch (e) {
    if (e instanceof GraphError && e.status === 404) return [];
    throw e;
  }
}

const etagOf = (answer: GraphAnswer): string | undefined => str((answer.body as Obj | null)?.['@odata.etag']) ?? str(answer.headers?.etag);

// ---------------------------------------------------------------- plans and lists

const projectPlan: PushHandler = async (entry, ctx) => {
  const project = ctx.record<Project>('projects', entry.ref);
  if (!moduleOn(ctx.state, 'tasks')) return { status: 'done' };
  const backend = projectBackend(ctx, project);
  const title = projectTitle(project);
  if (backend === 'planner') {
    if (planOf(project)) return { status: 'done' };
    const team = ctx.teamId;
    if (!team) {
      return ctx.caps?.account === 'work' ? { status: 'member', error: t('vor.sync.waitTeam'), noTeam: true } : { status: 'done' };
    }
    const used = new Set(ctx.state.projects.filter((p) => p.id !== project.id).map(planOf).filter(Boolean));
    const plans = await graphGetAll<{ id: string; title?: string; '@odata.etag'?: string }>(ctx.http, `/groups/${enc(team)}/planner/plans`);
    let plan = plans.find((p) => p.title === title && !used.has(p.id));
    if (!plan) {
      const made = await ctx.call({ method: 'POST', path: '/planner/plans', body: { container: { url: `${ctx.http.baseUrl}/groups/${team}` }, title } });
      plan = made.body as { id: string };
    }
    const planId = plan.id;
    const result: PushResult = {
      status: 'done',
      log: t('sync.plannerPlanCreated', { title }),
      apply: ctx.onRecord<Project>('projects', project.id, (p) => {
        p.graph = { ...(p.graph ?? { id: '' }), extra: { ...extraOf(p), planId } };
      }),
    };
    if (project.graph?.id && !project.folderOnly) {
      const doc = projectDoc(ctx.state, project);
      const follow: QueueItem = { key: `project.doc:${project.id}`, kind: 'project.doc', ref: project.id, fields: { m365: null, statuses: null }, base: { m365: doc.m365 ?? null, statuses: doc.statuses ?? null } };
      result.follow = [follow];
    }
    return result;
  }
  if (backend === 'todo') {
    if (listIdOf(project)) return { status: 'done' };
    let list: { id: string } | null = null;
    if (ctx.unknown) list = findTodoList(await graphGetAll<{ id: string; displayName?: string }>(ctx.http, '/me/todo/lists'), title);
    if (!list) list = (await ctx.call({ method: 'POST', path: '/me/todo/lists', body: { displayName: title } })).body as { id: string };
    const listId = list.id;
    return {
      status: 'done',
      log: t('sync.toDoListCreated', { title }),
      apply: ctx.onRecord<Project>('projects', project.id, (p) => {
        p.graph = { ...(p.graph ?? { id: '' }), extra: { ...extraOf(p), todoListId: listId } };
      }),
    };
  }
  return { status: 'done' };
};

const planDelete: PushHandler = async (entry, ctx) => {
  const data = (entry.data ?? {}) as { planId?: string; projectId?: string; title?: string };
  const planId = data.planId ?? entry.ref;
  const tasks = await listOrNone<unknown>(ctx, `/planner/plans/${enc(planId)}/tasks`);
  if (tasks.length) return { status: 'conflict', text: t('sync.planNotEmptyKept', { count: tasks.length }) };
  for (let round = 1; ; round++) {
    const plan = await ctx.call({ method: 'GET', path: `/planner/plans/${enc(planId)}` }, [404]);
    if (plan.status === 404) break;
    const gone = await ctx.call({ method: 'DELETE', path: `/planner/plans/${enc(planId)}`, headers: { 'if-match': etagOf(plan) ?? '*' } }, [404, 412]);
    if (gone.status !== 412) break;
    if (round >= 2) return { status: 'retry', text: t('sync.planIsChangingRightNow') };
  }
  return {
    status: 'done',
    log: t('sync.secondPlanDeleted', { title: data.title ?? '' }),
    apply: (draft) => {
      const all = draft.graph?.duplicatePlans as Record<string, { id?: string; planId?: string }[]> | undefined;
      if (!all) return;
      for (const [key, list] of Object.entries(all)) {
        const rest = (Array.isArray(list) ? list : []).filter((x) => (x?.id ?? x?.planId) !== planId);
        if (rest.length) all[key] = rest;
        else delete all[key];
      }
    },
  };
};

// ---------------------------------------------------------------- buckets

interface PlannerBucket {
  id: string;
  name?: string;
  orderHint?: string;
  '@odata.etag'?: string;
}

interface Lock {
  path: string;
  etag?: string;
}

/** Takes the bucket lock of a project folder: the lock held, null to go on without one; defers while another device holds it. */
async function takeLock(ctx: PushContext, project: Project): Promise<Lock | null> {
  const path = projectDocPath(project, BUCKET_LOCK);
  if (!path) return null;
  const me = ctx.person(ctx.state.me)?.email ?? '';
  for (let round = 1; round <= 2; round++) {
    const put = await ctx.call({
      method: 'PUT', path: `${path}:/content?@microsoft.graph.conflictBehavior=fail`,
      headers: { 'content-type': 'application/json' }, body: JSON.stringify({ by: me, at: new Date(nowOf(ctx)).toISOString() }),
    }, [403, 404, 409, 423]);
    if (put.status === 403 || put.status === 404 || put.status === 423) return null;
    if (put.status !== 409) return { path, etag: etagOf(put) ?? str((put.body as Obj | null)?.eTag) };
    const held = await ctx.call({ method: 'GET', path: `${path}?$select=id,eTag,lastModifiedDateTime` }, [404]);
    if (held.status === 404) continue;
    const item = held.body as { eTag?: string; lastModifiedDateTime?: string };
    const age = nowOf(ctx) - Date.parse(item.lastModifiedDateTime ?? '');
    if (!(age > BUCKET_LOCK_MS)) return ctx.defer(t('sync.bucketsBeingCreatedElsewhere'));
    const gone = await ctx.call({ method: 'DELETE', path, headers: { 'if-match': item.eTag ?? '*' } }, [404, 412]);
    if (gone.status === 412) return ctx.defer(t('sync.bucketsBeingCreatedElsewhere'));
  }
  return ctx.defer(t('sync.bucketsBeingCreatedElsewhere'));
}

async function releaseLock(ctx: PushContext, lock: Lock | null): Promise<void> {
  if (!lock) return;
  try {
    await ctx.http.request({ method: 'DELETE', path: lock.path, headers: { 'if-match': lock.etag ?? '*' } });
  } catch {
    // an unreleased lock is taken over once it is 2 minutes old
  }
}

/**
 * Makes the project's buckets that have no Graph id (or, with `again`, this one bucket anew) under
 * the lock: plan buckets of the same normalised name are adopted, the others created in order.
 */
async function createBuckets(ctx: PushContext, bucket: Bucket, project: Project, planId: string, again: boolean): Promise<PushResult> {
  const lock = await takeLock(ctx, project);
  try {
    const remote = await graphGetAll<PlannerBucket>(ctx.http, `/planner/plans/${enc(planId)}/buckets`);
    const list = bucketsOf(ctx.state, project.id);
    const missing = (b: Bucket) => (again ? b.id === bucket.id : !b.graph?.id);
    const usedIds = new Set(list.filter((b) => !missing(b) && b.graph?.id).map((b) => b.graph!.id));
    const got = new Map<string, PlannerBucket>();
    for (const b of list) {
      if (!missing(b)) continue;
      const match = remote.find((r) => !usedIds.has(r.id) && bucketNameKey(r.name ?? '') === bucketNameKey(b.name));
      if (match) {
        usedIds.add(match.id);
        got.set(b.id, match);
      }
    }
    const hintOf = (b: Bucket) => (got.get(b.id)?.orderHint ?? (missing(b) ? undefined : str(extraOf(b).orderHint)));
    for (let i = 0; i < list.length; i++) {
      const b = list[i];
      if (!missing(b) || got.has(b.id)) continue;
      const before = list.slice(0, i).reverse().map(hintOf).find(Boolean);
      const after = list.slice(i + 1).map(hintOf).find(Boolean);
      const request = { method: 'POST' as const, path: '/planner/buckets', body: { name: b.name, planId, orderHint: plannerOrderHint(before, after) } };
      try {
        got.set(b.id, (await ctx.call(request)).body as PlannerBucket);
      } catch (e) {
        if (!got.size || b.id === bucket.id) throw e;
        break;
      }
    }
    if (!got.size) return { status: 'done' };
    return {
      status: 'done',
      apply: (draft) => {
        for (const b of draft.buckets) {
          const r = got.get(b.id);
          if (!r || (b.graph?.id && !(again && b.id === bucket.id))) continue;
          b.graph = { id: r.id, ...(r['@odata.etag'] ? { etag: r['@odata.etag'] } : {}), extra: { orderHint: r.orderHint } };
        }
      },
    };
  } finally {
    await releaseLock(ctx, lock);
  }
}

const bucketCreate: PushHandler = async (entry, ctx) => {
  const bucket = ctx.record<Bucket>('buckets', entry.ref);
  if (!moduleOn(ctx.state, 'tasks')) return { status: 'done' };
  if (bucket.graph?.id) {
    appLog('info', 'bucket', `${kurz(bucket.id)}: übersprungen, hat schon Planner-ID ${kurz(bucket.graph.id)} (nicht doppelt anlegen)`);
    return { status: 'done' };
  }
  const project = ctx.state.projects.find((p) => p.id === bucket.projectId);
  if (!project || projectBackend(ctx, project) !== 'planner') return { status: 'done' };
  const planId = planOf(project);
  if (!planId) return ctx.defer(t('sync.planIsStillBeingCreated'));
  return createBuckets(ctx, bucket, project, planId, false);
};

const bucketRestore: PushHandler = async (entry, ctx) => {
  const bucket = ctx.record<Bucket>('buckets', entry.ref);
  const project = ctx.state.projects.find((p) => p.id === bucket.projectId);
  const planId = planOf(project);
  if (!bucket.graph?.id || !project || !planId || projectBackend(ctx, project) !== 'planner') return { status: 'done' };
  const remote = await graphGetAll<PlannerBucket>(ctx.http, `/planner/plans/${enc(planId)}/buckets`);
  if (remote.some((r) => r.id === bucket.graph!.id)) return { status: 'done' };
  return createBuckets(ctx, bucket, project, planId, true);
};

/** The order hint between a record's neighbours in `list` (sorted by order, the record left out). */
function hintBetween<T extends { id: string; order: number; graph?: { extra?: Obj } }>(list: readonly T[], record: T): string {
  const others = list.filter((x) => x.id !== record.id);
  const before = others.filter((x) => x.order < record.order).pop();
  const after = others.find((x) => x.order >= record.order);
  return plannerOrderHint(str(extraOf(before).orderHint), str(extraOf(after).orderHint));
}

const bucketPatch: PushHandler = async (entry, ctx) => {
  const bucket = ctx.record<Bucket>('buckets', entry.ref);
  if (!bucket.graph?.id) return { status: 'done' };
  const fields = entry.fields ?? {};
  const body: Obj = {};
  if ('name' in fields) body.name = bucket.name;
  if ('order' in fields) body.orderHint = hintBetween(bucketsOf(ctx.state, bucket.projectId), bucket);
  if (!Object.keys(body).length) return { status: 'done' };
  const path = `/planner/buckets/${enc(bucket.graph.id)}`;
  let etag = bucket.graph.etag ?? '*';
  for (let round = 1; round <= 2; round++) {
    const answer = await ctx.call({ method: 'PATCH', path, headers: { 'if-match': etag, ...REPRESENTATION }, body }, [412]);
    if (answer.status !== 412) {
      const got = (answer.body ?? {}) as PlannerBucket;
      const newEtag = etagOf(answer);
      return {
        status: 'done',
        apply: ctx.onRecord<Bucket>('buckets', bucket.id, (b) => {
          if (!b.graph) return;
          if (newEtag) b.graph.etag = newEtag;
          if (got.orderHint !== undefined) b.graph.extra = { orderHint: got.orderHint };
          delete b.graph.conflict;
        }),
      };
    }
    const remote = (await ctx.call({ method: 'GET', path })).body as PlannerBucket;
    if ('name' in body && remote.name !== (entry.base ?? {}).name) return { status: 'conflict', text: t('sync.bucketRenamedInPlannerTo', { name: remote.name ?? '' }) };
    etag = remote['@odata.etag'] ?? '*';
  }
  return { status: 'retry', text: t('sync.bucketIsChangingRightNow') };
};

const bucketDelete: PushHandler = async (entry, ctx) => {
  const data = (entry.data ?? {}) as { graphId?: string; etag?: string; planId?: string };
  const graphId = data.graphId;
  if (!graphId) return { status: 'done' };
  if (data.planId) {
    const tasks = await listOrNone<{ bucketId?: string }>(ctx, `/planner/plans/${enc(data.planId)}/tasks`);
    const left = tasks.filter((x) => x.bucketId === graphId).length;
    if (left) return { status: 'conflict', text: t('sync.bucketNotEmptyKept', { count: left }) };
  }
  const path = `/planner/buckets/${enc(graphId)}`;
  let etag = data.etag ?? '*';
  for (let round = 1; round <= 2; round++) {
    const gone = await ctx.call({ method: 'DELETE', path, headers: { 'if-match': etag } }, [404, 412]);
    if (gone.status !== 412) return { status: 'done' };
    const now = await ctx.call({ method: 'GET', path }, [404]);
    if (now.status === 404) return { status: 'done' };
    etag = etagOf(now) ?? '*';
  }
  return { status: 'retry', text: t('sync.bucketIsChangingRightNow') };
};

// ---------------------------------------------------------------- task bodies

const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
/** The Planner checklist key of a local checklist item. */
export const checklistKey = (id: string): string => (id.length === 36 && GUID.test(id)) || /^\d+$/.test(id) ? id : guidFromText(id);

const ALL_TASK_FIELDS = ['title', 'bucketId', 'assigneeIds', 'due', 'color', 'priority', 'completedAt', 'order', 'notes', 'checklist', 'reminder'];
const fieldsOf = (entry: SyncOp): Set<string> => new Set(entry.fields && Object.keys(entry.fields).length ? Object.keys(entry.fields) : ALL_TASK_FIELDS);

interface RemoteTask {
  id: string;
  title?: string;
  bucketId?: string;
  dueDateTime?: string | null;
  appliedCategories?: Record<string, boolean>;
  priority?: number;
  percentComplete?: number;
  assignments?: Record<string, unknown>;
  orderHint?: string;
  createdDateTime?: string;
  '@odata.etag'?: string;
}

interface RemoteDetails {
  description?: string;
  checklist?: Record<string, { title?: string; isChecked?: boolean } | null>;
  '@odata.etag'?: string;
}

const bucketOfTask = (state: AppState, task: Task) => state.buckets.find((b) => b.id === task.bucketId);

/** For a task that still sits in a duplicate plan of its project: that plan's bucket of the same normalised name. */
function duplicatePlanBucket(state: AppState, task: Task, bucket: Bucket | undefined): string | undefined {
  const planId = str(extraOf(task).planId);
  const project = state.projects.find((p) => p.id === task.projectId);
  if (!planId || !bucket || planId === planOf(project)) return undefined;
  const plans = ((state.graph?.duplicatePlans ?? {}) as Record<string, { id?: string; planId?: string; buckets?: { id: string; name: string }[] }[]>)[task.projectId] ?? [];
  const plan = plans.find((p) => (p.id ?? p.planId) === planId);
  return plan?.buckets?.find((b) => bucketNameKey(b.name) === bucketNameKey(bucket.name))?.id;
}

/** The Planner properties of a task for the changed fields (all without any); `remote` gives the current assignments and categories. */
export function plannerBody(ctx: PushContext, task: Task, fields: Set<string>, remote?: RemoteTask | null): Obj {
  const body: Obj = {};
  const bucket = bucketOfTask(ctx.state, task);
  if (fields.has('title')) body.title = task.title;
  if (fields.has('bucketId')) {
    const other = duplicatePlanBucket(ctx.state, task, bucket);
    if (other) body.bucketId = other;
    else if (!bucket?.graph?.id) return ctx.defer(t('sync.bucketIsStillBeingCreated'));
    else body.bucketId = bucket.graph.id;
  }
  if (fields.has('assigneeIds')) {
    const assignments: Obj = {};
    const graphIds = new Set<string>();
    for (const id of task.assigneeIds) {
      const gid = ctx.person(id)?.graph?.id;
      if (!gid) continue;
      graphIds.add(gid);
      assignments[gid] = { '@odata.type': '#microsoft.graph.plannerAssignment', orderHint: ' !' };
    }
    for (const gid of Object.keys(remote?.assignments ?? {})) {
      if (!graphIds.has(gid) && !task.assigneeIds.includes(personId(gid))) assignments[gid] = null;
    }
    body.assignments = assignments;
  }
  if (fields.has('due')) body.dueDateTime = task.due ? `${task.due}T12:00:00Z` : null;
  if (fields.has('color')) body.appliedCategories = toPlannerCategories(task.color, remote?.appliedCategories);
  if (fields.has('priority')) body.priority = toPlannerPriority(task.priority);
  if (fields.has('completedAt') || fields.has('bucketId')) body.percentComplete = task.completedAt ? 100 : bucket ? plannerPercent(bucket) : 0;
  if (fields.has('order') || fields.has('bucketId')) {
    const same = ctx.state.tasks.filter((x) => x.bucketId === task.bucketId && !x.deleted).sort((a, b) => a.order - b.order);
    body.orderHint = hintBetween(same, task);
  }
  return body;
}

/** The To Do properties of a task for the changed fields (all without any). */
export function todoBody(state: AppState, task: Task, fields: Set<string>): Obj {
  const body: Obj = {};
  if (fields.has('title')) body.title = task.title;
  if (fields.has('completedAt') || fields.has('bucketId')) {
    const bucket = bucketOfTask(state, task);
    body.status = task.completedAt ? 'completed' : todoStatusOf(bucketsOf(state, task.projectId), bucket);
  }
  if (fields.has('priority')) body.importance = task.priority === 'urgent' || task.priority === 'important' ? 'high' : task.priority === 'low' ? 'low' : 'normal';
  if (fields.has('due')) body.dueDateTime = task.due ? { dateTime: `${task.due}T00:00:00`, timeZone: 'UTC' } : null;
  if (fields.has('notes')) body.body = { contentType: 'text', content: task.notes ?? '' };
  if (fields.has('reminder')) {
    body.isReminderOn = !!task.reminder;
    if (task.reminder) body.reminderDateTime = { dateTime: new Date(task.reminder).toISOString().replace(/Z$/, ''), timeZone: 'UTC' };
  }
  return body;
}

/** The Planner checklist for a task's items; items of `base` that are gone get null. */
export function plannerChecklist(items: readonly ChecklistItem[], base?: readonly ChecklistItem[] | null): Obj {
  const out: Obj = {};
  for (const item of items) out[checklistKey(item.id)] = { '@odata.type': '#microsoft.graph.plannerChecklistItem', title: item.text, isChecked: item.done, orderHint: ' !' };
  for (const item of base ?? []) if (!(checklistKey(item.id) in out)) out[checklistKey(item.id)] = null;
  return out;
}

/** A remote Planner task in local form, for the conflict check. */
export function remoteTaskForm(state: AppState, remote: RemoteTask, details?: RemoteDetails | null): Obj {
  const bucket = state.buckets.find((b) => b.graph?.id && b.graph.id === remote.bucketId);
  const person = (gid: string) => state.people.find((p) => p.graph?.id === gid)?.id ?? gid;
  const out: Obj = {
    title: remote.title ?? '',
    bucketId: bucket?.id ?? remote.bucketId,
    due: remote.dueDateTime ? remote.dueDateTime.slice(0, 10) : undefined,
    color: fromPlannerCategories(remote.appliedCategories),
    priority: fromPlannerPriority(remote.priority),
    completedAt: (remote.percentComplete ?? 0) >= 100,
    assigneeIds: Object.entries(remote.assignments ?? {}).filter(([, v]) => v).map(([gid]) => person(gid)),
  };
  if (details) {
    out.notes = details.description ?? '';
    out.checklist = Object.entries(details.checklist ?? {}).filter(([, v]) => v).map(([id, v]) => ({ id, text: v!.title ?? '', done: v!.isChecked === true }));
  }
  return out;
}

const sortedText = (v: unknown) => JSON.stringify([...((v as string[] | undefined) ?? [])].sort());
const checklistText = (v: unknown) => JSON.stringify(((v as ChecklistItem[] | undefined) ?? []).map((c) => [c.text, !!c.done]));

/** The entry's fields whose remote value differs from the entry's base value. */
export function conflictingFields(entry: Pick<SyncOp, 'fields' | 'base'>, remote: Obj): string[] {
  const base = entry.base ?? {};
  const out: string[] = [];
  for (const field of Object.keys(entry.fields ?? {})) {
    if (!(field in remote)) continue;
    const r = remote[field];
    const b = base[field];
    let differs: boolean;
    if (field === 'completedAt') differs = !!r !== !!b;
    else if (field === 'assigneeIds') {
      const remoteIds = new Set((r as string[] | undefined) ?? []);
      const kept = ((b as string[] | undefined) ?? []).filter((id) => !(id.startsWith('c-') && !remoteIds.has(id)));
      differs = sortedText(r) !== sortedText(kept);
    } else if (field === 'checklist') differs = checklistText(r) !== checklistText(b);
    else differs = JSON.stringify(r ?? null) !== JSON.stringify(b ?? null);
    if (differs) out.push(field);
  }
  return out;
}

// ---------------------------------------------------------------- tasks

/** Writes a new Planner task's notes and checklist; answers the details etag, or the outcome text that stopped it. */
async function writeNewDetails(ctx: PushContext, task: Task, graphId: string): Promise<{ etag?: string; failed?: string }> {
  const path = `/planner/tasks/${enc(graphId)}/details`;
  const body: Obj = { description: task.notes ?? '', checklist: plannerChecklist(task.checklist ?? []), previewType: task.checklist?.length ? 'checklist' : 'description' };
  for (let round = 1; round <= 3; round++) {
    const details = await ctx.http.request({ method: 'GET', path });
    if (details.status < 200 || details.status >= 300) return { failed: String(details.status) };
    const written = await ctx.http.request({ method: 'PATCH', path, headers: { 'if-match': etagOf(details) ?? '*', ...REPRESENTATION }, body });
    if (written.status >= 200 && written.status < 300) return { etag: etagOf(written) };
    if (written.status !== 412) return { failed: String(written.status) };
  }
  return { failed: '412' };
}

const taskCreate: PushHandler = async (entry, ctx) => {
  const task = ctx.record<Task>('tasks', entry.ref);
  if (task.deleted || task.graph?.id) return { status: 'done' };
  return createTask(ctx, entry, task);
};

async function createTask(ctx: PushContext, entry: SyncOp, task: Task): Promise<PushResult> {
  if (!moduleOn(ctx.state, 'tasks')) return { status: 'done' };
  const project = ctx.state.projects.find((p) => p.id === task.projectId);
  if (!project) return { status: 'done' };
  const backend = projectBackend(ctx, project);
  const title = task.title;
  const now = nowOf(ctx);
  if (backend === 'todo') {
    const listId = listIdOf(project);
    if (!listId) return ctx.defer(t('sync.toDoListIsStill'));
    const base = `/me/todo/lists/${enc(listId)}/tasks`;
    let made: RemoteTask | null = null;
    const ids = new Map<string, string>();
    if (ctx.unknown) made = findCreatedTask(await graphGetAll<RemoteTask>(ctx.http, base), title, entry, now);
    if (!made) {
      made = (await ctx.call({ method: 'POST', path: base, body: todoBody(ctx.state, task, new Set(ALL_TASK_FIELDS)) })).body as RemoteTask;
      for (const item of task.checklist ?? []) {
        const got = await ctx.call({ method: 'POST', path: `${base}/${enc(made.id)}/checklistItems`, body: { displayName: item.text, isChecked: item.done } });
        ids.set(item.id, (got.body as { id: string }).id);
      }
    }
    const got = made;
    return {
      status: 'done',
      log: t('sync.taskCreatedInToDo', { title }),
      apply: ctx.onRecord<Task>('tasks', task.id, (x) => {
        x.graph = { id: got.id, ...(got['@odata.etag'] ? { etag: got['@odata.etag'] } : {}), extra: { todoListId: listId } };
        x.checklist = (x.checklist ?? []).map((c) => (ids.has(c.id) ? { ...c, id: ids.get(c.id)! } : c));
      }),
    };
  }
  if (backend !== 'planner') return { status: 'done' };
  const planId = planOf(project);
  if (!planId) return ctx.defer(t('sync.planIsStillBeingCreated'));
  let made: RemoteTask | null = null;
  if (ctx.unknown) made = findCreatedTask(await graphGetAll<RemoteTask>(ctx.http, `/planner/plans/${enc(planId)}/tasks`), title, entry, now);
  const fresh = !made;
  if (!made) made = (await ctx.call({ method: 'POST', path: '/planner/tasks', body: { planId, ...plannerBody(ctx, task, new Set(ALL_TASK_FIELDS)) } })).body as RemoteTask;
  const got = made;
  let detailsEtag: string | undefined;
  let failed: string | undefined;
  if (fresh && ((task.notes ?? '') !== '' || task.checklist?.length)) {
    const details = await writeNewDetails(ctx, task, got.id);
    detailsEtag = details.etag;
    failed = details.failed;
    if (failed) appLog('warn', 'aufgaben', `Planner-Details nach dem Anlegen nicht gespeichert: ${failed}`);
  }
  const at = new Date(now).toISOString();
  return {
    status: 'done',
    log: t('sync.taskCreatedInPlanner', { title }),
    ...(failed ? { keepMark: true } : {}),
    apply: ctx.onRecord<Task>('tasks', task.id, (x) => {
      x.graph = {
        id: got.id,
        ...(got['@odata.etag'] ? { etag: got['@odata.etag'] } : {}),
        ...(detailsEtag ? { detailsEtag } : {}),
        extra: { orderHint: got.orderHint, planId },
        ...(failed ? { conflict: { at, text: 'sync.taskDetailsNotSaved' } } : {}),
      };
    }),
  };
}

async function patchTodo(ctx: PushContext, entry: SyncOp, task: Task, listId: string): Promise<PushResult> {
  const fields = fieldsOf(entry);
  const path = `/me/todo/lists/${enc(listId)}/tasks/${enc(task.graph!.id)}`;
  const body = todoBody(ctx.state, task, fields);
  if (Object.keys(body).length) await ctx.call({ method: 'PATCH', path, body }, [404]);
  const ids = new Map<string, string>();
  if (fields.has('checklist')) {
    const before = new Map((((entry.base ?? {}).checklist as ChecklistItem[] | undefined) ?? []).map((c) => [c.id, c]));
    for (const item of task.checklist ?? []) {
      const old = before.get(item.id);
      if (!old) {
        const got = await ctx.call({ method: 'POST', path: `${path}/checklistItems`, body: { displayName: item.text, isChecked: item.done } });
        ids.set(item.id, (got.body as { id: string }).id);
      } else if (old.text !== item.text || old.done !== item.done) {
        await ctx.call({ method: 'PATCH', path: `${path}/checklistItems/${enc(item.id)}`, body: { displayName: item.text, isChecked: item.done } }, [404]);
      }
      before.delete(item.id);
    }
    for (const gone of before.keys()) await ctx.remove(`${path}/checklistItems/${enc(gone)}`);
  }
  return {
    status: 'done',
    apply: ctx.onRecord<Task>('tasks', task.id, (x) => {
      if (x.graph) delete x.graph.conflict;
      if (ids.size) x.checklist = (x.checklist ?? []).map((c) => (ids.has(c.id) ? { ...c, id: ids.get(c.id)! } : c));
    }),
  };
}

const DETAIL_FIELDS = new Set(['notes', 'checklist']);

async function patchPlanner(ctx: PushContext, entry: SyncOp, task: Task): Promise<PushResult> {
  const fields = fieldsOf(entry);
  const path = `/planner/tasks/${enc(task.graph!.id)}`;
  const main = new Set([...fields].filter((f) => !DETAIL_FIELDS.has(f) && f !== 'reminder'));
  let etag = task.graph!.etag;
  let orderHint: string | undefined;
  let detailsEtag: string | undefined;
  if (main.size) {
    let remote: RemoteTask | null = null;
    if (main.has('assigneeIds') || main.has('color')) {
      remote = (await ctx.call({ method: 'GET', path })).body as RemoteTask;
      etag = remote['@odata.etag'] ?? etag;
    }
    for (let round = 1; ; round++) {
      const body = plannerBody(ctx, task, main, remote);
      const answer = await ctx.call({ method: 'PATCH', path, headers: { 'if-match': etag ?? '*', ...REPRESENTATION }, body }, [404, 412]);
      if (answer.status === 404) return { status: 'conflict', text: t('sync.taskNoLongerExistsIn') };
      if (answer.status !== 412) {
        etag = etagOf(answer) ?? etag;
        orderHint = str((answer.body as RemoteTask | null)?.orderHint);
        break;
      }
      remote = (await ctx.call({ method: 'GET', path })).body as RemoteTask;
      const clash = conflictingFields({ fields: Object.fromEntries([...main].map((f) => [f, (entry.fields ?? {})[f]])), base: entry.base }, remoteTaskForm(ctx.state, remote));
      if (clash.length || round >= 2) return { status: 'conflict', text: t('sync.changedInPlannerAtThe', { value: clash.length ? clash.join(', ') : t('common.task') }) };
      etag = remote['@odata.etag'] ?? '*';
    }
  }
  if (fields.has('notes') || fields.has('checklist')) {
    const detailsPath = `${path}/details`;
    const details = await ctx.call({ method: 'GET', path: detailsPath });
    const remote = details.body as RemoteDetails;
    const remoteEtag = etagOf(details);
    if (remoteEtag !== task.graph!.detailsEtag) {
      const own = Object.fromEntries([...fields].filter((f) => DETAIL_FIELDS.has(f)).map((f) => [f, (entry.fields ?? {})[f]]));
      const form = remoteTaskForm(ctx.state, { id: task.graph!.id }, remote);
      const clash = conflictingFields({ fields: own, base: entry.base }, { notes: form.notes, checklist: form.checklist });
      if (clash.length) return { status: 'conflict', text: t('sync.changedInPlannerAtThe2', { join: clash.join(', ') }) };
    }
    const body: Obj = {};
    if (fields.has('notes')) body.description = task.notes ?? '';
    if (fields.has('checklist')) body.checklist = plannerChecklist(task.checklist ?? [], (entry.base ?? {}).checklist as ChecklistItem[] | undefined);
    const written = await ctx.call({ method: 'PATCH', path: detailsPath, headers: { 'if-match': remoteEtag ?? '*', ...REPRESENTATION }, body });
    detailsEtag = etagOf(written) ?? remoteEtag;
  }
  return {
    status: 'done',
    apply: ctx.onRecord<Task>('tasks', task.id, (x) => {
      if (!x.graph) return;
      if (etag) x.graph.etag = etag;
      if (detailsEtag) x.graph.detailsEtag = detailsEtag;
      if (orderHint !== undefined) x.graph.extra = { ...(x.graph.extra ?? {}), orderHint };
      delete x.graph.conflict;
    }),
  };
}

const taskPatch: PushHandler = async (entry, ctx) => {
  const task = ctx.record<Task>('tasks', entry.ref);
  if (!task.graph?.id || task.deleted) return { status: 'done' };
  const project = ctx.state.projects.find((p) => p.id === task.projectId);
  const backend = taskBackendOf(ctx, task, project);
  if (backend === 'todo') {
    const listId = str(extraOf(task).todoListId) ?? listIdOf(project);
    return listId ? patchTodo(ctx, entry, task, listId) : { status: 'done' };
  }
  if (backend === 'planner') return patchPlanner(ctx, entry, task);
  return { status: 'done' };
};

const taskRestore: PushHandler = async (entry, ctx) => {
  const task = ctx.record<Task>('tasks', entry.ref);
  if (!task.graph?.id || task.deleted) return { status: 'done' };
  const project = ctx.state.projects.find((p) => p.id === task.projectId);
  const listId = str(extraOf(task).todoListId);
  const path = listId ? `/me/todo/lists/${enc(listId)}/tasks/${enc(task.graph.id)}` : `/planner/tasks/${enc(task.graph.id)}`;
  if (!listId && taskBackendOf(ctx, task, project) !== 'planner') return { status: 'done' };
  const found = await ctx.call({ method: 'GET', path }, [404]);
  if (found.status !== 404) return { status: 'done' };
  const { graph: _gone, ...rest } = task;
  return createTask(ctx, entry, rest as Task);
};

const taskDelete: PushHandler = async (entry, ctx) => {
  const data = (entry.data ?? {}) as { graphId?: string; etag?: string };
  const task = ctx.state.tasks.find((x) => x.id === entry.ref);
  const graphId = data.graphId ?? task?.graph?.id;
  if (!graphId) return { status: 'done' };
  const listId = str(extraOf(task).todoListId);
  if (listId) {
    await ctx.remove(`/me/todo/lists/${enc(listId)}/tasks/${enc(graphId)}`);
    return { status: 'done' };
  }
  const path = `/planner/tasks/${enc(graphId)}`;
  let etag = data.etag ?? task?.graph?.etag ?? '*';
  for (let round = 1; round <= 2; round++) {
    const gone = await ctx.call({ method: 'DELETE', path, headers: { 'if-match': etag } }, [404, 412]);
    if (gone.status !== 412) return { status: 'done' };
    const now = await ctx.call({ method: 'GET', path }, [404]);
    if (now.status === 404) return { status: 'done' };
    etag = etagOf(now) ?? '*';
  }
  return { status: 'retry', text: t('sync.taskIsChangingRightNow') };
};

/** Installs the push handlers of plans, buckets and tasks; answers their removal. */
export function registerTaskHandlers(): () => void {
  const off = [
    registerPushHandler('project.plan', projectPlan),
    registerPushHandler('plan.delete', planDelete),
    registerPushHandler('bucket.create', bucketCreate),
    registerPushHandler('bucket.restore', bucketRestore),
    registerPushHandler('bucket.patch', bucketPatch),
    registerPushHandler('bucket.delete', bucketDelete),
    registerPushHandler('task.create', taskCreate),
    registerPushHandler('task.patch', taskPatch),
    registerPushHandler('task.restore', taskRestore),
    registerPushHandler('task.delete', taskDelete),
  ];
  return () => off.forEach((f) => f());
}
