// What every reader and writer of the sync engine needs on top of the HTTP client: the error type
// of a failed Graph answer, GET with paging, a delta pager that starts over when Graph drops its
// delta state, batched lookups in groups of 20, the registry of delta-state keys, the program's
// own Outlook extended properties, and small text helpers (HTML and text, OneNote page blocks,
// the share id of an address, a GUID derived from a text).
import type { PageBlock } from '../state/core/records';
import type { GraphAnswer, GraphHttp, GraphRequest } from './http';
import { bytesToBase64, retryAfter } from './http';
import type { GraphKv } from './kv';

export { stableId } from '../state/core/ids';

/** A failed Graph answer: status, Graph's error code (else the status) and message (else "Graph " + status). */
export class GraphError extends Error {
  readonly status: number;
  readonly code: string;
  readonly request?: GraphRequest;

  constructor(status: number, code: string, message: string, request?: GraphRequest) {
    super(message);
    this.name = 'GraphError';
    this.status = status;
    this.code = code;
    this.request = request;
  }
}

interface ErrorBody {
  error?: { code?: unknown; message?: unknown };
}

/** The body of a 2xx answer; any other answer throws GraphError. */
export function expectOk<T = unknown>(answer: GraphAnswer, request?: GraphRequest): T {
  if (answer.status >= 200 && answer.status < 300) return answer.body as T;
  const error = (answer.body as ErrorBody | null)?.error;
  const code = typeof error?.code === 'string' && error.code ? error.code : String(answer.status);
  const message = typeof error?.message === 'string' && error.message ? error.message : `Graph ${answer.status}`;
  throw new GraphError(answer.status, code, message, request);
}

type Headers = Record<string, string> | undefined;

export async function graphGet<T = unknown>(http: GraphHttp, path: string, headers?: Headers): Promise<T> {
  const request: GraphRequest = { method: 'GET', path, headers };
  return expectOk<T>(await http.request(request), request);
}

export async function graphGetOrNull<T = unknown>(http: GraphHttp, path: string, headers?: Headers): Promise<T | null> {
  const answer = await http.request({ method: 'GET', path, headers });
  return answer.status === 404 ? null : expectOk<T>(answer);
}

interface Page<T> {
  value?: T[];
  '@odata.nextLink'?: string;
  '@odata.deltaLink'?: string;
}

/** Follows "@odata.nextLink" while fewer than `max` items are in; the last page read is taken whole. */
export async function graphGetAll<T = unknown>(http: GraphHttp, path: string, headers?: Headers, max = 5000): Promise<T[]> {
  const items: T[] = [];
  let next: string | undefined = path;
  while (next && items.length < max) {
    const page: Page<T> = await graphGet<Page<T>>(http, next, headers);
    for (const v of page.value ?? []) items.push(v);
    next = page['@odata.nextLink'];
  }
  return items;
}

export interface DeltaResult<T> {
  items: T[];
  removed: string[];
  deltaLink: string;
  /** The listing started from scratch (no delta link, or Graph dropped the delta state). */
  full: boolean;
}

const DELTA_GONE = /syncState|resyncRequired|delta/i;

/** A delta listing from `deltaLink` (else from scratch at `path`); starts over at `path` when Graph dropped the delta state. */
export async function graphDelta<T extends { id?: string }>(
  http: GraphHttp,
  path: string,
  deltaLink: string | null | undefined,
  headers?: Headers,
  onCount?: (count: number) => void,
): Promise<DeltaResult<T>> {
  let full = !deltaLink;
  let next: string = deltaLink || path;
  let items: T[] = [];
  let removed: string[] = [];
  for (;;) {
    const request: GraphRequest = { method: 'GET', path: next, headers };
    const answer = await http.request(request);
    if (!full && (answer.status === 410 || (answer.status === 400 && DELTA_GONE.test(JSON.stringify(answer.body ?? ''))))) {
      full = true;
      next = path;
      items = [];
      removed = [];
      continue;
    }
    const page = expectOk<Page<T & { '@removed'?: unknown }>>(answer, request);
    for (const v of page.value ?? []) {
      if (v['@removed'] !== undefined) {
        if (v.id) removed.push(v.id);
      } else items.push(v);
    }
    onCount?.(items.length);
    if (page['@odata.nextLink']) {
      next = page['@odata.nextLink'];
      continue;
    }
    return { items, removed, deltaLink: page['@odata.deltaLink'] ?? path, full };
  }
}

/** Graph's limit of requests in one batch. */
export const BATCH_SIZE = 20;

interface BatchAnswer {
  responses?: { id: string; status: number; headers?: Record<string, string>; body?: unknown }[];
}

const headerOf = (headers: Record<string, string> | undefined, name: string) =>
  Object.entries(headers ?? {}).find(([k]) => k.toLowerCase() === name)?.[1];

/**
 * GETs of many paths in batches of 20: one body (or null) per path, in the paths' order. A batch
 * whose POST fails throws; entries answered 429 or 5xx are read again alone after the largest
 * wait they ask for; other failures are added to `failures`.
 */
