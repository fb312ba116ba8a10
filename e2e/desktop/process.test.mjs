// The executable as a process: modes, exit codes, no display, and the single-instance guard.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { binary, freshProfile } from './webdriver.mjs';
import { settled } from './wait.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('thumbnail mode checks its arguments and exits', () => {
  const cases = [
    [['--vorschaubild', 'a', 'b'], 2],
    [['--vorschaubild', 'src', '4294967296', 'out'], 2],
    [['--vorschaubild', 'src', '+4294967295', 'out'], 1],
  ];
  for (const [args, code] of cases) assert.equal(spawnSync(binary, args).status, code, args.join(' '));
});

test('the reader and the stdio bridge exit 0 when standard input ends, with no window and no log', () => {
  for (const mode of ['--drovanta-reader', '--mcp-stdio']) {
    const profile = freshProfile();
    const env = { ...process.env, ...profile.env };
    const quiet = spawnSync(binary, [mode], { env, input: '', timeout: 10000, encoding: 'utf8' });
    assert.equal(quiet.status, 0, mode);
    const asked = spawnSync(binary, [mode], {
      env, timeout: 10000, encoding: 'utf8',
      input: '{"jsonrpc":"2.0","id":7,"method":"tools/list"}\n{"jsonrpc":"2.0","method":"notifications/initialized"}\n',
    });
    assert.equal(asked.status, 0, mode);
    const lines = asked.stdout.trim().split('\n').map((l) => JSON.parse(l));
    if (mode === '--mcp-stdio') {
      assert.equal(lines.length, 1, 'a notification gets no answer');
      assert.equal(lines[0].id, 7);
      assert.ok(lines[0].error.message);
    } else {
      // The reader answers every line, a request it cannot read with its error in "err".
      assert.equal(lines.length, 2);
      assert.ok(lines.every((l) => typeof l.err === 'string' && Array.isArray(l.pages)), asked.stdout);
    }
    assert.equal(existsSync(join(profile.dirs.data, 'app.log')), false, `${mode} wrote no log`);
    assert.equal(existsSync(profile.dirs.data), false, `${mode} touched no data folder`);
  }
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

const until = settled;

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
