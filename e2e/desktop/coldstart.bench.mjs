// Cold-start benchmark (run by `make bench`, not by the tests): from the exec of the program to
// the interface's first frame, against a bare WebKitGTK window loading one small page under the
// same Xvfb, ten starts of each, interleaved, with p50 and p99 of both and their ratio. Both
// pages report the wall-clock time their first frame came on screen: the interface in its
// "Rahmen" line of app.log (the window's frame, drawn before the stored state and the large
// modules are in), the peer (build/bench/bare_webview_peer) on its standard output. Both take it
// at the animation frame after the frame's own: an animation frame only begins a rendering, and
// the first composite of a start, which follows it, can take several times as long (without a
// GPU its shaders are built then). The frame of the rendered application ("Erstes Bild") is
// printed beside it against the same peer.
// With DROVANTA_BENCH_AGAINST=<another build of build/drovanta-projects>, that build starts in the
// same rounds too, and both frames are also printed as a ratio to it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { freshProfile } from './webdriver.mjs';

const root = resolve(import.meta.dirname, '../..');
const program = join(root, 'build/drovanta-projects');
const earlier = process.env.DROVANTA_BENCH_AGAINST ? resolve(process.env.DROVANTA_BENCH_AGAINST) : null;
const peer = join(root, 'build/bench/bare_webview_peer');
// DROVANTA_BENCH_STARTS asks for more starts where one run of ten is too noisy to compare two builds.
const STARTS = Number(process.env.DROVANTA_BENCH_STARTS ?? 10);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wallNow = () => performance.timeOrigin + performance.now();

function stop(child) {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(force);
      done();
    });
    child.kill('SIGTERM');
  });
}

async function startProgram(binary = program) {
  const profile = freshProfile();
  const log = join(profile.dirs.data, 'app.log');
  const t0 = wallNow();
  const child = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' });
  try {
    const end = Date.now() + 60000;
    let appSeen = null;
    for (;;) {
      const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
      const app = /\[start\] Erstes Bild nach \d+ ms um (\d+)/.exec(text);
      const frame = /\[start\] Rahmen nach \d+ ms um (\d+)/.exec(text);
      // The frame's line can follow the application's; a build that logs none counts the
      // application's frame for both.
      appSeen ??= app ? Date.now() : null;
      if (app && (frame || Date.now() - appSeen > 2000)) return { frame: Number((frame ?? app)[1]) - t0, app: Number(app[1]) - t0 };
      if (Date.now() > end || child.exitCode !== null) assert.fail('the program showed no first frame');
      await sleep(20);
    }
  } finally {
    await stop(child);
    forget(profile);
  }
}

// The web processes may still write their caches for a moment after the program has gone.
function forget(profile) {
  try {
    rmSync(profile.dirs.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch {
    // Left in the temporary folder.
  }
}

// The peer starts from a fresh home as the program does, so that neither finds warm caches
// (shaders, web storage) of an earlier start.
async function startPeer(url) {
  const profile = freshProfile();
  const t0 = wallNow();
  const child = spawn(peer, [url], { env: { ...process.env, ...profile.env }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  try {
    const end = Date.now() + 60000;
    while (!out.includes('\n')) {
      if (Date.now() > end || child.exitCode !== null) assert.fail('the bare window showed no first frame');
      await sleep(5);
    }
    return Number(out.trim()) - t0;
  } finally {
    await stop(child);
    forget(profile);
  }
}

test('cold start to the first frame against a bare web view', { timeout: 900000 }, async () => {
  assert.ok(existsSync(peer), `${peer} is missing: ninja -C build bare_webview_peer`);
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-coldstart-'));
  const page = join(dir, 'page.html');
  writeFileSync(page, '<!doctype html><html><head><meta charset="utf-8"><title>Peer</title></head>' +
    '<body><h1>Hallo</h1><p>One small page.</p></body></html>');
  const url = `file://${page}`;
  try {
    const runs = [() => startProgram(), () => startPeer(url), ...(earlier ? [() => startProgram(earlier)] : [])];
    // One start of each first, not counted: the disk cache then holds every program's files.
    for (const run of runs) await run();
    const samples = runs.map(() => []);
    for (let i = 0; i < STARTS; i++) {
      // Each round starts them in another order, so that none always follows the same one.
      for (let k = 0; k < runs.length; k++) {
        const at = (i + k) % runs.length;
        samples[at].push(await runs[at]());
      }
    }
    const [ours, bare, before] = samples;
    const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
    const ms = (v) => `${v.toFixed(0)} ms`;
    const line = (what, xs, peerName, peer) =>
      console.log(`cold start to ${what} (${STARTS} starts each, interleaved): program p50 ${ms(q(xs, 0.5))} ` +
        `p99 ${ms(q(xs, 0.99))} | ${peerName} p50 ${ms(q(peer, 0.5))} p99 ${ms(q(peer, 0.99))} | ` +
        `ratio p50 ${(q(xs, 0.5) / q(peer, 0.5)).toFixed(2)} p99 ${(q(xs, 0.99) / q(peer, 0.99)).toFixed(2)}`);
    const frames = ours.map((o) => o.frame), apps = ours.map((o) => o.app);
    console.log(`load average: ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    line('first frame', frames, 'bare web view', bare);
    line('the application\'s first frame', apps, 'bare web view', bare);
    if (before) {
      line('first frame', frames, 'earlier build', before.map((o) => o.frame));
      line('the application\'s first frame', apps, 'earlier build', before.map((o) => o.app));
    }
    const row = (xs) => xs.map((v) => v.toFixed(0)).join(' ');
    console.log(`  program: ${row(frames)}\n  app:     ${row(apps)}\n  bare:    ${row(bare)}`);
    if (before) console.log(`  earlier: ${row(before.map((o) => o.frame))}\n  its app: ${row(before.map((o) => o.app))}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