export async function graphBatch<T = unknown>(
  http: GraphHttp,
  paths: readonly string[],
  headers?: Headers,
  failures?: { index: number; status: number }[],
  statuses?: number[],
  onProgress?: (done: number, total: number) => void,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<(T | null)[]> {
  const out: (T | null)[] = paths.map(() => null);
  if (statuses) for (let i = 0; i < paths.length; i++) statuses[i] = 0;
  for (let from = 0; from < paths.length; from += BATCH_SIZE) {
    const group = paths.slice(from, from + BATCH_SIZE);
    const request: GraphRequest = {
      method: 'POST',
      path: '/$batch',
      body: { requests: group.map((url, i) => ({ id: String(from + i), method: 'GET', url, ...(headers ? { headers } : {}) })) },
    };
    const answer = expectOk<BatchAnswer>(await http.request(request), request);
    const again: number[] = [];
    let waitS = 0;
    for (const r of answer.responses ?? []) {
      const index = Number(r.id);
      if (!Number.isInteger(index) || index < from || index >= from + group.length) continue;
      if (statuses) statuses[index] = r.status;
      if (r.status >= 200 && r.status < 300) out[index] = (r.body ?? null) as T | null;
      else if (r.status === 404) continue;
      else if (r.status === 429 || r.status >= 500) {
        again.push(index);
        const asked = retryAfter(headerOf(r.headers, 'retry-after'));
        waitS = Math.max(waitS, Math.min(120, asked !== undefined ? asked / 1000 : r.status === 429 ? 2 : 0));
      } else failures?.push({ index, status: r.status });
    }
    if (again.length && waitS > 0) await sleep(waitS * 1000);
    for (const index of again) {
      const single = await http.request({ method: 'GET', path: paths[index], headers });
      if (statuses) statuses[index] = single.status;
      if (single.status >= 200 && single.status < 300) out[index] = (single.body ?? null) as T | null;
      else if (single.status !== 404) failures?.push({ index, status: single.status });
    }
    onProgress?.(Math.min(paths.length, from + group.length), paths.length);
  }
  return out;
}

const DELTA_KEYS = 'deltaKeys';

/** Lists key-value entries that hold delta state, so that an account change can clear them all. */
export function registerDeltaKeys(kv: GraphKv, ...keys: string[]): void {
  const listed = kv.get<string[]>(DELTA_KEYS) ?? [];
  const added = keys.filter((k) => !listed.includes(k));
  if (added.length) kv.set(DELTA_KEYS, [...listed, ...added]);
}

export function clearDeltaKeys(kv: GraphKv, extra: readonly string[] = []): void {
  for (const k of [...(kv.get<string[]>(DELTA_KEYS) ?? []), ...extra]) kv.set(k, null);
  kv.set(DELTA_KEYS, []);
}

// ---------------------------------------------------------------- own extended properties

/** The program's Outlook property set. */
export const PROPERTY_SET = '{6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10}';
const named = (name: string) => `String ${PROPERTY_SET} Name ${name}`;

export const PROP = {
  id: named('DrovantaId'),
  project: named('DrovantaProject'),
  item: named('DrovantaItem'),
  extraAttendees: named('DrovantaExtraAttendees'),
  eventMeta: named('DrovantaEventMeta'),
  task: named('DrovantaTask'),
  kind: named('DrovantaKind'),
  inReplyTo: 'String 0x1042',
  references: 'String 0x1039',
} as const;

const expansion = (ids: readonly string[]) =>
  `singleValueExtendedProperties($filter=${ids.map((id) => `id eq '${id}'`).join(' or ')})`;

export const MAIL_EXPAND = expansion([PROP.id, PROP.project, PROP.item, PROP.inReplyTo, PROP.references]);
export const EVENT_EXPAND = expansion([PROP.id, PROP.project, PROP.extraAttendees, PROP.eventMeta]);
export const CONTACT_EXPAND = expansion([PROP.id, PROP.project]);
export const TIME_EXPAND = expansion([PROP.id, PROP.project, PROP.task, PROP.kind]);

/** Changes whenever MAIL_EXPAND changes: the mail pull then reads its window once in full. */
export const MAIL_PROPS_VERSION = 3;

/** The value of a record's extended property (id compared ignoring case). */
export function propValue(record: { singleValueExtendedProperties?: { id: string; value: string }[] } | null | undefined, propertyId: string): string | undefined {
  const wanted = propertyId.toLowerCase();
  return record?.singleValueExtendedProperties?.find((p) => p.id.toLowerCase() === wanted)?.value;
}

// ---------------------------------------------------------------- text helpers

/** A GUID made from a text, the same for the same text (version digit 4, variant digit a). */
export function guidFromText(text: string): string {
  let h = 2654435769;
  let digits = '';
  for (let o = 0; o < 4; o++) {
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 2654435761) >>> 0;
    h = Math.imul(h ^ (o + 1), 2246822519) >>> 0;
    digits += h.toString(16).padStart(8, '0');
  }
  const d = digits;
  return `${d.slice(0, 8)}-${d.slice(8, 12)}-4${d.slice(13, 16)}-a${d.slice(17, 20)}-${d.slice(20, 32)}`;
}

