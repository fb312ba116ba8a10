// Rest benchmark (run by `make bench`, not by the tests): what the program costs while nobody
// touches it, against a bare WebKitGTK window showing one small page (build/bench/bare_webview_peer
// --stay) under the same Xvfb and window manager, with motion allowed (the desktop asks for no
// reduced motion, so every animation the interface has runs). Three pairs, interleaved: each
// starts, is left alone for 10 s, and then the CPU of its whole process tree (every process under
// it, from /proc/<pid>/stat) and of the X server are read over 10 s, as percent of one core. The
// same once more with another window in front (unfocused), and, for the program only, after
// opening every view and coming back to the start view (driven through WebKitWebDriver, which
// starts it in test mode). The load average goes with every figure: the machine is shared.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { forget, processes, stop, waitUntil } from './benchProcesses.mjs';
import { freshProfile, launch } from './webdriver.mjs';
import { have, startWindowManager, xdo } from './xdesktop.mjs';

const root = resolve(import.meta.dirname, '../..');
const program = join(root, 'build/drovanta-projects');
const peer = join(root, 'build/bench/bare_webview_peer');
const PAIRS = Number(process.env.DROVANTA_BENCH_PAIRS ?? 3);
const SETTLE_MS = 10_000;
const WINDOW_MS = 10_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');


// The ticks of `pid` and of every process below it, by pid.
function treeTicks(pid) {
  const all = processes();
  const below = new Map();
  for (const p of all) below.set(p.ppid, [...(below.get(p.ppid) ?? []), p]);
  const ticks = new Map();
  const walk = (p) => {
    ticks.set(p.pid, p.ticks);
    for (const c of below.get(p.pid) ?? []) walk(c);
  };
  const top = all.find((p) => p.pid === pid);
  if (top) walk(top);
  return ticks;
}

// Percent of one core over the interval, counting only processes alive at both ends.
function percent(before, after, ms) {
  let used = 0;
  for (const [pid, t] of after) if (before.has(pid)) used += t - before.get(pid);
  return (100 * used) / HZ / (ms / 1000);
}

