// The push runtime: what every handler of a queued change shares. A handler gets a context with
// the state, the Graph client and helpers that end its push early (a Graph answer that is not a
// success, a wait, an unknown mailbox or folder); `runPush` turns whatever ends it into one queue
// outcome. `classifyAnswer` is the one table from Graph answers to outcomes. When an earlier try
// may have taken effect (the entry is "in doubt"), a handler that creates something looks for it
// first, by the record id the program writes into its own extended property.
import { companyTeamId } from '../state/domain/setup/companyTeam';
import type { AppState, GraphRef, Mailbox, MailFolder, Person } from '../state/core/records';
import type { GraphAnswer, GraphHttp, GraphRequest } from './http';
import { t } from './outside';
import type { PushContext as QueuePushContext, PushResult, StateChange, SyncOp } from './queueTypes';
import { graphGet, graphGetOrNull, GraphError, PROP } from './util';

/** What the engine hands every push (the queue adds `unknown`). */
export interface PushEnv {
  state: AppState;
  http: GraphHttp;
  caps?: { account?: string; [area: string]: unknown } | null;
  /** Stored file content by blob key, base64-encoded. */
  blob?: (key: string) => Promise<string | null | undefined>;
  /** Stored file content by blob key as the Blob itself, so large content is read in slices. */
  loadBlob?: (key: string) => Promise<Blob | null | undefined>;
  /** Starts an entry of the transfers list for a large upload. */
  startTransfer?: (entry: { name: string; kind: 'upload'; total: number }) => { progress(done: number, total?: number): void; done(): void; fail(text: string): void };
  /** The device preference store (for "doc.prefs"). */
  prefs?: unknown;
  unknown: boolean;
  now?: () => number;
  /** A labelled user change of the store (the way out a notice's buttons take). */
  mutate?: (label: string, change: (draft: AppState) => void) => void;
}

/** The context a handler works with: the env plus the helpers that may end the push early. */
export interface PushContext extends PushEnv {
  /** Sends the request; a 2xx answer or one of `accepted` comes back, any other ends the push classified. */
  call(request: GraphRequest, accepted?: readonly number[]): Promise<GraphAnswer>;
  /** A DELETE that takes 404 as success (the item is gone already). */
  remove(path: string, headers?: Record<string, string>): Promise<GraphAnswer>;
  defer(reason: string): never;
  /** Ends the push with this result. */
  stop(result: PushResult): never;
  mailbox(mailboxId: string): { base: string; address: string };
  folder(folderId: string): string;
  person(personId: string): Person | undefined;
  readonly teamId: string | undefined;
  /** The record or, when it is gone, the end of the push as done (nothing left to send). */
  record<T extends { id: string }>(list: keyof AppState, id: string): T;
  /** A state change that runs `change` on the record only when it still exists. */
  onRecord<T extends { id: string }>(list: keyof AppState, id: string, change: (record: T) => void): StateChange;
  /** A state change that removes the record's conflict mark. */
  clearMark(list: keyof AppState, id: string): StateChange;
}

export type PushHandler = (entry: SyncOp, context: PushContext) => Promise<PushResult>;

/** An early end of a push, carrying its result. */
export class PushStop extends Error {
  readonly result: PushResult;

  constructor(result: PushResult) {
    super(result.reason ?? result.text ?? result.error ?? result.status);
    this.name = 'PushStop';
    this.result = result;
  }
}

// ---------------------------------------------------------------- the push kinds

