// The mail push: a mail written here becomes an Outlook draft with its attachments, and is sent
// from that draft once the send delay is over. Replies start from Outlook's own reply or forward
// of the original so that Outlook threads them; a reply to a mail shared by the project team has
// no original in this mailbox and goes up as MIME with the shared mail's reply headers. Every
// draft carries the record id in its own property, so a push in doubt finds its draft (and
// whether it was sent) instead of making or sending a second one.
import type { AppState, Mail, MailAttachment, MailFolder } from '../state/core/records';
import { replyHeaders } from '../state/domain/mail/mailActions';
import { MAIL_ATTACHMENT_CAP } from '../state/domain/mail/mailBasics';
import { messageIdOf } from '../state/domain/mail/sharedMail';
import { projectTitle } from '../state/domain/naming/naming';
import { base64Source, blobSource, sourceBase64, textSource, uploadInChunks, type ByteSource } from './chunkUpload';
import { checkFormat } from './docFormat';
import { buildMime } from './mime';
import { appLog, etagWechsel, kurz, t } from './outside';
import {
  answerText, classifyAnswer, findOwnMessage, ownProperties, PushStop, registerPushHandler, wasSent, type OwnMessage, type PushContext, type PushHandler,
} from './push';
import type { PushResult } from './queueTypes';
import type { GraphHttp } from './records';
import { refuseNewer } from './sharedWrite';
import { PROP, utf8Base64 } from './util';

/** Smaller attachments are posted whole; this size and larger go through an upload session. */
export const INLINE_LIMIT = 3 * 1024 * 1024;
/** Outlook takes no attachment larger than this. */
export const ATTACHMENT_CAP = MAIL_ATTACHMENT_CAP;

const enc = encodeURIComponent;
const recipients = (list: Mail['to'] | undefined) => (list ?? []).map((a) => ({ emailAddress: { name: a.name || a.email, address: a.email } }));

/** What a draft carries: subject, plain body, the three recipient lists and the record id. */
export function draftBody(mail: Mail) {
  return {
    subject: mail.subject,
    body: { contentType: 'text', content: mail.body },
    toRecipients: recipients(mail.to),
    ccRecipients: recipients(mail.cc),
    bccRecipients: recipients(mail.bcc),
    singleValueExtendedProperties: ownProperties(mail.id),
  };
}

export interface UploadedDraft {
  id: string;
  changeKey?: string;
  webLink?: string;
  created: boolean;
}

const FORWARD_SUBJECT = /^\s*(wg|fwd?)\s*:/i;

const taken = (message: OwnMessage, created: boolean): UploadedDraft => ({ id: message.id, changeKey: message.changeKey, webLink: message.webLink, created });

/** Creates or updates the Outlook draft of a mail record; `known` is a lookup in doubt made already. */
export async function uploadDraft(ctx: PushContext, mail: Mail, known?: OwnMessage | null): Promise<UploadedDraft> {
  const { base, address } = ctx.mailbox(mail.mailboxId);
  const body = draftBody(mail);
  if (mail.graph?.id) {
    const patched = await ctx.call({ method: 'PATCH', path: `${base}/messages/${enc(mail.graph.id)}`, body }, [404]);
    if (patched.status !== 404) return taken(patched.body as OwnMessage, false);
  }
  if (ctx.unknown) {
    const earlier = known !== undefined ? known : await findOwnMessage(ctx.http, base, mail.id);
    if (earlier && earlier.isDraft !== false) {
      const patched = await ctx.call({ method: 'PATCH', path: `${base}/messages/${enc(earlier.id)}`, body });
      return taken({ ...earlier, ...(patched.body as OwnMessage) }, true);
    }
  }
  const original = mail.inReplyTo ? ctx.state.mails.find((m) => m.id === mail.inReplyTo) : undefined;
  if (original?.shared) {
    const headers = replyHeaders(ctx.state, original);
    const mime = buildMime({
      from: { name: mail.from?.name ?? '', email: mail.from?.email || address },
      to: mail.to, cc: mail.cc, bcc: mail.bcc, subject: mail.subject, body: mail.body,
      inReplyTo: headers.inReplyTo,
      references: mail.references?.length ? mail.references : headers.references,
    });
    const posted = await ctx.call({ method: 'POST', path: `${base}/messages`, bodyText: utf8Base64(mime), contentType: 'text/plain' });
    const message = posted.body as OwnMessage;
    // Without its own id the draft is still sent; only a lookup in doubt would miss it.
    const marked = await ctx.http.request({ method: 'PATCH', path: `${base}/messages/${enc(message.id)}`, body: { singleValueExtendedProperties: ownProperties(mail.id) } });
    return taken(marked.status >= 200 && marked.status < 300 ? { ...message, ...(marked.body as OwnMessage) } : message, true);
  }
  if (original?.graph?.id && original.mailboxId === mail.mailboxId) {
    const originalIds = new Set(original.attachments.map((a) => a.graph?.id).filter(Boolean));
    const forward = FORWARD_SUBJECT.test(mail.subject) || mail.attachments.some((a) => a.graph?.id && originalIds.has(a.graph.id));
    const made = await ctx.call({ method: 'POST', path: `${base}/messages/${enc(original.graph.id)}/${forward ? 'createForward' : 'createReply'}`, body: {} });
    const id = (made.body as OwnMessage).id;
    const patched = await ctx.call({ method: 'PATCH', path: `${base}/messages/${enc(id)}`, body });
    return taken({ ...(patched.body as OwnMessage), id }, true);
  }
  const posted = await ctx.call({ method: 'POST', path: `${base}/messages`, body });
  return taken(posted.body as OwnMessage, true);
}

