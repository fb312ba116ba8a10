// The one HTTP client every Graph call of the interface goes through. It adds the bearer token
// (asked for once per pass), asks for immutable ids and plain-text mail bodies, retries what may
// be retried, renews the token once after a 401, bounds every request with a time-out and a
// stall timer, and answers HTTP outcomes as a plain record: it throws only for programming
// errors (an address outside Graph, a path without "/", a bad upload address).
import { logGraphFailure, tokenFailure } from './failures';
import { t } from './outside';
import type { AnswerHeader, GraphAnswer, GraphHttp, GraphRequest } from './records';
import { joinBytes } from '../state/platform/bytes';

export type { AnswerHeader, GraphAnswer, GraphHttp, GraphMethod, GraphRequest } from './records';

export interface GraphHttpOptions {
  baseUrl: string;
  getToken: (forceRefresh: boolean) => Promise<string>;
  /** Retry budget per request (default 4: at most five sends). */
  maxRetries?: number;
  /** Fixed time-out; default 60 s without a body, 120 s with one. */
  timeoutMs?: number;
  /** Silence allowed once the answer headers are in (default 60 s). */
  stallMs?: number;
  onRequest?: (req: GraphRequest, answer: GraphAnswer) => void;
  fetch?: typeof fetch;
  sleep?: (ms: number) => Promise<void>;
  /** The clock of the failure log (default Date.now). */
  now?: () => number;
}

export class TimeoutError extends Error {
  constructor() {
    super('timeout');
    this.name = 'TimeoutError';
  }
}

const ANSWER_HEADERS: readonly AnswerHeader[] = ['etag', 'retry-after', 'location', 'content-type', 'request-id'];
const RETRY_GET = new Set([429, 500, 502, 503, 504]);
const RETRY_OTHER = new Set([429, 503]);
const MAX_RETRY_AFTER_MS = 120000;
const UPLOAD_RETRIES = 2;

/** The wait before retry n (0-based): 500, 1000, 2000, 4000 … ms, at most 30 s. */
export const backoff = (n: number): number => Math.min(30000, 500 * 2 ** n);

/** Milliseconds a Retry-After value asks for: seconds or an HTTP date, clamped to 0..120000; nothing when unusable. */
export function retryAfter(value: string | null | undefined, now: number = Date.now()): number | undefined {
  const text = (value ?? '').trim();
  if (!text) return undefined;
  const seconds = Number(text);
  const ms = Number.isFinite(seconds) ? seconds * 1000 : Date.parse(text) - now;
  if (!Number.isFinite(ms)) return undefined;
  return Math.min(MAX_RETRY_AFTER_MS, Math.max(0, ms));
}

export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(text);
}

export function base64ToBytes(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));
const lowerKeys = (h: Record<string, string> | undefined): Record<string, string> => {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(h ?? {})) out[k.toLowerCase()] = v;
  return out;
};

function pickHeaders(h: Headers): GraphAnswer['headers'] {
  const out: GraphAnswer['headers'] = {};
  for (const name of ANSWER_HEADERS) {
    const v = h.get(name);
    if (v !== null) out[name] = v;
  }
  return out;
}

/** Frees an answer's connection without reading it. */
function discard(res: Response): void {
  res.body?.cancel().catch(() => {});
}

/** The prefer header every Graph call sends: immutable ids, plain-text bodies unless the caller names the body type. */
export function preferHeader(callerPrefer: string | undefined): string {
  const own = callerPrefer?.trim() ?? '';
  const parts = ['IdType="ImmutableId"'];
  if (!/outlook\.body-content-type/i.test(own)) parts.push('outlook.body-content-type="text"');
  if (own) parts.push(own);
  return parts.join(', ');
}

/** A timer that aborts the transfer: first the time-out, then (headers in) the stall timer, re-armed by each chunk. */
class Watch {
  readonly controller = new AbortController();
  fired: 'timeout' | 'stall' | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  arm(ms: number, kind: 'timeout' | 'stall'): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.fired = kind;
      this.controller.abort(new TimeoutError());
    }, ms);
  }

  stop(): void {
    clearTimeout(this.timer);
  }
}