/** Every push kind with its priority: smaller runs first. */
export const PUSH_KINDS: Readonly<Record<string, number>> = {
  'project.folder': 0,
  'mailFolder.create': 1, 'mailFolder.patch': 1,
  'project.plan': 2, 'channel.create': 2, 'chat.create': 2, 'notebook.create': 2,
  'section.create': 3, 'bucket.create': 3, 'bucket.restore': 3, 'file.create': 3,
  'chat.rename': 4, 'project.rename': 4, 'group.rename': 4, 'bucket.patch': 4,
  'project.move': 5, 'task.create': 5, 'mail.draft': 5, 'event.create': 5, 'contact.create': 5, 'message.post': 5,
  'segment.create': 5, 'workSegment.create': 5,
  'task.patch': 6, 'mail.send': 6, 'mail.move': 6, 'mail.patch': 6, 'event.patch': 6, 'event.respond': 6,
  'event.detach': 6, 'contact.patch': 6, 'message.edit': 6, 'message.react': 6, 'page.create': 6, 'file.upload': 6,
  'file.patch': 6, 'segment.patch': 6, 'workSegment.patch': 6,
  'event.cancelOccurrence': 7, 'message.pin': 7, 'chat.read': 7, 'task.attachments': 7, 'mailShare.put': 7,
  'project.doc': 8, 'project.team': 8, 'doc.setup': 8, 'doc.personal': 8, 'doc.time': 8, 'doc.prefs': 8,
  'eventLink.set': 8, 'mailLink.set': 8, 'mailShare.patch': 8,
  'message.delete': 9, 'task.delete': 9, 'event.delete': 9, 'contact.delete': 9, 'mail.delete': 9,
  'mailShare.delete': 9, 'file.delete': 9, 'segment.delete': 9, 'workSegment.delete': 9,
  'task.restore': 10, 'bucket.delete': 10,
  'plan.delete': 11, 'mailFolder.delete': 11,
};

/** The priority of a kind; an unknown kind runs last. */
export const pushPriority = (kind: string): number => PUSH_KINDS[kind] ?? 11;

const handlers = new Map<string, PushHandler>();

/** Installs the handler of a kind (the areas' handlers, or a test's); answers a disposer. */
export function registerPushHandler(kind: string, handler: PushHandler): () => void {
  if (!(kind in PUSH_KINDS)) throw new Error(`unknown push kind ${kind}`);
  handlers.set(kind, handler);
  return () => {
    if (handlers.get(kind) === handler) handlers.delete(kind);
  };
}

// ---------------------------------------------------------------- classifying answers

/** Graph holds a "423 Locked" retry this long. */
export const LOCKED_RETRY_MS = 60000;
/** A Retry-After is honoured up to this; a header asking for days must not park an entry. */
export const MAX_PUSH_RETRY_AFTER_MS = 15 * 60000;

interface ErrorBody {
  error?: { code?: unknown; message?: unknown };
}

