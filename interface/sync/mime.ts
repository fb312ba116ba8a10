// Plain RFC 5322 messages: shared project mails are stored as .eml files, written here and read
// back. Reading follows the headers, encoded words, address lists, message ids and the first
// text part (plain text before HTML); writing makes a single UTF-8 text part in base64. Every
// header value written is one line: line breaks and other control characters never reach it.
import { cleanAddress, encodedWords } from '../state/domain/mail/eml';

export interface MimeAddress {
  name: string;
  email: string;
}

export interface ParsedMime {
  headers: Record<string, string>;
  from: MimeAddress | null;
  to: MimeAddress[];
  cc: MimeAddress[];
  subject: string;
  date: string;
  messageId: string;
  inReplyTo: string[];
  references: string[];
  body: string;
}

const CONTROL = /[\u0000-\u001f\u007f]+/g;
const PRINTABLE = /^[\u0020-\u007e]*$/;

function decoderFor(charset: string): TextDecoder {
  try {
    return new TextDecoder(charset.trim().toLowerCase() || 'utf-8');
  } catch {
    return new TextDecoder('utf-8');
  }
}

const latin1Bytes = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);

function base64Bytes(text: string, strict = false): Uint8Array | null {
  if (strict && !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  const clean = text.replace(/[^A-Za-z0-9+/=]/g, '');
  try {
    return latin1Bytes(atob(clean.padEnd(Math.ceil(clean.length / 4) * 4, '=')));
  } catch {
    return null;
  }
}

function quotedPrintableBytes(text: string, underscoreSpace: boolean): Uint8Array {
  const out: number[] = [];
  const src = underscoreSpace ? text : text.replace(/=\r?\n/g, '');
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (c === '=' && /^[0-9A-Fa-f]{2}$/.test(src.slice(i + 1, i + 3))) {
      out.push(parseInt(src.slice(i + 1, i + 3), 16));
      i += 2;
    } else if (c === '_' && underscoreSpace) out.push(0x20);
    else {
      const code = c.charCodeAt(0);
      if (code < 0x80) out.push(code);
      else out.push(...new TextEncoder().encode(c));
    }
  }
  return Uint8Array.from(out);
}

/** RFC 2047 encoded words decoded; blanks between two encoded words dropped; an undecodable word stays. */
export function decodeWords(text: string): string {
  const WORD = /=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=/g;
  const joined = String(text ?? '').replace(/(=\?[^?\s]+\?[BbQq]\?[^?\s]*\?=)\s+(?==\?[^?\s]+\?[BbQq]\?[^?\s]*\?=)/g, '$1');
  return joined.replace(WORD, (whole, charset: string, kind: string, data: string) => {
    const bytes = kind.toUpperCase() === 'B' ? base64Bytes(data, true) : quotedPrintableBytes(data, true);
    if (!bytes) return whole;
    try {
      return decoderFor(charset.split('*')[0]).decode(bytes);
    } catch {
      return whole;
    }
  });
}

function splitHeaders(text: string): { headers: Record<string, string>; body: string } {
  const end = text.indexOf('\n\n');
  const head = end < 0 ? text : text.slice(0, end);
  const body = end < 0 ? '' : text.slice(end + 2);
  const headers: Record<string, string> = {};
  let last = '';
  for (const line of head.split('\n')) {
    if (/^[ \t]/.test(line) && last) headers[last] += ` ${line.trim()}`;
    else {
      const colon = line.indexOf(':');
      if (colon <= 0) continue;
      last = line.slice(0, colon).trim().toLowerCase();
      const value = line.slice(colon + 1).trim();
      headers[last] = headers[last] !== undefined ? `${headers[last]}, ${value}` : value;
    }
  }
  return { headers, body };
}

