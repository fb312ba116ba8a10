import { beforeEach, describe, expect, it, vi } from 'vitest';
import { graphArea, logGraphFailure, resetGraphFailureLog, tokenFailure } from './failures';
import { base64ToBytes, bytesToBase64, createGraphHttp, preferHeader, retryAfter, type GraphAnswer, type GraphHttpOptions } from './http';
import { registerSyncMessages } from './messages';
import { recentLog } from '../shell/applog';

registerSyncMessages();

const BASE = 'https://graph.example/v1.0';

type Step =
  | { status: number; headers?: Record<string, string>; body?: string | Uint8Array }
  | 'network'
  | 'hang'
  | { stallAfter: string; status?: number; length?: number };

/** A scripted transport: one step per send, with every send's address and headers kept. */
function scripted(steps: Step[]) {
  const sent: { url: string; method: string; headers: Record<string, string> }[] = [];
  const transport = (async (url: string, init: RequestInit): Promise<Response> => {
    sent.push({ url, method: String(init.method), headers: { ...(init.headers as Record<string, string>) } });
    const step = steps.shift() ?? { status: 200, body: '{}' };
    const signal = init.signal!;
    const aborted = () => new Promise<never>((_, reject) => signal.addEventListener('abort', () => reject(signal.reason), { once: true }));
    if (step === 'network') throw new TypeError('Failed to fetch');
    if (step === 'hang') return aborted();
    if ('stallAfter' in step) {
      const first = new TextEncoder().encode(step.stallAfter);
      const stream = new ReadableStream<Uint8Array>({
        start(c) {
          c.enqueue(first);
          signal.addEventListener('abort', () => c.error(signal.reason), { once: true });
        },
      });
      const length: Record<string, string> = step.length === undefined ? {} : { 'content-length': String(step.length) };
      return new Response(stream, { status: step.status ?? 200, headers: { 'content-type': 'application/json', ...length } });
    }
    const body = step.status === 204 ? null : step.body ?? '';
    return new Response(body as BodyInit | null, { status: step.status, headers: { 'content-type': 'application/json', ...step.headers } });
  }) as unknown as typeof fetch;
  return { fetch: transport, sent };
}

function client(steps: Step[], extra: Partial<GraphHttpOptions> = {}) {
  const t = scripted(steps);
  const waits: number[] = [];
  const tokens: boolean[] = [];
  const http = createGraphHttp({
    baseUrl: `${BASE}/`,
    getToken: async (force) => {
      tokens.push(force);
      return force ? 'fresh' : 'old';
    },
    fetch: t.fetch,
    sleep: async (ms) => void waits.push(ms),
    ...extra,
  });
  return { http, sent: t.sent, waits, tokens };
}

beforeEach(() => resetGraphFailureLog());

describe('retries and waits', () => {
  it.each([
    ['GET 503 five times: five sends, waits 500/1000/2000/4000, the fifth 503 returned', 'GET', [503, 503, 503, 503, 503], {}, 5, [500, 1000, 2000, 4000], 503],
    ['POST 500: one send', 'POST', [500], {}, 1, [], 500],
    ['POST 503: retried', 'POST', [503, 201], {}, 2, [500], 201],
    ['PATCH 502: one send', 'PATCH', [502], {}, 1, [], 502],
    ['POST 429 Retry-After 7: sent again after 7000 ms', 'POST', [429, 201], { 'retry-after': '7' }, 2, [7000], 201],
    ['GET 429 Retry-After 600: waits 120000 ms, not 600000', 'GET', [429, 200], { 'retry-after': '600' }, 2, [120000], 200],
    ['GET 504 with an unusable Retry-After: the back-off', 'GET', [504, 200], { 'retry-after': 'soon' }, 2, [500], 200],
  ] as const)('%s', async (_name, method, statuses, headers, sends, waits, final) => {
    const c = client(statuses.map((status) => ({ status, headers, body: '{}' })));
    const a = await c.http.request({ method, path: '/me/events', ...(method === 'GET' ? {} : { body: { x: 1 } }) });
    expect(a.status).toBe(final);
    expect(c.sent).toHaveLength(sends);
    expect(c.waits).toEqual(waits);
  });

  it('renews the token once after a 401 and sends the same request again', async () => {
    const c = client([{ status: 401, body: '{}' }, { status: 200, body: '{"id":"1"}' }]);
    const a = await c.http.request({ method: 'GET', path: '/me' });
    expect(a).toMatchObject({ status: 200, body: { id: '1' } });
    expect(c.tokens).toEqual([false, true]);
    expect(c.sent.map((s) => s.headers.authorization)).toEqual(['Bearer old', 'Bearer fresh']);
    expect(c.waits).toEqual([]);
  });

  it('returns a second 401 without asking again', async () => {
    const c = client([{ status: 401, body: '{"error":{"code":"InvalidAuthenticationToken"}}' }, { status: 401, body: '{"error":{"code":"InvalidAuthenticationToken"}}' }]);
    const a = await c.http.request({ method: 'GET', path: '/me' });
    expect(a.status).toBe(401);
    expect(c.tokens).toEqual([false, true]);
    expect(c.sent).toHaveLength(2);
  });

  it('retries a GET after a network failure, but answers a POST at once with status 0', async () => {
    const get = client(['network', { status: 200, body: '{}' }]);
    expect((await get.http.request({ method: 'GET', path: '/me' })).status).toBe(200);
    expect(get.waits).toEqual([500]);
    const post = client(['network', { status: 200, body: '{}' }]);
    const a = await post.http.request({ method: 'POST', path: '/me/messages', body: {} });
    expect(a).toEqual({ status: 0, headers: {}, body: { error: { code: 'network', message: 'Failed to fetch' } } });
    expect(post.sent).toHaveLength(1);
  });

  it('answers a failed token request at once, classified, without sending', async () => {
    const c = client([], { getToken: async () => Promise.reject(new Error('Not signed in')) });
    const a = await c.http.request({ method: 'GET', path: '/me' });
    expect(a).toEqual({ status: 401, headers: {}, body: { error: { code: 'signin', message: 'Not signed in' } } });
    expect(c.sent).toHaveLength(0);
  });
});

