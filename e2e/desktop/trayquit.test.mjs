// The tray's quit with project windows open: every project window goes first and tells the main
// window once that it is gone, then the program ends with exit code 0. The main window writes
// each "dv-fenster:zu" it hears straight into the program's log, which outlives the page.
// Run with: e2e/desktop/run.sh e2e/desktop/trayquit.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { binary, freshProfile, launch } from './webdriver.mjs';
import { have, startWindowManager } from './xdesktop.mjs';
import { settled } from './wait.mjs';

const watcherBinary = resolve('build/tests/sni_watcher');
const skip = (!have('openbox') && 'openbox is not installed') || (!existsSync(watcherBinary) && 'build/tests/sni_watcher is not built');
const labelOf = (text) => 'fenster-' + createHash('sha256').update(text).digest('hex').slice(0, 14);
const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8' });

const until = settled;

test('the tray quit closes every project window with one "dv-fenster:zu" each, then ends with 0', { skip }, async () => {
  const wm = await startWindowManager();
  const watcher = spawn(watcherBinary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  watcher.stdout.on('data', (d) => (out += d));
  const profile = freshProfile();
  const script = join(profile.dirs.root, 'start.sh');
  const code = join(profile.dirs.root, 'exit-code');
  writeFileSync(script, `#!/bin/sh\n"${realpathSync(binary)}" "$@"\necho $? > "${code}"\n`);
  chmodSync(script, 0o755);
  let app;
  try {
    assert.ok(await until(async () => out.includes('ready')), 'tray host stand-in is on the bus');
    app = await launch({ profile, program: script, env: { LANGUAGE: 'de' } });
    await app.waitFor('return !!(window.__drovantaTest?.store && document.querySelector("#app-ready"))', 30000);
    assert.deepEqual(await app.invoke('app_background_set', { keep: true, autostart: false }), { ok: true, value: null });
    const projects = await app.exec('return window.__drovantaTest.store.getState().projects.slice(0, 2).map((p) => ({ id: p.id, name: p.name }))');
    for (const p of projects) {
      const opened = await app.invoke('fenster_oeffnen', { ort: { kind: 'project', id: p.id }, title: p.name, hash: '', geometry: null, at: null });
      assert.equal(opened.ok, true, JSON.stringify(opened));
    }
    const labels = projects.map((p) => labelOf(`projekt:${p.id}`)).sort();
    assert.deepEqual(await until(async () => {
      const list = (await app.invoke('fenster_liste')).value ?? [];
      return list.length === 2 ? [...list].sort() : null;
    }), labels);
    await app.exec(`window.__drovantaShell.listen('dv-fenster:zu', (label) =>
      window.__drovantaShell.invoke('app_log', { lines: [{ level: 'info', msg: '[e2e] zu ' + label }] }));
      return true;`);

    const [, service, path] = await until(async () => out.match(/^item (\S+) (\S+)$/m)) ?? assert.fail(`no indicator: ${out}`);
    const menu = gdbus('--dest', service, '--object-path', path, '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierItem', 'Menu').match(/objectpath '([^']+)'/)[1];
    const layout = gdbus('--dest', service, '--object-path', menu, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
    const quit = layout.match(/\((\d+), \{[^}]*'label': <'Beenden \(Automationen halten an\)'>/);
    assert.ok(quit, `quit item in the menu: ${layout}`);
    gdbus('--dest', service, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event', '--', quit[1], 'clicked', '<0>', '0');
    assert.ok(await until(async () => existsSync(code), 20000), 'the program ended after the tray quit');
    assert.equal(readFileSync(code, 'utf8').trim(), '0');

    const heard = readFileSync(join(profile.dirs.data, 'app.log'), 'utf8').split('\n').map((l) => l.match(/\[e2e\] zu (\S+)/)?.[1]).filter(Boolean);
    assert.deepEqual(heard.sort(), labels);
  } finally {
    await app?.close().catch(() => {});
    watcher.kill('SIGTERM');
    wm.kill('SIGTERM');
  }
});
