// The Graph client in a real page against the loopback stand-in for Microsoft 365, told by the
// fake's request log: token renewal, retries and their spacing, time-outs, uploads, batches and
// paging. The browser spec and the desktop test run the same scenarios; `run(body, ...args)`
// runs a function body in the page (arguments in `arguments`), `renewal` names what renews a
// token there ("refresh_token": the host's refresh grant; "mock": one POST /mock/login).
import assert from 'node:assert/strict';

// Sets up the page side once: the engine's client, a client with a recorded (instant) wait, and
// a helper that answers the answer's status, error code and body.
const PRELUDE = `
  const G = window.__drovantaTest.graph;
  const http = G.engine.transport;
  const waits = [];
  const instant = G.createGraphHttp({ baseUrl: http.baseUrl, getToken: (f) => G.auth.token(f), sleep: async (ms) => { waits.push(ms); } });
  const brief = (a) => ({ status: a.status, code: a.body && a.body.error ? a.body.error.code : null, body: a.body });
`;

const gaps = (entries) => entries.slice(1).map((e, i) => Math.round(e.at - entries[i].at));
const graphEntries = (log, method, path) => log.filter((e) => e.method === method && e.path.split('?')[0] === path);

/** Waits until the page's Graph handle is there. */
export async function waitForGraph(run) {
  for (let i = 0; i < 300; i++) {
    if (await run('return !!(window.__drovantaTest && window.__drovantaTest.graph);').catch(() => false)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the page has no Graph engine');
}

async function logSince(fake, since) {
  return fake.log(since);
}

async function lastSeq(fake) {
  const all = await fake.log();
  return all.length ? all.at(-1).seq : 0;
}

/** GET /v1.0/me with a token the fake issued. */
export async function reachesMe({ run, fake }) {
  const since = await lastSeq(fake);
  const a = await run(`${PRELUDE} return brief(await http.request({ method: 'GET', path: '/me' }));`);
  assert.equal(a.status, 200);
  assert.equal(a.body.mail, 'anna@contoso.example');
  const [entry] = graphEntries(await logSince(fake, since), 'GET', '/v1.0/me');
  assert.match(entry.token ?? '', /^t\d+$/, 'the bearer is a token the fake issued');
  assert.match(entry.prefer, /^IdType="ImmutableId", outlook\.body-content-type="text"$/);
}

/** An expired token: 401, one renewal, the same GET again, 200; two 401 in a row are returned. */
export async function renewsOnce({ run, fake, renewal }) {
  let since = await lastSeq(fake);
  await fake.control({ expireTokens: true });
  const a = await run(`${PRELUDE} return brief(await http.request({ method: 'GET', path: '/me' }));`);
  assert.equal(a.status, 200);
  const log = await logSince(fake, since);
  const steps = log.filter((e) => e.method !== 'OPTIONS').map((e) => `${e.method} ${e.path.split('?')[0]} ${e.grant ?? ''}`.trim() + ` ${e.status}`);
  const renew = renewal === 'mock' ? /^POST \/mock\/login 200$/ : /^POST \/[^/]+\/oauth2\/v2\.0\/token refresh_token 200$/;
  assert.equal(steps.length, 3, steps.join(' | '));
  assert.deepEqual([steps[0], steps[2]], ['GET /v1.0/me 401', 'GET /v1.0/me 200']);
  assert.match(steps[1], renew);
  const gets = graphEntries(log, 'GET', '/v1.0/me');
  assert.notEqual(gets[0].token, gets[1].token, 'the second GET carries the renewed token');

  since = await lastSeq(fake);
  await fake.control({ faults: { method: 'GET', path: '/v1.0/me', status: 401, count: 2 } });
  const twice = await run(`${PRELUDE} return brief(await http.request({ method: 'GET', path: '/me' }));`);
  assert.equal(twice.status, 401);
  assert.equal(graphEntries(await logSince(fake, since), 'GET', '/v1.0/me').length, 2, 'no third send after the second 401');
}

/** GET 503 five times: five sends 500/1000/2000/4000 ms apart; POST 500: one send; POST 429 Retry-After 7: again after 7 s. */
export async function retriesAsSpaced({ run, fake }) {
  let since = await lastSeq(fake);
  await fake.control({ faults: [
    { method: 'GET', path: '/v1.0/me/drive', status: 503, count: 5 },
    { method: 'POST', path: '/v1.0/me/messages', status: 500 },
  ] });
  const busy = await run(`${PRELUDE} return brief(await http.request({ method: 'GET', path: '/me/drive' }));`);
  assert.equal(busy.status, 503, 'the fifth answer is returned');
  const sends = graphEntries(await logSince(fake, since), 'GET', '/v1.0/me/drive');
  assert.equal(sends.length, 5);
  gaps(sends).forEach((gap, i) => {
    const want = [500, 1000, 2000, 4000][i];
    assert.ok(gap >= want - 5 && gap < want + 600, `wait ${i + 1}: ${gap} ms, want ${want}`);
  });

  since = await lastSeq(fake);
  const failed = await run(`${PRELUDE} return brief(await http.request({ method: 'POST', path: '/me/messages', body: { subject: 'Eins' } }));`);
  assert.equal(failed.status, 500);
  assert.equal(graphEntries(await logSince(fake, since), 'POST', '/v1.0/me/messages').length, 1);

  since = await lastSeq(fake);
  await fake.control({ faults: { method: 'POST', path: '/v1.0/me/messages', status: 429, retryAfter: 7 } });
  const later = await run(`${PRELUDE} return brief(await http.request({ method: 'POST', path: '/me/messages', body: { subject: 'Zwei' } }));`);
  assert.equal(later.status, 201);
  const posts = graphEntries(await logSince(fake, since), 'POST', '/v1.0/me/messages');
  assert.equal(posts.length, 2);
  assert.ok(gaps(posts)[0] >= 6995 && gaps(posts)[0] < 8500, `sent again after ${gaps(posts)[0]} ms`);
}

/** Retry-After 600 waits 120 s and an HTTP date its distance (faked clock); a dropped GET is retried, a dropped POST is not. */
export async function clampsAndDrops({ run, fake }) {
  await fake.control({ faults: [
    { method: 'GET', path: '/v1.0/me', status: 429, retryAfter: 600 },
    { method: 'GET', path: '/v1.0/me/mailFolders/inbox', status: 503, retryAfterDate: 30 },
  ] });
  const waited = await run(`${PRELUDE}
    const a = brief(await instant.request({ method: 'GET', path: '/me' }));
    const b = brief(await instant.request({ method: 'GET', path: '/me/mailFolders/inbox' }));
    return { a: a.status, b: b.status, waits };`);
  assert.equal(waited.a, 200);
  assert.equal(waited.b, 200);
  assert.equal(waited.waits[0], 120000);
  assert.ok(waited.waits[1] > 28000 && waited.waits[1] <= 30000, `an HTTP date 30 s ahead waits ${waited.waits[1]} ms`);

  let since = await lastSeq(fake);
  await fake.control({ faults: [{ method: 'GET', path: '/v1.0/me', drop: true }, { method: 'POST', path: '/v1.0/me/messages', drop: true }] });
  const get = await run(`${PRELUDE} return brief(await http.request({ method: 'GET', path: '/me' }));`);
  assert.equal(get.status, 200);
  assert.deepEqual(graphEntries(await logSince(fake, since), 'GET', '/v1.0/me').map((e) => e.status), [0, 200]);
  since = await lastSeq(fake);
  const post = await run(`${PRELUDE} return brief(await http.request({ method: 'POST', path: '/me/messages', body: { subject: 'Drei' } }));`);
  assert.equal(post.status, 0);
  assert.equal(post.code, 'network');
  assert.equal(graphEntries(await logSince(fake, since), 'POST', '/v1.0/me/messages').length, 1, 'a dropped write is not sent again');
}

/** Starts a request whose answer stalls after its headers; `stalled()` later gives its end. */
export async function startStall({ run, fake }) {
  await fake.control({ faults: { method: 'GET', path: '/v1.0/me/mailFolders', stall: true } });
  await run(`${PRELUDE}
    const t0 = performance.now();
    window.__stalled = null;
    http.request({ method: 'GET', path: '/me/mailFolders' }).then((a) => { window.__stalled = { ...brief(a), ms: performance.now() - t0 }; });
    return true;`);
  // The stalled request is in the log before the next scenario counts its own.
  for (let i = 0; !graphEntries(await fake.log(), 'GET', '/v1.0/me/mailFolders').length; i++) {
    assert.ok(i < 100, 'the stalled request reached the fake');
    await new Promise((r) => setTimeout(r, 50));
  }
  return async () => {
    // Polled: one script call of the desktop driver may not wait out the minute.
    let r = null;
    for (let i = 0; !(r = await run('return window.__stalled;')); i++) {
      assert.ok(i < 200, 'the stalled request ended within 100 s');
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
    assert.equal(r.status, 0);
    assert.equal(r.code, 'timeout');
    assert.ok(r.ms >= 59900 && r.ms < 75000, `ended after ${Math.round(r.ms)} ms`);
  };
}

/** Upload chunks go without authorization; the fake refuses a chunk that carries one. */
export async function uploadsWithoutBearer({ run, fake }) {
  const since = await lastSeq(fake);
  const r = await run(`${PRELUDE}
    const session = await http.request({ method: 'POST', path: '/me/drive/root:/Projekte/Notiz.txt:/createUploadSession', body: {} });
    const url = session.body.uploadUrl;
    const first = brief(await http.uploadChunk(url, new TextEncoder().encode('Hallo'), { 'Content-Range': 'bytes 0-4/10' }));
    const last = brief(await http.uploadChunk(url, new TextEncoder().encode(' Welt'), { 'Content-Range': 'bytes 5-9/10' }));
    const token = await G.auth.token(false);
    const other = await http.request({ method: 'POST', path: '/me/drive/root:/Projekte/Zwei.txt:/createUploadSession', body: {} });
    const refused = await fetch(other.body.uploadUrl, { method: 'PUT', headers: { authorization: 'Bearer ' + token, 'content-range': 'bytes 0-0/1' }, body: 'x' });
    return { first: first.status, last: last.status, name: last.body.name, size: last.body.size, refused: refused.status };`);
  assert.deepEqual(r, { first: 202, last: 201, name: 'Notiz.txt', size: 10, refused: 401 });
  const puts = (await logSince(fake, since)).filter((e) => e.method === 'PUT');
  assert.deepEqual(puts.map((e) => [e.token, e.status]), [[null, 202], [null, 201], [puts[2].token, 401]]);
  assert.match(puts[2].token, /^t\d+$/);
}

/** 45 lookups in three batches of 20, 20 and 5; 5,000 records in pages of 999 in six GETs. */
export async function batchesAndPages({ run, fake }) {
  let since = await lastSeq(fake);
  const batch = await run(`${PRELUDE}
    const paths = Array.from({ length: 45 }, (_, i) => i % 2 ? '/me/mailFolders/inbox' : '/me');
    const out = await G.graphBatch(http, paths);
    return out.map((b) => (b && (b.mail || b.displayName)) || null);`);
  assert.equal(batch.length, 45);
  assert.deepEqual([batch[0], batch[1], batch[44]], ['anna@contoso.example', 'Posteingang', 'anna@contoso.example']);
  assert.deepEqual(graphEntries(await logSince(fake, since), 'POST', '/v1.0/$batch').map((e) => [e.batch, e.status]), [[20, 200], [20, 200], [5, 200]]);

  await fake.control({ generate: { messages: 5000 } });
  since = await lastSeq(fake);
  const count = await run(`${PRELUDE} return (await G.graphGetAll(http, '/me/mailFolders/inbox/messages?$top=999&$select=id,subject')).length;`);
  assert.equal(count, 5002);
  assert.equal(graphEntries(await logSince(fake, since), 'GET', '/v1.0/me/mailFolders/inbox/messages').length, 6);
}

/** Every scenario above, the stall running beside the others. */
export async function allTransportScenarios(ctx) {
  await waitForGraph(ctx.run);
  await reachesMe(ctx);
  const stalled = await startStall(ctx);
  await renewsOnce(ctx);
  await retriesAsSpaced(ctx);
  await clampsAndDrops(ctx);
  await uploadsWithoutBearer(ctx);
  await batchesAndPages(ctx);
  await stalled();
}

/** Three changes for Microsoft 365 queued in the page. */
export function queueThree(run) {
  return run(`
    const q = window.__drovantaTest.graph.engine.queue;
    q.enqueue(['t1', 't2', 't3'].map((ref) => ({ key: 'task.patch:' + ref, kind: 'task.patch', ref, fields: { title: 'Neu ' + ref }, base: { title: 'Alt' } })));
    return q.size;`);
}

/** The queued entries after a restart: all three, each in doubt. */
export async function expectThreeInDoubt(run) {
  await waitForGraph(run);
  const ops = await run('return window.__drovantaTest.graph.engine.queue.ops().map((op) => [op.ref, op.unknown === true, op.fields.title]);');
  assert.deepEqual(ops, [['t1', true, 'Neu t1'], ['t2', true, 'Neu t2'], ['t3', true, 'Neu t3']]);
}

/**
 * A storage that refuses the queue's writes: the three changes stay queued in memory, the saving
 * notice stands, and once the storage takes writes again the entries are written and the notice goes.
 */
export async function refusedStorageKeepsTheQueue(run) {
  const refused = await run(`
    const G = window.__drovantaTest.graph;
    const setItem = Storage.prototype.setItem;
    window.__setItem = setItem;
    Storage.prototype.setItem = function (key, value) {
      if (String(key).startsWith('drovanta-graph:queue/')) throw new DOMException('full', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
    G.engine.queue.enqueue(['a', 'b', 'c'].map((ref) => ({ key: 'task.patch:' + ref, kind: 'task.patch', ref, fields: { title: ref } })));
    const stored = Object.keys(localStorage).filter((k) => k.startsWith('drovanta-graph:queue/')).length;
    const notice = G.notices().find((n) => n.key === 'speichern:abgleich');
    return { size: G.engine.queue.size, unsaved: G.engine.queue.unsaved(), stored, was: notice && notice.was };`);
  // The page speaks the language of its harness: the browser German, the desktop its system's.
  const { was, ...counts } = refused;
  assert.deepEqual(counts, { size: 3, unsaved: 3, stored: 0 });
  assert.ok(['Änderungen für Microsoft 365 nicht auf diesem Gerät gespeichert', 'Changes for Microsoft 365 not saved on this device'].includes(was), `notice ${was}`);
  await run('Storage.prototype.setItem = window.__setItem; return true;');
  for (let i = 0; ; i++) {
    const state = await run(`const G = window.__drovantaTest.graph;
      return { unsaved: G.engine.queue.unsaved(), notice: G.notices().some((n) => n.key === 'speichern:abgleich'),
        stored: Object.keys(localStorage).filter((k) => k.startsWith('drovanta-graph:queue/')).length };`);
    if (state.unsaved === 0) {
      assert.deepEqual(state, { unsaved: 0, notice: false, stored: 3 });
      return;
    }
    assert.ok(i < 100, 'the queue was written within 10 s of the storage taking writes again');
    await new Promise((r) => setTimeout(r, 100));
  }
}
