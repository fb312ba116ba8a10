// The pull's readers of tasks: the Planner plans of the company team and my To Do lists. A plan
// whose buckets or tasks cannot be read is left out whole, so that the mapper keeps its tasks as
// they are instead of taking a half-read plan for the truth. Per-record reads go through batches.
import type { GraphHttp } from './http';
import { appLog, kurz } from './outside';
import { registerPullReader, type PullContext, type Snapshot } from './pull';
import { graphBatch, graphGetAll, GraphError } from './util';

const log = (level: 'info' | 'warn', message: string) => appLog(level, 'abgleich', message);
const UTC = { prefer: 'outlook.timezone="UTC"' };

interface Page<T> {
  value?: T[];
  '@odata.nextLink'?: string;
}

export interface PlanRead {
  plan: { id: string; [field: string]: unknown };
  buckets: unknown[];
  tasks: { id: string; [field: string]: unknown }[];
  details: Record<string, unknown>;
}

/** The rest of a list whose first page came from a batch. */
async function rest<T>(http: GraphHttp, page: Page<T>): Promise<T[]> {
  const items = [...(page.value ?? [])];
  if (page['@odata.nextLink']) items.push(...(await graphGetAll<T>(http, page['@odata.nextLink'])));
  return items;
}

/** The plans of a group with their buckets, tasks and task details. */
export async function readPlans(http: GraphHttp, groupId: string): Promise<PlanRead[]> {
  const plans = await graphGetAll<{ id: string }>(http, `/groups/${groupId}/planner/plans`);
  if (!plans.length) return [];
  const paths = plans.flatMap((p) => [`/planner/plans/${p.id}/buckets`, `/planner/plans/${p.id}/tasks`]);
  const pages = await graphBatch<Page<{ id: string }>>(http, paths);
  const out: PlanRead[] = [];
  for (const [i, plan] of plans.entries()) {
    const buckets = pages[2 * i];
    const tasks = pages[2 * i + 1];
    if (!buckets || !tasks) {
      log('warn', `Planner: Plan ${i + 1}/${plans.length} ${kurz(plan.id)} nicht vollständig gelesen (${!tasks ? 'Aufgaben' : 'Buckets'} fehlen – kein Zugriff/gestört), bleibt unverändert`);
      continue;
    }
    out.push({ plan, buckets: await rest(http, buckets), tasks: await rest(http, tasks), details: {} });
  }
  const all = out.flatMap((p) => p.tasks.map((t) => ({ plan: p, id: t.id })));
  const details = await graphBatch(http, all.map((t) => `/planner/tasks/${t.id}/details`));
  details.forEach((d, i) => {
    if (d) all[i].plan.details[all[i].id] = d;
  });
  return out;
}

export interface TodoListRead {
  list: { id: string; [field: string]: unknown };
  tasks: { id: string; hasAttachments?: boolean; attachments?: unknown[]; [field: string]: unknown }[];
}

/** My To Do lists but the one of flagged mails, with their tasks, checklists, links and attachment lists. */
export async function readTodo(http: GraphHttp): Promise<TodoListRead[]> {
  const lists = (await graphGetAll<{ id: string; wellknownListName?: string }>(http, '/me/todo/lists')).filter((l) => l.wellknownListName !== 'flaggedEmails');
  const out: TodoListRead[] = [];
  let warned = false;
  for (const list of lists) {
    const base = `/me/todo/lists/${list.id}/tasks`;
    let tasks: TodoListRead['tasks'];
    try {
      tasks = await graphGetAll(http, `${base}?$expand=checklistItems,linkedResources&$top=100`, UTC);
    } catch (e) {
      if (!(e instanceof GraphError) || e.status !== 400) throw e;
      if (!warned) log('warn', 'To Do: Links an Aufgaben nicht lesbar (400) – Anhänge bleiben unverändert');
      warned = true;
      tasks = await graphGetAll(http, `${base}?$expand=checklistItems&$top=100`, UTC);
    }
    const withFiles = tasks.filter((t) => t.hasAttachments);
    const files = await graphBatch<{ value?: unknown[] }>(http, withFiles.map((t) => `${base}/${t.id}/attachments?$select=id,name,size,contentType`));
    files.forEach((f, i) => {
      if (f) withFiles[i].attachments = f.value ?? [];
    });
    for (const t of tasks) if (t.hasAttachments === false) t.attachments = [];
    out.push({ list, tasks });
  }
  return out;
}

async function plannerStep(http: GraphHttp, _context: PullContext, snapshot: Snapshot): Promise<PlanRead[] | undefined> {
  if (!snapshot.team) return undefined;
  const plans = await readPlans(http, snapshot.team.id);
  snapshot.plans = plans;
  return plans;
}

async function todoStep(http: GraphHttp, _context: PullContext, snapshot: Snapshot): Promise<TodoListRead[]> {
  const lists = await readTodo(http);
  snapshot.todo = lists;
  return lists;
}

/** Installs the task readers into the pull; answers a disposer. */
export function registerTaskReaders(): () => void {
  const off = [registerPullReader('planner', plannerStep), registerPullReader('todo', todoStep)];
  return () => off.forEach((f) => f());
}