// ---------------------------------------------------------------- attachments

/** Whether the Graph client can send in chunks (a facade of another window may not). */
const canChunk = (ctx: PushContext) => typeof (ctx.http as Partial<GraphHttp>).uploadChunk === 'function';

interface RemoteAttachment {
  id: string;
  name?: string;
  size?: number;
  isInline?: boolean;
}

/** The content of an attachment to upload, or null when there is none any more. */
async function contentOf(ctx: PushContext, mail: Mail, a: MailAttachment): Promise<{ source: ByteSource; fetched: boolean } | null> {
  const content = a.content;
  if (content?.type === 'text') return { source: textSource(content.text), fetched: false };
  if (content?.type === 'blob') {
    const blob = ctx.loadBlob ? await ctx.loadBlob(content.key) : undefined;
    if (blob) return { source: blobSource(blob), fetched: false };
    const text = ctx.blob ? await ctx.blob(content.key) : undefined;
    if (typeof text === 'string') return { source: base64Source(text), fetched: false };
  }
  const graphId = a.graph?.id;
  if (!graphId) return null;
  // The same attachment on another mail of mine (a forward keeps the original's attachments).
  const other = ctx.state.mails.find((m) => m.id !== mail.id && m.graph?.id && !m.shared && m.attachments.some((x) => x.graph?.id === graphId));
  if (!other) return null;
  const { base } = ctx.mailbox(other.mailboxId);
  const got = await ctx.call({ method: 'GET', path: `${base}/messages/${enc(other.graph!.id)}/attachments/${enc(graphId)}/$value`, responseType: 'base64' }, [404]);
  if (got.status === 404 || typeof got.body !== 'string') return null;
  return { source: base64Source(got.body), fetched: true };
}

/** The attachment id inside "attachments('…')" of an upload session's last Location. */
export function attachmentIdOfLocation(location: string | undefined): string {
  const m = /attachments\(\s*'([^']*)'\s*\)/i.exec(location ?? '');
  return m ? m[1] : '';
}

async function uploadAttachment(ctx: PushContext, base: string, messageId: string, a: MailAttachment, source: ByteSource): Promise<string> {
  const path = `${base}/messages/${enc(messageId)}/attachments`;
  if (source.size >= INLINE_LIMIT && canChunk(ctx)) {
    const session = await ctx.call({
      method: 'POST',
      path: `${path}/createUploadSession`,
      body: { AttachmentItem: { attachmentType: 'file', name: a.name, size: source.size, contentType: a.mime || 'application/octet-stream' } },
    });
    const url = String((session.body as { uploadUrl?: unknown } | null)?.uploadUrl ?? '');
    const last = await uploadInChunks(ctx, url, source, a.name, 'mail');
    return attachmentIdOfLocation(last.headers.location);
  }
  const posted = await ctx.call({
    method: 'POST',
    path,
    body: { '@odata.type': '#microsoft.graph.fileAttachment', name: a.name, contentType: a.mime || 'application/octet-stream', contentBytes: await sourceBase64(source) },
  });
  return String((posted.body as { id?: unknown } | null)?.id ?? '');
}

