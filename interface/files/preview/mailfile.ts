// Mail files as mail records, in the preview worker: .eml through a MIME
// parser; an .msg that is really MIME text (no compound-file signature) the
// same way.
import PostalMime from 'postal-mime';

export interface MailPerson {
  name: string;
  address: string;
}

export interface MailAttachmentData {
  name: string;
  mime: string;
  data: Uint8Array;
  cid?: string;
  inline: boolean;
}

export interface MailRecord {
  format: 'eml' | 'msg';
  subject: string;
  from?: MailPerson;
  to: MailPerson[];
  cc: MailPerson[];
  date?: string | number;
  html?: string;
  text?: string;
  attachments: MailAttachmentData[];
}

/** Content ids compare trimmed, without one pair of angle brackets, lower-cased. */
export function normalCid(id: string | undefined | null): string | undefined {
  if (!id) return undefined;
  const t = id.trim().replace(/^<(.*)>$/, '$1').toLowerCase();
  return t || undefined;
}

/** Whether the bytes begin with the compound-file signature of Outlook's .msg files. */
export const isCompoundFile = (b: Uint8Array) => b[0] === 0xd0 && b[1] === 0xcf;

type Addr = { name?: string; address?: string; group?: Addr[] };

function people(list: Addr[] | undefined): MailPerson[] {
  const out: MailPerson[] = [];
  for (const a of list ?? []) {
    if (a.group) out.push(...people(a.group));
    else if (a.address || a.name) out.push({ name: a.name ?? '', address: a.address ?? '' });
  }
  return out;
}

function bytesOf(content: ArrayBuffer | Uint8Array | string): Uint8Array {
  if (typeof content === 'string') return new TextEncoder().encode(content);
  return content instanceof Uint8Array ? content : new Uint8Array(content);
}

export async function emlData(bytes: Uint8Array): Promise<MailRecord> {
  const mail = await PostalMime.parse(bytes, { attachmentEncoding: 'arraybuffer', maxNestingDepth: 64 });
  const from = people(mail.from ? [mail.from as Addr] : [])[0];
  return {
    format: 'eml',
    subject: mail.subject ?? '',
    ...(from ? { from } : {}),
    to: people(mail.to as Addr[] | undefined),
    cc: people(mail.cc as Addr[] | undefined),
    ...(mail.date ? { date: mail.date } : {}),
    ...(mail.html ? { html: mail.html } : {}),
    ...(mail.text ? { text: mail.text } : {}),
    attachments: mail.attachments.map((a, i) => {
      const cid = normalCid(a.contentId);
      return {
        name: a.filename || `${i + 1}.${a.mimeType.split('/')[1] || 'bin'}`,
        mime: a.mimeType,
        data: bytesOf(a.content),
        ...(cid ? { cid } : {}),
        inline: a.disposition === 'inline' || a.related === true,
      };
    }),
  };
}
