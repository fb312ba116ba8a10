// The push of a task's attachments to Planner or To Do, so that colleagues who open the task there
// see them: in Planner as external references in the task details (shared with the project's
// people when the file lies outside the project's drive), in To Do as file attachments or linked
// resources. Every attachment gets its own result: reached Microsoft 365, waiting, or failed.
import type { AppState, FileNode, Project, Task, TaskAttachment } from '../state/core/records';
import { clearAttachmentNotice, reportAttachmentNotice, type AttachmentError } from './anhangHinweis';
import { remoteAttachmentId, taskBackend } from './mapTaskExtras';
import { base64Source, uploadInChunks } from './chunkUpload';
import { appLog, t } from './outside';
import { encodePath, resolveStorage } from './pull';
import { PushStop, registerPushHandler, type PushContext, type PushHandler } from './push';
import type { PushResult, QueueItem, SyncOp } from './queueTypes';
import { projectDoc } from './docs';
import { GraphError, graphGetAll } from './util';

type Obj = Record<string, unknown>;
const enc = encodeURIComponent;

/** Planner takes this many references per task. */
export const PLANNER_MAX_REFERENCES = 10;
/** To Do takes files below this whole; larger ones through an upload session. */
export const TODO_INLINE_LIMIT = 3_145_728;
/** Files above this become To Do links instead of attachments. */
export const TODO_LINK_LIMIT = 26_214_400;
/** The application name of the linked resources the program makes. */
export const LINK_APP = 'drov:anta';
const WAIT_MS = 60_000;

interface Att extends TaskAttachment {
  todo?: { id?: string; kind?: 'file' | 'link'; size?: number; mime?: string };
  ref?: string;
  error?: { code: string } & AttachmentError & { at?: string };
}

/** The key of an address among a Planner task's references. */
export const plannerRefKey = (address: string): string =>
  address.replaceAll('%', '%25').replaceAll('.', '%2E').replaceAll(':', '%3A').replaceAll('@', '%40').replaceAll('#', '%23');

/** The address behind a reference key (the key itself when it cannot be decoded). */
export function plannerRefAddress(key: string): string {
  try {
    return decodeURIComponent(key);
  } catch {
    return key;
  }
}

const TYPES: [string, string[]][] = [
  ['Word', ['doc', 'docx', 'docm', 'dot', 'dotx', 'rtf']],
  ['Excel', ['xls', 'xlsx', 'xlsm', 'xlsb', 'csv']],
  ['PowerPoint', ['ppt', 'pptx', 'pptm', 'pps', 'ppsx']],
  ['OneNote', ['one']],
  ['Project', ['mpp']],
  ['Visio', ['vsd', 'vsdx', 'vsdm']],
  ['Pdf', ['pdf']],
];

