// The local API's HTTP server as Debian's curl sees it, through the test host: the routes and
// the answers the host makes itself byte for byte, bodies and their limits, tokens, pairing,
// time-outs, the port in use, and the bounds of work under a thousand slow connections.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { body, curl, head, startHost } from './harness.mjs';

const FIXED = 'Cache-Control: no-store\nX-Content-Type-Options: nosniff';
const json = (status, reason, text, extra = '') => [
  `HTTP/1.1 ${status} ${reason}`, ...(extra ? [extra] : []),
  'Cache-Control: no-store', `Content-Length: ${Buffer.byteLength(text)}`, 'Content-Type: application/json',
  'X-Content-Type-Options: nosniff'].join('\n');
const sorted = (lines) => lines.split('\n').sort((a, b) => a.localeCompare(b)).join('\n');
// Status line first, then the headers in the order the HTTP layer writes them (by name).
const same = (out, expected) => {
  const [status, ...rest] = head(out).split('\n');
  const [wantStatus, ...wantRest] = expected.split('\n');
  assert.equal(status, wantStatus);
  assert.equal(sorted(rest.join('\n')), sorted(wantRest.join('\n')));
};

test('health, the Host and Origin checks, OPTIONS and the refusals, byte for byte', async () => {
  const host = await startHost();
  try {
    const url = (p) => `${host.base}${p}`;
    const health = '{"api":"v1","mcp":"/mcp","name":"drov:anta Zivevuve","openapi":"/api/v1/openapi.json","rest":"/api/v1","version":"0.1.21"}';
    let r = await curl([url('/api/v1/health')]);
    same(r.out, json(200, 'OK', health));
    assert.equal(body(r.out), health);

    r = await curl(['-H', `Host: LOCALHOST:${host.port}`, url('/api/v1/health')]);
    assert.equal(body(r.out), health);
    for (const h of [`Host: localhost:${host.port + 1}`, 'Origin: null', `Origin: http://localhost`,
      `Origin: https://127.0.0.1:${host.port}`]) {
      r = await curl(['-H', h, url('/api/v1/health')]);
      same(r.out, json(403, 'Forbidden', '{"error":"Only local programs may connect."}'));
      assert.equal(body(r.out), '{"error":"Only local programs may connect."}', h);
    }
    r = await curl(['-X', 'OPTIONS', '-H', `Origin: http://127.0.0.1:${host.port}`, url('/mcp')]);
    same(r.out, `HTTP/1.1 403 Forbidden\nCache-Control: no-store\nContent-Length: 0\nX-Content-Type-Options: nosniff`);
    assert.equal(body(r.out), '');

    for (const lang of ['en', 'de']) {
      await host.command('set_locale', { lang });
      r = await curl([url('/mcp')]);
      same(r.out, json(405, 'Method Not Allowed', '{"error":"Nur POST."}', 'Allow: POST'));
      assert.equal(body(r.out), '{"error":"Nur POST."}');
    }
    await host.command('set_locale', { lang: 'en' });
    r = await curl([url('/api/v1')]);
    assert.equal(body(r.out), '{"error":"Unknown path."}');
    r = await curl(['-X', 'POST', '-H', 'Authorization: BEARER x', url('/mcp')]);
    same(r.out, json(401, 'Unauthorized', '{"error":"Token missing or revoked."}',
      'WWW-Authenticate: Bearer realm="drov:anta Zivevuve"'));
    // A malformed request line gets the same form from the HTTP layer.
    r = await curl(['-X', 'GET /x', url('/')]);
    assert.match(head(r.out), /^HTTP\/1.1 400 Bad Request/);
    assert.ok(head(r.out).includes(FIXED.split('\n')[0]));
    assert.equal(body(r.out), '{"error":"Bad request."}');
  } finally {
    host.stop();
  }
});

