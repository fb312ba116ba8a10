// The stdio bridge (drovanta-projects --mcp-stdio) against the test host: its output line by
// line, the headers it sends, renewal of a refused token, addresses a token must never go to,
// and the token in a real gnome-keyring on a private session bus.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { bridge, scratch, startHost } from './harness.mjs';

const PING = '{"jsonrpc":"2.0","id":1,"method":"ping"}';

function freePort() {
  return new Promise((res) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

test('nothing listening, a line that is not JSON, a blank line, a notification', async () => {
  const port = await freePort();
  const r = await bridge([PING, 'not json', '   ', '{"jsonrpc":"2.0","method":"notifications/initialized"}'],
    { DROVANTA_API_URL: `http://127.0.0.1:${port}/`, DROVANTA_TOKEN: 'dvp_x' });
  assert.equal(r.code, 0);
  const lines = r.out.split('\n').filter(Boolean);
  assert.equal(lines.length, 2, r.out);
  assert.match(lines[0], new RegExp(`^\\{"error":\\{"code":-32000,"message":"drov:anta Zivevuve isn't running or the interface is off \\(Failed to connect to 127\\.0\\.0\\.1 port ${port} after \\d+ ms: Couldn't connect to server\\)\\."\\},"id":1,"jsonrpc":"2.0"\\}$`));
  assert.equal(lines[1], '{"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}');
  assert.equal(r.err, '');
});

test('the relay: headers, two SSE lines, a 202 notification, the negotiated version, a revoked token', async () => {
  const seen = [];
  const host = await startHost({ answer: (req) => {
    seen.push(req);
    const msg = JSON.parse(req.body);
    if (!('id' in msg)) return { status: 202 };
    if (msg.method === 'initialize')
      return { status: 200, body: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result: { protocolVersion: '2025-06-18' } }), contentType: 'application/json' };
    if (msg.method === 'stream')
      return { status: 200, contentType: 'Text/Event-Stream; charset=utf-8', body: `event: message\ndata: {"jsonrpc":"2.0","method":"n"}\n\ndata: {"jsonrpc":"2.0","id":${JSON.stringify(msg.id)},"result":{}}\n\n` };
    if (msg.method === 'plain') return { status: 500, body: '{"error":"broken"}' };
    return { status: 200, body: JSON.stringify({ jsonrpc: '2.0', id: msg.id, result: {} }) };
  } });
  try {
    const { client, token } = await host.createClient();
    const env = { DROVANTA_API_URL: host.base, DROVANTA_TOKEN: ` ${token} ` };
    const r = await bridge([
      '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}',
      '{"jsonrpc":"2.0","method":"notifications/initialized"}',
      '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"aufgabe_anlegen"}}',
      '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"grüßen"}}',
      '{"jsonrpc":"2.0","id":4,"method":"resources/read","params":{"uri":"drovanta://x","_meta":{"io.modelcontextprotocol/protocolVersion":"2025-03-26"}}}',
      '{"jsonrpc":"2.0","id":"s","method":"stream"}',
      '{"jsonrpc":"2.0","id":5,"method":"plain"}',
      '{"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1,{"_meta":[]}]}',
    ], env);
    assert.equal(r.code, 0);
    assert.deepEqual(r.out.split('\n').filter(Boolean), [
      '{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}}',
      '{"jsonrpc":"2.0","id":2,"result":{}}',
      '{"jsonrpc":"2.0","id":3,"result":{}}',
      '{"jsonrpc":"2.0","id":4,"result":{}}',
      '{"jsonrpc":"2.0","method":"n"}',
      '{"jsonrpc":"2.0","id":"s","result":{}}',
      '{"error":{"code":-32000,"message":"broken"},"id":5,"jsonrpc":"2.0"}',
      '{"jsonrpc":"2.0","id":6,"result":{}}',
    ]);
    const h = seen.map((s) => s.headers);
    assert.deepEqual(h[0], { 'mcp-method': 'initialize', accept: 'application/json, text/event-stream', 'content-type': 'application/json' });
    assert.equal(h[1]['mcp-protocol-version'], '2025-06-18');
    assert.equal(h[2]['mcp-name'], 'aufgabe_anlegen');
    assert.equal(h[3]['mcp-name'], `=?base64?${Buffer.from('grüßen').toString('base64')}?=`);
    assert.equal(h[4]['mcp-name'], 'drovanta://x');
    assert.equal(h[4]['mcp-protocol-version'], '2025-03-26');
    assert.equal(seen[2].body, '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"aufgabe_anlegen"}}');

    await host.command('api_client_revoke', { id: client.id });
    const revoked = await bridge([PING], env);
    assert.equal(revoked.out, '{"error":{"code":-32000,"message":"Token missing or revoked."},"id":1,"jsonrpc":"2.0"}\n');
    assert.equal(host.events.filter((e) => e.event === 'api-pair').length, 0);
  } finally {
    host.stop();
  }
});