/** The Office type Planner shows for a file name. */
export function referenceType(name: string): string {
  const ext = /\.([^./?#]+)$/.exec(name.split(/[?#]/)[0])?.[1]?.toLowerCase() ?? '';
  return TYPES.find(([, list]) => list.includes(ext))?.[0] ?? 'Other';
}

const needsTransfer = (a: Att) => !a.conversationId && !!(a.fileId || a.url) && !a.inM365 && (!a.error || !!a.error.wait);

interface CloudItem {
  webUrl: string;
  driveId: string;
  itemId: string;
  size?: number;
  mime?: string;
}

/** An attachment's result and/or error (a refused share keeps its reference and carries the error). */
interface Outcome {
  result?: Partial<Att>;
  error?: Att['error'];
}

class Waiting extends Error {}

function fileOf(state: AppState, a: Att): FileNode | undefined {
  return a.fileId ? state.files.find((f) => f.id === a.fileId) : undefined;
}

/** The file's path below its root, "/"-separated. */
function relativePath(state: AppState, file: FileNode): string {
  const parts = [file.name];
  let parent = file.parentId;
  for (let guard = 0; parent && guard < 64; guard++) {
    const folder = state.files.find((f) => f.id === parent);
    if (!folder) break;
    parts.unshift(folder.name);
    parent = folder.parentId;
  }
  return parts.join('/').replaceAll('\\', '/');
}

interface RawItem {
  id?: string;
  webUrl?: string;
  size?: number;
  file?: { mimeType?: string };
  parentReference?: { driveId?: string };
}

const SELECT = '$select=id,webUrl,size,file,parentReference';

/** The OneDrive or SharePoint item of a file attachment; an error object when it has none; throws Waiting while the sync client has not uploaded it. */
async function cloudItem(ctx: PushContext, file: FileNode): Promise<CloudItem | Att['error']> {
  const asItem = (x: RawItem, drive?: string): CloudItem | null => (x.webUrl && x.id ? { webUrl: x.webUrl, driveId: x.parentReference?.driveId ?? drive ?? '', itemId: x.id, size: x.size, mime: x.file?.mimeType } : null);
  const driveId = typeof file.graph?.extra?.driveId === 'string' ? file.graph.extra.driveId : undefined;
  if (file.graph?.id && driveId) {
    const got = await ctx.call({ method: 'GET', path: `/drives/${enc(driveId)}/items/${enc(file.graph.id)}?${SELECT}` }, [404]);
    const item = got.status === 200 ? asItem(got.body as RawItem, driveId) : null;
    if (item) return item;
  }
  const root = ctx.state.fileRoots.find((r) => r.id === file.rootId);
  const storage = root?.storage;
  if (!storage || storage.kind === 'network') return { code: 'cloud', text: t('taskAtt.err.notInCloud') };
  let base: { driveId: string; itemId: string };
  try {
    base = await resolveStorage(ctx.http, storage);
  } catch (e) {
    if (e instanceof GraphError && e.status === 404) return { code: 'cloud', text: t('taskAtt.err.notInCloud') };
    throw e;
  }
  const got = await ctx.call({ method: 'GET', path: `/drives/${enc(base.driveId)}/items/${enc(base.itemId)}:/${encodePath(relativePath(ctx.state, file))}?${SELECT}` }, [404]);
  const item = got.status === 200 ? asItem(got.body as RawItem, base.driveId) : null;
  if (item) return item;
  throw new Waiting();
}

const isError = (x: CloudItem | Att['error']): x is Att['error'] => !!x && 'code' in x;
const gone = (file: FileNode | undefined) => !file || !!file.trashedAt;

// ---------------------------------------------------------------- Planner

interface Details {
  references?: Record<string, unknown>;
  '@odata.etag'?: string;
}

/** The people a Planner reference is shared with: the project's owner and members and the task's assignees, without me. */
function shareRecipients(ctx: PushContext, project: Project | undefined, task: Task): Obj[] {
  const ids = new Set([project?.ownerId, ...(project?.memberIds ?? []), ...task.assigneeIds].filter((x): x is string => !!x && x !== ctx.state.me));
  const out: Obj[] = [];
  for (const id of ids) {
    const p = ctx.person(id);
    if (p?.email) out.push({ email: p.email });
    else if (p?.graph?.id) out.push({ objectId: p.graph.id });
  }
  return out;
}

async function plannerTransfer(ctx: PushContext, task: Task, toSend: Att[], removed: Obj): Promise<{ outcomes: Map<string, Outcome>; detailsEtag?: string }> {
  const outcomes = new Map<string, Outcome>();
  const addresses = new Map<string, string>();
  const items = new Map<string, CloudItem>();
  for (const a of toSend) {
    if (a.url) {
      addresses.set(a.id, a.url);
      continue;
    }
    const file = fileOf(ctx.state, a);
    if (gone(file)) {
      outcomes.set(a.id, { error: { code: 'gone', text: t('taskAtt.err.fileGone') } });
      continue;
    }
    const item = await cloudItem(ctx, file!);
    if (isError(item)) outcomes.set(a.id, { error: item });
    else {
      addresses.set(a.id, item.webUrl);
      items.set(a.id, item);
    }
  }
  const path = `/planner/tasks/${enc(task.graph!.id)}/details`;
  const gonePaths = Object.values(removed).map((r) => (r as { ref?: unknown }).ref).filter((x): x is string => typeof x === 'string');
  let detailsEtag: string | undefined;
  const fresh = new Set<string>();
  for (let round = 1; ; round++) {
    const details = (await ctx.call({ method: 'GET', path })).body as Details;
    const existing = new Set(Object.entries(details.references ?? {}).filter(([, v]) => v).map(([k]) => plannerRefAddress(k)));
    let count = existing.size;
    const references: Obj = {};
    for (const address of gonePaths) {
      // an address, or the key itself for references read from Planner
      const plain = existing.has(address) ? address : plannerRefAddress(address);
      if (existing.has(plain)) {
        references[plannerRefKey(plain)] = null;
        count -= 1;
      }
    }
    fresh.clear();
    for (const a of toSend) {
      const address = addresses.get(a.id);
      if (!address) continue;
      if (existing.has(address)) {
        outcomes.set(a.id, { result: { ref: address } });
      } else if (count >= PLANNER_MAX_REFERENCES) {
        outcomes.set(a.id, { error: { code: 'max', text: t('taskAtt.err.plannerMax', { max: PLANNER_MAX_REFERENCES }) } });
      } else {
        references[plannerRefKey(address)] = { '@odata.type': '#microsoft.graph.plannerExternalReference', alias: a.name, type: referenceType(a.name || address), previewPriority: ' !' };
        outcomes.set(a.id, { result: { ref: address } });
        fresh.add(a.id);
        count += 1;
      }
    }
    if (!Object.keys(references).length) break;
    const written = await ctx.call({ method: 'PATCH', path, headers: { 'if-match': details['@odata.etag'] ?? '*', prefer: 'return=representation' }, body: { references } }, round <= 2 ? [412] : []);
    if (written.status === 412) continue;
    detailsEtag = (written.body as Details | null)?.['@odata.etag'] ?? written.headers.etag;
    break;
  }
  const project = ctx.state.projects.find((p) => p.id === task.projectId);
  const projectDrive = typeof project?.graph?.extra?.driveId === 'string' ? project.graph.extra.driveId : undefined;
  const to = shareRecipients(ctx, project, task);
  for (const id of fresh) {
    const item = items.get(id);
    if (!item || !to.length || (projectDrive && item.driveId === projectDrive)) continue;
    const got = await ctx.call({ method: 'POST', path: `/drives/${enc(item.driveId)}/items/${enc(item.itemId)}/invite`, body: { recipients: to, roles: ['read'], requireSignIn: true, sendInvitation: false } }, [400, 403, 404]);
    if (got.status < 300) continue;
    appLog('warn', 'aufgaben', `Freigabe einer verlinkten Datei abgelehnt (HTTP ${got.status}); Verweis steht, Kollegen ohne Zugriff`);
    outcomes.set(id, { ...outcomes.get(id), error: { code: 'share', status: got.status, text: t('taskAtt.err.share') } });
  }
  return { outcomes, detailsEtag };
}

// ---------------------------------------------------------------- To Do

interface TodoItem {
  id: string;
  name?: string;
  size?: number;
  webUrl?: string;
}

async function todoTransfer(ctx: PushContext, task: Task, listId: string, toSend: Att[], removed: Obj): Promise<Map<string, Outcome>> {
  const outcomes = new Map<string, Outcome>();
  const base = `/me/todo/lists/${enc(listId)}/tasks/${enc(task.graph!.id)}`;
  for (const r of Object.values(removed)) {
    const todo = (r as { todo?: { id?: string; kind?: string } }).todo;
    if (!todo?.id) continue;
    await ctx.remove(`${base}/${todo.kind === 'link' ? 'linkedResources' : 'attachments'}/${enc(todo.id)}`);
  }
  if (!toSend.length) return outcomes;
  const attachments = await graphGetAll<TodoItem>(ctx.http, `${base}/attachments`);
  const links = await graphGetAll<TodoItem>(ctx.http, `${base}/linkedResources`);
  const link = async (a: Att, webUrl: string) => {
    const known = links.find((l) => l.webUrl === webUrl);
    const made = known ?? ((await ctx.call({ method: 'POST', path: `${base}/linkedResources`, body: { webUrl, displayName: a.name, applicationName: LINK_APP } })).body as TodoItem);
    if (!known) links.push({ ...made, webUrl });
    outcomes.set(a.id, { result: { todo: { id: made.id, kind: 'link' }, url: a.url ?? webUrl } });
  };
  for (const a of toSend) {
    if (a.url) {
      await link(a, a.url);
      continue;
    }
    const file = fileOf(ctx.state, a);
    if (gone(file)) {
      outcomes.set(a.id, { error: { code: 'gone', text: t('taskAtt.err.fileGone') } });
      continue;
    }
    const content = file!.content;
    let b64: string | null = null;
    if (content?.type === 'blob') b64 = (await ctx.blob?.(content.key)) ?? null;
    else if (content?.type === 'text') b64 = btoa(String.fromCharCode(...new TextEncoder().encode(content.text)));
    let size = b64 ? Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0) : file!.size ?? 0;
    const mime = file!.mime || 'application/octet-stream';
    if (!b64 || size > TODO_LINK_LIMIT) {
      const item = await cloudItem(ctx, file!);
      if (isError(item)) {
        outcomes.set(a.id, { error: item });
        continue;
      }
      if (size > TODO_LINK_LIMIT) {
        await link(a, item.webUrl);
        continue;
      }
      b64 = String((await ctx.call({ method: 'GET', path: `/drives/${enc(item.driveId)}/items/${enc(item.itemId)}/content`, responseType: 'base64' })).body ?? '');
      size = Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);
    }
    const same = attachments.find((x) => x.name === a.name && x.size === size);
    let id = same?.id;
    if (!id && size < TODO_INLINE_LIMIT) {
      id = ((await ctx.call({ method: 'POST', path: `${base}/attachments`, body: { '@odata.type': '#microsoft.graph.taskFileAttachment', name: a.name, contentType: mime, contentBytes: b64 } })).body as TodoItem).id;
    } else if (!id) {
      const session = (await ctx.call({ method: 'POST', path: `${base}/attachments/createUploadSession`, body: { attachmentInfo: { attachmentType: 'file', name: a.name, size, contentType: mime } } })).body as { uploadUrl?: string };
      const last = await uploadInChunks(ctx, String(session.uploadUrl ?? ''), base64Source(b64), a.name, 'aufgaben');
      id = /attachments\(\s*'([^']+)'\s*\)/i.exec(String(last?.headers?.location ?? ''))?.[1]
        ?? (await graphGetAll<TodoItem>(ctx.http, `${base}/attachments`)).find((x) => x.name === a.name && x.size === size)?.id;
    }
    if (!id) outcomes.set(a.id, { error: { code: 'failed', text: t('taskAtt.err.failed', { where: 'To Do', reason: '?' }) } });
    else outcomes.set(a.id, { result: { todo: { id, kind: 'file', size, mime } } });
  }
  return outcomes;
}