const listAttachments = async (ctx: PushContext, base: string, messageId: string) =>
  ((await ctx.call({ method: 'GET', path: `${base}/messages/${enc(messageId)}/attachments?$select=id,name,size,isInline` })).body as { value?: RemoteAttachment[] } | null)?.value ?? [];

/**
 * Brings the draft's attachments in line with the record's: kept when already there (by Graph id,
 * else by name), uploaded when missing, removed from the draft when the record no longer has them
 * (inline pictures stay). Strict (for sending): an attachment that cannot be uploaded or is not on
 * the draft afterwards ends the push. Answers record attachment id → Graph attachment id.
 */
export async function alignAttachments(ctx: PushContext, mail: Mail, messageId: string, strict: boolean): Promise<Map<string, string>> {
  const { base } = ctx.mailbox(mail.mailboxId);
  const remote = await listAttachments(ctx, base, messageId);
  const ids = new Map<string, string>();
  const used = new Set<string>();
  const upload: MailAttachment[] = [];
  for (const a of mail.attachments) {
    const match = remote.find((r) => !used.has(r.id) && a.graph?.id === r.id) ?? remote.find((r) => !used.has(r.id) && !r.isInline && r.name === a.name);
    if (match) {
      used.add(match.id);
      ids.set(a.id, match.id);
    } else upload.push(a);
  }
  let deleted = 0;
  for (const r of remote) {
    if (used.has(r.id) || r.isInline) continue;
    await ctx.remove(`${base}/messages/${enc(messageId)}/attachments/${enc(r.id)}`);
    deleted += 1;
  }
  const matched = ids.size;
  let fetched = 0;
  for (const a of upload) {
    if (a.size > ATTACHMENT_CAP) ctx.stop({ status: 'failed', text: t('sync.attachmentOverLimit', { name: a.name }) });
    if (a.size >= INLINE_LIMIT && !canChunk(ctx)) ctx.stop({ status: 'failed', text: t('sync.attachmentTooLarge', { name: a.name }) });
    const content = await contentOf(ctx, mail, a);
    if (!content) {
      if (strict) ctx.stop({ status: 'failed', text: t('sync.attachmentMissing', { name: a.name }) });
      continue;
    }
    if (content.source.size > ATTACHMENT_CAP) ctx.stop({ status: 'failed', text: t('sync.attachmentOverLimit', { name: a.name }) });
    if (content.source.size >= INLINE_LIMIT && !canChunk(ctx)) ctx.stop({ status: 'failed', text: t('sync.attachmentTooLarge', { name: a.name }) });
    if (content.fetched) fetched += 1;
    const id = await uploadAttachment(ctx, base, messageId, a, content.source);
    if (id) {
      used.add(id);
      ids.set(a.id, id);
    }
  }
  if (deleted || fetched) {
    appLog('info', 'mail', `Entwurfsanhänge angeglichen: ${matched} vorhanden, ${deleted} entfernt, ${upload.length} hochgeladen (${fetched} aus anderer Mail geholt)`);
  }
  if (strict) {
    const open = mail.attachments.filter((a) => !ids.get(a.id));
    if (open.length) {
      const fresh = await listAttachments(ctx, base, messageId);
      const missing = open.filter((a) => {
        const found = fresh.find((r) => !used.has(r.id) && r.name === a.name);
        if (!found) return true;
        used.add(found.id);
        ids.set(a.id, found.id);
        return false;
      });
      if (missing.length) {
        appLog('warn', 'mail', `Anhang nach dem Hochladen nicht am Entwurf (${missing.length} von ${mail.attachments.length})`);
        ctx.stop({ status: 'failed', text: t('sync.attachmentMissing', { name: missing[0].name }) });
      }
    }
  }
  return ids;
}

// ---------------------------------------------------------------- handlers