function xServerPid() {
  const display = process.env.DISPLAY ?? '';
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (/Xvfb$/.test(args[0]) && args.includes(display)) return Number(name);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

async function measure(pid) {
  const x = xServerPid();
  const tree0 = treeTicks(pid), x0 = treeTicks(x);
  const t0 = performance.now();
  await sleep(WINDOW_MS);
  const tree1 = treeTicks(pid), x1 = treeTicks(x);
  const ms = performance.now() - t0;
  return { tree: percent(tree0, tree1, ms), x: percent(x0, x1, ms), load: load() };
}



const activePid = () => {
  try {
    return Number(xdo('getactivewindow', 'getwindowpid'));
  } catch {
    return null;
  }
};


// Another bare window in front: the window manager gives the newly mapped window the focus.
async function thief(url) {
  const child = spawn(peer, [url, '--stay'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await waitUntil(() => out.includes('\n'), 'the window in front showed no frame');
  await waitUntil(() => activePid() === child.pid, 'the window in front took no focus', 10000);
  return child;
}

// One start at rest, then unfocused: {rest, away, focused} (focused: the window had the focus).
async function restOf(start, url) {
  const { child, profile, ready } = start();
  try {
    await ready();
    await waitUntil(() => activePid() === child.pid, 'the window took no focus', 10000).catch(() => {});
    const focused = activePid() === child.pid;
    await sleep(SETTLE_MS);
    const rest = await measure(child.pid);
    const other = await thief(url);
    try {
      // Long enough for the page to notice it has been left.
      await sleep(5000);
      const away = await measure(child.pid);
      return { rest, away, focused };
    } finally {
      await stop(other);
    }
  } finally {
    await stop(child);
    forget(profile.dirs.root);
  }
}

function startProgram() {
  const profile = freshProfile();
  const log = join(profile.dirs.data, 'app.log');
  const child = spawn(program, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' });
  const ready = () =>
    waitUntil(() => existsSync(log) && /\[start\] Erstes Bild nach/.test(readFileSync(log, 'utf8')), 'the program showed no first frame');
  return { child, profile, ready };
}

function startPeer(url) {
  const profile = freshProfile();
  const child = spawn(peer, [url, '--stay'], { env: { ...process.env, ...profile.env }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  return { child, profile, ready: () => waitUntil(() => out.includes('\n'), 'the bare window showed no first frame') };
}

// The tabs whose views the frame has, opened one after another in the personal scope and in the
// first project, then back to the start view.
async function visitEveryView() {
  // Under the driver the program keeps the DMA-buffer renderer for the driver's screenshots; this
  // run takes none and asks for the painting the program chooses on its own.
  const app = await launch({ profile: freshProfile(), env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
  try {
    await app.waitFor('return !!document.querySelector(".view") && !document.querySelector(".view-loading")', 60000);
    const start = await app.exec('return location.hash');
    const tabs = await app.exec('return [...document.querySelectorAll(".tabs [data-tab], .tabs [role=tab]")].map((e) => e.getAttribute("data-tab") || e.textContent)');
    const project = await app.exec('return window.__drovantaTest?.store?.getState().projects[0]?.id ?? null');
    const places = [
      ...['projects', 'files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'people', 'templates', 'insights'].map((t) => `#/personal/${t}`),
      ...(project ? ['files', 'mail', 'tasks', 'chat', 'calendar', 'notes', 'insights'].map((t) => `#/project/${project}/${t}`) : []),
    ];
    for (const hash of places) {
      await app.exec('location.hash = arguments[0]; return true', hash);
      await app.waitFor('return !!document.querySelector(".view") && !document.querySelector(".view-loading")', 30000).catch(() => {});
      await sleep(300);
    }
    await app.exec('location.hash = arguments[0]; return true', start);
    await sleep(SETTLE_MS);
    const pid = Number(execFileSync('pgrep', ['-P', String(app.driver.pid), '-f', program], { encoding: 'utf8' }).trim().split('\n')[0]);
    return { ...(await measure(pid)), visited: places.length, tabs: tabs.length };
  } finally {
    await app.close();
  }
}

test('cost at rest against a bare web view', { timeout: 1_800_000 }, async () => {
  assert.ok(existsSync(peer), `${peer} is missing: ninja -C build bare_webview_peer`);
  assert.ok(have('xdotool') && have('openbox'), 'xdotool and openbox are needed');
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-rest-'));
  const page = join(dir, 'page.html');
  writeFileSync(page, '<!doctype html><html><head><meta charset="utf-8"><title>Peer</title></head>' +
    '<body><h1>Hallo</h1><p>One small page.</p></body></html>');
  const url = `file://${page}`;
  const wm = await startWindowManager();
  try {
    const rows = [];
    for (let i = 0; i < PAIRS; i++) {
      const order = i % 2 ? ['bare', 'program'] : ['program', 'bare'];
      const pair = {};
      for (const who of order) pair[who] = await restOf(who === 'program' ? startProgram : () => startPeer(url), url);
      pair.views = await visitEveryView();
      rows.push(pair);
    }
    const f = (v) => `${v.toFixed(1).padStart(5)} %`;
    console.log(`cost at rest, motion allowed, ${PAIRS} pairs interleaved; % of one core over ${WINDOW_MS / 1000} s after ${SETTLE_MS / 1000} s`);
    console.log('run | program tree | X server | bare tree | X server | program unfocused | X server | bare unfocused | X server | after every view | X server | load (program rest, bare rest, views)');
    rows.forEach((r, i) => {
      console.log(`${i + 1}   | ${f(r.program.rest.tree)} | ${f(r.program.rest.x)} | ${f(r.bare.rest.tree)} | ${f(r.bare.rest.x)} | ` +
        `${f(r.program.away.tree)} | ${f(r.program.away.x)} | ${f(r.bare.away.tree)} | ${f(r.bare.away.x)} | ` +
        `${f(r.views.tree)} | ${f(r.views.x)} | ${r.program.rest.load} / ${r.bare.rest.load} / ${r.views.load}` +
        `${r.program.focused ? '' : ' (program window had no focus)'}${r.bare.focused ? '' : ' (bare window had no focus)'}`);
    });
    const p50 = (pick) => { const s = rows.map(pick).sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const max = (pick) => Math.max(...rows.map(pick));
    for (const [what, prog, bare] of [
      ['at rest, tree', (r) => r.program.rest.tree, (r) => r.bare.rest.tree],
      ['at rest, X server', (r) => r.program.rest.x, (r) => r.bare.rest.x],
      ['unfocused, tree', (r) => r.program.away.tree, (r) => r.bare.away.tree],
      ['unfocused, X server', (r) => r.program.away.x, (r) => r.bare.away.x],
      ['after every view, tree', (r) => r.views.tree, (r) => r.bare.rest.tree],
      ['after every view, X server', (r) => r.views.x, (r) => r.bare.rest.x],
    ]) {
      console.log(`${what}: program p50 ${f(p50(prog))} p99 ${f(max(prog))} | bare p50 ${f(p50(bare))} p99 ${f(max(bare))} | ` +
        `difference p50 ${f(p50(prog) - p50(bare))}`);
    }
    console.log(`load average now: ${load()}`);
  } finally {
    wm.kill();
    rmSync(dir, { recursive: true, force: true });
  }
});
