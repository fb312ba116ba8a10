// Background mode in the running program: the autostart entry, the tray icon on the session
// bus (a stand-in tray host watches for it), hiding on close, the tray's quit and the program
// without a tray library; and the diagnostic bundle in the test home's downloads folder.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { binary, freshProfile, launch } from './webdriver.mjs';
import { settled } from './wait.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const watcherBinary = resolve('build/tests/sni_watcher');
const isRoot = process.getuid?.() === 0;

const until = (check, ms = 10000) => settled(check, ms, 100);

// A profile whose program uses its per-user data folder, so that it may touch the login.
function loginProfile() {
  const profile = freshProfile();
  delete profile.env.DROVANTA_DATA_DIR;
  profile.dirs.data = join(profile.env.XDG_DATA_HOME, 'app.drovanta.projects');
  return profile;
}

// A script that starts the program (optionally through `prefix`) and records its exit code.
function wrapper(dir, prefix = '') {
  const script = join(dir, 'start.sh');
  const code = join(dir, 'exit-code');
  writeFileSync(script, `#!/bin/sh\n${prefix}"${realpathSync(binary)}" "$@"\necho $? > "${code}"\n`);
  chmodSync(script, 0o755);
  return { script, code };
}

function gdbus(...args) {
  return execFileSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8' });
}

