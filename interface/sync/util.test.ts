import { describe, expect, it } from 'vitest';
import type { GraphAnswer, GraphHttp, GraphRequest } from './http';
import { createGraphKv } from './kv';
import {
  clearDeltaKeys,
  decodeEntities,
  expectOk,
  GraphError,
  graphBatch,
  graphDelta,
  graphGetAll,
  graphGetOrNull,
  guidFromText,
  htmlToText,
  MAIL_EXPAND,
  pageBlocks,
  pageHtml,
  PROP,
  propValue,
  registerDeltaKeys,
  shareId,
  textToHtml,
} from './util';

/** A GraphHttp that answers from a function and keeps every request. */
function fakeHttp(answer: (req: GraphRequest, n: number) => GraphAnswer | Promise<GraphAnswer>) {
  const sent: GraphRequest[] = [];
  const http: GraphHttp = {
    baseUrl: 'https://graph.example/v1.0',
    request: async (req) => {
      sent.push(req);
      return answer(req, sent.length - 1);
    },
    uploadChunk: async () => ({ status: 500, headers: {}, body: null }),
  };
  return { http, sent };
}
const ok = (body: unknown): GraphAnswer => ({ status: 200, headers: {}, body });

describe('errors and plain GETs', () => {
  it('turn failed answers into GraphError with Graph code and message, or the status', () => {
    expect(expectOk(ok({ a: 1 }))).toEqual({ a: 1 });
    const e = (() => {
      try {
        expectOk({ status: 409, headers: {}, body: { error: { code: 'nameAlreadyExists', message: 'exists' } } }, { method: 'PUT', path: '/x' });
      } catch (err) {
        return err as GraphError;
      }
    })()!;
    expect([e.name, e.status, e.code, e.message, e.request?.path]).toEqual(['GraphError', 409, 'nameAlreadyExists', 'exists', '/x']);
    expect(() => expectOk({ status: 0, headers: {}, body: 'x' })).toThrow('Graph 0');
  });

  it('answer null for 404 only', async () => {
    const { http } = fakeHttp((req) => (req.path === '/gone' ? { status: 404, headers: {}, body: null } : { status: 403, headers: {}, body: null }));
    expect(await graphGetOrNull(http, '/gone')).toBeNull();
    await expect(graphGetOrNull(http, '/denied')).rejects.toMatchObject({ status: 403, code: '403' });
  });
});

describe('paging', () => {
  it('stops after the page that reaches the cap: 5,000 of pages of 999 take six GETs', async () => {
    const total = 8000;
    const { http, sent } = fakeHttp((req, n) => {
      const from = n * 999;
      const value = Array.from({ length: Math.min(999, total - from) }, (_, i) => ({ id: String(from + i) }));
      return ok({ value, '@odata.nextLink': `https://graph.example/v1.0/me/messages?$skiptoken=${n + 1}` });
    });
    const items = await graphGetAll(http, '/me/messages?$top=999');
    expect(sent).toHaveLength(6);
    expect(items).toHaveLength(5994);
  });

  it('restarts a delta listing from scratch on 410, dropping what the stale round gave', async () => {
    const pages: GraphAnswer[] = [
      ok({ value: [{ id: 'old' }], '@odata.nextLink': 'https://graph.example/v1.0/d?page=2' }),
      { status: 410, headers: {}, body: { error: { code: 'SyncStateNotFound' } } },
      ok({ value: [{ id: 'a' }, { id: 'b', '@removed': { reason: 'deleted' } }], '@odata.nextLink': 'https://graph.example/v1.0/d?page=3' }),
      ok({ value: [{ id: 'c' }], '@odata.deltaLink': 'https://graph.example/v1.0/d?token=9' }),
    ];
    const { http, sent } = fakeHttp((_req, n) => pages[n]);
    const counts: number[] = [];
    const r = await graphDelta(http, '/me/mailFolders/inbox/messages/delta', 'https://graph.example/v1.0/d?token=1', undefined, (c) => counts.push(c));
    expect(r).toEqual({ items: [{ id: 'a' }, { id: 'c' }], removed: ['b'], deltaLink: 'https://graph.example/v1.0/d?token=9', full: true });
    expect(sent.map((s) => s.path)).toEqual([
      'https://graph.example/v1.0/d?token=1',
      'https://graph.example/v1.0/d?page=2',
      '/me/mailFolders/inbox/messages/delta',
      'https://graph.example/v1.0/d?page=3',
    ]);
    expect(counts).toEqual([1, 1, 2]);
  });

  it('restarts on a 400 that asks for a resync, and fails on any other 400', async () => {
    const resync = fakeHttp((_r, n) => (n === 0 ? { status: 400, headers: {}, body: { error: { code: 'resyncRequired' } } } : ok({ value: [] })));
    expect((await graphDelta(resync.http, '/d', 'https://graph.example/v1.0/d?t=1')).full).toBe(true);
    const bad = fakeHttp(() => ({ status: 400, headers: {}, body: { error: { code: 'BadRequest', message: 'no' } } }));
    await expect(graphDelta(bad.http, '/d', 'https://graph.example/v1.0/d?t=1')).rejects.toBeInstanceOf(GraphError);
  });
});