const mailRecord = (ctx: PushContext, id: string) => ctx.record<Mail>('mails', id);

/** The record's Graph link and its attachments' Graph ids. */
const linkDraft = (ctx: PushContext, mailId: string, draft: UploadedDraft, ids: ReadonlyMap<string, string>) =>
  ctx.onRecord<Mail>('mails', mailId, (m) => {
    m.graph = { ...m.graph, id: draft.id, ...(draft.changeKey ? { etag: draft.changeKey } : {}), ...(draft.webLink ? { webUrl: draft.webLink } : {}) };
    for (const a of m.attachments) {
      const id = ids.get(a.id);
      if (id) a.graph = { ...a.graph, id };
    }
  });

const subjectOf = (mail: Mail) => mail.subject || t('common.noSubject');

const mailDraftPush: PushHandler = async (entry, ctx) => {
  const mail = mailRecord(ctx, entry.ref);
  if (mail.isDraft !== true) return { status: 'done' };
  const draft = await uploadDraft(ctx, mail);
  const ids = await alignAttachments(ctx, mail, draft.id, false);
  return { status: 'done', apply: linkDraft(ctx, mail.id, draft, ids), ...(draft.created ? { log: t('sync.draftSavedInOutlook', { subject: subjectOf(mail) }) } : {}) };
};

/** An error text without the mailbox addresses of "/users/…" paths. */
const withoutAddresses = (text: string) => text.replace(/\/users\/[^/\s:?]+/gi, '/users/…');

/** A send that did not go: the mail is a draft again, with the reason, and stays marked. */
function sendFailure(ctx: PushContext, mail: Mail, draft: UploadedDraft | null, text: string, now: number): PushResult {
  appLog('warn', 'mail', `Senden gescheitert (${draft ? 'Entwurf in Outlook' : 'kein Entwurf'}, ${mail.attachments.length} Anhänge): ${withoutAddresses(text)}`);
  return {
    status: 'done',
    keepMark: true,
    log: t('sync.notSentBack', { subject: subjectOf(mail) }),
    apply: ctx.onRecord<Mail>('mails', mail.id, (m) => {
      if (draft) m.graph = { ...m.graph, id: draft.id, ...(draft.changeKey ? { etag: draft.changeKey } : {}), ...(draft.webLink ? { webUrl: draft.webLink } : {}) };
      m.isDraft = true;
      m.done = false;
      m.folderId = `${m.mailboxId}:drafts`;
      m.sendError = { at: new Date(now).toISOString(), text };
    }),
  };
}

/** Whether a send without a clear answer went: true, false, or null when even that cannot be told now. */
async function sentAfterAll(ctx: PushContext, base: string, messageId: string): Promise<boolean | null> {
  try {
    return await wasSent(ctx.http, base, messageId);
  } catch {
    return null;
  }
}

const mailSendPush: PushHandler = async (entry, ctx) => {
  const mail = mailRecord(ctx, entry.ref);
  const { base } = ctx.mailbox(mail.mailboxId);
  const sent: PushResult = { status: 'done', log: t('sync.sent', { subject: subjectOf(mail) }) };
  let earlier: OwnMessage | null | undefined;
  if (ctx.unknown) {
    if (mail.graph?.id && (await wasSent(ctx.http, base, mail.graph.id))) return sent;
    earlier = await findOwnMessage(ctx.http, base, mail.id);
    if (earlier && earlier.isDraft === false) return sent;
  }
  const now = ctx.now?.() ?? Date.now();
  let draft: UploadedDraft | null = null;
  try {
    draft = await uploadDraft(ctx, mail, earlier);
    const ids = await alignAttachments(ctx, mail, draft.id, true);
    const link = linkDraft(ctx, mail.id, draft, ids);
    const wentOut: PushResult = {
      ...sent,
      apply: (state: AppState) => {
        link(state);
        const m = state.mails.find((x) => x.id === mail.id);
        if (m) delete m.sendError;
      },
    };
    const request = { method: 'POST' as const, path: `${base}/messages/${enc(draft.id)}/send` };
    const answer = await ctx.http.request(request);
    if (answer.status >= 200 && answer.status < 300) return wentOut;
    if (answer.status === 0 || answer.status >= 500) {
      // Outlook may have sent it all the same; the draft tells. Still a draft means it did not
      // go: the user gets it back in Drafts rather than a second send behind their back.
      const went = await sentAfterAll(ctx, base, draft.id);
      if (went === true) return wentOut;
      if (went === false) return sendFailure(ctx, mail, draft, answerText(request, answer), now);
    }
    return ctx.stop(classifyAnswer(request, answer));
  } catch (e) {
    if (e instanceof PushStop && (e.result.status === 'failed' || e.result.status === 'conflict')) {
      return sendFailure(ctx, mail, draft, e.result.text ?? e.result.error ?? '', now);
    }
    throw e;
  }
};

