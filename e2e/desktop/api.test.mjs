// The local API in the running program: start-up makes the service and starts its server when
// api.json says enabled, and the interface's commands reach it through the real dispatcher.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launchWithApi } from './apiProgram.mjs';

test('an enabled API starts with the program; tokens, the ready flag and the log go through its commands', async () => {
  const { app, port } = await launchWithApi();
  try {
    const status = (await app.invoke('api_status')).value;
    assert.deepEqual([status.enabled, status.port, status.running, status.url],
      [true, port, true, `http://127.0.0.1:${port}`]);
    assert.match(status.exe, /drovanta-projects$/);
    const base = `http://127.0.0.1:${port}`;
    const health = await fetch(`${base}/api/v1/health`).then((r) => r.json());
    assert.equal(health.version, '0.1.21');

    const created = await app.invoke('api_client_create', { name: 'Agent', scopes: ['read'] });
    assert.equal(created.ok, true, created.error);
    const call = () => fetch(`${base}/mcp`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${created.value.token}`, 'Content-Type': 'application/json' },
      body: '{"jsonrpc":"2.0","id":1,"method":"ping"}',
    });
    // The main window's interface attaches once its state is loaded and answers; detached, the host says 503.
    await app.waitFor('return window.__drovantaShell.invoke("api_status").then((s) => s.attached)', 30000);
    let r = await call();
    assert.equal(r.status, 200);
    await app.invoke('api_attach', { on: false });
    r = await call();
    assert.equal(r.status, 503);
    assert.equal(r.headers.get('cache-control'), 'no-store');
    const log = (await app.invoke('api_log')).value;
    assert.deepEqual(log.map((e) => [e.client, e.target, e.status]), [['Agent', 'ping', 503], ['Agent', 'ping', 200]]);

    await app.invoke('api_client_revoke', { id: created.value.client.id });
    r = await call();
    assert.equal(r.status, 401);
    const off = (await app.invoke('api_configure', { enabled: false })).value;
    assert.equal(off.running, false);
    await assert.rejects(fetch(`${base}/api/v1/health`));
  } finally {
    await app.close();
  }
});

test('the page answers a forwarded request in the call that brings it, and gets the log only while it follows it', async () => {
  const { app, port } = await launchWithApi();
  try {
    await app.waitFor('return window.__drovantaShell.invoke("api_status").then((s) => s.attached)', 30000);
    const created = await app.invoke('api_client_create', { name: 'Agent', scopes: ['read'] });
    const get = (path) => fetch(`http://127.0.0.1:${port}${path}`, { headers: { Authorization: `Bearer ${created.value.token}` } });
    // What reaches the page as events, counted by name.
    await app.exec(`window.__seen = {};
      for (const name of ['api-request', 'api-log'])
        window.__drovantaShell.listen(name, () => { window.__seen[name] = (window.__seen[name] ?? 0) + 1; });
      return true;`);
    const seen = () => app.exec('return window.__seen');

    let r = await get('/api/v1/projects/26-014');
    assert.equal(r.status, 200);
    assert.equal((await r.json()).id, 'p-berger');
    // The page's own answerer in place of the interface's runtime: what it returns under a
    // request's id is its answer, an error answer included.
    await app.exec(`window.__drovantaShell.answer('api-request', async (list) => list.map((f) => ({ id: f.id, reply:
      f.path.endsWith('/bad') ? { status: 500, body: JSON.stringify({ error: 'broken ' + f.client.name }) }
                              : { status: 207, contentType: 'text/plain', body: f.method + ' ' + f.path + '?' + f.query } })));
      return true;`);
    r = await get('/api/v1/x/y?z=1');
    assert.deepEqual([r.status, r.headers.get('content-type'), await r.text()], [207, 'text/plain', 'GET /api/v1/x/y?z=1']);
    r = await get('/api/v1/bad');
    assert.deepEqual([r.status, await r.json()], [500, { error: 'broken Agent' }]);
    // No request came as an event, and no log entry while nothing follows the log.
    assert.deepEqual(await seen(), {});

    const followed = await app.invoke('api_log_follow', { on: true });
    assert.deepEqual(followed.value.map((e) => [e.target, e.status]),
      [['/api/v1/bad', 500], ['/api/v1/x/y', 207], ['/api/v1/projects/26-014', 200]]);
    await get('/api/v1/after');
    await app.waitFor('return window.__seen["api-log"] === 1');
    await app.invoke('api_log_follow', { on: false });
    await get('/api/v1/later');
    await new Promise((res) => setTimeout(res, 300));
    assert.deepEqual(await seen(), { 'api-log': 1 });
    assert.equal((await app.invoke('api_log')).value.length, 5);
  } finally {
    await app.close();
  }
});
