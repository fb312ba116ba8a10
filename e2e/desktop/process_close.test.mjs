// Closing the main window ends the process cleanly, whatever is still at work: a large copy
// with the watcher busy, open folder choosers. And a dozen open choosers starve nothing.
// The long form (300,000 files, 20 runs) is scripts/close-during-copy.sh.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { binary, freshProfile, launch } from './webdriver.mjs';
import { settled } from './wait.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const FILES = Number(process.env.DROVANTA_CLOSE_FILES ?? 20000);
// The long form prepares its source tree once: the folder "quelle" inside a root folder.
const SOURCE = process.env.DROVANTA_CLOSE_SOURCE;
const onlyCopy = process.env.DROVANTA_CLOSE_ONLY_COPY ? 'long form: only the copy' : false;

// A launch through a wrapper that records how the executable ended: its exit code, or 128 plus
// the signal that killed it.
async function launchRecorded(profile) {
  const status = join(profile.dirs.root, 'exit-status');
  const wrapper = join(profile.dirs.root, 'recorded.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@"\necho $? > "${status}"\n`);
  chmodSync(wrapper, 0o755);
  const app = await launch({ profile, program: wrapper });
  return { app, status };
}

async function exitStatus(file, ms) {
  const end = Date.now() + ms;
  while (!existsSync(file) || readFileSync(file, 'utf8').trim() === '') {
    if (Date.now() > end) return null;
    await sleep(20);
  }
  return Number(readFileSync(file, 'utf8').trim());
}

// Titles of the X windows that are mapped now.
function mappedTitles() {
  const out = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  return [...out.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);
}

const until = (check, ms) => settled(check, ms, 50);

// Opens `n` folder choosers without waiting for them.
const openChoosers = (app, n, title) =>
  app.exec(
    `const [n, title] = arguments;
     window.__choosers = [];
     for (let i = 0; i < n; i++) window.__choosers.push(window.__drovantaShell.invoke('pick_folder', { title }));
     return true;`,
    n, title,
  );

function makeSource(firma, files) {
  for (let d = 0; d < files / 1000; d++) {
    const dir = join(firma, 'quelle', `d${d}`);
    mkdirSync(dir, { recursive: true });
    for (let i = 0; i < 1000; i++) writeFileSync(join(dir, `f${i}.txt`), 'x');
  }
}

test('closing the window during a large copy with the watcher busy exits 0', async () => {
  const profile = freshProfile();
  const firma = SOURCE ? dirname(SOURCE) : join(profile.dirs.root, 'Firma');
  if (SOURCE) rmSync(join(firma, 'kopie'), { recursive: true, force: true });
  else makeSource(firma, FILES);
  const { app, status } = await launchRecorded(profile);
  try {
    const set = await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: firma }] });
    assert.equal(set.ok, true, JSON.stringify(set));
    await app.exec(
      `const [from, to] = arguments;
       window.__drovantaShell.invoke('files_apply', { ops: [{ op: 'copy', from, to }] }).catch(() => {});
       return true;`,
      join(firma, 'quelle'), join(firma, 'kopie'),
    );
    const copying = await until(() => existsSync(join(firma, 'kopie')) && readdirSync(join(firma, 'kopie')).length > 1, 20000);
    assert.ok(copying, 'the copy is under way');
    await app.invoke('plugin:window|close').catch(() => null);
    assert.equal(await exitStatus(status, 30000), 0);
  } finally {
    await app.close();
  }
});

test('closing the window with the folder chooser open ends the process within 2 s', { skip: onlyCopy }, async () => {
  const profile = freshProfile();
  const { app, status } = await launchRecorded(profile);
  try {
    await openChoosers(app, 1, 'e2e chooser');
    assert.ok(await until(() => mappedTitles().includes('e2e chooser'), 10000), 'the chooser is open');
    const closed = Date.now();
    await app.exec(`window.__drovantaShell.invoke('plugin:window|close'); return true;`).catch(() => null);
    assert.equal(await exitStatus(status, 2000), 0, 'the process ended with 0 within 2 s');
    assert.ok(Date.now() - closed <= 2000);
  } finally {
    await app.close();
  }
});

test('twelve open folder choosers leave the state commands answering', { skip: onlyCopy }, async () => {
  const { app } = await launchRecorded(freshProfile());
  try {
    await openChoosers(app, 12, 'e2e twelve');
    assert.ok(await until(() => mappedTitles().filter((t) => t === 'e2e twelve').length >= 12, 15000), 'twelve choosers open');
    const answered = await app.exec(`
      const shell = window.__drovantaShell;
      const line = new TextEncoder().encode('{"seq":1}\\n');
      const timeout = new Promise((r) => setTimeout(() => r('timed out'), 3000));
      const both = Promise.all([
        shell.invoke('state_append', line).then((v) => v),
        shell.invoke('state_kept', { account: 'a@b' }).then((v) => v),
      ]).then(() => 'answered', (e) => 'failed: ' + e);
      return Promise.race([both, timeout]);`);
    assert.equal(answered, 'answered');
    // Closing the window cancels every chooser: each call settles with null.
    const settled = await app.exec(`
      window.__drovantaShell.invoke('plugin:window|close');
      return Promise.race([Promise.all(window.__choosers).then((v) => v.every((x) => x === null)),
                           new Promise((r) => setTimeout(() => r('pending'), 1500))]);`).catch(() => 'window gone');
    assert.ok(settled === true || settled === 'window gone', String(settled));
  } finally {
    await app.close();
  }
});