// ---------------------------------------------------------------- the handler

const shortText = (text: string) => text.replace(/^[A-Z]+ \S+:\s*/, '').slice(0, 160);

const taskAttachments: PushHandler = async (entry: SyncOp, ctx) => {
  const task = ctx.record<Task>('tasks', entry.ref);
  if (task.deleted) return { status: 'done' };
  const all = (task.attachments ?? []) as Att[];
  const toSend = all.filter(needsTransfer);
  const removed = Object.fromEntries(Object.entries(entry.data ?? {}).filter(([k]) => k.startsWith('rm:')));
  if (!toSend.length && !Object.keys(removed).length) return { status: 'done' };
  if (!task.graph?.id) return ctx.defer(t('taskAtt.wait.task'));
  const backend = taskBackend(task);
  if (!backend) return { status: 'done' };
  const listId = typeof task.graph.extra?.todoListId === 'string' ? task.graph.extra.todoListId : String(task.graph.extra?.listId ?? '');
  const where = backend === 'todo' ? 'To Do' : 'Planner';
  const now = new Date(ctx.now?.() ?? Date.now()).toISOString();
  const noticeContext = { backend, mutate: ctx.mutate ?? (() => {}) } as const;
  let outcomes: Map<string, Outcome>;
  let detailsEtag: string | undefined;
  let log: string;
  try {
    if (backend === 'todo') outcomes = await todoTransfer(ctx, task, listId, toSend, removed);
    else ({ outcomes, detailsEtag } = await plannerTransfer(ctx, task, toSend, removed));
    log = t(backend === 'todo' ? 'taskAtt.log.todo' : 'taskAtt.log.planner', { title: task.title });
  } catch (e) {
    if (e instanceof Waiting) {
      for (const a of toSend) if (!a.inM365) reportAttachmentNotice(task, { ...a, error: { code: 'cloud', text: t('taskAtt.wait.upload'), wait: true } } as never, noticeContext);
      return {
        status: 'retry', afterMs: WAIT_MS, error: t('taskAtt.wait.upload'),
        apply: ctx.onRecord<Task>('tasks', task.id, (x) => {
          for (const a of (x.attachments ?? []) as Att[]) {
            if (toSend.some((s) => s.id === a.id) && !a.inM365) a.error = { code: 'cloud', at: now, text: 'taskAtt.wait.upload', wait: true };
          }
        }),
      };
    }
    if (!(e instanceof PushStop) || (e.result.status !== 'failed' && e.result.status !== 'conflict')) throw e;
    const text = e.result.text ?? e.result.error ?? '';
    appLog('warn', 'aufgaben', `Anhänge nicht nach ${where} übertragen (${toSend.length}): ${shortText(text)}`);
    const status = /: (\d{3})\b/.exec(text)?.[1];
    outcomes = new Map(toSend.map((a) => [a.id, { error: { code: 'failed', ...(status ? { status: Number(status) } : {}), text: shortText(text) } }]));
    log = t('taskAtt.log.failed', { title: task.title });
  }
  return finish(ctx, task, outcomes, log, detailsEtag, now, noticeContext);
};

