// Self-update against a release server of Python's http.server on 127.0.0.1, with keys and
// signatures of Debian's minisign: the program runs "as" a stub AppImage; a manual check
// downloads the signed release with progress, the install swaps the stub file and starts the
// new one, which records its version, arguments and the process it replaces. The same runs
// through the interface: the account menu's check, the dialog and its restart button, and the
// toast of a just-taken update, which shows once.
// Run with: e2e/desktop/run.sh e2e/desktop/update.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshProfile, launch } from './webdriver.mjs';
import { have } from './xdesktop.mjs';

const skip = !(have('minisign') && have('python3')) && 'minisign or python3 is not installed';
const dir = mkdtempSync(join(tmpdir(), 'drovanta-update-'));
let server;
let app;
after(async () => {
  await app?.close().catch(() => {});
  server?.kill('SIGTERM');
});

const port = () => new Promise((ok) => { const s = createServer(); s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => ok(p)); }); });
const sh = (cmd, args) => execFileSync(cmd, args, { stdio: 'ignore' });

test('a manual check downloads with progress; the install swaps the AppImage and the new one starts', { skip }, async () => {
  const p = await port();
  const base = `http://127.0.0.1:${p}`;
  sh('minisign', ['-G', '-W', '-p', join(dir, 'k.pub'), '-s', join(dir, 'k.key')]);
  const log = join(dir, 'stub.log');
  // The release: a stub that records what started it.
  const pkg = join(dir, 'p.AppImage');
  writeFileSync(pkg, `#!/bin/sh\necho "0.1.22 after=$DROVANTA_RESTART_AFTER args=$*" >> ${log}\n# ${'x'.repeat(300000)}\n`);
  sh('minisign', ['-S', '-s', join(dir, 'k.key'), '-m', pkg, '-t', 'version:0.1.22']);
  const manifest = join(dir, 'latest.json');
  writeFileSync(manifest, JSON.stringify({
    version: '0.1.22', channel: 'stable', notes: 'n', pub_date: '2026-12-01T10:00:00Z', notesI18n: { de: 'Neu', en: 'New' }, stateVersions: [3],
    platforms: { 'linux-x86_64': { url: `${base}/p.AppImage`, signature: readFileSync(`${pkg}.minisig`).toString('base64') } },
  }));
  sh('minisign', ['-S', '-s', join(dir, 'k.key'), '-m', manifest, '-t', 'manifest']);
  server = spawn('python3', ['-m', 'http.server', String(p), '--bind', '127.0.0.1', '--directory', dir], { stdio: 'ignore' });
  for (let i = 0; i < 50; i++) {
    if (await fetch(`${base}/latest.json`).then((r) => r.ok, () => false)) break;
    await sleep(100);
  }
  // The installed program as the AppImage runtime names it.
  const installed = join(dir, 'installed.AppImage');
  writeFileSync(installed, '#!/bin/sh\necho old\n');
  chmodSync(installed, 0o755);
  const profile = freshProfile();
  app = await launch({
    profile,
    env: { APPIMAGE: installed, DROVANTA_UPDATE_URL: `${base}/latest.json`, DROVANTA_UPDATE_PUBKEY: Buffer.from(readFileSync(join(dir, 'k.pub'))).toString('base64') },
  });
  const status = await app.invoke('update_status');
  assert.equal(status.value.supported, true, JSON.stringify(status));
  await app.exec('window.__progress = []; window.__drovantaShell.listen("update-progress", (p) => window.__progress.push(p)); return true');
  const checked = await app.invoke('update_check', { manual: true });
  assert.equal(checked.ok, true, JSON.stringify(checked));
  assert.equal(checked.value.version, '0.1.22');
  const size = readFileSync(pkg).length;
  const progress = await app.exec('return window.__progress');
  assert.deepEqual(progress.at(-1), { downloaded: size, total: size });
  assert.equal((await app.invoke('update_status')).value.ready.version, '0.1.22');

  const pid = await app.invoke('app_info').then((r) => r.value?.pid ?? null).catch(() => null);
  void app.invoke('update_install').catch(() => {});
  for (let i = 0; i < 100 && !existsSync(log); i++) await sleep(100);
  assert.ok(existsSync(log), 'the new AppImage started');
  assert.match(readFileSync(log, 'utf8'), /^0\.1\.22 after=\d+ args=/);
  if (pid) assert.match(readFileSync(log, 'utf8'), new RegExp(`after=${pid} `));
  assert.equal(readFileSync(installed, 'utf8'), readFileSync(pkg, 'utf8'));
  const note = JSON.parse(readFileSync(join(profile.dirs.data, 'update-notice.json'), 'utf8'));
  assert.deepEqual(note, { from: '0.1.21', to: '0.1.22', notes: { de: 'Neu', en: 'New' } });
  assert.ok(existsSync(join(profile.dirs.data, 'update-backups')));
});

