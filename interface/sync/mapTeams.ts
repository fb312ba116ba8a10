// The mapper's Teams part: channels of my teams, my chats and their messages with reactions,
// pins, hosted images, shared files and cards. A channel of a team that could not be read this
// time stays; a meeting chat nobody wrote in is not worth a place in the list.
import { stableId } from '../state/core/ids';
import type { Channel, ChatMessage } from '../state/core/mailChatRecords';
import { REACTIONS } from '../state/domain/m365/graphConvert';
import { msg } from '../state/domain/shared/domainMessages';
import type { ChannelRead, ChatRead } from './teamReaders';
import { TEAMS_MEETING_LINK } from './mailHtml';
import { count, defined, isObj, removeWhere, str, writeIfChanged, personIdOfEntra, type Obj, type Run } from './mapRun';
import { t } from './outside';
import { decodeEntities, htmlToText } from './util';

const TEAM_ROLES = ['team-owner', 'team-member'];

export interface ChatContent {
  text: string;
  images: { id: string; path: string; alt: string }[];
  files: { id: string; name: string; url: string }[];
  cards: Obj[];
}

const HOSTED = /https:\/\/graph\.microsoft\.com\/v1\.0(\/(?:chats|teams)\/[^"'\s]*?\/hostedContents\/([^/"'\s]+)\/\$value)/i;
const attr = (tag: string, name: string): string | undefined => {
  const m = new RegExp(`\\s${name}\\s*=\\s*("([^"]*)"|'([^']*)')`, 'i').exec(tag);
  return m ? decodeEntities(m[2] ?? m[3] ?? '') : undefined;
};

const httpLink = (url: unknown): string | undefined => (typeof url === 'string' && /^https?:\/\//i.test(url) ? url : undefined);

function cardOf(a: Obj): Obj | undefined {
  const type = String(a.contentType ?? '');
  let content: unknown = a.content;
  if (typeof content === 'string') {
    try {
      content = JSON.parse(content);
    } catch {
      content = undefined;
    }
  }
  if (!isObj(content)) return undefined;
  const texts: string[] = [];
  const actions: { title: string; url: string }[] = [];
  const action = (title: unknown, url: unknown) => {
    const u = httpLink(url);
    if (u && typeof title === 'string' && title) actions.push({ title, url: u });
  };
  let title: string | undefined;
  let url: string | undefined;
  if (type.includes('adaptive')) {
    const walk = (items: unknown) => {
      for (const el of (Array.isArray(items) ? items : []) as Obj[]) {
        if (el.type === 'TextBlock' && typeof el.text === 'string') texts.push(el.text);
        else if (el.type === 'RichTextBlock') texts.push(((el.inlines as Obj[]) ?? []).map((i) => String(i.text ?? '')).join(''));
        else if (el.type === 'FactSet') for (const f of (el.facts as Obj[]) ?? []) texts.push(`${String(f.title ?? '')}: ${String(f.value ?? '')}`);
        else if (el.type === 'ActionSet') for (const x of (el.actions as Obj[]) ?? []) action(x.title, x.url);
        walk(el.items);
        walk(el.columns);
      }
    };
    walk(content.body);
    for (const x of (content.actions as Obj[]) ?? []) action(x.title, x.url);
    title = texts.shift();
  } else if (type.includes('hero') || type.includes('thumbnail')) {
    title = str(content.title);
    for (const x of [content.subtitle, content.text]) if (typeof x === 'string' && x) texts.push(x);
    url = isObj(content.tap) ? httpLink(content.tap.value) : undefined;
    for (const b of (content.buttons as Obj[]) ?? []) action(b.title, b.value);
  } else if (type.includes('connector') || type.includes('o365')) {
    title = str(content.title) || str(content.summary);
    if (typeof content.text === 'string') texts.push(content.text);
    for (const s of (content.sections as Obj[]) ?? []) for (const x of [s.activityTitle, s.activityText, s.text]) if (typeof x === 'string' && x) texts.push(x);
    for (const p of (content.potentialAction as Obj[]) ?? []) action(p.name ?? p.title, ((p.targets as Obj[]) ?? [])[0]?.uri ?? p.target);
  }
  if (!title && !texts.length && !actions.length) return undefined;
  return defined({ kind: 'card', title, text: texts.join('\n') || undefined, url, actions: actions.length ? actions : undefined });
}

/** The text, hosted images, shared files and cards of one chat or channel message. */
export function chatContent(body: unknown, attachments: unknown): ChatContent {
  const b = isObj(body) ? body : {};
  const raw = typeof b.content === 'string' ? b.content : '';
  const images: ChatContent['images'] = [];
  let text = raw;
  if (String(b.contentType ?? '').toLowerCase() === 'html') {
    const html = raw
      .replace(/<emoji\b[^>]*>[\s\S]*?<\/emoji>|<emoji\b[^>]*\/?>/gi, (tag) => attr(tag, 'alt') ?? '')
      .replace(/<attachment\b[^>]*>[\s\S]*?<\/attachment>|<attachment\b[^>]*\/?>/gi, '')
      .replace(/<img\b[^>]*>/gi, (tag) => {
        const src = attr(tag, 'src') ?? '';
        const alt = attr(tag, 'alt') ?? '';
        const hosted = HOSTED.exec(src);
        if (hosted) {
          if (!images.some((i) => i.id === hosted[2])) images.push({ id: hosted[2], path: hosted[1], alt });
          return '';
        }
        return alt;
      });
    text = htmlToText(html);
  }
  const files: ChatContent['files'] = [];
  const cards: Obj[] = [];
  let meeting = TEAMS_MEETING_LINK.exec(raw)?.[0];
  for (const a of (Array.isArray(attachments) ? attachments : []) as Obj[]) {
    if (a.contentType === 'messageReference') continue;
    if (a.contentType === 'reference' && typeof a.contentUrl === 'string') {
      const last = decodeURIComponent(a.contentUrl.split('?')[0].split('/').filter(Boolean).pop() ?? '');
      files.push({ id: String(a.id ?? a.contentUrl), name: str(a.name) || last, url: a.contentUrl });
      continue;
    }
    meeting ??= TEAMS_MEETING_LINK.exec(typeof a.content === 'string' ? a.content : JSON.stringify(a.content ?? ''))?.[0];
    const card = cardOf(a);
    if (card) cards.push(card);
  }
  if (meeting) cards.push({ kind: 'meeting', url: meeting });
  const links = [...new Set(text.match(/https?:\/\/[^\s<>"')]+/gi) ?? [])].filter((u) => !TEAMS_MEETING_LINK.test(u)).slice(0, 3);
  for (const url of links) {
    let host = url;
    try {
      host = new URL(url).host.replace(/^www\./, '');
    } catch {
      /* keep the address */
    }
    cards.push({ kind: 'link', title: host, text: url, url });
  }
  return { text, images, files, cards };
}

const MIME_BY_EXT: Record<string, string> = {
  pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', txt: 'text/plain',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation', zip: 'application/zip', csv: 'text/csv',
};
const mimeOf = (name: string) => MIME_BY_EXT[name.split('.').pop()?.toLowerCase() ?? ''] ?? 'application/octet-stream';

const personOfUser = (run: Run, user: unknown): string => {
  const id = isObj(user) ? str(user.id) : undefined;
  return (id && personIdOfEntra(run, id)) || '';
};

/** The messages of one channel or chat; replies follow their message. */
export function mapMessages(run: Run, channelId: string, messages: unknown, pins?: ReadonlySet<string>): void {
  const { state } = run;
  const flat: { m: Obj; parentGid?: string }[] = [];
  for (const m of (Array.isArray(messages) ? messages : []) as Obj[]) {
    flat.push({ m, parentGid: str(m.replyToId) });
    for (const r of (Array.isArray(m.replies) ? m.replies : []) as Obj[]) flat.push({ m: r, parentGid: str(r.replyToId) ?? String(m.id) });
  }
  const byGraph = new Map(state.chat.filter((c) => c.graph?.id).map((c) => [c.graph!.id, c]));
  for (const { m, parentGid } of flat) {
    const gid = String(m.id ?? '');
    if (!gid) continue;
    let system: ChatMessage['system'];
    if (m.messageType === 'systemEventMessage') {
      const type = isObj(m.eventDetail) ? String(m.eventDetail['@odata.type'] ?? '') : '';
      if (/callStarted/i.test(type)) system = 'callStarted';
      else if (/callEnded/i.test(type)) system = 'callEnded';
      else continue;
    } else if (m.messageType && m.messageType !== 'message') continue;
    const existing = byGraph.get(gid);
    if (existing && run.pending.has(existing.id)) continue;
    const id = existing?.id ?? stableId('msg', gid);
    const deleted = !!m.deletedDateTime;
    const content = chatContent(m.body, m.attachments);
    const reactions: ChatMessage['reactions'] = [];
    for (const r of (Array.isArray(m.reactions) ? m.reactions : []) as Obj[]) {
      const type = String(r.reactionType ?? '');
      const emoji = (REACTIONS as Record<string, string>)[type] ?? type;
      const who = personOfUser(run, isObj(r.user) ? r.user.user : undefined);
      let entry = reactions.find((x) => x.emoji === emoji);
      if (!entry) reactions.push((entry = { emoji, userIds: [] }));
      if (who && !entry.userIds.includes(who)) entry.userIds.push(who);
    }
    const known = (existing?.attachments ?? []) as Obj[];
    const keep = (att: Obj): Obj => {
      const old = known.find((k) => k.id === att.id);
      return old?.content !== undefined ? { ...att, content: old.content } : att;
    };
    let image = 0;
    const attachments: Obj[] = [
      ...content.images.map((img) => {
        image += 1;
        return keep({ id: stableId('att', `${id}:${img.id}`), name: img.alt && img.alt !== 'image' ? img.alt : `${t('teams.image')} ${image}`, mime: 'image/png', size: 0, inline: true, graph: { id: img.id, extra: { hosted: img.path } } });
      }),
      ...content.files.map((f) => {
        const name = f.name || msg('common.file');
        return keep({ id: stableId('att', f.id), name, mime: mimeOf(name), size: 0, graph: { id: f.id, webUrl: f.url, extra: { share: '1' } } });
      }),
    ];
    const graphHad = Array.isArray(m.attachments) && m.attachments.length > 0;
    const createdAt = str(m.createdDateTime) ?? existing?.at ?? run.at;
    const pinned = !pins ? existing?.pinned : pins.has(gid) ? existing?.pinned ?? { by: state.me, at: createdAt } : undefined;
    const from = isObj(m.from) ? m.from.user : undefined;
    const next: ChatMessage = defined({
      id,
      channelId,
      authorId: personOfUser(run, from),
      text: deleted ? '' : system ? t(system === 'callStarted' ? 'teams.callStarted' : 'teams.callEnded') : content.text,
      at: createdAt,
      parentId: parentGid && parentGid !== gid ? byGraph.get(parentGid)?.id ?? stableId('msg', parentGid) : undefined,
      reactions,
      edited: m.lastEditedDateTime ? String(m.lastEditedDateTime) : undefined,
      deleted: deleted ? String(m.deletedDateTime) : undefined,
      attachments: deleted ? undefined : attachments.length ? attachments : graphHad ? undefined : existing?.attachments,
      cards: content.cards.length && !deleted ? content.cards : undefined,
      system,
      pinned,
      graph: defined({ id: gid, etag: str(m.etag), webUrl: str(m.webUrl) }),
    } as ChatMessage);
    if (existing) writeIfChanged(run, 'chat', existing, next);
    else {
      state.chat.push(next);
      byGraph.set(gid, next);
      count(run, 'chat');
    }
  }
}

/** Channels of my teams: found by Graph id, the company team's members as members, removed when gone from a team that was read. */
export function mapChannels(run: Run, channels: readonly ChannelRead[], readTeams: readonly string[], myTeams: readonly string[]): void {
  const { state } = run;
  const companyTeam = state.setup?.teamId ?? (state.graph?.docs?.team as { id?: string } | undefined)?.id;
  const members = state.people.filter((p) => p.msRoles?.some((r) => TEAM_ROLES.includes(r))).map((p) => p.id);
  const seen = new Set<string>();
  for (const c of channels) {
    seen.add(c.id);
    const ofCompany = !!companyTeam && c.teamId === companyTeam;
    let channel = state.channels.find((x) => x.graph?.id === c.id);
    if (!channel) {
      channel = { id: stableId('ch', c.id), kind: 'channel', name: c.displayName ?? '', memberIds: ofCompany && members.length ? members : [state.me] };
      state.channels.push(channel);
      count(run, 'channels');
    }
    if (!run.pending.has(channel.id)) {
      const next: Channel = defined({
        ...channel,
        name: c.displayName ?? channel.name,
        memberIds: ofCompany ? (members.length ? members : channel.memberIds) : channel.memberIds,
        graph: defined({ ...(channel.graph ?? {}), id: c.id, webUrl: c.webUrl, extra: defined({ teamId: c.teamId, primary: c.primary ? '1' : undefined, membership: c.membershipType && c.membershipType !== 'standard' ? c.membershipType : undefined }) }),
      });
      writeIfChanged(run, 'channels', channel, next);
    }
    if (c.messages) mapMessages(run, channel.id, c.messages);
  }
  const read = new Set(readTeams);
  const mine = new Set(myTeams);
  state.channels = removeWhere(run, 'channels', state.channels, (ch) => {
    if (ch.kind !== 'channel' || !ch.graph?.id || seen.has(ch.graph.id) || run.pending.has(ch.id)) return false;
    const team = String(ch.graph.extra?.teamId ?? '');
    return read.has(team) || !mine.has(team);
  });
}

const realMessage = (m: Obj) => (m.messageType ?? 'message') === 'message' && !m.deletedDateTime;

/** My chats: a meeting chat without a real message only when it exists already. */
export function mapChats(run: Run, chats: readonly ChatRead[]): void {
  const { state } = run;
  for (const c of chats) {
    let chat = state.channels.find((x) => x.graph?.id === c.id);
    const meeting = c.chatType === 'meeting';
    if (!chat && meeting && !((c.messages ?? []) as Obj[]).some(realMessage)) continue;
    const memberIds: string[] = [];
    const otherNames: string[] = [];
    for (const m of (Array.isArray(c.members) ? c.members : []) as Obj[]) {
      const p = state.people.find((x) => (!!m.userId && x.graph?.id === m.userId) || (!!m.email && x.email.toLowerCase() === String(m.email).toLowerCase()));
      if (p && !memberIds.includes(p.id)) memberIds.push(p.id);
      if (p?.id !== state.me && typeof m.displayName === 'string' && m.displayName) otherNames.push(m.displayName);
    }
    if (!chat) {
      chat = { id: stableId('chat', c.id), kind: 'chat', name: '', memberIds };
      state.channels.push(chat);
      count(run, 'channels');
    }
    if (!run.pending.has(chat.id)) {
      const join = isObj(c.onlineMeetingInfo) ? str(c.onlineMeetingInfo.joinWebUrl) : undefined;
      const next: Channel = defined({
        ...chat,
        memberIds,
        name: str(c.topic) || otherNames.join(', ') || 'Chat',
        graph: defined({ ...(chat.graph ?? {}), id: c.id, webUrl: str(c.webUrl), extra: meeting ? defined({ chatType: 'meeting', joinUrl: join }) : undefined }),
      });
      writeIfChanged(run, 'channels', chat, next);
    }
    if (c.messages) {
      const pins = c.pinned ? new Set((c.pinned as Obj[]).map((p) => String((isObj(p.message) ? p.message.id : undefined) ?? p.id))) : undefined;
      mapMessages(run, chat.id, c.messages, pins);
    }
  }
}