function finish(ctx: PushContext, task: Task, outcomes: Map<string, Outcome>, log: string, detailsEtag: string | undefined, now: string, noticeContext: Parameters<typeof reportAttachmentNotice>[2]): PushResult {
  const renamed = new Map<string, string>();
  for (const a of (task.attachments ?? []) as Att[]) {
    const o = outcomes.get(a.id);
    if (!o) continue;
    if (o.result) {
      const id = remoteAttachmentId({ todo: o.result.todo, url: o.result.todo ? undefined : (o.result.ref ?? o.result.url ?? a.url), name: a.name });
      if (id !== a.id) {
        renamed.set(a.id, id);
        clearAttachmentNotice(task.id, a.id);
      }
      if (!o.error) clearAttachmentNotice(task.id, id);
    }
    if (o.error) reportAttachmentNotice(task, { ...a, ...(o.result ?? {}), id: renamed.get(a.id) ?? a.id, error: o.error } as never, noticeContext);
  }
  const project = ctx.state.projects.find((p) => p.id === task.projectId);
  const follow: QueueItem[] = [];
  if (renamed.size && project?.graph?.id) {
    follow.push({ key: `project.doc:${project.id}`, kind: 'project.doc', ref: project.id, fields: { tasks: null }, base: { tasks: projectDoc(ctx.state, project).tasks ?? null } });
  }
  return {
    status: 'done',
    log,
    ...(follow.length ? { follow } : {}),
    apply: ctx.onRecord<Task>('tasks', task.id, (x) => {
      if (detailsEtag && x.graph) x.graph.detailsEtag = detailsEtag;
      const seen = new Set<string>();
      const list: Att[] = [];
      for (const a of (x.attachments ?? []) as Att[]) {
        const o = outcomes.get(a.id);
        let next: Att = a;
        if (o?.result) {
          next = { ...a, ...o.result, inM365: true, id: renamed.get(a.id) ?? a.id };
          delete next.error;
        }
        if (o?.error) next = { ...next, error: { at: now, ...o.error } };
        if (seen.has(next.id)) continue;
        seen.add(next.id);
        list.push(next);
      }
      x.attachments = list;
    }),
  };
}

/** Installs the push handler of task attachments; answers its removal. */
export function registerTaskAttachmentHandler(): () => void {
  return registerPushHandler('task.attachments', taskAttachments);
}