test('keep and autostart: exact entry, tray on the session bus, hidden on close, tray quit exits 0', async () => {
  const watcher = spawn(watcherBinary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  watcher.stdout.on('data', (d) => (out += d));
  const profile = loginProfile();
  const { script, code } = wrapper(profile.dirs.root);
  let app;
  try {
    assert.ok(await until(() => out.includes('ready')), 'tray host stand-in is on the bus');
    app = await launch({ profile, program: script, env: { LANGUAGE: 'de' } });
    assert.deepEqual(await app.invoke('app_background_set', { keep: true, autostart: true }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('app_background_keep'), { ok: true, value: true });

    const entry = join(profile.env.XDG_CONFIG_HOME, 'autostart', 'app.drovanta.projects.desktop');
    const want = '[Desktop Entry]\nType=Application\nName=drov:anta Zivevuve\n' +
      `Exec="${realpathSync(binary)}" --background\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n`;
    assert.equal(readFileSync(entry, 'utf8'), want);
    const mtime = statSync(entry).mtimeMs;
    await sleep(50);
    assert.deepEqual(await app.invoke('app_background_set', { keep: true, autostart: true }), { ok: true, value: null });
    assert.equal(statSync(entry).mtimeMs, mtime, 'an identical call leaves the entry alone');

    const item = await until(() => out.match(/^item (\S+) (\S+)$/m));
    assert.ok(item, `the indicator registered with the tray host: ${out}`);
    const [, service, path] = item;

    // Closing the main window keeps the program running, the window hidden.
    await app.invoke('plugin:window|close');
    assert.ok(await until(async () => (await app.invoke('plugin:window|is_visible')).value === false), 'hidden on close');
    assert.equal(existsSync(code), false, 'still running');

    // The tray's quit through the indicator's exported menu.
    const menu = gdbus('--dest', service, '--object-path', path, '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierItem', 'Menu').match(/objectpath '([^']+)'/)[1];
    const layout = gdbus('--dest', service, '--object-path', menu, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
    const quit = layout.match(/\((\d+), \{[^}]*'label': <'Beenden \(Automationen halten an\)'>/);
    assert.ok(quit, `quit item in the menu: ${layout}`);
    assert.match(layout, /'label': <'drov:anta Zivevuve öffnen'>/);
    gdbus('--dest', service, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event', '--', quit[1], 'clicked', '<0>', '0');
    assert.ok(await until(() => existsSync(code), 15000), 'the program ended after the tray quit');
    assert.equal(readFileSync(code, 'utf8').trim(), '0');
  } finally {
    await app?.close();
    watcher.kill('SIGTERM');
  }
});

test('with DROVANTA_DATA_DIR set the autostart entry is left alone', async () => {
  const profile = freshProfile();
  const entry = join(profile.env.XDG_CONFIG_HOME, 'autostart', 'app.drovanta.projects.desktop');
  mkdirSync(join(profile.env.XDG_CONFIG_HOME, 'autostart'), { recursive: true });
  writeFileSync(entry, 'kept');
  const app = await launch({ profile });
  try {
    assert.deepEqual(await app.invoke('app_background_set', { keep: false, autostart: false }), { ok: true, value: null });
    assert.equal(readFileSync(entry, 'utf8'), 'kept');
  } finally {
    await app.close();
  }
});

test('without an app-indicator library the program runs without a tray and says so', { skip: !isRoot && 'needs root for a private mount' }, async () => {
  const lib = '/usr/lib/x86_64-linux-gnu/libayatana-appindicator3.so.1';
  const profile = loginProfile();
  // The library is hidden in a private mount namespace of the program only.
  const prefix = existsSync(lib) ? `exec unshare -m sh -c 'mount --bind /dev/null ${lib} && exec "$0" "$@"' ` : '';
  const { script } = wrapper(profile.dirs.root, prefix);
  const app = await launch({ profile, program: script });
  try {
    assert.deepEqual(await app.invoke('app_background_set', { keep: true, autostart: true }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('app_background_keep'), { ok: true, value: false });
    assert.equal(existsSync(join(profile.env.XDG_CONFIG_HOME, 'autostart', 'app.drovanta.projects.desktop')), false);
    const log = readFileSync(join(profile.dirs.data, 'app.log'), 'utf8');
    assert.match(log, /info  \[hintergrund\] Kein Infobereich: keine AppIndicator-Bibliothek gefunden/);
  } finally {
    await app.close();
  }
});

test('app_log_bundle writes a redacted ZIP into the downloads folder', async () => {
  const profile = freshProfile();
  const { home, data } = profile.dirs;
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  mkdirSync(join(home, 'Downloads'));
  const mail = 'planted.person@example.org';
  const token = 'eyJ' + 'A'.repeat(60);
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'app.1.log'), `2026-01-01 00:00:00Z info  [alt] ${mail} ${token}\n`);
  writeFileSync(join(data, 'auth.log'), `2026-01-01 00:00:00Z login ${mail}\n`);
  writeFileSync(join(data, 'graph-account.json'), JSON.stringify({ name: 'P', email: mail, tenantId: 't1', scopes: ['Mail.Read'] }));
  writeFileSync(join(data, 'graph-pending.json'), JSON.stringify({ email: mail, tenantId: 't1' }));
  writeFileSync(join(data, 'graph-auth.json'), '{"clientId":"c"}');
  writeFileSync(join(data, 'update.json'), '{"channel":"stable"}');
  const app = await launch({ profile });
  try {
    await app.invoke('app_log', { lines: [{ level: 'info', msg: `[t] Datei „Vertrag Huber.pdf“ an ${mail}, ${token}` }] });
    const r = await app.invoke('app_log_bundle', { summary: '{}' });
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.match(r.value, new RegExp(`^${join(home, 'Downloads')}/drovanta-protokoll-\\d{4}-\\d{2}-\\d{2}-\\d{4}\\.zip$`));
    const now = new Date();
    const day = now.toISOString().slice(0, 10);
    assert.ok(r.value.includes(`drovanta-protokoll-${day}-`), 'UTC date in the name');

    const listing = execFileSync('unzip', ['-Z1', r.value], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(listing, ['info.txt', 'app.log', 'app.1.log', 'auth.log', 'konto.json', 'anmeldung-wartet.json',
      'anmeldung.json', 'update.json', 'zustand.json']);
    assert.equal(spawnSync('unzip', ['-tq', r.value]).status, 0, 'unzip -t');
    const py = spawnSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.testzip())', r.value],
      { encoding: 'utf8' });
    assert.equal(py.stdout.trim(), 'None', py.stderr);

    const size = statSync(r.value).size;
    assert.ok(readFileSync(join(data, 'app.log'), 'utf8').includes(`info  [protokoll] ZIP gespeichert (${size} Bytes)`));
    const all = execFileSync('unzip', ['-p', r.value], { encoding: 'utf8' });
    assert.equal(all.includes(mail), false, 'no mail address survives');
    assert.equal(all.includes(token), false, 'no token survives');
    assert.equal(all.includes('Vertrag Huber'), false, 'quoted file names are pseudonyms');
    assert.match(all, /„#[0-9a-f]{6}\.pdf“/);
    assert.equal(execFileSync('unzip', ['-p', r.value, 'zustand.json'], { encoding: 'utf8' }), '{}');
  } finally {
    await app.close();
  }
});