const mailMovePush: PushHandler = async (entry, ctx) => {
  const mail = mailRecord(ctx, entry.ref);
  if (!mail.graph?.id) return ctx.defer(t('sync.emailNotInOutlookYet'));
  const { base } = ctx.mailbox(mail.mailboxId);
  const destinationId = ctx.folder(mail.folderId);
  const moved = await ctx.call({ method: 'POST', path: `${base}/messages/${enc(mail.graph.id)}/move`, body: { destinationId } }, [404]);
  if (moved.status === 404) return { status: 'conflict', text: t('sync.emailNoLongerExistsIn') };
  const answer = moved.body as OwnMessage;
  const folderName = ctx.state.mailFolders.find((f: MailFolder) => f.id === mail.folderId)?.name || t('common.folder');
  return {
    status: 'done',
    log: `„${subjectOf(mail)}“ → ${folderName}`,
    apply: ctx.onRecord<Mail>('mails', mail.id, (m) => {
      m.graph = { ...m.graph, id: answer.id || m.graph?.id || '', ...(answer.changeKey ? { etag: answer.changeKey } : {}) };
      delete m.graph.conflict;
    }),
  };
};

/** A flag day as Graph's UTC date-time. */
const flagDay = (day: string) => ({ dateTime: `${day}T00:00:00`, timeZone: 'UTC' });

/** The PATCH body of the named marks, from the record's current values. */
export function marksBody(mail: Mail, fields: readonly string[]): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  if (fields.includes('read')) body.isRead = mail.read;
  if (fields.some((f) => f === 'flagged' || f === 'flagDue' || f === 'done')) {
    body.flag = mail.done
      ? { flagStatus: 'complete' }
      : mail.flagged && mail.flagDue
        ? { flagStatus: 'flagged', startDateTime: flagDay(mail.flagDue), dueDateTime: flagDay(mail.flagDue) }
        : mail.flagged
          ? { flagStatus: 'flagged' }
          : { flagStatus: 'notFlagged' };
  }
  if (fields.includes('categories')) body.categories = mail.categories ?? [];
  if (fields.includes('item')) body.singleValueExtendedProperties = [{ id: PROP.item, value: mail.item ?? '' }];
  return body;
}

const mailPatchPush: PushHandler = async (entry, ctx) => {
  const mail = mailRecord(ctx, entry.ref);
  if (!mail.graph?.id) return ctx.defer(t('sync.emailNotInOutlookYet'));
  const { base } = ctx.mailbox(mail.mailboxId);
  const patched = await ctx.call({ method: 'PATCH', path: `${base}/messages/${enc(mail.graph.id)}`, body: marksBody(mail, Object.keys(entry.fields ?? {})) }, [404]);
  if (patched.status === 404) return { status: 'conflict', text: t('sync.emailNoLongerExistsIn') };
  const changeKey = (patched.body as OwnMessage | null)?.changeKey;
  return {
    status: 'done',
    apply: ctx.onRecord<Mail>('mails', mail.id, (m) => {
      if (!m.graph) return;
      if (changeKey) m.graph.etag = changeKey;
      delete m.graph.conflict;
    }),
  };
};

