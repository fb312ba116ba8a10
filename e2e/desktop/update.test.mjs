// Self-update against a release server of Python's http.server on 127.0.0.1, with keys and
// signatures of Debian's minisign: the program runs "as" a stub AppImage; a manual check
// downloads the signed release with progress, the install swaps the stub file and starts the
// new one, which records its version, arguments and the process it replaces.
// Run with: e2e/desktop/run.sh e2e/desktop/update.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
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