describe('graphBatch', () => {
  it('reads 45 paths in three batches of 20, 20 and 5, answering in path order', async () => {
    const { http, sent } = fakeHttp((req) => {
      const requests = (req.body as { requests: { id: string; url: string }[] }).requests;
      return ok({ responses: [...requests].reverse().map((r) => ({ id: r.id, status: 200, body: { url: r.url } })) });
    });
    const paths = Array.from({ length: 45 }, (_, i) => `/me/messages/${i}`);
    const progress: number[] = [];
    const out = await graphBatch(http, paths, undefined, undefined, undefined, (done) => progress.push(done));
    expect(sent.map((s) => [s.method, s.path, (s.body as { requests: unknown[] }).requests.length])).toEqual([
      ['POST', '/$batch', 20],
      ['POST', '/$batch', 20],
      ['POST', '/$batch', 5],
    ]);
    expect(out.map((b) => (b as { url: string }).url)).toEqual(paths);
    expect(progress).toEqual([20, 40, 45]);
  });

  it('reads 429 entries alone after 2 s, 5xx entries at once, and reports other failures', async () => {
    const { http, sent } = fakeHttp((req) => {
      if (req.method === 'GET') return ok({ again: req.path });
      return ok({
        responses: [
          { id: '0', status: 429, headers: {} },
          { id: '1', status: 404 },
          { id: '2', status: 403 },
          { id: '3', status: 200, body: { fine: true } },
        ],
      });
    });
    const waits: number[] = [];
    const failures: { index: number; status: number }[] = [];
    const statuses: number[] = [];
    const out = await graphBatch(http, ['/a', '/b', '/c', '/d'], undefined, failures, statuses, undefined, async (ms) => void waits.push(ms));
    expect(out).toEqual([{ again: '/a' }, null, null, { fine: true }]);
    expect(waits).toEqual([2000]);
    expect(failures).toEqual([{ index: 2, status: 403 }]);
    expect(statuses).toEqual([200, 404, 403, 200]);
    expect(sent.at(-1)).toMatchObject({ method: 'GET', path: '/a' });

    const busy = fakeHttp((req) => (req.method === 'GET' ? ok({}) : ok({ responses: [{ id: '0', status: 500 }] })));
    const none: number[] = [];
    await graphBatch(busy.http, ['/a'], undefined, undefined, undefined, undefined, async (ms) => void none.push(ms));
    expect(none).toEqual([]);
    expect(busy.sent).toHaveLength(2);
  });

  it('throws when a batch request itself fails', async () => {
    const { http } = fakeHttp(() => ({ status: 400, headers: {}, body: { error: { code: 'BadRequest', message: 'too many' } } }));
    await expect(graphBatch(http, ['/a'])).rejects.toMatchObject({ status: 400, code: 'BadRequest' });
  });
});