// A python3 http.server that hands out AppImages in small chunks with pauses, so that a download
// takes a few seconds and the page sees its progress.
const SLOW_SERVER = `
import http.server, sys, time
class Slow(http.server.SimpleHTTPRequestHandler):
    def copyfile(self, source, dest):
        if not self.path.endswith('.AppImage'):
            return super().copyfile(source, dest)
        while True:
            chunk = source.read(64 * 1024)
            if not chunk:
                break
            dest.write(chunk)
            dest.flush()
            time.sleep(0.12)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), lambda *a: Slow(*a, directory=sys.argv[2])).serve_forever()
`;

const menuEntry = (pattern) =>
  `const e = [...document.querySelectorAll(".ui-menu [role=menuitem]")].find((x) => ${pattern}.test(x.textContent.trim())); if (!e) return false; e.click(); return true;`;

test('through the interface: the menu check downloads with progress, the dialog restarts into the new AppImage, and a taken update is told once', { skip }, async () => {
  const own = mkdtempSync(join(tmpdir(), 'drovanta-update-ui-'));
  const p = await port();
  const base = `http://127.0.0.1:${p}`;
  sh('minisign', ['-G', '-W', '-p', join(own, 'k.pub'), '-s', join(own, 'k.key')]);
  const log = join(own, 'stub.log');
  const pkg = join(own, 'p.AppImage');
  // About 2 MiB: some 30 chunks, about four seconds on the slow server.
  writeFileSync(pkg, `#!/bin/sh\necho "0.1.22 after=$DROVANTA_RESTART_AFTER args=$*" >> ${log}\n# ${'x'.repeat(2 * 1024 * 1024)}\n`);
  sh('minisign', ['-S', '-s', join(own, 'k.key'), '-m', pkg, '-t', 'version:0.1.22']);
  const manifest = join(own, 'latest.json');
  writeFileSync(manifest, JSON.stringify({
    version: '0.1.22', channel: 'stable', notes: 'n', pub_date: '2026-12-01T10:00:00Z',
    notesI18n: { de: 'Schneller\n- weniger Klicks', en: 'Faster\n- fewer clicks' }, stateVersions: [3],
    platforms: { 'linux-x86_64': { url: `${base}/p.AppImage`, signature: readFileSync(`${pkg}.minisig`).toString('base64') } },
  }));
  sh('minisign', ['-S', '-s', join(own, 'k.key'), '-m', manifest, '-t', 'manifest']);
  const slow = spawn('python3', ['-c', SLOW_SERVER, String(p), own], { stdio: 'ignore' });
  let ui;
  try {
    for (let i = 0; i < 50; i++) {
      if (await fetch(`${base}/latest.json`).then((r) => r.ok, () => false)) break;
      await sleep(100);
    }
    const installed = join(own, 'installed.AppImage');
    writeFileSync(installed, '#!/bin/sh\necho old\n');
    chmodSync(installed, 0o755);
    const profile = freshProfile();
    mkdirSync(profile.dirs.data, { recursive: true });
    // A note of an update to this very version, as the install before the restart leaves it.
    writeFileSync(join(profile.dirs.data, 'update-notice.json'), JSON.stringify({ from: '0.1.20', to: '0.1.21', notes: { de: 'Neu in dieser Version', en: 'New in this version' } }));
    const env = { APPIMAGE: installed, DROVANTA_UPDATE_URL: `${base}/latest.json`, DROVANTA_UPDATE_PUBKEY: Buffer.from(readFileSync(join(own, 'k.pub'))).toString('base64') };
    ui = await launch({ profile, env });

    // The taken update: a toast with the way to what is new.
    const toast = await ui.waitFor('const t = [...document.querySelectorAll(".app-toast")].find((e) => /Aktualisiert auf 0\\.1\\.21|Updated to 0\\.1\\.21/.test(e.textContent)); return t ? t.textContent : null', 15000);
    assert.match(toast, /Neuigkeiten|What's new/);
    await ui.exec('[...document.querySelectorAll(".app-toast")].find((e) => /0\\.1\\.21/.test(e.textContent)).querySelector(".app-toast-action").click(); return true');
    const newIn = await ui.waitFor('const d = document.querySelector("[role=dialog]"); return d && /Neu in 0\\.1\\.21|New in 0\\.1\\.21/.test(d.textContent) ? d.textContent : null');
    assert.match(newIn, /Neu in dieser Version|New in this version/);
    await ui.screenshot('update-whats-new');
    await ui.exec('document.querySelector("[role=dialog] .app-dialog-close").click(); return true');
    await ui.waitFor('return !document.querySelector("[role=dialog]")');

    // What the page sees while the check runs: the progress events and the running activity.
    await ui.exec(`window.__progress = []; window.__drovantaShell.listen("update-progress", (p) => window.__progress.push(p));
      window.__sawRunning = false;
      new MutationObserver(() => { if (document.querySelector(".tr-button.is-running")) window.__sawRunning = true; }).observe(document.body, { subtree: true, childList: true, attributes: true });
      return true`);
    await ui.exec('document.querySelector(".titlebar-account").click(); return true');
    const offered = await ui.waitFor(menuEntry('/^(Nach Updates suchen|Check for updates)\\s*…$/')).catch(() => false);
    assert.ok(offered, `the account menu offers the check: ${JSON.stringify(await ui.exec('return [...document.querySelectorAll(".ui-menu [role=menuitem]")].map((e) => e.textContent.trim())'))}`);
    const title = await ui.waitFor('const d = document.querySelector("[role=dialog]"); return d && /Update auf 0\\.1\\.22|Update to 0\\.1\\.22/.test(d.textContent) ? d.textContent : null', 60000);
    assert.match(title, /weniger Klicks|fewer clicks/);
    const progress = await ui.exec('return window.__progress');
    const size = readFileSync(pkg).length;
    assert.ok(progress.length >= 2, `progress in steps: ${JSON.stringify(progress)}`);
    assert.deepEqual(progress.at(-1), { downloaded: size, total: size });
    assert.equal(await ui.exec('return window.__sawRunning'), true, 'the title bar showed the running download');
    // The title bar and the account menu follow the ready release.
    assert.ok(await ui.exec('return !!document.querySelector(".titlebar-update")'));
    await ui.screenshot('update-dialog-ready');
    // The keyboard reaches the restart button.
    const focused = await ui.exec('const b = [...document.querySelectorAll("[role=dialog] button")].find((x) => /^(Jetzt neu starten|Restart now)$/.test(x.textContent.trim())); b.focus(); return document.activeElement === b && !b.disabled');
    assert.equal(focused, true);
    // The program quits for the restart: the click runs after the script has answered.
    await ui.exec('const b = document.activeElement; setTimeout(() => b.click(), 50); return true');
    for (let i = 0; i < 150 && !existsSync(log); i++) await sleep(100);
    assert.ok(existsSync(log), 'the new AppImage started');
    assert.match(readFileSync(log, 'utf8'), /^0\.1\.22 after=\d+ args=/);
    assert.equal(readFileSync(installed, 'utf8'), readFileSync(pkg, 'utf8'));
    await ui.close().catch(() => {});
    ui = null;

    // The next start of the same profile: the note was taken, no toast of it again.
    ui = await launch({ profile, env: { ...env, DROVANTA_UPDATE_URL: `${base}/none.json` } });
    await ui.waitFor('return !!document.querySelector("#app-ready")', 30000);
    await sleep(1500);
    const again = await ui.exec('return [...document.querySelectorAll(".app-toast")].some((e) => /Aktualisiert auf|Updated to/.test(e.textContent))');
    assert.equal(again, false);
  } finally {
    await ui?.close().catch(() => {});
    slow.kill('SIGTERM');
  }
});