const mailDeletePush: PushHandler = async (entry, ctx) => {
  const data = (entry.data ?? {}) as { graphId?: string; mailboxId?: string; address?: string; permanent?: boolean };
  if (!data.graphId) return { status: 'done' };
  const box = ctx.state.mailboxes.find((m) => m.id === data.mailboxId);
  const mine = !box || (box.kind === 'personal' && (!box.ownerId || box.ownerId === ctx.state.me));
  const base = mine || !data.address ? '/me' : `/users/${enc(data.address)}`;
  const path = `${base}/messages/${enc(data.graphId)}`;
  if (data.permanent) await ctx.call({ method: 'POST', path: `${path}/permanentDelete` }, [404]);
  else await ctx.remove(path);
  return { status: 'done' };
};

// ---------------------------------------------------------------- folders

interface FolderAnswer {
  id?: string;
  displayName?: string;
}

/** A name inside a single-quoted OData text. */
const quotedName = (name: string) => name.replaceAll("'", "''");

const folderCreatePush: PushHandler = async (entry, ctx) => {
  const folder = ctx.record<MailFolder>('mailFolders', entry.ref);
  if (folder.graph?.id) return { status: 'done' };
  const { base, address } = ctx.mailbox(folder.mailboxId);
  const parent = folder.parentId ? ctx.folder(folder.parentId) : null;
  const collection = `${base}/mailFolders${parent ? `/${enc(parent)}/childFolders` : ''}`;
  const request = { method: 'POST' as const, path: collection, body: { displayName: folder.name } };
  const posted = await ctx.call(request, [409, 400]);
  let id = posted.status < 300 ? (posted.body as FolderAnswer | null)?.id : undefined;
  if (!id) {
    // The name is taken (409, or 400 from some mailboxes): the folder of that name is the one.
    const filter = encodeURIComponent(`displayName eq '${quotedName(folder.name)}'`);
    const found = await ctx.call({ method: 'GET', path: `${collection}?$filter=${filter}&$select=id,displayName` });
    id = ((found.body as { value?: FolderAnswer[] } | null)?.value ?? []).find((f) => f.id)?.id;
    if (!id) return ctx.stop(classifyAnswer(request, posted));
  }
  const folderId = id;
  const key = `outlook:${address.toLowerCase()}`;
  return {
    status: 'done',
    log: t('sync.outlookFolderCreated', { name: folder.name }),
    apply: (draft: AppState) => {
      const f = draft.mailFolders.find((x) => x.id === folder.id);
      if (!f) return;
      f.graph = { ...f.graph, id: folderId };
      const project = folder.kind === 'project' && folder.projectId ? draft.projects.find((p) => p.id === folder.projectId) : undefined;
      if (project?.graph) project.graph.extra = { ...project.graph.extra, [key]: folderId };
    },
  };
};

const folderPatchPush: PushHandler = async (entry, ctx) => {
  const folder = ctx.record<MailFolder>('mailFolders', entry.ref);
  if (!folder.graph?.id) return ctx.defer(t('sync.folderIsStillBeingCreated', { name: folder.name }));
  const { base } = ctx.mailbox(folder.mailboxId);
  const fields = entry.fields ?? {};
  let graphId = folder.graph.id;
  if ('name' in fields) await ctx.call({ method: 'PATCH', path: `${base}/mailFolders/${enc(graphId)}`, body: { displayName: folder.name } });
  if ('parentId' in fields && folder.parentId) {
    const destinationId = ctx.folder(folder.parentId);
    const moved = await ctx.call({ method: 'POST', path: `${base}/mailFolders/${enc(graphId)}/move`, body: { destinationId } });
    graphId = (moved.body as FolderAnswer | null)?.id || graphId;
  }
  const id = graphId;
  return { status: 'done', apply: ctx.onRecord<MailFolder>('mailFolders', folder.id, (f) => void (f.graph = { ...f.graph, id })) };
};

const folderDeletePush: PushHandler = async (entry, ctx) => {
  const data = (entry.data ?? {}) as { graphId?: string; mailboxId?: string; address?: string };
  if (!data.graphId) return { status: 'done' };
  const box = ctx.state.mailboxes.find((m) => m.id === data.mailboxId);
  const mine = !data.address || (!!box && (box.ownerId === ctx.state.me || (box.kind === 'personal' && !box.ownerId)));
  await ctx.remove(`${mine ? '/me' : `/users/${enc(data.address!)}`}/mailFolders/${enc(data.graphId)}`);
  return { status: 'done' };
};

// ---------------------------------------------------------------- mails shared with the project team