describe('delta keys and own properties', () => {
  it('lists delta keys once and clears them with the extra ones', () => {
    const kv = createGraphKv(null);
    kv.set('mail:delta:inbox', 'link');
    kv.set('other', 1);
    registerDeltaKeys(kv, 'mail:delta:inbox', 'cal:delta');
    registerDeltaKeys(kv, 'cal:delta');
    expect(kv.get('deltaKeys')).toEqual(['mail:delta:inbox', 'cal:delta']);
    clearDeltaKeys(kv, ['other']);
    expect([kv.get('mail:delta:inbox'), kv.get('other'), kv.get('deltaKeys')]).toEqual([null, null, []]);
  });

  it('finds a property ignoring case and builds the mail expansion', () => {
    const record = { singleValueExtendedProperties: [{ id: PROP.id.toUpperCase(), value: 'mail-1' }] };
    expect(propValue(record, PROP.id)).toBe('mail-1');
    expect(propValue(record, PROP.project)).toBeUndefined();
    expect(PROP.id).toBe('String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaId');
    expect(MAIL_EXPAND).toBe(
      "singleValueExtendedProperties($filter=id eq 'String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaId' or id eq 'String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaProject' or id eq 'String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaItem' or id eq 'String 0x1042' or id eq 'String 0x1039')",
    );
  });
});

describe('text helpers', () => {
  it('derives the same GUID from the same text', () => {
    expect(guidFromText('a')).toBe('08d35d5f-1930-4144-a489-92ba85fd5d99');
    const g = guidFromText('checklist-7');
    expect(g).toBe(guidFromText('checklist-7'));
    expect([g[14], g[19], g.length]).toEqual(['4', 'a', 36]);
    expect(guidFromText('b')).not.toBe(guidFromText('a'));
  });

  it('encodes a sharing address the way Graph reads it', () => {
    expect(shareId('https://onedrive.live.com/redir?resid=1231244193912!12&authKey=1201919!12921!1')).toBe(
      'u!aHR0cHM6Ly9vbmVkcml2ZS5saXZlLmNvbS9yZWRpcj9yZXNpZD0xMjMxMjQ0MTkzOTEyITEyJmF1dGhLZXk9MTIwMTkxOSExMjkyMSEx',
    );
    expect(shareId('https://x.example/ä?')).not.toMatch(/[=+/]/);
  });

  it('turns HTML into text and text into paragraphs', () => {
    expect(decodeEntities('&lt;a&gt; &#228;&#x20AC; &nbsp;&unknown; &amp;amp;')).toBe('<a> ä€  &unknown; &amp;');
    expect(htmlToText('<style>p{}</style><p>Hallo <at id="0">Ben</at></p><ul><li>eins</li><li>zwei</li></ul><br><br><br><div>Ende &amp; aus</div><script>x()</script>'))
      .toBe('Hallo @Ben\n• eins\n• zwei\n\nEnde & aus');
    expect(textToHtml('a <b>\nzwei\n\n\ndrei')).toBe('<p>a &lt;b&gt;<br>zwei</p><p>drei</p>');
  });

  it('reads OneNote page blocks and writes them back', () => {
    const html = `<html><body><h1>Titel</h1><p data-tag="to-do"></p><p></p><p data-tag="to-do:completed">erledigt</p>
      <ul><li>Punkt</li></ul><ol><li>Eins</li></ol><h5>Klein</h5><img alt="Plan &amp; Skizze" src="x"/><hr/><pre>code</pre><blockquote>Zitat</blockquote></body></html>`;
    const blocks = pageBlocks(html, 'pg');
    expect(blocks.map((b) => [b.id, b.type, b.text, b.checked])).toEqual([
      ['pg-0', 'h1', 'Titel', undefined],
      ['pg-1', 'todo', '', false],
      ['pg-2', 'todo', 'erledigt', true],
      ['pg-3', 'bullet', 'Punkt', undefined],
      ['pg-4', 'number', 'Eins', undefined],
      ['pg-5', 'h3', 'Klein', undefined],
      ['pg-6', 'image', 'Plan & Skizze', undefined],
      ['pg-7', 'divider', '', undefined],
      ['pg-8', 'code', 'code', undefined],
      ['pg-9', 'quote', 'Zitat', undefined],
    ]);
    const again = pageBlocks(pageHtml('Notiz <1>', blocks), 'pg');
    expect(again.map((b) => [b.type, b.text, b.checked])).toEqual(blocks.map((b) => [b.type, b.text, b.checked]));
    expect(pageHtml('Notiz <1>', [])).toContain('<title>Notiz &lt;1&gt;</title><meta name="created" content="');
  });
});