const utf8 = new TextEncoder();

export const utf8Base64 = (text: string): string => bytesToBase64(utf8.encode(text));

/** Graph's id of a sharing address for "/shares/{id}". */
export const shareId = (url: string): string => `u!${utf8Base64(url).replace(/=+$/, '').replaceAll('/', '_').replaceAll('+', '-')}`;

export const escapeHtml = (text: string): string =>
  text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;');

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

export function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code >= 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED[name.toLowerCase()] ?? whole;
  });
}

export function htmlToText(html: string): string {
  return decodeEntities(
    html
      .replace(/\r\n?/g, '\n')
      .replace(/<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi, '')
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/(p|div|li|h[1-6]|tr)\s*>/gi, '\n')
      .replace(/<li\b[^>]*>/gi, '• ')
      .replace(/<at\b[^>]*>([\s\S]*?)<\/at\s*>/gi, (_, inner: string) => `@${inner.replace(/<[^>]*>/g, '')}`)
      .replace(/<[^>]*>/g, ''),
  )
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function textToHtml(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .split(/\n{2,}/)
    .map((part) => `<p>${escapeHtml(part).replaceAll('\n', '<br>')}</p>`)
    .join('');
}

const BLOCK_START = /<(h[1-6]|p|li|img|pre|blockquote|hr)\b([^>]*)>/gi;
const attr = (attrs: string, name: string) => new RegExp(`${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i').exec(attrs);

/** The note blocks of a OneNote page's HTML; ids are pageId-0, pageId-1, … */
export function pageBlocks(html: string, pageId: string): PageBlock[] {
  const body = /<body\b[^>]*>([\s\S]*?)<\/body\s*>/i.exec(html);
  const content = body ? body[1] : html;
  const lower = content.toLowerCase();
  const starts = [...content.matchAll(BLOCK_START)];
  const blocks: PageBlock[] = [];
  const push = (block: Omit<PageBlock, 'id'>) => blocks.push({ id: `${pageId}-${blocks.length}`, ...block });
  starts.forEach((m, i) => {
    const tag = m[1].toLowerCase();
    const attrs = m[2];
    if (tag === 'img') {
      const alt = attr(attrs, 'alt');
      push({ type: 'image', text: decodeEntities(alt ? alt[1] ?? alt[2] : '') });
      return;
    }
    if (tag === 'hr') {
      push({ type: 'divider', text: '' });
      return;
    }
    const from = (m.index ?? 0) + m[0].length;
    const next = i + 1 < starts.length ? starts[i + 1].index ?? content.length : content.length;
    const end = lower.indexOf(`</${tag}`, from);
    const inner = content.slice(from, end >= 0 && end < next ? end : next);
    const text = htmlToText(inner).replace(/^• /, '');
    const dataTag = attr(attrs, 'data-tag');
    const tagValue = dataTag ? dataTag[1] ?? dataTag[2] : '';
    if (tagValue.includes('to-do')) {
      push({ type: 'todo', text, checked: tagValue.includes(':completed') });
      return;
    }
    if (!text) return;
    if (tag === 'h1' || tag === 'h2') push({ type: tag, text });
    else if (tag[0] === 'h') push({ type: 'h3', text });
    else if (tag === 'li') {
      const before = lower.slice(0, m.index ?? 0);
      const ol = before.lastIndexOf('<ol');
      push({ type: ol > before.lastIndexOf('<ul') && ol > before.lastIndexOf('</ol') ? 'number' : 'bullet', text });
    } else if (tag === 'pre') push({ type: 'code', text });
    else if (tag === 'blockquote') push({ type: 'quote', text });
    else push({ type: 'p', text });
  });
  return blocks;
}

/** A OneNote page document of the blocks, with its title and creation time. */
export function pageHtml(title: string, blocks: readonly PageBlock[]): string {
  const body = blocks.map((b) => {
    const text = escapeHtml(b.text ?? '');
    switch (b.type) {
      case 'h1':
      case 'h2':
      case 'h3':
        return `<${b.type}>${text}</${b.type}>`;
      case 'todo':
        return `<p data-tag="to-do${b.checked ? ':completed' : ''}">${text}</p>`;
      case 'bullet':
        return `<ul><li>${text}</li></ul>`;
      case 'number':
        return `<ol><li>${text}</li></ol>`;
      case 'divider':
        return '<hr/>';
      case 'image':
        return `<img alt="${text}"/>`;
      case 'code':
        return `<pre>${text}</pre>`;
      case 'quote':
        return `<blockquote>${text}</blockquote>`;
      default:
        return `<p>${text}</p>`;
    }
  });
  return `<!DOCTYPE html>\n<html><head><title>${escapeHtml(title)}</title><meta name="created" content="${new Date().toISOString()}" /></head><body>\n${body.join('\n')}\n</body></html>`;
}
