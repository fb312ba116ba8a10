// The host's own small commands in the running program, in both languages.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { launch } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('app_info carries the device id from the per-user device-id file, also with DROVANTA_DATA_DIR set', async () => {
  const app = await launch();
  try {
    const info = await app.invoke('app_info');
    assert.equal(info.ok, true);
    const file = join(app.profile.env.XDG_DATA_HOME, 'app.drovanta.projects', 'device-id');
    const stored = readFileSync(file, 'utf8').trim();
    assert.match(stored, /^[0-9a-f]{16}$/);
    assert.equal(info.value.deviceId, stored);
    assert.equal(info.value.platform, 'linux');
    assert.equal(info.value.e2e, true);
  } finally {
    await app.close();
  }
});

test('messages follow the environment until the interface sets the language', async () => {
  const cases = [
    [{ LANG: 'en_US.UTF-8', LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '' }, 'Address not allowed.'],
    [{ LANGUAGE: 'de', LANG: 'en_US.UTF-8', LC_ALL: '', LC_MESSAGES: '' }, 'Adresse nicht erlaubt.'],
  ];
  for (const [env, text] of cases) {
    const app = await launch({ env });
    try {
      // The interface sets its own language at boot; ask before it does, then check it stands.
      const r = await app.invoke('open_url', { url: 'ftp://x' });
      assert.deepEqual(r, { ok: false, error: text }, JSON.stringify(env));
    } finally {
      await app.close();
    }
  }
});

test('set_locale takes the tag as given: "EN" is not English', async () => {
  const app = await launch({ env: { LANG: 'en_US.UTF-8', LANGUAGE: '' } });
  try {
    // The interface tells the host its language during its start; the calls below come after that.
    await app.waitFor('return !!document.querySelector("#app-ready")');
    assert.deepEqual(await app.invoke('set_locale', { lang: 'en' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('open_url', { url: 'ftp://x' }), { ok: false, error: 'Address not allowed.' });
    assert.deepEqual(await app.invoke('set_locale', { lang: 'EN' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('open_url', { url: 'ftp://x' }), { ok: false, error: 'Adresse nicht erlaubt.' });
  } finally {
    await app.close();
  }
});

test('app_log writes masked entries with the level as the host knows it', async () => {
  const app = await launch();
  try {
    const r = await app.invoke('app_log', { lines: [{ level: 'InFo', msg: '[t] an jemand@example.org, x' }] });
    assert.deepEqual(r, { ok: true, value: null });
    const log = join(app.profile.dirs.data, 'app.log');
    let text = '';
    for (let i = 0; i < 50 && !text.includes('[t] an'); i++) {
      await sleep(100);
      text = readFileSync(log, 'utf8');
    }
    assert.match(text, /\dZ info  \[t\] an \[mail\], x\n/);
    assert.ok(!text.includes('jemand@example.org'));
  } finally {
    await app.close();
  }
});

test('list_local_dirs answers the plain sub-folders of a folder, and the path with the reason when it cannot', async () => {
  const { mkdtempSync, mkdirSync, symlinkSync, writeFileSync, rmSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-dirs-'));
  for (const name of ['.git', '~tmp', 'Projekte', 'Büro']) mkdirSync(join(dir, name));
  writeFileSync(join(dir, 'Notiz.txt'), 'n');
  symlinkSync('/etc', join(dir, 'Verweis'));
  const app = await launch({ env: { LANGUAGE: 'en' } });
  try {
    const r = await app.invoke('list_local_dirs', { path: dir });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual(r.value.map((d) => d.name).sort(), ['Büro', 'Projekte']);
    for (const d of r.value) assert.ok(d.mtimeMs > 1.6e12, JSON.stringify(d));
    const missing = await app.invoke('list_local_dirs', { path: join(dir, 'fehlt') });
    assert.equal(missing.ok, false);
    assert.match(missing.error, new RegExp(`^${join(dir, 'fehlt').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: `));
  } finally {
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
