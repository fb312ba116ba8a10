// The push handlers of Teams: channels of the company team, chats of the signed-in user and their
// messages. A message is HTML; small images travel inside it as hosted content, every other file
// reaches Teams as a reference to its OneDrive or SharePoint item, shared with the chat members.
// A post in doubt looks among the newest messages for the one an earlier try made.
import type { AppState, Channel, ChatMessage, MailAttachment, Person } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { base64Source, uploadInChunks } from './chunkUpload';
import { numberedName, UPLOAD_NAMES } from './filePush';
import type { GraphAnswer } from './http';
import { appLog, currentLang, t } from './outside';
import { adoptUpload, classifyAnswer, findPostedMessage, PushStop, registerPushHandler, type PushContext, type PushHandler } from './push';
import type { PushResult } from './queueTypes';
import { escapeHtml, graphGetAll, shareId, textToHtml, utf8Base64 } from './util';

type Obj = Record<string, unknown>;
const enc = encodeURIComponent;
const str = (v: unknown): string | undefined => (typeof v === 'string' && v ? v : undefined);

/** Images up to this size travel inside the message. */
export const INLINE_IMAGE_LIMIT = 3 * 1024 * 1024;
/** Uploads of this size and more go through an upload session. */
export const CHAT_SESSION_FROM = 4 * 1024 * 1024;
const CHAT_FOLDERS = ['Microsoft Teams-Chatdateien', 'Microsoft Teams Chat Files'];

interface Attachment extends MailAttachment {
  source?: { driveId?: string; itemId?: string };
  url?: string;
}

interface FileRef {
  guid: string;
  webUrl: string;
  driveId?: string;
  itemId?: string;
  name: string;
  how: 'link' | 'upload';
  att: Attachment;
}

interface Image {
  tempId: string;
  bytes: string;
  type: string;
  att: Attachment;
}

// ---------------------------------------------------------------- addresses and HTML

/** The messages address of a message (with an optional sub-path). */
export function messageAddress(ctx: PushContext, message: ChatMessage, sub?: string): { path: string; channel: Channel } {
  const channel = ctx.state.channels.find((c) => c.id === message.channelId);
  if (!channel) return ctx.stop({ status: 'done' });
  if (!channel.graph?.id) return ctx.defer(t('sync.channelChatIsStillBeing'));
  const tail = sub ? `/${sub}` : '';
  if (channel.kind === 'chat') return { path: `/chats/${enc(channel.graph.id)}/messages${tail}`, channel };
  const team = str(channel.graph.extra?.teamId) ?? ctx.teamId;
  let path = `/teams/${enc(team ?? '')}/channels/${enc(channel.graph.id)}/messages`;
  if (message.parentId) {
    const parent = ctx.state.chat.find((m) => m.id === message.parentId);
    if (!parent?.graph?.id) return ctx.defer(t('sync.originalMessageIsStillBeing'));
    path += `/${enc(parent.graph.id)}/replies`;
  }
  return { path: path + tail, channel };
}

/** The message's HTML: a quoted reply first, the text as paragraphs, then its images and file references. */
export function messageHtml(state: Pick<AppState, 'chat' | 'people'>, message: ChatMessage & { replyTo?: string }, images: readonly { src: string; alt: string }[], files: readonly string[]): string {
  let html = '';
  const quoted = message.replyTo ? state.chat.find((m) => m.id === message.replyTo) : undefined;
  if (quoted) {
    const author = state.people.find((p) => p.id === quoted.authorId)?.name ?? '';
    html += `<blockquote>${escapeHtml(author)}: ${escapeHtml(quoted.text.slice(0, 200))}</blockquote>`;
  }
  html += textToHtml(message.text ?? '');
  for (const img of images) html += `<img src="${escapeHtml(img.src)}" alt="${escapeHtml(img.alt)}">`;
  for (const id of files) html += `<attachment id="${escapeHtml(id)}"></attachment>`;
  return html;
}

/** The plain text of message HTML, for comparisons. */
export function plainText(html: string): string {
  return html.replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ').trim();
}

/** The GUID inside a drive item's eTag ("{…},n"). */
export const etagGuid = (etag: string | undefined): string | undefined => /\{([^}]+)\}/.exec(etag ?? '')?.[1];

type Mode = 'image' | 'link' | 'upload';
const IMAGE_TYPES = /^image\/(png|jpeg|gif)$/i;

