// The executable as a process: modes, exit codes, no display, and the single-instance guard.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { binary, freshProfile } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('thumbnail mode checks its arguments and exits', () => {
  const cases = [
    [['--vorschaubild', 'a', 'b'], 2],
    [['--vorschaubild', 'src', '4294967296', 'out'], 2],
    [['--vorschaubild', 'src', '+4294967295', 'out'], 1],
  ];
  for (const [args, code] of cases) assert.equal(spawnSync(binary, args).status, code, args.join(' '));
});

test('without a display the program says so and exits 101', () => {
  const env = { ...process.env, ...freshProfile().env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(binary, [], { env, encoding: 'utf8' });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /^drov:anta Zivevuve konnte nicht starten: /);
});

// Whether the X window titled like the main window is mapped (shown).
function mainWindowMapped() {
  const out = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const ids = [...out.matchAll(/^\s+(0x[0-9a-f]+) "drov:anta Zivevuve"/gm)].map((m) => m[1]);
  return ids.some((id) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })));
}

async function until(check, ms = 15000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) return false;
    await sleep(100);
  }
  return true;
}

test('a second launch hands over and exits 0; the first shows its window unless --background', async () => {
  const profile = freshProfile();
  const env = { ...process.env, ...profile.env };
  delete env.DROVANTA_E2E;
  const first = spawn(binary, ['--background'], { env, stdio: 'ignore' });
  try {
    const log = join(profile.dirs.data, 'app.log');
    assert.ok(await until(() => existsSync(log) && readFileSync(log, 'utf8').includes('[start] drov:anta Zivevuve ')), 'first instance started');
    await sleep(500);
    assert.equal(mainWindowMapped(), false, 'started with --background: hidden');

    const quiet = spawnSync(binary, ['--background'], { env, timeout: 10000 });
    assert.equal(quiet.status, 0);
    await sleep(500);
    assert.equal(mainWindowMapped(), false, 'a second launch with --background changes nothing');

    const second = spawnSync(binary, ['some-file.txt'], { env, timeout: 10000 });
    assert.equal(second.status, 0);
    assert.ok(await until(mainWindowMapped, 5000), 'the first instance brought its window to the front');
    const startLines = readFileSync(log, 'utf8').split('\n').filter((l) => l.includes('[start] drov:anta Zivevuve '));
    assert.equal(startLines.length, 1, 'the second launch wrote no log entry');
  } finally {
    first.kill('SIGTERM');
  }
});