describe('time-out and stall', () => {
  it('ends a POST without headers in "timeout"; retries such a GET', async () => {
    const post = client(['hang'], { timeoutMs: 20 });
    expect((await post.http.request({ method: 'POST', path: '/x', body: {} })).body).toEqual({ error: { code: 'timeout', message: 'timeout' } });
    const get = client(['hang', { status: 200, body: '{"ok":true}' }], { timeoutMs: 20 });
    expect((await get.http.request({ method: 'GET', path: '/x' })).body).toEqual({ ok: true });
    expect(get.waits).toEqual([500]);
  });

  it.each([
    ['read chunk by chunk (no length told)', undefined],
    ['read in one go (a small length told)', 400],
    ['read chunk by chunk (a large length told)', 400000],
  ])('ends an answer that stalls after its headers in "timeout" once the stall timer fires: %s', async (_name, length) => {
    const c = client([{ stallAfter: '{"value":[', length }], { stallMs: 30 });
    const started = Date.now();
    const a = await c.http.request({ method: 'GET', path: '/me/messages' });
    expect(a).toEqual({ status: 0, headers: {}, body: { error: { code: 'timeout', message: 'timeout' } } });
    expect(Date.now() - started).toBeGreaterThanOrEqual(25);
    expect(c.sent).toHaveLength(1);
  });

  it('takes the longer fixed time-out for a request with a body', async () => {
    // Neither send answers; with the defaults the first would wait 60 s and the second 120 s: the
    // request is given up when the caller's own option says so.
    const c = client(['hang'], { timeoutMs: 10 });
    expect((await c.http.request({ method: 'PUT', path: '/x', bodyText: 'a' })).status).toBe(0);
  });

  it.each([
    ['a write without a body', { method: 'POST' as const, path: '/me/messages/m1/send' }, 60000],
    ['a write with a body', { method: 'POST' as const, path: '/me/messages', body: { subject: 'x' } }, 120000],
    ['a write of bytes', { method: 'PUT' as const, path: '/me/drive/root:/a.bin:/content', bodyBase64: 'AAE=' }, 120000],
  ])('gives up %s after the default time-out', async (_name, req, ms) => {
    vi.useFakeTimers();
    try {
      const c = client(['hang']);
      let answer: GraphAnswer | null = null;
      void c.http.request(req).then((a) => (answer = a));
      await vi.advanceTimersByTimeAsync(ms - 1);
      expect(answer).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(answer).toEqual({ status: 0, headers: {}, body: { error: { code: 'timeout', message: 'timeout' } } });
      expect(c.sent).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps a download going while its chunks keep coming, longer than the stall timer in all', async () => {
    vi.useFakeTimers();
    try {
      const slow = (async () => {
        const stream = new ReadableStream<Uint8Array>({
          start(c) {
            [1, 2, 3].forEach((n) => setTimeout(() => (c.enqueue(new Uint8Array([n])), n === 3 && c.close()), n * 40000));
          },
        });
        return new Response(stream, { status: 200, headers: { 'content-type': 'application/octet-stream' } });
      }) as unknown as typeof fetch;
      const http = createGraphHttp({ baseUrl: BASE, getToken: async () => 't', fetch: slow });
      let answer: GraphAnswer | null = null;
      void http.request({ method: 'GET', path: '/me/drive/items/x/content', responseType: 'base64' }).then((a) => (answer = a));
      await vi.advanceTimersByTimeAsync(120000);
      expect(answer).toMatchObject({ status: 200, body: bytesToBase64(new Uint8Array([1, 2, 3])) });
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives up an answer that stalls after its headers after the default 60 s of silence', async () => {
    vi.useFakeTimers();
    try {
      const c = client([{ stallAfter: '{"value":[' }]);
      let answer: GraphAnswer | null = null;
      void c.http.request({ method: 'GET', path: '/me/messages' }).then((a) => (answer = a));
      await vi.advanceTimersByTimeAsync(59999);
      expect(answer).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      expect(answer).toMatchObject({ status: 0, body: { error: { code: 'timeout' } } });
      // Once its headers are in, an answer is read to its end or given up: never sent again.
      expect(c.sent).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('headers and bodies', () => {
  it('asks for immutable ids and plain-text bodies unless the caller names the body type', () => {
    expect(preferHeader(undefined)).toBe('IdType="ImmutableId", outlook.body-content-type="text"');
    expect(preferHeader('outlook.body-content-type="html"')).toBe('IdType="ImmutableId", outlook.body-content-type="html"');
    expect(preferHeader('odata.maxpagesize=999')).toBe('IdType="ImmutableId", outlook.body-content-type="text", odata.maxpagesize=999');
  });

  it('sends lower-cased caller headers, the bearer and the body with its content type', async () => {
    const c = client([{ status: 201, body: '{}' }, { status: 200, body: '' }, { status: 200, body: '' }]);
    await c.http.request({ method: 'POST', path: '/me/messages', headers: { Accept: 'text/plain', Prefer: 'outlook.body-content-type="html"' }, body: { a: 1 } });
    expect(c.sent[0].headers).toEqual({
      accept: 'text/plain',
      prefer: 'IdType="ImmutableId", outlook.body-content-type="html"',
      authorization: 'Bearer old',
      'content-type': 'application/json',
    });
    await c.http.request({ method: 'PUT', path: '/x', bodyBase64: bytesToBase64(new Uint8Array([1, 2])) });
    expect(c.sent[1].headers['content-type']).toBe('application/octet-stream');
    await c.http.request({ method: 'PUT', path: '/x', bodyText: 'a', headers: { 'Content-Type': 'text/csv' } });
    expect(c.sent[2].headers['content-type']).toBe('text/csv');
  });

  it.each([
    ['204', { status: 204 }, 'json', null],
    ['an empty 200', { status: 200, body: '' }, 'json', null],
    ['JSON', { status: 200, body: '{"a":1}' }, 'json', { a: 1 }],
    ['JSON that does not parse', { status: 200, body: '{a' }, 'json', '{a'],
    ['text asked for', { status: 200, body: '{"a":1}' }, 'text', '{"a":1}'],
    ['not JSON', { status: 200, body: 'plain', headers: { 'content-type': 'text/plain' } }, 'json', 'plain'],
  ] as const)('reads %s', async (_name, step, responseType, body) => {
    const c = client([step as Step]);
    expect((await c.http.request({ method: 'GET', path: '/x', responseType })).body).toEqual(body);
  });

  it('answers only the five named headers, and bytes as base64 with their progress', async () => {
    const bytes = new Uint8Array([0, 1, 2, 250, 255]);
    const c = client([{ status: 200, body: bytes, headers: { etag: '"1"', 'x-other': 'no', 'request-id': 'r1', 'content-length': '5' } }]);
    const progress: [number, number | undefined][] = [];
    const a = await c.http.request({ method: 'GET', path: '/x/content', responseType: 'base64', onProgress: (n, total) => progress.push([n, total]) });
    expect(a.headers).toEqual({ etag: '"1"', 'request-id': 'r1', 'content-type': 'application/json' });
    expect(base64ToBytes(a.body as string)).toEqual(bytes);
    expect(progress).toEqual([[0, 5], [5, 5]]);
  });

  it('refuses foreign addresses and paths without "/"; follows next links on its own origin', async () => {
    const c = client([{ status: 200, body: '{}' }]);
    await expect(c.http.request({ method: 'GET', path: 'https://evil.example/v1.0/me' })).rejects.toThrow('https://evil.example/v1.0/me');
    await expect(c.http.request({ method: 'GET', path: 'me' })).rejects.toThrow('Pfad muss mit / beginnen: me');
    await c.http.request({ method: 'GET', path: `${BASE}/me/messages?$skiptoken=a` });
    expect(c.sent[0].url).toBe(`${BASE}/me/messages?$skiptoken=a`);
  });
});

describe('upload chunks', () => {
  it('carry no authorization, retry 429 and 5xx twice, and refuse a foreign address', async () => {
    const c = client([{ status: 503, body: '' }, { status: 500, body: '' }, { status: 503, body: '' }]);
    const a = await c.http.uploadChunk('https://upload.example/s/1', new Uint8Array([1]), { 'Content-Range': 'bytes 0-0/1', Authorization: 'Bearer x' });
    expect(a.status).toBe(503);
    expect(c.sent).toHaveLength(3);
    expect(c.sent[0].headers).toEqual({ 'content-range': 'bytes 0-0/1', 'content-type': 'application/octet-stream' });
    expect(c.tokens).toEqual([]);
    await expect(c.http.uploadChunk('http://other.example/s', new Uint8Array(1))).rejects.toThrow('uploadUrl');
  });
});

describe('retryAfter', () => {
  const now = Date.parse('2025-03-03T10:00:00Z');
  it.each([
    ['7', 7000],
    ['600', 120000],
    ['0', 0],
    ['-3', 0],
    ['abc', undefined],
    ['', undefined],
    [null, undefined],
    ['Mon, 03 Mar 2025 10:00:30 GMT', 30000],
    ['Mon, 03 Mar 2025 09:00:00 GMT', 0],
  ] as const)('(%j) → %j', (value, ms) => expect(retryAfter(value, now)).toBe(ms));
});

describe('graphArea', () => {
  it.each([
    ['/me/mailFolders/AAMkAD12/messages?$top=5', 'me/mailFolders/…/messages'],
    ['https://graph.microsoft.com/v1.0/users/anna@contoso.example/events', 'users/…/events'],
    ['/beta/me/drive/root:/Projekte/Neubau Nord/plan.pdf:/content', 'me/drive/root:…:/content'],
    ['/me/drive/root:/a.pdf', 'me/drive/…'],
    ['/$batch', '$batch'],
    ['/a/b/c/d/e/f/g/h/i', '…/…/…/…/…/…/…'],
    ['/v1.0', '/'],
    ['/sites/x..y/lists', 'sites/…/lists'],
  ])('%s → %s', (path, area) => expect(graphArea(path)).toBe(area));
});

describe('tokenFailure', () => {
  it.each([
    ['invalid_grant: AADSTS700082: The refresh token has expired', 401, 'signin'],
    ['AADSTS50196: loop detected', 0, 'network'],
    ['AADSTS90033: temporarily unavailable', 0, 'network'],
    ['invalid_client: bad secret', 401, 'signin'],
    ['unauthorized_client', 401, 'signin'],
    ['invalid_request: AADSTS90014 temporarily_unavailable', 0, 'network'],
    ['server_error: AADSTS500011', 0, 'network'],
    ['interaction_required: AADSTS50076 MFA', 401, 'signin'],
    ['admin_consent_required: AADSTS65001', 401, 'signin'],
    ['consent_declined: no', 401, 'signin'],
    ['Nicht angemeldet', 401, 'signin'],
    ['Kein Refresh-Token', 401, 'signin'],
    ['No refresh token', 401, 'signin'],
    ['Could not resolve host', 0, 'network'],
  ])('%s → %i %s', (message, status, code) => {
    expect(tokenFailure(new Error(message))).toEqual({ status, headers: {}, body: { error: { code, message } } });
  });
});

describe('logGraphFailure', () => {
  it('writes one line per kind and minute, then says how many were swallowed', () => {
    const req = { method: 'GET' as const, path: '/me/messages/AAMk1' };
    const answer = { status: 503, headers: { 'request-id': 'r-9' }, body: { error: { code: 'ServiceUnavailable', innerError: { code: 'busy.now' } } } };
    const t0 = 1_000_000;
    expect(logGraphFailure(req, answer, t0)).toBe('GET me/messages/… 503 ServiceUnavailable/busy.now request-id r-9');
    expect(logGraphFailure(req, answer, t0 + 1000)).toBeNull();
    expect(logGraphFailure(req, answer, t0 + 61000)).toBe('GET me/messages/… 503 ServiceUnavailable/busy.now request-id r-9 (+1 gleiche)');
    expect(logGraphFailure(req, { status: 204, headers: {}, body: null }, t0)).toBeNull();
    expect(recentLog().filter((l) => l.includes('[graph] GET me/messages/… 503'))).toHaveLength(2);
  });

  it('logs 404 as info and leaves out codes that are not short words', () => {
    const line = logGraphFailure({ method: 'DELETE', path: '/me/events/x' }, { status: 404, headers: {}, body: { error: { code: 'a b' } } }, 5);
    expect(line).toBe('DELETE me/events/… 404');
    expect(recentLog().at(-1)).toContain(' info [graph] DELETE me/events/… 404');
  });
});