/** An answer up to this size, told by its Content-Length, is read in one go (most Graph answers are). */
const READ_WHOLE_UP_TO = 64 * 1024;

/** The Content-Length of an answer, or undefined. */
function lengthOf(res: Response): number | undefined {
  const text = res.headers.get('content-length');
  const length = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(length) ? length : undefined;
}

/**
 * Reads a body chunk by chunk, re-arming the stall timer and reporting progress. A small answer
 * without progress is read in one go under the stall timer: a turn of the stream reader per chunk
 * costs more than such an answer takes to arrive.
 */
async function readBytes(res: Response, watch: Watch, stallMs: number, total: number | undefined, progress?: (received: number) => void): Promise<Uint8Array> {
  watch.arm(stallMs, 'stall');
  if (!res.body || (!progress && total !== undefined && total <= READ_WHOLE_UP_TO)) return new Uint8Array(await res.arrayBuffer());
  const reader = res.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    size += value.length;
    watch.arm(stallMs, 'stall');
    progress?.(size);
  }
  return joinBytes(chunks, size);
}

const decoder = new TextDecoder();

function parseBody(status: number, contentType: string, bytes: Uint8Array, responseType: GraphRequest['responseType']): unknown {
  if (responseType === 'base64') return status === 204 ? null : bytesToBase64(bytes);
  if (status === 204) return null;
  const text = decoder.decode(bytes);
  if (text === '') return null;
  if (responseType === 'text' || !contentType.includes('json')) return text;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

const noAnswer = (code: 'timeout' | 'network', message: string): GraphAnswer => ({
  status: 0,
  headers: {},
  body: { error: { code, message } },
});

export function createGraphHttp(options: GraphHttpOptions): GraphHttp {
  const baseUrl = options.baseUrl.replace(/\/$/, '');
  const origin = new URL(baseUrl).origin;
  const maxRetries = options.maxRetries ?? 4;
  const stallMs = options.stallMs ?? 60000;
  const send = options.fetch ?? ((input, init) => fetch(input, init));
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  const now = options.now ?? Date.now;

  function address(path: string): string {
    if (/^https?:\/\//i.test(path)) {
      let other: string;
      try {
        other = new URL(path).origin;
      } catch {
        throw new Error(t('sync.foreignAddress', { path }));
      }
      if (other !== origin) throw new Error(t('sync.foreignAddress', { path }));
      return path;
    }
    if (!path.startsWith('/')) throw new Error(t('sync.pathMustStartWith', { path }));
    return baseUrl + path;
  }

  function bodyOf(req: GraphRequest): { data: BodyInit | undefined; type: string | undefined } {
    if (req.bodyBase64 !== undefined) return { data: base64ToBytes(req.bodyBase64) as BodyInit, type: req.contentType ?? 'application/octet-stream' };
    if (req.bodyText !== undefined) return { data: req.bodyText, type: req.contentType ?? 'text/plain; charset=utf-8' };
    if (req.body !== undefined) return { data: JSON.stringify(req.body), type: 'application/json' };
    return { data: undefined, type: undefined };
  }

  /** Drops a refused answer and waits its Retry-After, else the back-off of this attempt. */
  async function waitToRetry(res: Response, watch: Watch, attempt: number): Promise<void> {
    watch.stop();
    const wait = retryAfter(res.headers.get('retry-after'), now()) ?? backoff(attempt);
    discard(res);
    await sleep(wait);
  }

  function finish(req: GraphRequest, answer: GraphAnswer): GraphAnswer {
    logGraphFailure(req, answer, now());
    options.onRequest?.(req, answer);
    return answer;
  }

  async function request(req: GraphRequest): Promise<GraphAnswer> {
    const url = address(req.path);
    const method = req.method;
    const callerHeaders = lowerKeys(req.headers);
    const { data, type } = bodyOf(req);
    const timeoutMs = options.timeoutMs ?? (data === undefined ? 60000 : 120000);
    const retryable = method === 'GET' ? RETRY_GET : RETRY_OTHER;
    let forced = false;
    for (let attempt = 0; ; attempt++) {
      let token: string;
      try {
        token = await options.getToken(forced);
      } catch (e) {
        return finish(req, tokenFailure(e));
      }
      const headers: Record<string, string> = { accept: 'application/json', ...callerHeaders, authorization: `Bearer ${token}` };
      headers.prefer = preferHeader(callerHeaders.prefer);
      if (type && headers['content-type'] === undefined) headers['content-type'] = type;

      const watch = new Watch();
      watch.arm(timeoutMs, 'timeout');
      let res: Response;
      try {
        res = await send(url, { method, headers, body: data, signal: watch.controller.signal });
      } catch (e) {
        watch.stop();
        const timedOut = watch.fired !== null;
        if (method === 'GET' && attempt < maxRetries) {
          await sleep(backoff(attempt));
          continue;
        }
        return finish(req, timedOut ? noAnswer('timeout', 'timeout') : noAnswer('network', messageOf(e)));
      }

      if (res.status === 401 && !forced) {
        watch.stop();
        discard(res);
        forced = true;
        continue;
      }
      if (retryable.has(res.status) && attempt < maxRetries) {
        await waitToRetry(res, watch, attempt);
        continue;
      }

      const answerHeaders = pickHeaders(res.headers);
      const ok = res.status >= 200 && res.status < 300;
      const total = lengthOf(res);
      const progress = req.responseType === 'base64' && ok && req.onProgress ? req.onProgress : undefined;
      progress?.(0, total);
      let bytes: Uint8Array;
      try {
        bytes = await readBytes(res, watch, stallMs, total, progress && ((n) => progress(n, total)));
      } catch (e) {
        const stalled = watch.fired !== null;
        watch.stop();
        return finish(req, stalled ? noAnswer('timeout', 'timeout') : noAnswer('network', messageOf(e)));
      }
      watch.stop();
      const body = parseBody(res.status, answerHeaders['content-type'] ?? '', bytes, req.responseType);
      return finish(req, { status: res.status, headers: answerHeaders, body });
    }
  }

  async function uploadChunk(url: string, bytes: Uint8Array, extra?: Record<string, string>): Promise<GraphAnswer> {
    if (!(url.startsWith('https://') || url.startsWith(`${origin}/`))) throw new Error('uploadUrl');
    const logAs: GraphRequest = { method: 'PUT', path: '/uploadSession' };
    const headers: Record<string, string> = { ...lowerKeys(extra), 'content-type': 'application/octet-stream' };
    delete headers.authorization;
    const timeoutMs = options.timeoutMs ?? 120000;
    for (let attempt = 0; ; attempt++) {
      const watch = new Watch();
      watch.arm(timeoutMs, 'timeout');
      let res: Response;
      try {
        res = await send(url, { method: 'PUT', headers, body: bytes as BodyInit, signal: watch.controller.signal });
      } catch (e) {
        watch.stop();
        if (attempt < UPLOAD_RETRIES) {
          await sleep(backoff(attempt));
          continue;
        }
        const answer = watch.fired !== null ? noAnswer('timeout', 'timeout') : noAnswer('network', messageOf(e));
        logGraphFailure(logAs, answer, now());
        return answer;
      }
      if ((res.status === 429 || res.status >= 500) && attempt < UPLOAD_RETRIES) {
        await waitToRetry(res, watch, attempt);
        continue;
      }
      const answerHeaders = pickHeaders(res.headers);
      let answer: GraphAnswer;
      try {
        const read = await readBytes(res, watch, stallMs, lengthOf(res));
        answer = { status: res.status, headers: answerHeaders, body: parseBody(res.status, 'json', read, 'json') };
      } catch (e) {
        answer = watch.fired !== null ? noAnswer('timeout', 'timeout') : noAnswer('network', messageOf(e));
      }
      watch.stop();
      logGraphFailure(logAs, answer, now());
      return answer;
    }
  }

  return { baseUrl, request, uploadChunk };
}
