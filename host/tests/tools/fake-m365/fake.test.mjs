// The stand-in for Microsoft 365 itself: what the sync tests rely on it to answer as Graph does.
// Run with `node --test host/tests/tools/fake-m365/fake.test.mjs` (ctest: FakeM365).
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';

import { createFake, withTimes } from './server.mjs';

let fake;
let base;
let token;

const control = (change) => fetch(`${base}/_control`, { method: 'POST', body: JSON.stringify(change) }).then((r) => r.json());
const log = () => fetch(`${base}/_log`).then((r) => r.json());

async function signIn(user = 'anna') {
  const r = await fetch(`${base}/mock/login`, { method: 'POST', body: JSON.stringify({ user }) });
  return (await r.json()).access_token;
}

/** A Graph call with the bearer; `immutable` asks for immutable ids. */
async function graph(method, path, { body, prefer, bearer = token, immutable = true, headers = {} } = {}) {
  const h = { ...headers };
  if (bearer) h.authorization = `Bearer ${bearer}`;
  const p = [immutable ? 'IdType="ImmutableId"' : '', prefer ?? ''].filter(Boolean).join(', ');
  if (p) h.prefer = p;
  if (body !== undefined) h['content-type'] = 'application/json';
  const url = path.startsWith('http') ? path : `${base}/v1.0${path}`;
  const r = await fetch(url, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return { status: r.status, headers: r.headers, body: text ? JSON.parse(text) : null };
}

before(async () => {
  fake = createFake();
  base = `http://127.0.0.1:${await fake.listen(0)}`;
});
after(() => fake.close());
beforeEach(async () => {
  await control({ reset: true });
  token = await signIn();
});

describe('seed', () => {
  it('reads times relative to the load, and leaves every other text alone', () => {
    const now = Date.parse('2026-03-02T10:00:00Z');
    assert.deepEqual(withTimes({ a: ['now', 'now-3d', 'now+2d+9h-30m'], b: 'nowhere', c: 'now-3x', d: 5 }, now), {
      a: ['2026-03-02T10:00:00.000Z', '2026-02-27T10:00:00.000Z', '2026-03-04T18:30:00.000Z'], b: 'nowhere', c: 'now-3x', d: 5,
    });
  });
});

describe('bearer and CORS', () => {
  it('refuses a missing, unknown or expired bearer with InvalidAuthenticationToken', async () => {
    for (const bearer of [null, 'at-never-issued']) {
      const r = await graph('GET', '/me', { bearer });
      assert.equal(r.status, 401);
      assert.equal(r.body.error.code, 'InvalidAuthenticationToken');
    }
    assert.equal((await graph('GET', '/me')).status, 200);
    await control({ expireTokens: true });
    const expired = await graph('GET', '/me');
    assert.deepEqual([expired.status, expired.body.error.code], [401, 'InvalidAuthenticationToken']);
    // The log names the token by its id, never by the token itself.
    const entries = (await log()).filter((e) => e.path === '/v1.0/me');
    const ids = entries.map((e) => e.token);
    assert.deepEqual(ids.slice(0, 2), [null, 'unknown']);
    assert.match(ids[2], /^t\d+$/);
    assert.equal(ids[3], ids[2]);
  });

  it('answers the preflight of the desktop page and exposes the headers the client reads', async () => {
    const r = await fetch(`${base}/v1.0/me`, {
      method: 'OPTIONS',
      headers: { origin: 'drovanta://localhost', 'access-control-request-method': 'PATCH', 'access-control-request-headers': 'authorization, prefer' },
    });
    assert.equal(r.status, 204);
    assert.equal(r.headers.get('access-control-allow-origin'), 'drovanta://localhost');
    assert.match(r.headers.get('access-control-allow-methods'), /PATCH/);
    assert.equal(r.headers.get('access-control-allow-headers'), 'authorization, prefer');
    assert.equal(r.headers.get('access-control-expose-headers'), 'etag, location, retry-after, request-id, content-type');
    const foreign = await fetch(`${base}/v1.0/me`, { method: 'OPTIONS', headers: { origin: 'https://evil.example' } });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });
});

describe('mail', () => {
  it('keeps a message id across a move only under immutable ids', async () => {
    const inbox = (await graph('GET', '/me/mailFolders/inbox/messages', { immutable: true })).body.value[0];
    const rest = (await graph('GET', '/me/mailFolders/inbox/messages', { immutable: false })).body.value[0];
    assert.notEqual(inbox.id, rest.id);
    const moved = await graph('POST', `/me/messages/${inbox.id}/move`, { body: { destinationId: 'archive' } });
    assert.equal(moved.status, 201);
    assert.equal((await graph('GET', `/me/messages/${inbox.id}`)).status, 200);
    assert.equal((await graph('GET', `/me/messages/${rest.id}`, { immutable: false })).status, 404);
  });

  it('lists a folder in delta rounds with removals, and refuses a dropped delta state with 410 or 400', async () => {
    await control({ generate: { messages: 3 } });
    const pages = [];
    let next = '/me/mailFolders/inbox/messages/delta';
    let round;
    while (next) {
      round = await graph('GET', next, { prefer: 'odata.maxpagesize=2' });
      pages.push(round.body.value.length);
      next = round.body['@odata.nextLink'];
    }
    assert.deepEqual(pages, [2, 2, 1]);
    const deltaLink = round.body['@odata.deltaLink'];
    const first = (await graph('GET', '/me/mailFolders/inbox/messages')).body.value[0];
    await graph('DELETE', `/me/messages/${first.id}`);
    const changes = await graph('GET', deltaLink);
    assert.deepEqual(changes.body.value, [{ '@odata.type': '#microsoft.graph.message', id: first.id, '@removed': { reason: 'deleted' } }]);
    const again = changes.body['@odata.deltaLink'];
    await control({ dropDeltaState: 410 });
    assert.equal((await graph('GET', again)).status, 410);
    await control({ dropDeltaState: 400 });
    const resync = await graph('GET', again);
    assert.deepEqual([resync.status, resync.body.error.code], [400, 'resyncRequired']);
  });

  it('answers a delta page with what changed since it was last served, inside a batch too', async () => {
    await control({ generate: { messages: 2 } });
    const read = async (path, prefer) => {
      const items = [];
      let r;
      for (let next = path; next; next = r.body['@odata.nextLink']) {
        r = await graph('GET', next, { prefer });
        items.push(...r.body.value);
      }
      return { items, deltaLink: r.body['@odata.deltaLink'] };
    };
    const first = await read('/me/mailFolders/inbox/messages/delta?$select=subject', 'odata.maxpagesize=1');
    const [a, b] = first.items;
    const others = first.items.slice(2).map((m) => [m.id, m.subject]);
    await graph('PATCH', `/me/messages/${a.id}`, { body: { subject: 'Neu' } });
    await graph('POST', `/me/messages/${b.id}/move`, { body: { destinationId: 'archive' } });
    const changes = await read(first.deltaLink);
    assert.deepEqual(changes.items.map((m) => [m.id, m.subject ?? m['@removed']?.reason]), [[a.id, 'Neu'], [b.id, 'deleted']]);
    const now = [...others, [a.id, 'Neu']];
    const again = await read('/me/mailFolders/inbox/messages/delta?$select=subject');
    assert.deepEqual(again.items.map((m) => [m.id, m.subject]), now);
    const batched = await graph('POST', '/$batch', { body: { requests: [{ id: '1', method: 'GET', url: '/me/mailFolders/inbox/messages/delta?$select=subject' }] } });
    assert.deepEqual(batched.body.responses[0].body.value.map((m) => [m.id, m.subject]), now);
    assert.ok(batched.body.responses[0].body['@odata.deltaLink']);
  });

  it('pages by $top and odata.maxpagesize, whichever is smaller', async () => {
    await control({ generate: { messages: 8 } });
    const sizes = async (path, prefer) => {
      const out = [];
      for (let next = path; next;) {
        const r = await graph('GET', next, { prefer });
        out.push(r.body.value.length);
        next = r.body['@odata.nextLink'];
      }
      return out;
    };
    assert.deepEqual(await sizes('/me/mailFolders/inbox/messages?$top=4'), [4, 4, 2]);
    assert.deepEqual(await sizes('/me/mailFolders/inbox/messages?$top=4', 'odata.maxpagesize=3'), [3, 3, 3, 1]);
  });

  it('filters and expands the program\'s own extended properties', async () => {
    const id = 'String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaId';
    const made = await graph('POST', '/me/messages', { body: { subject: 'Entwurf', singleValueExtendedProperties: [{ id, value: 'mail-7' }] } });
    assert.equal(made.status, 201);
    const filter = encodeURIComponent(`singleValueExtendedProperties/Any(ep: ep/id eq '${id}' and ep/value eq 'mail-7')`);
    const expand = encodeURIComponent(`singleValueExtendedProperties($filter=id eq '${id}')`);
    const found = await graph('GET', `/me/messages?$filter=${filter}&$expand=${expand}`);
    assert.deepEqual(found.body.value.map((m) => [m.id, m.singleValueExtendedProperties]), [[made.body.id, [{ id, value: 'mail-7' }]]]);
    const none = await graph('GET', `/me/messages?$filter=${encodeURIComponent(`singleValueExtendedProperties/Any(ep: ep/id eq '${id}' and ep/value eq 'other')`)}`);
    assert.deepEqual(none.body.value, []);
  });
});

describe('change keys', () => {
  it('gives every change a key of its own, also within one millisecond, so that If-Match refuses the older one', async () => {
    const realNow = Date.now;
    const frozen = realNow();
    Date.now = () => frozen;
    try {
      const when = (h) => ({ dateTime: `2026-03-02T${h}:00:00`, timeZone: 'UTC' });
      const made = await graph('POST', '/me/events', { body: { subject: 'A', start: when('08'), end: when('09') } });
      assert.equal(made.status, 201);
      const changed = await graph('PATCH', `/me/events/${made.body.id}`, { body: { subject: 'B' } });
      assert.notEqual(changed.body.changeKey, made.body.changeKey);
      const stale = await graph('PATCH', `/me/events/${made.body.id}`, { body: { subject: 'C' }, headers: { 'if-match': `W/"${made.body.changeKey}"` } });
      assert.equal(stale.status, 412);
    } finally {
      Date.now = realNow;
    }
  });
});

describe('batches and search', () => {
  it('answers a batch of 20 and refuses one of 21', async () => {
    const requests = (n) => Array.from({ length: n }, (_, i) => ({ id: String(i), method: 'GET', url: i % 2 ? '/me' : '/me/mailFolders/inbox' }));
    const ok = await graph('POST', '/$batch', { body: { requests: requests(20) } });
    assert.equal(ok.status, 200);
    assert.deepEqual(ok.body.responses.map((r) => r.status), Array(20).fill(200));
    assert.equal(ok.body.responses[1].body.mail, 'anna@contoso.example');
    const refused = await graph('POST', '/$batch', { body: { requests: requests(21) } });
    assert.deepEqual([refused.status, refused.body.error.code], [400, 'BadRequest']);
  });

  it('keeps the replaced contents of a file as versions, newest first, with who wrote each', async () => {
    await control({ putFile: { user: 'anna@contoso.example', path: 'Doc/a.json', content: { n: 1 } } });
    await control({ putFile: { user: 'anna@contoso.example', path: 'Doc/a.json', content: { n: 2 }, by: 'ben@contoso.example' } });
    const item = await graph('GET', '/me/drive/root:/Doc/a.json');
    const list = await graph('GET', `/me/drive/items/${item.body.id}/versions`);
    assert.deepEqual(list.body.value.map((v) => [v.id, v.lastModifiedBy?.user?.email]), [['2.0', 'ben@contoso.example'], ['1.0', 'anna@contoso.example']]);
    const text = async (id) => (await fetch(`${base}/v1.0/me/drive/items/${item.body.id}/versions/${id}/content`, { headers: { authorization: `Bearer ${token}` } })).text();
    assert.deepEqual([JSON.parse(await text('2.0')), JSON.parse(await text('1.0'))], [{ n: 2 }, { n: 1 }]);
    assert.equal((await graph('GET', `/me/drive/items/${item.body.id}/versions/9.0/content`)).status, 404);
  });

  it('finds drive items by name, and by KQL limited to library paths', async () => {
    const byName = await graph('GET', `/me/drive/root/search(q='${encodeURIComponent('lageplan')}')`);
    assert.deepEqual(byName.body.value.map((v) => v.name), ['Lageplan Neubau Nord.pdf']);
    const query = (queryString) => graph('POST', '/search/query', { body: { requests: [{ entityTypes: ['driveItem'], query: { queryString }, from: 0, size: 25 }] } });
    const all = await query('Neubau');
    assert.deepEqual(all.body.value[0].hitsContainers[0].hits.map((h) => h.resource.name), ['Lageplan Neubau Nord.pdf']);
    assert.match(all.body.value[0].hitsContainers[0].hits[0].summary, /<c0>neubau<\/c0>/);
    const inside = await query('Angebot (path:"https://contoso.sharepoint.example/personal/anna_contoso_example/Documents/Projekte")');
    assert.equal(inside.body.value[0].hitsContainers[0].total, 1);
    const outside = await query('Angebot (path:"https://contoso.sharepoint.example/sites/andere")');
    assert.equal(outside.body.value[0].hitsContainers[0].total, 0);
  });
});

describe('faults', () => {
  it('answers a fault its count of times, with Retry-After in seconds or as a date', async () => {
    await control({ faults: [
      { method: 'GET', path: '/v1.0/me', status: 429, retryAfter: 7, count: 2 },
      { method: 'GET', path: '/v1.0/me/drive*', status: 503, retryAfterDate: 30 },
    ] });
    const a = await graph('GET', '/me');
    assert.deepEqual([a.status, a.headers.get('retry-after'), a.body.error.code], [429, '7', 'TooManyRequests']);
    assert.equal((await graph('GET', '/me')).status, 429);
    assert.equal((await graph('GET', '/me')).status, 200);
    const d = await graph('GET', '/me/drive');
    const wait = Date.parse(d.headers.get('retry-after')) - Date.now();
    assert.ok(d.status === 503 && wait > 28000 && wait <= 30000, `Retry-After ${d.headers.get('retry-after')}`);
  });

  it('holds a request until it is released, and drops a connection without an answer', async () => {
    await control({ faults: [{ method: 'GET', path: '/v1.0/me', hold: 'gate' }, { method: 'POST', path: '/v1.0/me/messages', drop: true }] });
    let answered = false;
    const held = graph('GET', '/me').then((r) => ((answered = true), r));
    for (let i = 0; (await fetch(`${base}/_stats`).then((r) => r.json())).held < 1; i++) {
      assert.ok(i < 100, 'the request is held');
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.equal(answered, false);
    await control({ release: 'gate' });
    assert.equal((await held).status, 200);
    await assert.rejects(graph('POST', '/me/messages', { body: { subject: 'x' } }));
    assert.equal((await log()).find((e) => e.method === 'POST' && e.path === '/v1.0/me/messages').dropped, true);
  });

  it('forgets faults, tokens and changes on reset', async () => {
    await control({ faults: { method: 'GET', path: '/v1.0/me', status: 500, count: null }, generate: { messages: 2 } });
    const old = token;
    await control({ reset: true });
    assert.equal((await graph('GET', '/me', { bearer: old })).status, 401);
    token = await signIn();
    assert.equal((await graph('GET', '/me')).status, 200);
    assert.equal((await graph('GET', '/me/mailFolders/inbox/messages')).body.value.length, 2);
  });
});
