// The notice list and the progress activities in the real program: failed host file operations
// summed up in one notice, and an index rebuild cut short by a kill named at the next start.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const english = { LANGUAGE: 'en', LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' };

test('seven failed file operations give one notice naming seven, with five details', async () => {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Firma');
  mkdirSync(root, { recursive: true });
  const app = await launch({ profile, env: english });
  try {
    await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: root }] });
    await app.waitFor('return !!window.__drovantaTest?.hinweise');
    const row = await app.exec(`
      const shell = window.__drovantaShell;
      const errors = [];
      for (let i = 0; i < 7; i++) {
        await shell.invoke('files_read', { path: ${JSON.stringify(root)} + '/fehlt-' + i + '.txt' })
          .then(() => errors.push('read succeeded'), (e) => errors.push(String(e)));
      }
      const h = window.__drovantaTest.hinweise;
      h.meldeDateivorgaenge(errors);
      const list = h.getHinweise();
      return { count: list.length, row: list[0] };`);
    assert.equal(row.count, 1);
    assert.equal(row.row.was, '7 file operations not done');
    assert.equal(row.row.warum, 'not found');
    assert.equal(row.row.key, 'dateien:vorgang:notFound');
    const details = row.row.detail.split(' | ');
    assert.equal(details.length, 5);
    for (const d of details) assert.match(d, /os error 2/);
  } finally {
    await app.close();
  }
});

function bigTree(root) {
  execFileSync('python3', ['-c', `
import os, sys
base = sys.argv[1]
for d in range(3000):
    p = os.path.join(base, f'g{d // 100}', f'd{d}')
    os.makedirs(p)
    for f in range(40):
        os.close(os.open(os.path.join(p, f'f{f}.txt'), os.O_CREAT | os.O_WRONLY, 0o644))
`, root]);
}

// Rebuilds run at the lowest priority: with every core busy at normal priority a rebuild lasts
// long enough to be seen and cut short, as on a busy workstation. Two loops a core: with one, the
// rebuild took 4–7 s here, and a faster machine can finish it before the activity watcher's first
// look, 1.5 s after the rebuild began; with two it took 18–22 s.
function busyCores() {
  const hogs = [...cpus(), ...cpus()].map(() => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  return () => hogs.forEach((h) => h.kill('SIGKILL'));
}

test('an index rebuild cut short by a kill is named at the next start', async () => {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Gross');
  bigTree(root);
  let app = await launch({ profile });
  let idle = () => {};
  try {
    await app.waitFor('return !!window.__drovantaTest?.hinweise');
    // Only the rebuild is to be held back, not the start.
    idle = busyCores();
    await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: root }] });
    // The watcher writes the running activity to local storage; kill once it is there.
    await app.waitFor(`return (localStorage.getItem('dv.activity.open') || '').includes('index:root:company');`, 20000);
    const status = await app.invoke('files_index_status');
    assert.ok(status.value.some((s) => s.building), 'the rebuild still runs when the program is killed');
    const pid = execFileSync('pgrep', ['-P', String(app.driver.pid)]).toString().trim().split('\n')[0];
    // Give the web view's storage a moment to reach the disk, as it would in a real session.
    await new Promise((r) => setTimeout(r, 1500));
    process.kill(Number(pid), 'SIGKILL');
  } finally {
    idle();
    await app.close();
  }
  app = await launch({ profile });
  try {
    const log = join(profile.dirs.data, 'app.log');
    await app.waitFor('return !!window.__drovantaTest?.hinweise');
    const end = Date.now() + 10000;
    let text = '';
    while (Date.now() < end) {
      text = readFileSync(log, 'utf8');
      if (text.includes('beim letzten Beenden unterbrochen')) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.match(text, /beim letzten Beenden unterbrochen: index:root:company/);
  } finally {
    await app.close();
  }
});