test('bodies: 5,000,000 bytes get 413, 4,194,304 bytes are read whole, bad UTF-8 gets 400', async () => {
  let seen = null;
  const host = await startHost({ answer: (req) => {
    seen = req;
    return { status: 200, body: String(req.body.length), contentType: 'text/plain' };
  } });
  try {
    const { token } = await host.createClient();
    const file = join(host.dir, 'body');
    const auth = ['-H', `Authorization: Bearer ${token}`];
    writeFileSync(file, 'a'.repeat(5_000_000));
    for (const chunked of [[], ['-H', 'Transfer-Encoding: chunked']]) {
      const r = await curl([...auth, ...chunked, '--data-binary', `@${file}`, `${host.base}/mcp`]);
      assert.match(r.out, /^HTTP\/1.1 100 Continue\r\n\r\nHTTP\/1.1 413 Payload Too Large\r\n/);
      assert.equal(body(r.out.slice(r.out.indexOf('HTTP/1.1 413'))), '{"error":"Request too large."}');
    }
    assert.equal(seen, null);
    writeFileSync(file, 'a'.repeat(4_194_304));
    let r = await curl([...auth, '--data-binary', `@${file}`, `${host.base}/mcp`]);
    assert.equal(body(r.out.slice(r.out.indexOf('HTTP/1.1 200'))), '4194304');
    assert.equal(seen.kind, 'mcp');
    writeFileSync(file, Buffer.from([0x7b, 0xff, 0x7d]));
    r = await curl([...auth, '--data-binary', `@${file}`, `${host.base}/mcp`]);
    same(r.out, json(400, 'Bad Request', '{"error":"Content isn\'t UTF-8."}'));
    // GET /api/v1/ with a token goes to the interface as REST, query apart.
    r = await curl([...auth, `${host.base}/api/v1/?q=1`]);
    assert.equal(seen.kind, 'rest');
    assert.equal(seen.path, '/api/v1/');
    assert.equal(seen.query, 'q=1');
    assert.match(r.out, /Content-Type: text\/plain/);
  } finally {
    host.stop();
  }
});

