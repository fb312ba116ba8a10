// Mail files as mail records, in the preview worker: .eml through a MIME
// parser (also an .msg that is really MIME text, without the compound-file
// signature), Outlook messages through an .msg reader.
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

/** Where the message's own header ends: at its first empty line, else at the end. */
function headerEnd(b: Uint8Array): number {
  for (let i = 0; i + 1 < b.length; i++) {
    if (b[i] !== 0x0a) continue;
    if (b[i + 1] === 0x0a) return i + 1;
    if (b[i + 1] === 0x0d && b[i + 2] === 0x0a) return i + 2;
  }
  return b.length;
}

/**
 * The message with its own header in UTF-8. Older mailers (and msgconvert) put raw Latin-1 or
 * windows-1252 bytes into headers without naming a charset; read as UTF-8 those letters would
 * turn into replacement marks, so a header that is no valid UTF-8 is read as windows-1252,
 * the way the preview reads any undeclared text. The parts keep their own charsets.
 */
export function withUtf8Header(bytes: Uint8Array): Uint8Array {
  const end = headerEnd(bytes);
  const head = bytes.subarray(0, end);
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(head);
    return bytes;
  } catch {
    const utf8 = new TextEncoder().encode(new TextDecoder('windows-1252').decode(head));
    const out = new Uint8Array(utf8.length + bytes.length - end);
    out.set(utf8);
    out.set(bytes.subarray(end), utf8.length);
    return out;
  }
}

export async function emlData(bytes: Uint8Array): Promise<MailRecord> {
  const mail = await PostalMime.parse(withUtf8Header(bytes), { attachmentEncoding: 'arraybuffer', maxNestingDepth: 64 });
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

type MsgFields = {
  subject?: string;
  senderName?: string;
  senderEmail?: string;
  senderSmtpAddress?: string;
  recipients?: { name?: string; email?: string; smtpAddress?: string; recipType?: 'to' | 'cc' | 'bcc' }[];
  messageDeliveryTime?: string;
  clientSubmitTime?: string;
  creationTime?: string;
  bodyHtml?: string;
  html?: Uint8Array;
  internetCodepage?: number;
  body?: string;
  compressedRtf?: Uint8Array;
  attachments?: { fileName?: string; fileNameShort?: string; name?: string; attachMimeTag?: string; pidContentId?: string; attachmentHidden?: boolean; innerMsgContent?: true }[];
};

/** An Outlook message (compound file) as a mail record; a reader error fails with its message. */
export async function msgData(bytes: Uint8Array): Promise<MailRecord> {
  const mod = await import('@kenjiuno/msgreader');
  // The reader is CommonJS: the page's bundle hands over its whole exports as the default.
  const MsgReader = (mod.default as unknown as { default?: typeof mod.default }).default ?? mod.default;
  const { compressedRtfContent } = await import('./rtf');
  const reader = new MsgReader(new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength));
  reader.parserConfig = { ansiEncoding: '1252' };
  const f = reader.getFileData() as MsgFields & { error?: string };
  if (f.error) throw new Error(f.error);
  const person = (name: string | undefined, address: string | undefined): MailPerson => ({ name: name ?? '', address: address ?? '' });
  const recipients = f.recipients ?? [];
  const record: MailRecord = {
    format: 'msg',
    subject: f.subject ?? '',
    ...(f.senderEmail || f.senderName ? { from: person(f.senderName, f.senderSmtpAddress || f.senderEmail) } : {}),
    to: recipients.filter((r) => r.recipType !== 'cc' && r.recipType !== 'bcc').map((r) => person(r.name, r.smtpAddress || r.email)),
    cc: recipients.filter((r) => r.recipType === 'cc').map((r) => person(r.name, r.smtpAddress || r.email)),
    attachments: [],
  };
  const date = f.messageDeliveryTime || f.clientSubmitTime || f.creationTime;
  if (date) record.date = date;
  if (f.bodyHtml) record.html = f.bodyHtml;
  else if (f.html?.length) record.html = new TextDecoder(f.internetCodepage === undefined || f.internetCodepage === 65001 ? 'utf-8' : 'windows-1252').decode(f.html);
  if (f.body) record.text = f.body;
  if (!record.html && f.compressedRtf?.length) {
    let inner: ReturnType<typeof compressedRtfContent> = null;
    try {
      inner = compressedRtfContent(f.compressedRtf);
    } catch {
      // A broken compressed body leaves the body empty.
    }
    if (inner && 'html' in inner) record.html = inner.html;
    else if (inner && !record.text) record.text = inner.text;
  }
  for (const a of f.attachments ?? []) {
    if (a.innerMsgContent) continue;
    try {
      const got = reader.getAttachment(a as Parameters<typeof reader.getAttachment>[0]);
      const cid = normalCid(a.pidContentId);
      record.attachments.push({
        name: got.fileName || a.fileName || a.fileNameShort || a.name || `${record.attachments.length + 1}.bin`,
        mime: a.attachMimeTag || 'application/octet-stream',
        data: got.content instanceof Uint8Array ? got.content : new Uint8Array(got.content as ArrayLike<number>),
        ...(cid ? { cid } : {}),
        inline: !!a.attachmentHidden,
      });
    } catch {
      // An attachment that cannot be read is left out.
    }
  }
  return record;
}
