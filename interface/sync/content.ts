// Chat attachments that live in Teams or SharePoint: images hosted in a message and shared files.
// Their bytes are fetched once, on demand, through the engine's client and kept as a blob; the
// attachment in the state then names that blob.
import type { GraphHttp } from './http';
import { appLog } from './outside';
import { shareId } from './util';

export { shareId };

export interface ChatAttachmentRecord {
  id: string;
  name?: string;
  mime?: string;
  size?: number;
  url?: string;
  content?: { type: string; key?: string; [k: string]: unknown };
  graph?: { id?: string; extra?: { hosted?: string; share?: string; [k: string]: unknown }; webUrl?: string };
}

/** The Graph path of an attachment's bytes: the hosted content of an image, the shared file of a link; else nothing. */
export function chatContentPath(attachment: ChatAttachmentRecord): string | undefined {
  const hosted = attachment.graph?.extra?.hosted;
  if (hosted) return hosted;
  const url = attachment.graph?.webUrl ?? attachment.url;
  if (attachment.graph?.extra?.share === '1' && url) return `/shares/${shareId(url)}/driveItem/content`;
  return undefined;
}

export interface ChatAttachmentDeps {
  /** The running engine's client, or null. */
  http: () => GraphHttp | null;
  /** Stores bytes (base64) as a blob of that type; answers its key. */
  putBlob: (base64: string, type: string) => Promise<string>;
  /** Sets the attachment's content (and its size when missing) in the state. */
  setContent: (attachmentId: string, content: { type: 'blob'; key: string }, size: number) => void;
}

export type ChatAttachmentContent = { type: 'blob'; key: string } | ChatAttachmentRecord['content'];

/** `loadChatAttachment` over its services: one download per attachment at a time. */
export function chatAttachmentLoader(deps: ChatAttachmentDeps): (attachment: ChatAttachmentRecord) => Promise<ChatAttachmentContent | undefined> {
  const running = new Map<string, Promise<ChatAttachmentContent | undefined>>();
  async function load(attachment: ChatAttachmentRecord): Promise<ChatAttachmentContent | undefined> {
    const path = chatContentPath(attachment);
    const http = deps.http();
    if (!path || !http) return undefined;
    const answer = await http.request({ method: 'GET', path, responseType: 'base64' });
    if (answer.status !== 200) {
      appLog('warn', 'chat', `Inhalt nicht ladbar: HTTP ${answer.status} (${attachment.graph?.extra?.hosted ? 'Bild' : 'Datei'})`);
      return undefined;
    }
    const base64 = String(answer.body ?? '');
    const key = await deps.putBlob(base64, attachment.mime || 'application/octet-stream');
    const content = { type: 'blob' as const, key };
    deps.setContent(attachment.id, content, Math.floor((base64.replace(/=+$/, '').length * 3) / 4));
    return content;
  }
  return (attachment) => {
    if (attachment.content) return Promise.resolve(attachment.content);
    const busy = running.get(attachment.id);
    if (busy) return busy;
    const next = load(attachment).finally(() => running.delete(attachment.id));
    running.set(attachment.id, next);
    return next;
  };
}
