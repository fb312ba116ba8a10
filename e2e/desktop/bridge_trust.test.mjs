// The bridge's trust policy in the real web view: the main frame stays on the application's
// origin, frames of every kind get no host access, the token never reaches page script, and
// pages get no clipboard access of their own.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let app;
let server;
let opened;
before(async () => {
  server = createServer((req, res) => {
    res.setHeader('content-type', 'text/html');
    res.end('<!doctype html><p id="foreign">foreign page</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const profile = freshProfile();
  // The system's handler for web addresses, for this run: it writes down what it was given.
  opened = join(profile.dirs.root, 'opened.txt');
  const apps = join(profile.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(profile.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(apps, 'e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=e2e opener\nExec=sh -c 'echo "$1" >> ${opened}' opener %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=e2e-opener.desktop\nx-scheme-handler/https=e2e-opener.desktop\n');
  app = await launch({ profile });
  await app.waitFor('return !!document.querySelector("#app-ready")');
});
after(async () => {
  await app?.close();
  server?.close();
});

const appInfo = () => app.invoke('app_info');

test('the main frame cannot be navigated away from the application', async () => {
  const url = `http://127.0.0.1:${server.address().port}/`;
  const home = await app.exec('window.__stays = true; return location.href');
  // Neither a script nor the driver moves the page, and nothing is handed on: only a link the
  // user clicks opens outside.
  await app.exec(`location.href = arguments[0]; return true;`, url);
  await sleep(1500);
  assert.deepEqual(await app.exec('return [window.__stays === true, location.href]'), [true, home]);
  // The refused load never finishes, so the driver is not left waiting for it.
  await app.call('POST', '/timeouts', { pageLoad: 3000 });
  await app.call('POST', '/url', { url }).catch(() => null);
  await app.call('POST', '/timeouts', { pageLoad: 300000 });
  await sleep(1000);
  // Should the driver's load get through, the foreign page is replaced by the application's.
  await app.waitFor('return location.origin === "drovanta://localhost" && document.readyState === "complete"');
  assert.equal(await app.exec('return !!document.querySelector("#foreign")'), false);
  assert.equal((await appInfo()).ok, true, 'the application page still reaches the host');
  assert.equal(existsSync(opened), false, 'nothing went to the system handler');
});

test('clicked links in content: javascript:, data: and file: do nothing, https opens through the system handler', async () => {
  const url = `https://contoso.example/sites/Nordhang?x=1`;
  await app.exec(`window.__stays = true; window.__ran = false;
    const note = document.createElement('div');
    note.id = 'e2e-links';
    note.style.cssText = 'position:fixed;left:320px;top:120px;z-index:99999;background:#fff;padding:8px';
    for (const [id, href] of [['js', 'javascript:window.__ran=true'], ['data', 'data:text/html,<p id=foreign>x</p>'], ['file', 'file:///etc/hostname'], ['web', arguments[0]]]) {
      const a = document.createElement('a');
      a.id = 'e2e-link-' + id; a.href = href; a.textContent = id + ' '; note.appendChild(a);
    }
    document.body.appendChild(note);
    return true;`, url);
  const click = async (id) => {
    const found = await app.call('POST', '/element', { using: 'css selector', value: `#e2e-link-${id}` });
    await app.call('POST', `/element/${Object.values(found)[0]}/click`, {});
    await sleep(700);
  };
  for (const id of ['js', 'data', 'file']) {
    await click(id);
    assert.deepEqual(await app.exec('return [window.__stays === true, window.__ran, location.origin]'), [true, false, 'drovanta://localhost'], id);
  }
  assert.equal(existsSync(opened), false, 'none of them went to the system handler');
  await click('web');
  for (let i = 0; i < 50 && !existsSync(opened); i++) await sleep(100);
  assert.equal(readFileSync(opened, 'utf8').trim(), url, 'the https link went to the system handler, and only it');
  assert.equal(await app.exec('document.getElementById("e2e-links").remove(); return window.__stays === true'), true);
});

test('a reload gives the page a new token and the bridge keeps working', async () => {
  await app.exec('location.reload(); return true;');
  await app.waitFor('return document.readyState === "complete" && !!window.__drovantaShell');
  assert.equal((await appInfo()).ok, true);
});

test('page script never sees the token, not even through a wrapped fetch', async () => {
  const seen = await app.exec(`
    const seen = [];
    const original = window.fetch;
    window.fetch = (...a) => { seen.push(JSON.stringify(a[1] ?? null)); return original(...a); };
    Object.defineProperty(Object.prototype, 'signal', { get() { seen.push(JSON.stringify(this)); return undefined; }, configurable: true });
    return window.__drovantaShell.invoke('app_info').then(() => {
      delete Object.prototype.signal;
      window.fetch = original;
      return seen;
    });`);
  assert.deepEqual(seen, []);
  const raw = await app.exec(`return fetch('ipc://localhost/app_info', { method: 'POST', body: '{}' })
      .then((r) => r.status, () => 'rejected');`);
  assert.ok(raw === 403 || raw === 'rejected', String(raw));
  const get = await app.exec(`return fetch('ipc://localhost/app_info').then((r) => r.status, () => 'rejected');`);
  assert.ok(get === 403 || get === 'rejected', String(get));
});

const frames = {
  srcdoc: `f.srcdoc = '<p>srcdoc</p>';`,
  'about:blank': ``,
  blob: `f.src = URL.createObjectURL(new Blob(['<p>blob</p>'], { type: 'text/html' }));`,
  'sandboxed, scripts only': `f.sandbox = 'allow-scripts'; f.srcdoc = '<p>sandboxed</p>';`,
  'sandboxed with allow-same-origin': `f.sandbox = 'allow-scripts allow-same-origin'; f.srcdoc = '<p>same origin</p>';`,
  "the app's own page": `f.src = 'drovanta://localhost/index.html';`,
};

// Also an iframe inside a shadow tree, which the window's own frame count leaves out.
const shadowed = {
  'srcdoc inside a shadow tree': `f.srcdoc = '<p>shadowed</p>';`,
};

for (const [kind, setup] of Object.entries({ ...frames, ...shadowed })) {
  test(`a frame (${kind}) gets no shell object and no answer from the host`, async () => {
    const inShadow = kind in shadowed;
    await app.exec(`
      document.querySelectorAll('.e2e-frame').forEach((e) => e.remove());
      // A reference the page kept before the frame came, reachable from the frame.
      window.__e2eKept = window.__drovantaShell;
      const f = document.createElement('iframe');
      f.className = 'e2e-frame';
      ${setup}
      const loaded = new Promise((r) => { f.onload = () => r(true); setTimeout(() => r(true), 3000); });
      if (${inShadow}) {
        const host = document.createElement('div');
        host.className = 'e2e-frame';
        host.attachShadow({ mode: 'closed' }).appendChild(f);
        window.__e2eFrame = f;
        document.body.appendChild(host);
      } else {
        document.body.appendChild(f);
      }
      return loaded;`);
    const frame = inShadow
      ? await app.exec('return window.__e2eFrame')
      : await app.call('POST', '/element', { using: 'css selector', value: 'iframe.e2e-frame' });
    await app.call('POST', '/frame', { id: frame });
    try {
      const settled = await app.exec(`return (async () => {
        const reach = (get) => { try { return typeof get(); } catch { return 'blocked'; } };
        const through = async (get) => {
          let shell;
          try { shell = get(); } catch { return 'blocked'; }
          if (!shell) return 'none';
          return shell.invoke('app_info').then(() => 'answered', () => 'refused');
        };
        return {
          shell: typeof window.__drovantaShell,
          parentShell: reach(() => parent.__drovantaShell),
          topShell: reach(() => top.__drovantaShell),
          kept: await through(() => top.__e2eKept),
          listen: (() => { try { top.__e2eKept.listen('files-changed', () => {}); return 'listening'; } catch { return 'refused'; } })(),
          call: await fetch('ipc://localhost/app_info', { method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } })
            .then((r) => r.status, () => 'rejected'),
          clipboard: navigator.clipboard ? await navigator.clipboard.readText().then(() => 'read', () => 'refused') : 'refused',
          paste: document.execCommand('paste'),
        };
      })();`);
      assert.equal(settled.shell, 'undefined', kind);
      assert.ok(['undefined', 'blocked'].includes(settled.parentShell), `${kind}: parent ${settled.parentShell}`);
      assert.ok(['undefined', 'blocked'].includes(settled.topShell), `${kind}: top ${settled.topShell}`);
      assert.ok(['refused', 'blocked'].includes(settled.kept), `${kind}: kept reference ${settled.kept}`);
      assert.equal(settled.listen, 'refused', kind);
      assert.ok(settled.call === 403 || settled.call === 'rejected', `${kind}: ${settled.call}`);
      assert.equal(settled.clipboard, 'refused', kind);
      assert.equal(settled.paste, false, kind);
    } finally {
      await app.call('POST', '/frame/parent', {});
    }
    // Once the frame is gone, the page's own bridge answers again.
    await app.exec(`document.querySelectorAll('.e2e-frame').forEach((e) => e.remove()); delete window.__e2eFrame; return true;`);
    assert.equal((await appInfo()).ok, true, `${kind}: the top frame answers after the frame went`);
  });
}

test('inline script in a same-origin frame does not run', async () => {
  const ran = await app.exec(`
    window.__frameRan = false;
    const f = document.createElement('iframe');
    f.srcdoc = '<script>parent.__frameRan = true<\\/script>';
    document.body.appendChild(f);
    return new Promise((r) => setTimeout(() => { f.remove(); r(window.__frameRan); }, 1000));`);
  assert.equal(ran, false);
});

test('the top frame reaches the host; page script gets no clipboard read of its own', async () => {
  assert.equal((await appInfo()).ok, true);
  const clip = await app.exec(`return (async () => ({
      paste: document.execCommand('paste'),
      read: await navigator.clipboard.readText().then(() => 'read', () => 'refused'),
    }))();`);
  assert.deepEqual(clip, { paste: false, read: 'refused' });
});