/** Where a project keeps the mails its team shares, below the project folder. */
export const MAIL_SHARE_FOLDER = '.drovanta/mails';
const INDEX_FILE = 'index.json';
const INDEX_TRIES = 3;

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);

interface ShareFolder {
  driveId: string;
  folderId: string;
  title: string;
}

/** The project folder the shared mails live in, or a wait while the folder is still being made. */
function shareFolder(ctx: PushContext, projectId: string): ShareFolder | null {
  const project = ctx.state.projects.find((p) => p.id === projectId);
  if (!project) return null;
  const extra = project.graph?.extra ?? {};
  if (typeof extra.driveId !== 'string' || typeof extra.folderId !== 'string') return ctx.defer(t('sync.projectFolderIsStillBeing'));
  return { driveId: extra.driveId, folderId: extra.folderId, title: projectTitle(project) };
}

const sharePath = (at: ShareFolder, file: string) => `/drives/${enc(at.driveId)}/items/${enc(at.folderId)}:/${MAIL_SHARE_FOLDER}/${enc(file)}`;
const fileOfShare = (mail: Mail) => (typeof mail.shared?.file === 'string' && mail.shared.file ? mail.shared.file : `${mail.id}.eml`);

/** The index entry of a shared mail, as the other installations read it. */
export function shareIndexEntry(state: AppState, mail: Mail, file: string, item: string): Obj {
  const sharer = state.people.find((p) => p.id === mail.shared?.by);
  return {
    file,
    item,
    messageId: messageIdOf(state, mail),
    references: mail.references ?? [],
    conversationId: mail.conversationId,
    subject: mail.subject,
    from: mail.from,
    to: mail.to,
    cc: mail.cc,
    date: mail.date,
    direction: mail.direction,
    done: mail.done,
    sharedBy: sharer?.email ?? '',
    sharedAt: mail.shared?.at ?? '',
    attachments: mail.attachments.map((a) => ({ name: a.name, mime: a.mime, size: a.size })),
    preview: mail.body.slice(0, 400),
  };
}

interface IndexHead {
  id?: string;
  eTag?: string;
  lastModifiedBy?: { user?: { id?: string; displayName?: string; email?: string } } | null;
}

/**
 * Applies `edit` to the project's index.json: read with its eTag, edited, written with If-Match; a
 * change by someone else meanwhile (412) starts the next round, at most three.
 */
