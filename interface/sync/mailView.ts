// What the mail reader shows of one message: its HTML body with the inline images as data
// addresses, and for a meeting invitation the meeting itself; and the answer to an invitation.
import type { GraphHttp } from './http';
import { cidKey, cidRefs } from './mailHtml';
import { graphBatch, graphGet } from './util';

export interface MeetingInfo {
  type: string;
  start?: unknown;
  end?: unknown;
  isAllDay?: boolean;
  location?: unknown;
  isOutOfDate?: boolean;
  event?: unknown;
}

export interface MailView {
  contentType: 'html' | 'text';
  content: string;
  /** Content-id key or lower-case file name → data address. */
  inline: Record<string, string>;
  meeting?: MeetingInfo;
}

const baseOf = (mailbox: string) => (mailbox === 'me' ? '/me' : `/users/${encodeURIComponent(mailbox)}`);
const EVENT_SELECT = 'id,subject,start,end,isAllDay,location,responseStatus,responseRequested,isOrganizer,isCancelled,isOnlineMeeting,onlineMeeting,webLink,type,seriesMasterId';
const MAX_INLINE_BYTES = 5000000;
const MAX_INLINE = 40;

interface GraphAttachment {
  id: string;
  name?: string;
  contentType?: string;
  size?: number;
  isInline?: boolean;
  contentId?: string;
  contentBytes?: string;
}

interface GraphViewMessage {
  '@odata.type'?: string;
  body?: { contentType?: string; content?: string };
  hasAttachments?: boolean;
  meetingMessageType?: string;
  startDateTime?: unknown;
  endDateTime?: unknown;
  isAllDay?: boolean;
  location?: unknown;
  isOutOfDate?: boolean;
  event?: unknown;
}

export async function loadMailView(http: GraphHttp, mailbox: string, messageId: string): Promise<MailView> {
  const base = `${baseOf(mailbox)}/messages/${encodeURIComponent(messageId)}`;
  const html = { prefer: 'outlook.body-content-type="html"' };
  const message = await graphGet<GraphViewMessage>(http, `${base}?$select=body,hasAttachments`, html);
  const view: MailView = {
    contentType: (message.body?.contentType ?? '').toLowerCase() === 'html' ? 'html' : 'text',
    content: message.body?.content ?? '',
    inline: {},
  };
  if (/eventMessage/i.test(message['@odata.type'] ?? '')) {
    try {
      const m = await graphGet<GraphViewMessage>(
        http,
        `${base}?$select=meetingMessageType,startDateTime,endDateTime,isAllDay,location,isOutOfDate&$expand=microsoft.graph.eventMessage/event($select=${EVENT_SELECT})`,
        { prefer: 'outlook.body-content-type="html", outlook.timezone="UTC"' },
      );
      view.meeting = { type: m.meetingMessageType ?? 'none', start: m.startDateTime, end: m.endDateTime, isAllDay: m.isAllDay, location: m.location, isOutOfDate: m.isOutOfDate, event: m.event };
    } catch {
      // a failed read leaves the meeting out
    }
  }
  if (view.contentType !== 'html') return view;
  const refs = cidRefs(view.content);
  if (!refs.length) return view;
  const list = await graphGet<{ value?: GraphAttachment[] }>(http, `${base}/attachments?$select=id,name,contentType,size,isInline`).catch(() => ({ value: [] }));
  const wanted = (list.value ?? [])
    .filter((a) => a.isInline || ((a.contentType ?? '').startsWith('image/') && (a.size ?? 0) <= MAX_INLINE_BYTES))
    .slice(0, MAX_INLINE);
  const read = await graphBatch<GraphAttachment>(http, wanted.map((a) => `${base}/attachments/${encodeURIComponent(a.id)}`)).catch(() => []);
  const byName = new Map<string, string>();
  read.forEach((a, i) => {
    if (!a?.contentBytes) return;
    const type = (a.contentType ?? wanted[i].contentType ?? '').startsWith('image/') ? a.contentType ?? wanted[i].contentType : 'image/png';
    const data = `data:${type};base64,${a.contentBytes}`;
    if (a.contentId) view.inline[cidKey(a.contentId)] = data;
    const name = (a.name ?? wanted[i].name ?? '').toLowerCase();
    if (name) {
      view.inline[name] = data;
      byName.set(name, data);
    }
  });
  // Some mailers reference an image as "file name@…" without giving it that content id.
  for (const ref of refs) {
    if (view.inline[ref]) continue;
    const at = ref.indexOf('@');
    const file = at > 0 ? byName.get(ref.slice(0, at)) : undefined;
    if (file) view.inline[ref] = file;
  }
  return view;
}

/** Accepts, tentatively accepts or declines an invitation; a failure throws with Graph's message. */
export async function respondToMeeting(http: GraphHttp, mailbox: string, eventId: string, action: 'accept' | 'tentativelyAccept' | 'decline'): Promise<void> {
  const answer = await http.request({ method: 'POST', path: `${baseOf(mailbox)}/events/${encodeURIComponent(eventId)}/${action}`, body: { sendResponse: true } });
  if (answer.status >= 200 && answer.status < 300) return;
  const message = (answer.body as { error?: { message?: string } } | null)?.error?.message;
  throw new Error(message || `HTTP ${answer.status}`);
}