test('tokens: a revoked or expired one is refused, a fresh one appears nowhere on disk', async () => {
  const host = await startHost({ answer: () => ({ status: 200, body: '{}' }) });
  try {
    const { client, token } = await host.createClient({ name: '  Agent ' });
    const auth = ['-H', `Authorization: Bearer ${token}`, '-X', 'POST'];
    let r = await curl([...auth, `${host.base}/api/v1/tasks/x`]);
    assert.match(r.out, /^HTTP\/1.1 200 OK/);
    for (const name of readdirSync(host.dir)) {
      const text = readFileSync(join(host.dir, name), 'latin1');
      assert.ok(!text.includes(token), `${name} holds the token`);
      assert.ok(!text.includes(token.slice(4, 20)), `${name} holds part of the token`);
    }
    assert.ok(readFileSync(join(host.dir, 'api-clients.json'), 'utf8').includes('"hash"'));

    // Expired: the file says so; a fresh host reads it.
    const file = join(host.dir, 'api-clients.json');
    host.stop({ keep: true });
    writeFileSync(file, readFileSync(file, 'utf8').replace(/"expiresAt": "[^"]+"/, '"expiresAt": "2020-01-01T00:00:00Z"'));
    const again = await startHost({ data: host.dir });
    try {
      r = await curl([...auth, `${again.base}/mcp`]);
      same(r.out, json(401, 'Unauthorized', '{"error":"Token expired."}',
        'WWW-Authenticate: Bearer realm="drov:anta Zivevuve", error="invalid_token"'));
      const renewed = await again.command('api_client_update', { id: client.id, renew: true });
      assert.ok(renewed.ok.expiresAt > '2026');
      assert.equal((await again.command('api_client_revoke', { id: client.id })).ok, null);
      r = await curl([...auth, `${again.base}/mcp`]);
      assert.equal(body(r.out), '{"error":"Token missing or revoked."}');
      const log = (await again.command('api_log')).ok;
      assert.deepEqual(log.map((e) => [e.status, e.client, e.target]), [[401, 'no token', 'mcp'], [401, 'Agent', 'mcp']]);
    } finally {
      again.stop();
    }
  } finally {
    host.stop();
    rmSync(host.dir, { recursive: true, force: true });
  }
});

test('pairing: curl is named, one at a time, declined, approved, and unanswered', async () => {
  const host = await startHost({ args: ['--pair-wait-ms', '1500'] });
  try {
    const first = curl(['-X', 'POST', '-d', '{}', `${host.base}/api/v1/pair`]);
    const asked = await host.next('api-pair');
    assert.equal(asked.program, '/usr/bin/curl');
    assert.equal(typeof asked.pid, 'number');
    assert.equal(asked.name, 'MCP-Client');
    assert.deepEqual(asked.scopes, ['read', 'write']);
    let r = await curl(['-X', 'POST', '-d', '{"name":"two"}', `${host.base}/api/v1/pair`]);
    same(r.out, json(429, 'Too Many Requests', '{"error":"An approval is already pending."}'));
    assert.equal((await host.command('api_pair_answer', { id: asked.id, answer: { approve: true, scopes: ['read'], confirm: 'delete', permissions: ['tasks.read'] } })).ok, true);
    const done = await first;
    const paired = JSON.parse(body(done.out));
    assert.match(paired.token, /^dvp_[A-Za-z0-9_-]{43}$/);
    assert.deepEqual([paired.client.scopes, paired.client.confirm, paired.client.paired, paired.client.permissions],
      [['read'], 'delete', true, ['tasks.read']]);
    assert.deepEqual(await host.next('api-pair-closed'), { id: asked.id });
    assert.equal(await host.next('api-clients'), null);

    const declined = curl(['-X', 'POST', '-d', '{"name":"x"}', `${host.base}/api/v1/pair`]);
    const second = await host.next('api-pair');
    await host.command('api_pair_answer', { id: second.id, answer: { approve: false } });
    assert.equal(body((await declined).out), '{"error":"Declined in the app."}');

    r = await curl(['-X', 'POST', '-d', 'not json', `${host.base}/api/v1/pair`]);
    same(r.out, json(408, 'Request Timeout', '{"error":"Not approved in the app (timeout)."}'));
    const late = await host.next('api-pair');
    assert.equal((await host.command('api_pair_answer', { id: late.id, answer: { approve: true } })).ok, false);
  } finally {
    host.stop();
  }
});

test('a forward nobody answers gets 504 after the wait, and a late respond answers false', async () => {
  const host = await startHost({ args: ['--forward-wait-ms', '1500'] });
  try {
    const { token } = await host.createClient();
    const started = Date.now();
    const r = await curl(['-H', `Authorization: Bearer ${token}`, '-d', '{"jsonrpc":"2.0","id":1,"method":"ping"}', `${host.base}/mcp`]);
    assert.ok(Date.now() - started >= 1400);
    same(r.out, json(504, 'Gateway Timeout', '{"error":"No response from the app (timeout)."}'));
    const sent = await host.next('api-request');
    assert.equal((await host.respond(sent.id, { status: 200, body: '{}' })).ok, false);
  } finally {
    host.stop();
  }
});

test('a port held by another program is reported, and switching off clears it', async () => {
  const python = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((res) => python.stdout.on('data', (d) => {
    const m = /port (\d+)/.exec(String(d));
    if (m) res(Number(m[1]));
  }));
  const host = await startHost();
  try {
    const held = (await host.command('api_configure', { port })).ok;
    assert.equal(held.running, false);
    assert.equal(held.error, `Port ${port} not available: Address already in use (os error 98)`);
    assert.equal(readFileSync(join(host.dir, 'api.json'), 'utf8'), `{\n  "enabled": true,\n  "port": ${port}\n}`);
    const off = (await host.command('api_configure', { enabled: false })).ok;
    assert.equal('error' in off, false);
    assert.equal((await host.command('api_configure', { port: 1023 })).error, 'Port must be 1024 or higher.');
  } finally {
    host.stop();
    python.kill();
  }
});

const threads = (pid) => readdirSync(`/proc/${pid}/task`).filter((t) => {
  try { return readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').startsWith('drovanta-api-re'); } catch { return false; }
}).length;
const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;

test('a thousand slow connections: at most 128 request threads, 503 with Retry-After beyond', async () => {
  const host = await startHost();
  try {
    const before = rss(host.pid);
    const answers = [];
    const sockets = await Promise.all(Array.from({ length: 1000 }, () => new Promise((res) => {
      const s = connect(host.port, '127.0.0.1', () => {
        s.write('POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n');  // and then nothing for a while
        res(s);
      });
      let got = '';
      s.on('data', (d) => { got += d; });
      s.on('close', () => answers.push(got));
      s.on('error', () => {});
    })));
    for (let i = 0; i < 100 && answers.length + threads(host.pid) < 1000; ++i) await new Promise((r) => setTimeout(r, 100));
    const held = threads(host.pid);
    assert.ok(held <= 128 && held >= 100, `${held} request threads`);
    const refused = answers.filter((a) => a.startsWith('HTTP/1.1 503 Service Unavailable\r\n'));
    assert.ok(refused.length >= 800, `${refused.length} refusals`);
    assert.ok(refused[0].includes('Retry-After: 1\r\n') && refused[0].endsWith('{"error":"Too many requests at once."}'));
    assert.ok(rss(host.pid) - before < 150 * 1024 * 1024, `${(rss(host.pid) - before) >> 20} MB more`);
    for (const s of sockets) s.destroy();
    await new Promise((r) => setTimeout(r, 500));
    assert.match((await curl([`${host.base}/api/v1/health`])).out, /^HTTP\/1.1 200 OK/);
  } finally {
    host.stop();
  }
});