test('DROVANTA_API_URL must point to this computer: nothing connects, every request is refused', async () => {
  const host = await startHost();
  try {
    const p = host.port;
    for (const url of [`https://127.0.0.1:${p}`, `http://u@127.0.0.1:${p}`, `http://127.0.0.2:${p}`, `http://127.0.0.1:${p}/api`]) {
      const r = await bridge([PING, '{"jsonrpc":"2.0","method":"n"}'], { DROVANTA_API_URL: url, DROVANTA_TOKEN: 'dvp_x' });
      const text = 'drov:anta Zivevuve: DROVANTA_API_URL must point to this computer (http://127.0.0.1:<port>).';
      assert.equal(r.err, `${text}\n`, url);
      assert.equal(r.out, `{"error":{"code":-32000,"message":"${text}"},"id":1,"jsonrpc":"2.0"}\n`, url);
    }
    assert.deepEqual((await host.command('api_log')).ok, []);
    assert.equal(host.events.length, 0);
  } finally {
    host.stop();
  }
});

// A private session bus, with an unlocked gnome-keyring unless `keyring` is false.
async function privateBus(home, { keyring = true } = {}) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((res) => bus.stdout.once('data', (d) => res(String(d).trim())));
  const env = { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: address };
  if (keyring) {
    const unlock = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], { input: 'api-keyring', env });
    assert.equal(unlock.status, 0, String(unlock.stderr));
  }
  const lookup = (user = 'mcp-stdio') => spawnSync('secret-tool',
    ['lookup', 'service', 'app.drovanta.projects.api', 'username', user], { env }).stdout.toString();
  return { address, lookup, stop: () => bus.kill() };
}

test('the token lies in the keyring after pairing, a refused one is replaced, no keyring means no store', { skip: !existsSync('/usr/bin/gnome-keyring-daemon') }, async () => {
  const home = scratch();
  const bus = await privateBus(home.dir);
  // Every pairing is approved; every request answered.
  const host = await startHost({ answer: (req) => ({ status: 200, body: JSON.stringify({ jsonrpc: '2.0', id: JSON.parse(req.body).id, result: {} }) }) });
  const approve = async () => {
    const asked = await host.next('api-pair');
    await host.command('api_pair_answer', { id: asked.id, answer: { approve: true } });
    return asked;
  };
  try {
    const env = { HOME: home.dir, DBUS_SESSION_BUS_ADDRESS: bus.address, DROVANTA_API_URL: host.base, DROVANTA_NO_KEYRING: undefined };
    let approved = approve();
    let r = await bridge([PING], env);
    assert.equal((await approved).name, 'MCP-Client (stdio)');
    assert.equal(r.err, 'drov:anta Zivevuve: Please approve access for “MCP-Client (stdio)” in the app …\n');
    assert.equal(r.out, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
    const stored = bus.lookup();
    assert.match(stored, /^dvp_[A-Za-z0-9_-]{43}$/);

    // The stored token is used without asking; once revoked it is replaced after one approval.
    r = await bridge([PING], env);
    assert.equal(r.err, '');
    const clients = (await host.command('api_status')).ok.clients;
    await host.command('api_client_revoke', { id: clients[0].id });
    approved = approve();
    r = await bridge([PING], env);
    await approved;
    assert.equal(r.out, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
    const renewed = bus.lookup();
    assert.match(renewed, /^dvp_[A-Za-z0-9_-]{43}$/);
    assert.notEqual(renewed, stored);

    approved = approve();
    r = await bridge([PING], { ...env, DROVANTA_CLIENT_NAME: 'ohne', DROVANTA_NO_KEYRING: '1' });
    await approved;
    assert.equal(r.out, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
    assert.equal(bus.lookup('ohne'), '');
  } finally {
    host.stop();
    bus.stop();
    home.remove();
  }
});

test('without a keyring daemon the bridge says the token was not saved and works on', async () => {
  const home = scratch();
  const bus = await privateBus(home.dir, { keyring: false });
  const host = await startHost({ answer: (req) => ({ status: 200, body: JSON.stringify({ jsonrpc: '2.0', id: JSON.parse(req.body).id, result: {} }) }) });
  try {
    const approved = host.next('api-pair').then((a) => host.command('api_pair_answer', { id: a.id, answer: { approve: true } }));
    const r = await bridge([PING], { HOME: home.dir, DBUS_SESSION_BUS_ADDRESS: bus.address, DROVANTA_API_URL: host.base, DROVANTA_NO_KEYRING: undefined });
    await approved;
    const lines = r.err.split('\n').filter(Boolean);
    assert.equal(lines.length, 2, r.err);
    assert.match(lines[1], /^drov:anta Zivevuve: Token not saved in the keychain \(.+\); approve again on next start\.$/);
    assert.equal(r.out, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
    assert.ok(!existsSync(join(home.dir, '.local/share/app.drovanta.projects/app.log')));
  } finally {
    host.stop();
    bus.stop();
    home.remove();
  }
});