async function editIndex(ctx: PushContext, at: ShareFolder, edit: (mails: Obj[]) => Obj[]): Promise<void> {
  const path = sharePath(at, INDEX_FILE);
  const place = `${INDEX_FILE} ${kurz(at.folderId)}`;
  for (let round = 1; round <= INDEX_TRIES; round++) {
    const meta = await ctx.call({ method: 'GET', path: `${path}?$select=id,eTag,lastModifiedBy` }, [404]);
    const head = meta.status === 404 ? null : (meta.body as IndexHead | null);
    let doc: Obj = { format: 1, mails: [] };
    if (head) {
      const content = await ctx.call({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
      let stored: unknown = null;
      try {
        stored = JSON.parse(String(content.body ?? '')) as unknown;
      } catch {
        // an unreadable index is written anew from this mail's entry
      }
      if (isObj(stored) && checkFormat(stored, INDEX_FILE)?.unreadable) refuseNewer(ctx, path, stored, head, t('stand.file.links', { name: at.title }));
      if (isObj(stored) && Array.isArray(stored.mails)) doc = stored;
    }
    const mails = edit((doc.mails as unknown[]).filter(isObj));
    const put = await ctx.call({
      method: 'PUT',
      path: `${path}:/content`,
      bodyText: JSON.stringify({ ...doc, mails }, null, 2),
      contentType: 'application/json',
      ...(head?.eTag ? { headers: { 'if-match': head.eTag } } : {}),
    }, [412]);
    if (put.status === 412) continue;
    const written = (put.body as IndexHead | null)?.eTag;
    appLog('info', 'datei', `${place}: ${head ? 'geschrieben' : 'angelegt'} ETag ${etagWechsel(head?.eTag, written)}, ${mails.length} Mails${round > 1 ? `; ${round} Versuche (412)` : ''}`);
    return;
  }
  appLog('warn', 'datei', `${place}: nicht geschrieben: ändert sich gerade (3× 412) – später erneut`);
  return ctx.stop({ status: 'retry', text: t('sync.fileIsChangingRightNow'), error: t('sync.fileIsChangingRightNow') });
}

const sharePutPush: PushHandler = async (entry, ctx) => {
  const mail = mailRecord(ctx, entry.ref);
  if (mail.graph?.id || !mail.shared) return { status: 'done' };
  const at = shareFolder(ctx, mail.shared.projectId);
  if (!at) return { status: 'done' };
  const source = ctx.state.mails.find((m) => m.id === mail.shared!.sourceMailId && m.id !== mail.id);
  if (source && !source.graph?.id) return ctx.defer(t('sync.emailNotInOutlookYet'));
  let raw: string | null = null;
  if (source?.graph?.id) {
    const got = await ctx.call({ method: 'GET', path: `${ctx.mailbox(source.mailboxId).base}/messages/${enc(source.graph.id)}/$value`, responseType: 'base64' }, [404]);
    if (got.status !== 404 && typeof got.body === 'string' && got.body) raw = got.body;
  }
  const file = fileOfShare(mail);
  const content = raw !== null
    ? { bodyBase64: raw }
    : { bodyText: buildMime({ from: mail.from, to: mail.to, cc: mail.cc, bcc: mail.bcc, subject: mail.subject, date: mail.date, messageId: mail.internetMessageId, references: mail.references, body: mail.body }) };
  const put = await ctx.call({ method: 'PUT', path: `${sharePath(at, file)}:/content`, contentType: 'message/rfc822', ...content });
  const item = String((put.body as { id?: unknown } | null)?.id ?? '');
  const state = ctx.state;
  await editIndex(ctx, at, (mails) => [...mails.filter((e) => e.file !== file), shareIndexEntry(state, mail, file, item)]);
  const driveId = at.driveId;
  return {
    status: 'done',
    log: t('sync.sharedWithTeam', { subject: subjectOf(mail) }),
    apply: ctx.onRecord<Mail>('mails', mail.id, (m) => void (m.graph = { id: item, extra: { driveId } })),
  };
};

const sharePatchPush: PushHandler = async (entry, ctx) => {
  const mail = mailRecord(ctx, entry.ref);
  if (!mail.shared) return { status: 'done' };
  const at = shareFolder(ctx, mail.shared.projectId);
  if (!at) return { status: 'done' };
  const file = fileOfShare(mail);
  await editIndex(ctx, at, (mails) => mails.map((e) => (e.file === file ? { ...e, done: mail.done } : e)));
  return { status: 'done' };
};

const shareDeletePush: PushHandler = async (entry, ctx) => {
  const data = (entry.data ?? {}) as { graphId?: string; driveId?: string; projectId?: string; file?: unknown };
  if (data.driveId && data.graphId) await ctx.remove(`/drives/${enc(data.driveId)}/items/${enc(data.graphId)}`);
  const at = data.projectId ? shareFolder(ctx, data.projectId) : null;
  const file = typeof data.file === 'string' && data.file ? data.file : `${entry.ref}.eml`;
  if (at) await editIndex(ctx, at, (mails) => mails.filter((e) => e.file !== file));
  return { status: 'done' };
};

/** Installs the mail handlers; answers their removal. */
export function registerMailHandlers(): () => void {
  const offs = [
    registerPushHandler('mail.draft', mailDraftPush),
    registerPushHandler('mail.send', mailSendPush),
    registerPushHandler('mail.move', mailMovePush),
    registerPushHandler('mail.patch', mailPatchPush),
    registerPushHandler('mail.delete', mailDeletePush),
    registerPushHandler('mailFolder.create', folderCreatePush),
    registerPushHandler('mailFolder.patch', folderPatchPush),
    registerPushHandler('mailFolder.delete', folderDeletePush),
    registerPushHandler('mailShare.put', sharePutPush),
    registerPushHandler('mailShare.patch', sharePatchPush),
    registerPushHandler('mailShare.delete', shareDeletePush),
  ];
  return () => {
    for (const off of offs) off();
  };
}
