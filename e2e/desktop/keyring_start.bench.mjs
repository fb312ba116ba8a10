// Start-up with a keyring that would have to ask for a password (none yet, or a locked login
// keyring, each on a private session bus with the test prompter) against a memory-only start of
// the same build, interleaved in the same run: from the exec of the program to the interface's
// first frame (its "Erstes Bild" line in app.log), p50 and p99 of each and their ratio, and the
// prompts the starts caused (there must be none).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { keyringWithPrompter } from './m365.mjs';
import { freshProfile } from './webdriver.mjs';

const program = join(resolve(import.meta.dirname, '../..'), 'build/drovanta-projects');
const STARTS = Number(process.env.DROVANTA_BENCH_STARTS ?? 8);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wallNow = () => performance.timeOrigin + performance.now();

async function start(state) {
  const profile = freshProfile();
  const keyring = state === 'memory' ? null : await keyringWithPrompter(profile, state);
  const env = { ...process.env, ...profile.env, ...(keyring ? keyring.env : {}) };
  if (keyring) delete env.DROVANTA_AUTH_MEMORY_ONLY;
  const log = join(profile.dirs.data, 'app.log');
  const t0 = wallNow();
  const child = spawn(program, [], { env, stdio: 'ignore' });
  try {
    for (const end = Date.now() + 60000; ; await sleep(20)) {
      const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
      const app = /\[start\] Erstes Bild nach \d+ ms um (\d+)/.exec(text);
      if (app) return { ms: Number(app[1]) - t0, prompts: keyring ? keyring.prompts().length : 0 };
      assert.ok(Date.now() < end && child.exitCode === null, 'the program showed no first frame');
    }
  } finally {
    await new Promise((done) => {
      if (child.exitCode !== null) return done();
      child.once('exit', done);
      child.kill('SIGTERM');
    });
    keyring?.stop();
    try {
      rmSync(profile.dirs.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch {
      // The web processes may still write their caches for a moment: left in the temporary folder.
    }
  }
}

test('first frame with a keyring that would prompt against a memory-only start', { timeout: 900000 }, async () => {
  const states = ['memory', 'none', 'locked'];
  for (const s of states) await start(s);  // not counted: warms the disk cache
  const samples = Object.fromEntries(states.map((s) => [s, []]));
  let prompts = 0;
  for (let i = 0; i < STARTS; i++)
    for (let k = 0; k < states.length; k++) {
      const s = states[(i + k) % states.length];
      const r = await start(s);
      samples[s].push(r.ms);
      prompts += r.prompts;
    }
  const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
  const ms = (v) => `${v.toFixed(0)} ms`;
  console.log(`load average: ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  for (const s of ['none', 'locked'])
    console.log(`first frame, ${s === 'none' ? 'no keyring yet' : 'locked keyring'} vs memory only (${STARTS} starts each, interleaved): ` +
      `program p50 ${ms(q(samples[s], 0.5))} p99 ${ms(q(samples[s], 0.99))} | memory only p50 ${ms(q(samples.memory, 0.5))} ` +
      `p99 ${ms(q(samples.memory, 0.99))} | ratio p50 ${(q(samples[s], 0.5) / q(samples.memory, 0.5)).toFixed(2)} ` +
      `p99 ${(q(samples[s], 0.99) / q(samples.memory, 0.99)).toFixed(2)}`);
  console.log(`prompts during the starts: ${prompts}`);
  for (const s of states) console.log(`  ${s.padEnd(7)} ${samples[s].map((v) => v.toFixed(0)).join(' ')}`);
});