/** How an attachment reaches Teams. */
export function attachmentMode(a: Attachment): Mode {
  if (a.graph?.extra?.hosted) return 'image';
  if (a.source?.itemId || /[?&]share=|\/:[a-z]:\//i.test(String(a.graph?.webUrl ?? a.url ?? ''))) return 'link';
  if (IMAGE_TYPES.test(a.mime ?? '') && a.size > 0 && a.size <= INLINE_IMAGE_LIMIT) return 'image';
  return 'upload';
}

// ---------------------------------------------------------------- attachments

const decodedSize = (b64: string) => Math.floor((b64.length * 3) / 4) - (b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0);

async function contentOf(ctx: PushContext, a: Attachment): Promise<string | null> {
  const c = a.content;
  if (c?.type === 'text') return utf8Base64(c.text);
  if (c?.type === 'blob') return (await ctx.blob?.(c.key)) ?? null;
  const hosted = str(a.graph?.extra?.hosted);
  if (hosted) {
    const got = await ctx.call({ method: 'GET', path: hosted.replace(/^https?:\/\/[^/]+\/v1\.0/, ''), responseType: 'base64' }, [403, 404]);
    if (got.status === 200 && typeof got.body === 'string') return got.body;
  }
  return null;
}

class AttachmentFailure extends Error {
  constructor(readonly text: string, readonly reason: string) {
    super(reason);
  }
}

interface DriveItem {
  id?: string;
  eTag?: string;
  webUrl?: string;
  name?: string;
  size?: number;
  folder?: unknown;
  parentReference?: { driveId?: string };
}

const ITEM_SELECT = '$select=id,eTag,webUrl,name,size,folder,parentReference';

/** The chat files folder: {driveId, itemId} of the channel's files folder or my chat folder in OneDrive. */
async function filesFolder(ctx: PushContext, channel: Channel): Promise<{ driveId: string; itemId: string }> {
  let folder: DriveItem;
  if (channel.kind === 'channel') {
    const team = str(channel.graph?.extra?.teamId) ?? ctx.teamId ?? '';
    folder = (await ctx.call({ method: 'GET', path: `/teams/${enc(team)}/channels/${enc(channel.graph!.id)}/filesFolder` })).body as DriveItem;
  } else {
    let found: DriveItem | null = null;
    for (const name of CHAT_FOLDERS) {
      const got = await ctx.call({ method: 'GET', path: `/me/drive/root:/${enc(name)}?$select=id,parentReference` }, [404]);
      if (got.status !== 404) {
        found = got.body as DriveItem;
        break;
      }
    }
    if (!found) {
      const name = currentLang() === 'de' ? CHAT_FOLDERS[0] : CHAT_FOLDERS[1];
      const made = await ctx.call({ method: 'POST', path: '/me/drive/root/children', body: { name, folder: {}, '@microsoft.graph.conflictBehavior': 'fail' } }, [409]);
      found = made.status === 409 ? ((await ctx.call({ method: 'GET', path: `/me/drive/root:/${enc(name)}?$select=id,parentReference` })).body as DriveItem) : (made.body as DriveItem);
    }
    folder = found;
  }
  const driveId = folder.parentReference?.driveId;
  if (!driveId || !folder.id) throw new AttachmentFailure(t('sync.chatAttachmentsMissing'), 'Ablageordner ohne driveId');
  return { driveId, itemId: folder.id };
}

/** Uploads one attachment into the chat files folder under the first free name (or the same file under its name). */
async function upload(ctx: PushContext, channel: Channel, a: Attachment, b64: string): Promise<{ item: DriveItem; driveId: string }> {
  const folder = await filesFolder(ctx, channel);
  const size = decodedSize(b64);
  const base = `/drives/${enc(folder.driveId)}/items/${enc(folder.itemId)}`;
  for (let n = 1; n <= UPLOAD_NAMES; n++) {
    const name = numberedName(a.name, n);
    const at = `${base}:/${enc(name)}:`;
    let answer: GraphAnswer;
    if (size >= CHAT_SESSION_FROM) {
      const session = await ctx.call({ method: 'POST', path: `${at}/createUploadSession`, body: { item: { '@microsoft.graph.conflictBehavior': 'fail', fileSize: size } } }, [409]);
      if (session.status === 409) answer = session;
      else {
        answer = await uploadInChunks(ctx, String((session.body as { uploadUrl?: string }).uploadUrl ?? ''), base64Source(b64), name, 'chat', (note) => {
          throw new AttachmentFailure(note, note);
        });
        if (!(answer.body as DriveItem | null)?.id) throw new AttachmentFailure(t('sync.chatAttachmentsMissing'), 'Upload-Sitzung ohne driveItem');
      }
    } else {
      answer = await ctx.call({ method: 'PUT', path: `${at}/content?@microsoft.graph.conflictBehavior=fail`, bodyBase64: b64, contentType: a.mime || 'application/octet-stream' }, [409]);
    }
    if (answer.status !== 409) return { item: answer.body as DriveItem, driveId: folder.driveId };
    const existing = (await ctx.call({ method: 'GET', path: `${at}?${ITEM_SELECT}` }, [404])).body as DriveItem | null;
    const same = adoptUpload(existing, size);
    if (same) return { item: same, driveId: folder.driveId };
  }
  throw new AttachmentFailure(t('sync.alreadyExistsInTheDestination', { name: a.name }), 'Name 20-mal belegt');
}

/** Turns the message's attachments into file references and hosted images, in order. */
async function prepare(ctx: PushContext, channel: Channel, list: readonly Attachment[]): Promise<{ files: FileRef[]; images: Image[]; folderDrive?: string }> {
  let folderDrive: string | undefined;
  const files: FileRef[] = [];
  const images: Image[] = [];
  for (const a of list) {
    let mode = attachmentMode(a);
    if (mode === 'link') {
      const path = a.source?.itemId
        ? `/drives/${enc(a.source.driveId ?? '')}/items/${enc(a.source.itemId)}?${ITEM_SELECT}`
        : `/shares/${shareId(String(a.graph?.webUrl ?? a.url ?? ''))}/driveItem?${ITEM_SELECT}`;
      const got = await ctx.call({ method: 'GET', path }, [403, 404]);
      const item = got.body as DriveItem | null;
      const guid = etagGuid(item?.eTag);
      if (got.status === 200 && item && !item.folder && item.webUrl && guid) {
        files.push({ guid, webUrl: item.webUrl, driveId: item.parentReference?.driveId, itemId: item.id, name: item.name ?? a.name, how: 'link', att: a });
        continue;
      }
      if (!a.content) throw new AttachmentFailure(t('sync.chatFileUnavailable', { name: a.name }), `Datei nicht erreichbar (HTTP ${got.status})`);
      mode = 'upload';
    }
    const b64 = await contentOf(ctx, a);
    if (!b64) throw new AttachmentFailure(t('sync.attachmentMissing', { name: a.name }), 'Inhalt fehlt');
    if (mode === 'image' && decodedSize(b64) <= INLINE_IMAGE_LIMIT) {
      images.push({ tempId: String(images.length + 1), bytes: b64, type: a.mime || 'image/png', att: a });
      continue;
    }
    const { item, driveId } = await upload(ctx, channel, a, b64);
    folderDrive = driveId;
    const guid = etagGuid(item.eTag);
    if (!guid || !item.webUrl) throw new AttachmentFailure(t('sync.chatAttachmentsMissing'), 'hochgeladene Datei ohne eTag-GUID oder webUrl');
    files.push({ guid, webUrl: item.webUrl, driveId: item.parentReference?.driveId, itemId: item.id, name: item.name ?? a.name, how: 'upload', att: a });
  }
  if (channel.kind === 'channel' && !folderDrive && files.length) {
    // a linked file in the channel's own library needs no sharing: the team's members can read it
    folderDrive = (await filesFolder(ctx, channel).catch(() => null))?.driveId;
  }
  return { files, images, folderDrive };
}

/** The chat's members without me, as invite recipients. */
function recipients(ctx: PushContext, channel: Channel): Obj[] {
  const out: Obj[] = [];
  for (const id of channel.memberIds) {
    if (id === ctx.state.me) continue;
    const p: Person | undefined = ctx.person(id);
    if (p?.email) out.push({ email: p.email });
    else if (p?.graph?.id) out.push({ objectId: p.graph.id });
  }
  return out;
}

async function share(ctx: PushContext, channel: Channel, files: readonly FileRef[], folderDrive?: string): Promise<void> {
  const to = recipients(ctx, channel);
  if (!to.length) return;
  for (const f of files) {
    if (!f.driveId || !f.itemId || (folderDrive && f.driveId === folderDrive)) continue;
    const got = await ctx.call({ method: 'POST', path: `/drives/${enc(f.driveId)}/items/${enc(f.itemId)}/invite`, body: { recipients: to, roles: ['read'], requireSignIn: true, sendInvitation: false } }, [400, 403, 404]);
    if (got.status < 300) continue;
    if (f.how === 'upload') throw new AttachmentFailure(t('sync.chatShareFailed', { name: f.name }), `Freigabe abgelehnt (HTTP ${got.status})`);
    appLog('warn', 'chat', `Freigabe einer verlinkten Datei abgelehnt (HTTP ${got.status}); vorhandene Rechte gelten`);
  }
}

const shortPaths = (text: string) => text.replace(/:\/[^:]*:/g, ':/…:').replace(/\/users\/[^/\s]+/g, '/users/…').replace(/u![A-Za-z0-9_-]+/g, 'u!…').replace(/„[^“]*“/g, '„…“');

// ---------------------------------------------------------------- message handlers

/** My Graph user id: my person's, else the signed-in account's. */
function myGraphId(ctx: PushContext): string {
  return ctx.person(ctx.state.me)?.graph?.id ?? (ctx.state.graph as { account?: { userId?: string } } | undefined)?.account?.userId ?? '';
}

interface PostedAnswer {
  id: string;
  webUrl?: string;
  etag?: string;
  '@odata.etag'?: string;
  body?: { content?: string };
  attachments?: { id?: string; contentType?: string }[];
  hostedContents?: unknown[];
}

const filesOfPosted = (m: PostedAnswer) => (m.attachments ?? []).filter((a) => a.contentType === 'reference').length
  + (String(m.body?.content ?? '').match(/\/hostedContents\/[^/"]+\/\$value/g)?.length ?? 0);

const messagePost: PushHandler = async (entry, ctx) => {
  const message = ctx.record<ChatMessage>('chat', entry.ref);
  if (message.graph?.id) return { status: 'done' };
  const { path, channel } = messageAddress(ctx, message);
  const list = ((message.attachments ?? []) as Attachment[]).filter(Boolean);
  const me = myGraphId(ctx);
  if (ctx.unknown) {
    const page = (await ctx.call({ method: 'GET', path: `${path}?$top=50` })).body as { value?: PostedAnswer[] };
    const found = findPostedMessage((page.value ?? []) as never[], {
      me, text: plainText(messageHtml(ctx.state, message, [], [])), files: list.length, createdAt: entry.createdAt, messageTime: Date.parse(message.at),
    }, (m: PostedAnswer) => plainText(String(m.body?.content ?? '')), filesOfPosted) as PostedAnswer | null;
    if (found) {
      return { status: 'done', apply: ctx.onRecord<ChatMessage>('chat', message.id, (m) => {
        m.graph = { id: found.id, ...(found.webUrl ? { webUrl: found.webUrl } : {}) };
        delete m.sendError;
      }) };
    }
  }
  const at = new Date(ctx.now?.() ?? Date.now()).toISOString();
  const fail = (text: string, reason: string): PushResult => {
    appLog('warn', 'chat', `Nachricht nicht gesendet (${list.length} Anhänge): ${shortPaths(reason)}`);
    return { status: 'failed', text, apply: ctx.onRecord<ChatMessage>('chat', message.id, (m) => void (m.sendError = { at, text })) };
  };
  let files: FileRef[] = [];
  let images: Image[] = [];
  try {
    const prepared = await prepare(ctx, channel, list);
    ({ files, images } = prepared);
    await share(ctx, channel, files, channel.kind === 'channel' ? prepared.folderDrive : undefined);
  } catch (e) {
    if (e instanceof AttachmentFailure) return fail(e.text, e.reason);
    if (e instanceof PushStop && e.result.status === 'failed') return fail(e.result.text ?? '', e.result.text ?? '');
    throw e;
  }
  const html = messageHtml(ctx.state, message, images.map((i) => ({ src: `../hostedContents/${i.tempId}/$value`, alt: i.att.name })), files.map((f) => f.guid));
  const body: Obj = { body: { contentType: 'html', content: html } };
  if (files.length) body.attachments = files.map((f) => ({ id: f.guid, contentType: 'reference', contentUrl: f.webUrl, name: f.name }));
  if (images.length) body.hostedContents = images.map((i) => ({ '@microsoft.graph.temporaryId': i.tempId, contentBytes: i.bytes, contentType: i.type }));
  let answer: GraphAnswer;
  try {
    answer = await ctx.call({ method: 'POST', path, body });
  } catch (e) {
    if (e instanceof PushStop && e.result.status === 'failed') return fail(e.result.text ?? '', e.result.text ?? '');
    throw e;
  }
  const posted = answer.body as PostedAnswer;
  const got = new Set((posted.attachments ?? []).map((a) => String(a.id ?? '').toLowerCase()));
  const keptFiles = files.filter((f) => got.has(f.guid.toLowerCase()));
  const hosted = [...String(posted.body?.content ?? '').matchAll(/src="([^"]*\/hostedContents\/([^/"]+)\/\$value)"/g)];
  const keptImages = Math.min(images.length, hosted.length);
  const ref = { id: posted.id, ...(posted.webUrl ? { webUrl: posted.webUrl } : {}), ...(posted['@odata.etag'] || posted.etag ? { etag: posted['@odata.etag'] ?? posted.etag } : {}) };
  if (keptFiles.length < files.length || keptImages < images.length) {
    appLog('warn', 'chat', `Teams hat Anhänge nicht übernommen: Dateien ${keptFiles.length}/${files.length}, Bilder ${keptImages}/${images.length}`);
    return { status: 'done', apply: ctx.onRecord<ChatMessage>('chat', message.id, (m) => {
      m.graph = ref;
      m.sendError = { at, text: 'sync.chatAttachmentsMissing' };
    }) };
  }
  if (list.length) {
    const uploaded = files.filter((f) => f.how === 'upload').length;
    appLog('info', 'chat', `Nachricht mit ${list.length} Anhängen gesendet: ${uploaded} hochgeladen, ${files.length - uploaded} verlinkt, ${images.length} eingebettet`);
  }
  return {
    status: 'done',
    apply: ctx.onRecord<ChatMessage>('chat', message.id, (m) => {
      m.graph = ref;
      delete m.sendError;
      const atts = (m.attachments ?? []) as Attachment[];
      for (const f of files) {
        const a = atts.find((x) => x.id === f.att.id);
        if (a) a.graph = { id: f.guid, webUrl: f.webUrl, extra: { share: '1', driveId: f.driveId, itemId: f.itemId } };
      }
      images.forEach((img, i) => {
        const a = atts.find((x) => x.id === img.att.id);
        const h = hosted[i];
        if (a && h) {
          a.graph = { id: h[2], extra: { hosted: h[1] } };
          a.inline = true;
        }
      });
    }),
  };
};

const messageEdit: PushHandler = async (entry, ctx) => {
  const message = ctx.record<ChatMessage>('chat', entry.ref);
  if (!message.graph?.id) return { status: 'done' };
  const { path } = messageAddress(ctx, message, enc(message.graph.id));
  const atts = (message.attachments ?? []) as Attachment[];
  const base = ctx.http.baseUrl.replace(/\/$/, '');
  const images = atts.filter((a) => a.graph?.extra?.hosted).map((a) => {
    const hosted = String(a.graph!.extra!.hosted);
    return { src: /^https?:/.test(hosted) ? hosted : `${base}${hosted.startsWith('/') ? '' : '/'}${hosted}`, alt: a.name };
  });
  const files = atts.filter((a) => a.graph?.extra?.share && /^[0-9a-f-]{36}$/i.test(a.graph.id));
  const body: Obj = { body: { contentType: 'html', content: messageHtml(ctx.state, message, images, files.map((f) => f.graph!.id)) } };
  if (files.length) body.attachments = files.map((f) => ({ id: f.graph!.id, contentType: 'reference', contentUrl: f.graph!.webUrl, name: f.name }));
  await ctx.call({ method: 'PATCH', path, body });
  return { status: 'done', apply: ctx.clearMark('chat', message.id) };
};

const messageDelete: PushHandler = async (entry, ctx) => {
  const message = ctx.record<ChatMessage>('chat', entry.ref);
  if (!message.graph?.id) return { status: 'done' };
  const channel = ctx.state.channels.find((c) => c.id === message.channelId);
  if (channel?.kind === 'chat' && channel.graph?.id) {
    const me = myGraphId(ctx);
    await ctx.call({ method: 'POST', path: `/users/${enc(me)}/chats/${enc(channel.graph.id)}/messages/${enc(message.graph.id)}/softDelete` }, [404]);
    return { status: 'done' };
  }
  const { path } = messageAddress(ctx, message, `${enc(message.graph.id)}/softDelete`);
  await ctx.call({ method: 'POST', path }, [404]);
  return { status: 'done' };
};

const messageReact: PushHandler = async (entry, ctx) => {
  const message = ctx.record<ChatMessage>('chat', entry.ref);
  if (!message.graph?.id) return { status: 'done' };
  const now = ((entry.fields ?? {}).reactions as string[] | undefined) ?? [];
  const before = ((entry.base ?? {}).reactions as string[] | undefined) ?? [];
  const { path } = messageAddress(ctx, message, enc(message.graph.id));
  for (const emoji of now) if (!before.includes(emoji)) await ctx.call({ method: 'POST', path: `${path}/setReaction`, body: { reactionType: emoji } });
  for (const emoji of before) if (!now.includes(emoji)) await ctx.call({ method: 'POST', path: `${path}/unsetReaction`, body: { reactionType: emoji } });
  return { status: 'done' };
};

const messagePin: PushHandler = async (entry, ctx) => {
  const message = ctx.record<ChatMessage>('chat', entry.ref);
  const channel = ctx.state.channels.find((c) => c.id === message.channelId);
  if (!message.graph?.id || channel?.kind !== 'chat' || !channel.graph?.id) return { status: 'done' };
  const chat = channel.graph.id;
  const pins = `/chats/${enc(chat)}/pinnedMessages`;
  if ((entry.fields ?? {}).pinned) {
    await ctx.call({ method: 'POST', path: pins, body: { 'message@odata.bind': `${ctx.http.baseUrl}/chats/${chat}/messages/${message.graph.id}` } }, [409]);
    return { status: 'done' };
  }
  const list = await graphGetAll<{ id: string; message?: { id?: string } }>(ctx.http, `${pins}?$expand=message`);
  const pin = list.find((p) => p.message?.id === message.graph!.id);
  if (pin) await ctx.remove(`${pins}/${enc(pin.id)}`);
  return { status: 'done' };
};

// ---------------------------------------------------------------- channels and chats

const BAD_CHANNEL_CHARS = /[~#%&*{}+/\\:<>?|'"]/g;

/** A channel name Teams takes: invalid characters blank, blanks collapsed, no leading "_" or ".", no trailing ".", at most 50. */
export function channelName(name: string): string {
  return name.replace(BAD_CHANNEL_CHARS, ' ').replace(/\s+/g, ' ').trim().replace(/^[_.]+/, '').replace(/\.+$/, '').slice(0, 50).trim();
}

const channelCreate: PushHandler = async (entry, ctx) => {
  const channel = ctx.record<Channel>('channels', entry.ref);
  if (channel.graph?.id || !ctx.caps?.teams) return { status: 'done' };
  const team = ctx.teamId;
  if (!team) return ctx.defer(t('sync.sharedTeamNotKnownYet'));
  const name = channelName(channel.name) || channel.name.replace(BAD_CHANNEL_CHARS, ' ').slice(0, 50);
  const project = channel.projectId ? ctx.state.projects.find((p) => p.id === channel.projectId) : undefined;
  const request = { method: 'POST' as const, path: `/teams/${enc(team)}/channels`, body: { displayName: name, description: project ? t('sync.project', { project: projectTitle(project) }) : '', membershipType: 'standard' } };
  const made = await ctx.call(request, [400, 409]);
  let got = made.status < 300 ? (made.body as { id: string; webUrl?: string }) : null;
  if (!got) {
    const filter = `displayName eq '${name.replaceAll("'", "''")}'`;
    const list = (await ctx.call({ method: 'GET', path: `/teams/${enc(team)}/channels?$filter=${enc(filter)}` })).body as { value?: { id: string; webUrl?: string }[] };
    got = list.value?.[0] ?? null;
    if (!got) return ctx.stop(classifyAnswer(request, made));
  }
  const found = got;
  return {
    status: 'done',
    log: t('sync.channelCreated', { name }),
    apply: (draft) => {
      const c = draft.channels.find((x) => x.id === channel.id);
      if (c) c.graph = { id: found.id, ...(found.webUrl ? { webUrl: found.webUrl } : {}), extra: { teamId: team } };
      const p = channel.projectId ? draft.projects.find((x) => x.id === channel.projectId) : undefined;
      if (p) p.graph = { ...(p.graph ?? { id: '' }), extra: { ...(p.graph?.extra ?? {}), channelId: found.id } };
    },
  };
};

interface RemoteChat {
  id: string;
  topic?: string | null;
  webUrl?: string;
  createdDateTime?: string;
  members?: { userId?: string }[];
}

const chatCreate: PushHandler = async (entry, ctx) => {
  const chat = ctx.record<Channel>('channels', entry.ref);
  if (chat.graph?.id || !ctx.caps?.chats) return { status: 'done' };
  const ids: string[] = [];
  for (const id of [ctx.state.me, ...chat.memberIds]) {
    const gid = id === ctx.state.me ? myGraphId(ctx) : ctx.person(id)?.graph?.id;
    if (gid && !ids.includes(gid)) ids.push(gid);
  }
  if (ids.length < 2) return { status: 'failed', text: t('sync.aChatNeedsAtLeast') };
  const group = ids.length > 2;
  const topic = group && chat.name ? chat.name : undefined;
  if (ctx.unknown) {
    const from = entry.createdAt - 2 * 60000;
    const mine = await graphGetAll<RemoteChat>(ctx.http, '/me/chats?$expand=members&$top=50', undefined, 200);
    const same = mine.find((c) => {
      const members = new Set((c.members ?? []).map((m) => m.userId));
      return members.size === ids.length && ids.every((id) => members.has(id)) && (c.topic ?? undefined) === topic && Date.parse(c.createdDateTime ?? '') >= from;
    });
    if (same) return { status: 'done', apply: ctx.onRecord<Channel>('channels', chat.id, (c) => void (c.graph = { id: same.id, ...(same.webUrl ? { webUrl: same.webUrl } : {}) })) };
  }
  const body: Obj = {
    chatType: group ? 'group' : 'oneOnOne',
    ...(topic ? { topic } : {}),
    members: ids.map((id) => ({ '@odata.type': '#microsoft.graph.aadUserConversationMember', roles: ['owner'], 'user@odata.bind': `${ctx.http.baseUrl}/users('${id}')` })),
  };
  const made = (await ctx.call({ method: 'POST', path: '/chats', body })).body as RemoteChat;
  return { status: 'done', apply: ctx.onRecord<Channel>('channels', chat.id, (c) => void (c.graph = { id: made.id, ...(made.webUrl ? { webUrl: made.webUrl } : {}) })) };
};

const chatRename: PushHandler = async (entry, ctx) => {
  const chat = ctx.record<Channel>('channels', entry.ref);
  if (!chat.graph?.id) return { status: 'done' };
  await ctx.call({ method: 'PATCH', path: `/chats/${enc(chat.graph.id)}`, body: { topic: chat.name } });
  return { status: 'done' };
};

const chatRead: PushHandler = async (entry, ctx) => {
  const chat = ctx.state.channels.find((c) => c.id === entry.ref);
  const account = (ctx.state.graph as { account?: { userId?: string; tenantId?: string } } | undefined)?.account;
  if (!ctx.caps?.chats || !chat?.graph?.id || !account?.userId) return { status: 'done' };
  const data = (entry.data ?? {}) as { all?: boolean; at?: string };
  const user = { id: account.userId, tenantId: account.tenantId };
  const path = `/chats/${enc(chat.graph.id)}`;
  if (data.all !== false) await ctx.call({ method: 'POST', path: `${path}/markChatReadForUser`, body: { user } }, [403, 404]);
  else await ctx.call({ method: 'POST', path: `${path}/markChatUnreadForUser`, body: { user, lastMessageReadDateTime: data.at } }, [403, 404]);
  return { status: 'done' };
};

/** Installs the push handlers of channels, chats and messages; answers their removal. */
export function registerTeamsHandlers(): () => void {
  const off = [
    registerPushHandler('message.post', messagePost),
    registerPushHandler('message.edit', messageEdit),
    registerPushHandler('message.delete', messageDelete),
    registerPushHandler('message.react', messageReact),
    registerPushHandler('message.pin', messagePin),
    registerPushHandler('channel.create', channelCreate),
    registerPushHandler('chat.create', chatCreate),
    registerPushHandler('chat.rename', chatRename),
    registerPushHandler('chat.read', chatRead),
  ];
  return () => off.forEach((f) => f());
}