/** The addresses of a header: split at commas outside double quotes, each `Name <address>` or bare. */
export function parseAddresses(value: string | undefined): MimeAddress[] {
  const parts: string[] = [];
  let current = '';
  let quoted = false;
  for (const c of decodeWords(value ?? '')) {
    if (c === '"') quoted = !quoted;
    if (c === ',' && !quoted) {
      parts.push(current);
      current = '';
    } else current += c;
  }
  parts.push(current);
  return parts.map((p) => p.trim()).filter(Boolean).map((p) => {
    const m = /^(.*?)<([^>]*)>\s*$/.exec(p);
    if (!m) return { name: '', email: p.replace(/^"|"$/g, '') };
    return { name: m[1].trim().replace(/^"(.*)"$/, '$1').replace(/\\(["\\])/g, '$1').trim(), email: m[2].trim() };
  });
}

const idsOf = (value: string | undefined) => [...String(value ?? '').matchAll(/<[^<>\s]+>/g)].map((m) => m[0]);

function param(value: string | undefined, name: string): string {
  const m = new RegExp(`${name}\\s*=\\s*(?:"([^"]*)"|([^;\\s]+))`, 'i').exec(value ?? '');
  return m ? m[1] ?? m[2] : '';
}

function htmlText(html: string): string {
  return html
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/p\s*>/gi, '\n\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/gi, ' ')
    .replace(/&lt;/gi, '<')
    .replace(/&gt;/gi, '>')
    .replace(/&amp;/gi, '&');
}

function decodePart(headers: Record<string, string>, body: string): string {
  const encoding = (headers['content-transfer-encoding'] ?? '').trim().toLowerCase();
  const charset = param(headers['content-type'], 'charset') || 'utf-8';
  // Unencoded text arrived as characters already (the message was read as text).
  if (encoding !== 'base64' && encoding !== 'quoted-printable') return body;
  const bytes = encoding === 'base64' ? base64Bytes(body) ?? new Uint8Array() : quotedPrintableBytes(body, false);
  return decoderFor(charset).decode(bytes);
}

/** The body text of a part: the first plain-text part wins, else the first HTML part. */
function bodyOf(headers: Record<string, string>, body: string): { plain?: string; html?: string } {
  const type = (headers['content-type'] ?? 'text/plain').toLowerCase();
  if (type.startsWith('multipart/')) {
    const boundary = param(headers['content-type'], 'boundary');
    if (!boundary) return {};
    const found: { plain?: string; html?: string } = {};
    const quoted = boundary.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const closed = new RegExp(`^--${quoted}--[ \\t]*$`, 'm').test(body);
    const split = body.split(new RegExp(`^--${quoted}(?:--)?[ \\t]*$`, 'm')).slice(1);
    const pieces = closed ? split.slice(0, -1) : split;
    for (const piece of pieces) {
      const part = splitHeaders(piece.replace(/^\n/, ''));
      if (/^\s*attachment/i.test(part.headers['content-disposition'] ?? '')) continue;
      const inner = bodyOf(part.headers, part.body);
      found.plain ??= inner.plain;
      found.html ??= inner.html;
      if (found.plain !== undefined) break;
    }
    return found;
  }
  if (type.startsWith('text/html')) return { html: decodePart(headers, body) };
  if (type.startsWith('text/')) return { plain: decodePart(headers, body) };
  return {};
}

export function parseMime(text: string): ParsedMime {
  const { headers, body } = splitHeaders(String(text ?? '').replace(/\r\n/g, '\n'));
  const date = Date.parse(headers.date ?? '');
  const found = bodyOf(headers, body);
  const content = found.plain ?? (found.html !== undefined ? htmlText(found.html) : '');
  return {
    headers,
    from: parseAddresses(headers.from)[0] ?? null,
    to: parseAddresses(headers.to),
    cc: parseAddresses(headers.cc),
    subject: decodeWords(headers.subject ?? ''),
    date: Number.isFinite(date) ? new Date(date).toISOString() : headers.date ?? '',
    messageId: idsOf(headers['message-id'])[0] ?? '',
    inReplyTo: idsOf(headers['in-reply-to']),
    references: idsOf(headers.references),
    body: content.replace(/\r\n/g, '\n').trim(),
  };
}

// ---------------------------------------------------------------- writing

export interface MimeMail {
  from?: MimeAddress | null;
  to?: readonly MimeAddress[];
  cc?: readonly MimeAddress[];
  bcc?: readonly MimeAddress[];
  subject?: string;
  date?: string | number | Date;
  messageId?: string;
  inReplyTo?: string | readonly string[];
  references?: readonly string[];
  body?: string;
}

/** A header value on one line: control characters become blanks, runs of blanks one. */
const flat = (value: string | null | undefined) => String(value ?? '').replace(CONTROL, ' ').replace(/ {2,}/g, ' ').trim();
const encoded = (text: string) => (PRINTABLE.test(text) ? text : encodedWords(text).join(' '));

function address(a: MimeAddress): string {
  const email = cleanAddress(a.email);
  const name = flat(a.name);
  if (!name) return email;
  if (!PRINTABLE.test(name)) return `${encodedWords(name).join(' ')} <${email}>`;
  // Names with the address list's special characters are quoted, so that they cannot split it.
  const shown = /[(),.:;<>@[\]\\"]/.test(name) ? `"${name.replace(/(["\\])/g, '\\$1')}"` : name;
  return `${shown} <${email}>`;
}

const messageIdText = (id: string) => {
  const clean = flat(id).replace(/\s+/g, '');
  return !clean ? '' : clean.startsWith('<') ? clean : `<${clean}>`;
};

/** A message with one UTF-8 text part in base64; every header value on one line. */
export function buildMime(mail: MimeMail): string {
  const lines: string[] = [];
  const put = (name: string, value: string) => {
    if (value) lines.push(`${name}: ${value}`);
  };
  const list = (parties: readonly MimeAddress[] | undefined) => (parties ?? []).filter((p) => p && cleanAddress(p.email)).map(address).join(', ');
  put('From', mail.from ? address(mail.from) : '');
  put('To', list(mail.to));
  put('Cc', list(mail.cc));
  put('Bcc', list(mail.bcc));
  put('Subject', encoded(flat(mail.subject)));
  if (mail.date !== undefined && mail.date !== null && mail.date !== '') {
    const d = new Date(mail.date);
    if (Number.isFinite(d.getTime())) put('Date', d.toUTCString());
  }
  put('Message-ID', messageIdText(mail.messageId ?? ''));
  const replyTo = typeof mail.inReplyTo === 'string' ? [mail.inReplyTo] : mail.inReplyTo ?? [];
  put('In-Reply-To', replyTo.map(messageIdText).filter(Boolean).join(' '));
  put('References', (mail.references ?? []).map(messageIdText).filter(Boolean).join(' '));
  lines.push('MIME-Version: 1.0', 'Content-Type: text/plain; charset="utf-8"', 'Content-Transfer-Encoding: base64');
  const bytes = new TextEncoder().encode(String(mail.body ?? '').replace(/\r\n|\r|\n/g, '\r\n'));
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
  const b64 = btoa(binary);
  let body = '';
  for (let i = 0; i < b64.length; i += 76) body += `${b64.slice(i, i + 76)}\r\n`;
  return `${lines.join('\r\n')}\r\n\r\n${body}\r\n`;
}
