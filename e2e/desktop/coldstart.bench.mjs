// Cold-start benchmark (run by `make bench`, not by the tests): from the exec of the program to
// each of the three stages of its start on screen, against a bare WebKitGTK window loading one
// small page under the same Xvfb, ten starts of each, interleaved, with p50 and p99 of both and
// their ratio, and the load average. The stages, each from the interface's app.log with the
// wall-clock time it came on screen: the window's frame drawn before the application is in
// ("Rahmen"), the application's frame ("Erstes Bild") and the first view's content ("Erste
// Ansicht"). The peer (build/bench/bare_webview_peer) prints its first frame on its standard
// output; it starts with WebKit's own painting and, where GL is a software rasteriser, also with
// the painting the program chooses there. All take the time at the animation frame after the frame's own: an animation frame only
// begins a rendering, and the first composite of a start, which follows it, can take several
// times as long (without a GPU its shaders are built then). The program's own line "nach … ms"
// counts from the page's start; the exec lies before that, which is why the wall-clock times are
// compared here.
// With DROVANTA_BENCH_AGAINST=<another build of build/drovanta-projects>, that build starts in the
// same rounds too, and every stage is also printed as a ratio to it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { SOFTWARE_PAINTING, forget, softwareGl, stop } from './benchProcesses.mjs';
import { freshProfile } from './webdriver.mjs';

const root = resolve(import.meta.dirname, '../..');
// DROVANTA_BENCH_PROGRAM starts another build in the program's place, so that the build tree can change meanwhile.
const program = process.env.DROVANTA_BENCH_PROGRAM ? resolve(process.env.DROVANTA_BENCH_PROGRAM) : join(root, 'build/drovanta-projects');
const earlier = process.env.DROVANTA_BENCH_AGAINST ? resolve(process.env.DROVANTA_BENCH_AGAINST) : null;
const peer = join(root, 'build/bench/bare_webview_peer');
// DROVANTA_BENCH_STARTS asks for more starts where one run of ten is too noisy to compare two builds.
const STARTS = Number(process.env.DROVANTA_BENCH_STARTS ?? 10);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wallNow = () => performance.timeOrigin + performance.now();


async function startProgram(binary = program) {
  const profile = freshProfile();
  const log = join(profile.dirs.data, 'app.log');
  const t0 = wallNow();
  const child = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' });
  try {
    const end = Date.now() + 60000;
    let appSeen = null;
    const at = (text, stage) => {
      const m = new RegExp(`\\[start\\] ${stage} nach \\d+ ms um (\\d+)`).exec(text);
      return m ? Number(m[1]) - t0 : null;
    };
    for (;;) {
      const text = existsSync(log) ? readFileSync(log, 'utf8') : '';
      const stages = { frame: at(text, 'Rahmen'), app: at(text, 'Erstes Bild'), view: at(text, 'Erste Ansicht') };
      // The frame's line can follow the application's; a build that draws none counts the
      // application's frame for it. An earlier build may log no view: its figure stays empty.
      appSeen ??= stages.app !== null ? Date.now() : null;
      if (stages.app !== null && (stages.view !== null || Date.now() - appSeen > 5000))
        return { frame: stages.frame ?? stages.app, app: stages.app, view: stages.view ?? NaN };
      if (Date.now() > end || child.exitCode !== null) assert.fail(`the program did not reach every stage: ${JSON.stringify(stages)}`);
      await sleep(20);
    }
  } finally {
    await stop(child);
    forget(profile.dirs.root);
  }
}


// The peer starts from a fresh home as the program does, so that neither finds warm caches
// (shaders, web storage) of an earlier start.
async function startPeer(url, painting = {}) {
  const profile = freshProfile();
  const t0 = wallNow();
  const child = spawn(peer, [url], { env: { ...process.env, ...profile.env, ...painting }, stdio: ['ignore', 'pipe', 'ignore'] });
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
    forget(profile.dirs.root);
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
    // The bare window with WebKit's own painting, and once more with the painting the program
    // chooses where GL is a software rasteriser (CPU painting, no DMA-buffer renderer), which
    // starts faster there: the program's lead over the first would partly be that choice.
    const runs = [() => startProgram(), () => startPeer(url), () => startPeer(url, SOFTWARE_PAINTING), ...(earlier ? [() => startProgram(earlier)] : [])];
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
    const [ours, bare, bareSoft, before] = samples;
    const q = (xs, p) => { const s = [...xs].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
    const ms = (v) => `${v.toFixed(0)} ms`;
    const line = (what, xs, peerName, peer) =>
      console.log(`cold start to ${what} (${STARTS} starts each, interleaved): program p50 ${ms(q(xs, 0.5))} ` +
        `p99 ${ms(q(xs, 0.99))} | ${peerName} p50 ${ms(q(peer, 0.5))} p99 ${ms(q(peer, 0.99))} | ` +
        `ratio p50 ${(q(xs, 0.5) / q(peer, 0.5)).toFixed(2)} p99 ${(q(xs, 0.99) / q(peer, 0.99)).toFixed(2)}`);
    const stages = [
      ['the window\'s frame', 'frame'],
      ['the application\'s frame', 'app'],
      ['the first view\'s content', 'view'],
    ];
    console.log(`load average: ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    for (const [what, key] of stages) line(what, ours.map((o) => o[key]), 'bare web view', bare);
    if (softwareGl) for (const [what, key] of stages) line(what, ours.map((o) => o[key]), 'bare web view, same painting', bareSoft);
    if (before) for (const [what, key] of stages) line(what, ours.map((o) => o[key]), 'earlier build', before.map((o) => o[key]));
    const row = (xs) => xs.map((v) => v.toFixed(0)).join(' ');
    for (const [, key] of stages) console.log(`  program ${key.padEnd(5)}: ${row(ours.map((o) => o[key]))}`);
    console.log(`  bare         : ${row(bare)}`);
    console.log(`  bare, same painting: ${row(bareSoft)}`);
    if (before) for (const [, key] of stages) console.log(`  earlier ${key.padEnd(5)}: ${row(before.map((o) => o[key]))}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
