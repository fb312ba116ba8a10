// The real executable under Xvfb, driven through WebKitGTK's WebDriver.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { launch } from './webdriver.mjs';

let app;
before(async () => {
  app = await launch();
});
after(async () => {
  await app?.close();
});

test('the main window shows the embedded entry page, undecorated at 1440 × 900', async () => {
  await app.waitFor('return !!document.querySelector("#app-ready")');
  const rect = await app.windowRect();
  assert.equal(rect.width, 1440);
  assert.equal(rect.height, 900);
  const decorated = await app.invoke('plugin:window|is_decorated');
  assert.deepEqual(decorated, { ok: true, value: false });
  assert.equal(await app.exec('return location.origin'), 'drovanta://localhost');
  // The picture shows the start view, which loads after the frame is ready.
  await app.waitFor('return !!document.querySelector(".main-body")?.firstElementChild?.textContent.trim()');
  const { png } = await app.screenshot('main-window');
  assert.ok(png.length > 1000);
});

test('the main window cannot be made smaller than 900 × 600', async () => {
  await app.call('POST', '/window/rect', { width: 500, height: 400 });
  const rect = await app.windowRect();
  assert.ok(rect.width >= 900 && rect.height >= 600, JSON.stringify(rect));
  await app.call('POST', '/window/rect', { width: 1440, height: 900 }).catch(() => null);
});

test('start-up made the cache folder and wrote the start line first', async () => {
  const { data } = app.profile.dirs;
  assert.ok(existsSync(join(data, 'cache')));
  const first = readFileSync(join(data, 'app.log'), 'utf8').split('\n')[0];
  assert.match(first, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ info  \[start\] drov:anta Zivevuve 0\.1\.21 \(linux\), Datenordner bereit$/);
});

test('host commands answer through the bridge; unknown names get the not-found error', async () => {
  const info = await app.invoke('app_info');
  assert.equal(info.ok, true);
  assert.equal(info.value.version, '0.1.21');
  assert.deepEqual(await app.invoke('App_info'), { ok: false, error: 'Command App_info not found' });
  assert.deepEqual(await app.invoke('app_info '), { ok: false, error: 'Command app_info  not found' });
});

test('a page that listens for close requests decides about closing its window', async () => {
  // The program's own page listens too: with "keep in the background" on it decides to hide
  // the window instead of closing it, so the session lives on for the tests below.
  assert.deepEqual(await app.invoke('app_background_set', { keep: true, autostart: false }), { ok: true, value: null });
  const result = await app.exec(`return (async () => {
    const shell = window.__drovantaShell;
    let asked = 0;
    const stop = shell.listen('close-requested', () => { asked += 1; });
    await new Promise((r) => setTimeout(r, 100));
    await shell.invoke('plugin:window|close');
    await new Promise((r) => setTimeout(r, 300));
    stop();
    await new Promise((r) => setTimeout(r, 100));
    return { asked, visible: await shell.invoke('plugin:window|is_visible') };
  })();`);
  assert.deepEqual(result, { asked: 1, visible: false });
  await app.invoke('plugin:window|show');
  assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });
  await app.invoke('app_background_set', { keep: false, autostart: false });
});

test('well-known folders resolve by name', async () => {
  const home = await app.invoke('plugin:path|resolve_directory', { directory: 'home' });
  assert.deepEqual(home, { ok: true, value: app.profile.dirs.home });
  const none = await app.invoke('plugin:path|resolve_directory', { directory: 'nowhere' });
  assert.deepEqual(none, { ok: true, value: null });
});

test('the page policy blocks inline scripts and admits loopback connections', async () => {
  const blocked = await app.exec(`
    return new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      setTimeout(() => resolve(window.__inlineRan ? 'ran' : 'no event'), 2000);
    });`);
  assert.match(blocked, /^script-src/);

  const server = createServer((req, res) => {
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    res.end('pong');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const port = server.address().port;
    const text = await app.exec(
      'return fetch(arguments[0]).then((r) => r.text(), (e) => "failed: " + e);',
      `http://127.0.0.1:${port}/ping`,
    );
    assert.equal(text, 'pong');
  } finally {
    server.close();
  }
});

test('a framed page gets no host access', async () => {
  const result = await app.exec(`
    return new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.src = '/frame-probe';
      frame.onload = async () => {
        const w = frame.contentWindow;
        const shell = typeof w.__drovantaShell;
        const answer = await w.fetch('ipc://localhost/app_info', {
          method: 'POST', body: '{}',
          headers: { 'content-type': 'application/json', 'x-drovanta-bridge': 'guess' },
        }).then((r) => 'status ' + r.status, () => 'refused');
        frame.remove();
        resolve({ shell, answer });
      };
      document.body.appendChild(frame);
    });`);
  assert.equal(result.shell, 'undefined');
  assert.notEqual(result.answer, 'status 200');
});