const pathOnly = (path: string) => path.split('?')[0];
/** The path below the Graph version segment, without a leading "/" (absolute next links included). */
const relativePath = (path: string) => pathOnly(path).replace(/^[a-z]+:\/\/[^/]+/i, '').replace(/^\/?v1\.0(?=\/|$)/, '').replace(/^\//, '');

const PLANNER_PATH = /^(planner\/|groups\/[^/]+\/planner(\/|$))/i;

/** Method, path without query, status, Graph's error code and message. */
export function answerText(request: Pick<GraphRequest, 'method' | 'path'>, answer: Pick<GraphAnswer, 'status' | 'body'>): string {
  const error = (answer.body as ErrorBody | null | undefined)?.error;
  const code = typeof error?.code === 'string' ? error.code : '';
  const message = typeof error?.message === 'string' ? error.message : '';
  return [`${request.method} ${pathOnly(request.path)}:`, String(answer.status), code, message].filter(Boolean).join(' ').trim();
}

function retryAfterMs(answer: Pick<GraphAnswer, 'headers'>): number | undefined {
  const raw = (answer.headers as Record<string, string | undefined> | undefined)?.['retry-after'];
  const text = (raw ?? '').trim();
  if (!/^\d+(\.\d+)?$/.test(text)) return undefined;
  const ms = Number(text) * 1000;
  return ms > 0 ? Math.min(MAX_PUSH_RETRY_AFTER_MS, ms) : undefined;
}

/** The queue outcome of a Graph answer that is not a success. */
export function classifyAnswer(request: Pick<GraphRequest, 'method' | 'path'>, answer: Pick<GraphAnswer, 'status' | 'body' | 'headers'>): PushResult {
  const text = answerText(request, answer);
  const { status } = answer;
  const notGet = request.method !== 'GET';
  if (status === 0) return { status: 'offline', error: text, unknown: notGet };
  if (status === 401) return { status: 'auth', error: text };
  if (status === 403) {
    return PLANNER_PATH.test(relativePath(request.path))
      ? { status: 'member', error: text }
      : { status: 'failed', text: t('sync.noPermission', { text }) };
  }
  if (status === 409 || status === 412) return { status: 'conflict', text };
  if (status === 423) return { status: 'retry', error: `${t('sync.fileLocked')} (${text})`, afterMs: LOCKED_RETRY_MS };
  if (status === 429 || status >= 500) {
    const result: PushResult = { status: 'retry', error: text, unknown: notGet && status !== 429 && status !== 503 };
    const after = retryAfterMs(answer);
    if (after !== undefined) result.afterMs = after;
    return result;
  }
  return { status: 'failed', text };
}

// ---------------------------------------------------------------- the context

const WELL_KNOWN: Readonly<Record<string, string>> = {
  inbox: 'inbox', sent: 'sentitems', drafts: 'drafts', archive: 'archive', trash: 'deleteditems',
};

interface Marked {
  id: string;
  graph?: GraphRef;
}

function listOf<T extends { id: string }>(state: AppState, list: keyof AppState): T[] {
  const value = state[list];
  return Array.isArray(value) ? (value as unknown as T[]) : [];
}

/** The helpers around one push's env. */
export function pushContext(env: PushEnv): PushContext {
  const stop = (result: PushResult): never => {
    throw new PushStop(result);
  };
  const ctx: PushContext = {
    ...env,
    async call(request, accepted = []) {
      const answer = await env.http.request(request);
      if ((answer.status >= 200 && answer.status < 300) || accepted.includes(answer.status)) return answer;
      return stop(classifyAnswer(request, answer));
    },
    remove: (path, headers) => ctx.call({ method: 'DELETE', path, headers }, [404]),
    defer: (reason) => stop({ status: 'defer', reason }),
    stop,
    mailbox(mailboxId) {
      const box = listOf<Mailbox>(env.state, 'mailboxes').find((m) => m.id === mailboxId);
      if (!box) return stop({ status: 'failed', text: t('sync.mailboxUnknown', { mailboxId }) });
      const mine = box.kind === 'personal' && (!box.ownerId || box.ownerId === env.state.me);
      return { base: mine ? '/me' : `/users/${encodeURIComponent(box.address)}`, address: box.address };
    },
    folder(folderId) {
      const folder = listOf<MailFolder>(env.state, 'mailFolders').find((f) => f.id === folderId);
      if (folder?.graph?.id) return folder.graph.id;
      const kind = folder ? folder.kind : folderId.slice(folderId.lastIndexOf(':') + 1);
      const known = WELL_KNOWN[kind];
      if (known) return known;
      if (!folder) return stop({ status: 'failed', text: t('sync.folderNoLongerExists', { folderId }) });
      return ctx.defer(t('sync.folderIsStillBeingCreated', { name: folder.name }));
    },
    person: (personId) => listOf<Person>(env.state, 'people').find((p) => p.id === personId),
    get teamId() {
      return companyTeamId(env.state);
    },
    record<T extends { id: string }>(list: keyof AppState, id: string): T {
      const found = listOf<T>(env.state, list).find((r) => r.id === id);
      return found ?? stop({ status: 'done' });
    },
    onRecord: (list, id, change) => (draft) => {
      const found = listOf<{ id: string }>(draft, list).find((r) => r.id === id);
      if (found) change(found as never);
    },
    clearMark: (list, id) => (draft) => {
      const found = listOf<Marked>(draft, list).find((r) => r.id === id);
      if (found?.graph) delete found.graph.conflict;
    },
  };
  return ctx;
}

/**
 * Carries one entry out by the handler of its kind. An early stop gives its result; a GraphError
 * is classified as the answer it stands for; any other error fails the entry with its message.
 */
export async function runPush(entry: SyncOp, env: PushEnv): Promise<PushResult> {
  const handler = handlers.get(entry.kind);
  if (!handler) {
    return entry.kind in PUSH_KINDS
      ? { status: 'defer', reason: t('sync.kindNotReady', { kind: entry.kind }) }
      : { status: 'failed', text: t('sync.kindUnknown', { kind: entry.kind }) };
  }
  try {
    return await handler(entry, pushContext(env));
  } catch (e) {
    if (e instanceof PushStop) return e.result;
    if (e instanceof GraphError) {
      const request = e.request ?? { method: 'GET' as const, path: '' };
      return classifyAnswer(request, { status: e.status, headers: {}, body: { error: { code: e.code, message: e.message } } });
    }
    return { status: 'failed', text: e instanceof Error ? e.message : String(e) };
  }
}

// ---------------------------------------------------------------- own properties and in-doubt lookups

/** The extended properties an item the program creates carries: its record id and, when given, a second value. */
export function ownProperties(recordId: string, project?: string): { id: string; value: string }[] {
  const props = [{ id: PROP.id, value: recordId }];
  if (project !== undefined) props.push({ id: PROP.project, value: project });
  return props;
}

const quoted = (text: string) => text.replaceAll("'", "''");

/** The query that finds the items of a collection whose own id property holds `recordId`. */
export function ownPropertyQuery(recordId: string, select: string, propertyId: string = PROP.id): string {
  const filter = `singleValueExtendedProperties/Any(ep: ep/id eq '${quoted(propertyId)}' and ep/value eq '${quoted(recordId)}')`;
  return `$filter=${encodeURIComponent(filter)}&$select=${select}`;
}

/** The first item of `collection` that carries the record id (an earlier try's result), or null. */
export async function findOwnItem<T = Record<string, unknown>>(http: GraphHttp, collection: string, recordId: string, select = 'id'): Promise<T | null> {
  const joiner = collection.includes('?') ? '&' : '?';
  const page = await graphGet<{ value?: T[] }>(http, `${collection}${joiner}${ownPropertyQuery(recordId, select)}`);
  return page.value?.[0] ?? null;
}

export interface OwnMessage {
  id: string;
  changeKey?: string;
  webLink?: string;
  isDraft?: boolean;
}

/** The message of the mailbox that an earlier "mail.draft" or "mail.send" made for the record. */
export const findOwnMessage = (http: GraphHttp, base: string, recordId: string) =>
  findOwnItem<OwnMessage>(http, `${base}/messages`, recordId, 'id,changeKey,webLink,isDraft');

/** Whether a known message counts as sent: gone, or no longer a draft. */
export async function wasSent(http: GraphHttp, base: string, messageId: string): Promise<boolean> {
  const found = await graphGetOrNull<OwnMessage>(http, `${base}/messages/${encodeURIComponent(messageId)}?$select=id,isDraft`);
  return !found || found.isDraft === false;
}

const TWO_MINUTES = 2 * 60000;
const THIRTY_TWO_MINUTES = 32 * 60000;

/** A task an earlier "task.create" made: same title, created at or after the entry's creation minus 2 minutes. */
export function findCreatedTask<T extends { title?: string; createdDateTime?: string }>(
  tasks: readonly T[], title: string, entry: Pick<SyncOp, 'createdAt'>, now: number = Date.now(),
): T | null {
  const from = entry.createdAt ? entry.createdAt - TWO_MINUTES : now - THIRTY_TWO_MINUTES;
  return tasks.find((x) => x.title === title && Date.parse(x.createdDateTime ?? '') >= from) ?? null;
}

/** A To Do list with the project's title. */
export const findTodoList = <T extends { displayName?: string }>(lists: readonly T[], title: string): T | null =>
  lists.find((l) => l.displayName === title) ?? null;

export interface PostedMessage {
  id: string;
  createdDateTime?: string;
  from?: { user?: { id?: string } | null } | null;
  body?: { contentType?: string; content?: string };
  attachments?: { contentType?: string }[];
  hostedContents?: unknown[];
}

/**
 * Among the newest messages of a chat or channel, the one an earlier "message.post" made: from me,
 * the same plain text and the same number of file references plus hosted images, created at or
 * after the earlier of (entry creation − 2 min) and (message time − 10 min).
 */
export function findPostedMessage<T extends PostedMessage>(
  messages: readonly T[],
  wanted: { me: string; text: string; files: number; createdAt: number; messageTime?: number },
  plain: (m: T) => string,
  files: (m: T) => number,
): T | null {
  const from = Math.min(wanted.createdAt - TWO_MINUTES, (wanted.messageTime ?? Infinity) - 10 * 60000);
  return messages.slice(0, 50).find((m) => m.from?.user?.id === wanted.me && plain(m) === wanted.text
    && files(m) === wanted.files && Date.parse(m.createdDateTime ?? '') >= from) ?? null;
}

/** On a name conflict of a new upload: the existing item counts as the earlier try's when its size equals the content's. */
export const adoptUpload = <T extends { size?: number }>(existing: T | null | undefined, size: number): T | null =>
  existing && existing.size === size ? existing : null;


/** `runPush` as the queue's push hook: the hook's context is the engine's env with `unknown`. */
export const pushHook = (entry: SyncOp, context: QueuePushContext): Promise<PushResult> => runPush(entry, context as unknown as PushEnv);
