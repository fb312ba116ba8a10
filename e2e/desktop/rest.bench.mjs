// Rest benchmark (run by `make bench`, not by the tests): what the program costs while nobody
// touches it, against a bare WebKitGTK window showing one small page (build/bench/bare_webview_peer
// --stay) under the same Xvfb and window manager, with motion allowed (the desktop asks for no
// reduced motion, so every animation the interface has runs). Three rounds, interleaved: the
// program on a first start (resting on the sign-in screen), the program as a returning user starts
// it (a profile in which the sample data was chosen once: the main window on the standard demo set
// with the time bar running), and the bare window; each is left alone for 10 s, and then the CPU of
// its whole process tree (every process under it, from /proc/<pid>/stat) and of the X server are
// read over 10 s, as percent of one core. The same once more with another window in front
// (unfocused), and, for the returning user, after opening every view and coming back to the start
// view (driven through WebKitWebDriver, which starts it in test mode), focused and unfocused. The
// load average goes with every figure: the machine is shared.
// A second bare window shows a text that changes every second, as a clock showing seconds does:
// what one small change a second costs WebKit itself, whatever the page around it.
// DROVANTA_BENCH_PROGRAM starts another build in the program's place, so that the build tree can
// change meanwhile; with DROVANTA_BENCH_AGAINST=<another build of build/drovanta-projects>, that
// build rests on the sample data in the same rounds too.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { SOFTWARE_PAINTING, forget, processes, stop, waitUntil } from './benchProcesses.mjs';
import { copyProfile, sampleDataProfile } from './storedState.mjs';
import { freshProfile, launch } from './webdriver.mjs';
import { have, startWindowManager, xdo } from './xdesktop.mjs';

const root = resolve(import.meta.dirname, '../..');
const program = process.env.DROVANTA_BENCH_PROGRAM ? resolve(process.env.DROVANTA_BENCH_PROGRAM) : join(root, 'build/drovanta-projects');
const earlier = process.env.DROVANTA_BENCH_AGAINST ? resolve(process.env.DROVANTA_BENCH_AGAINST) : null;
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

// At rest with the focus, then with another window in front: {rest, away, focused} (focused: the
// window had the focus).
async function restAndAway(pid, url) {
  await waitUntil(() => activePid() === pid, 'the window took no focus', 10000).catch(() => {});
  const focused = activePid() === pid;
  await sleep(SETTLE_MS);
  const rest = await measure(pid);
  const other = await thief(url);
  try {
    // Long enough for the page to notice it has been left.
    await sleep(5000);
    const away = await measure(pid);
    return { rest, away, focused };
  } finally {
    await stop(other);
  }
}

async function restOf(start, url) {
  const { child, profile, ready } = start();
  try {
    await ready();
    return await restAndAway(child.pid, url);
  } finally {
    await stop(child);
    forget(profile.dirs.root);
  }
}

// `template` null: a first start, on the sign-in screen; else a copy of it, the returning user's
// start on the sample data, ready once the first view's content is on screen. `binary`: the build
// to start.
function startProgram(template, binary = program) {
  const profile = template ? copyProfile(template) : freshProfile();
  const log = join(profile.dirs.data, 'app.log');
  const before = existsSync(log) ? readFileSync(log, 'utf8').length : 0;
  const shown = template ? /\[start\] Erste Ansicht nach/ : /\[start\] Erstes Bild nach/;
  const child = spawn(binary, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' });
  const ready = () =>
    waitUntil(() => existsSync(log) && shown.test(readFileSync(log, 'utf8').slice(before)), 'the program showed no first frame');
  return { child, profile, ready };
}

// `painting`: the environment of the web view's painting; the clock's window paints as the program does.
function startPeer(url, painting = {}) {
  const profile = freshProfile();
  const child = spawn(peer, [url, '--stay'], { env: { ...process.env, ...profile.env, ...painting }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  return { child, profile, ready: () => waitUntil(() => out.includes('\n'), 'the bare window showed no first frame') };
}

// On a copy of the returning user's profile: the tabs whose views the frame has, opened one after
// another in the personal scope and in the first project, then back to the start view, and the
// rest there as above.
async function visitEveryView(template, url) {
  // Under the driver the program keeps the DMA-buffer renderer for the driver's screenshots; this
  // run takes none and asks for the painting the program chooses on its own.
  const profile = copyProfile(template);
  const app = await launch({ profile, program, env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
  try {
    const ready = 'return !!document.querySelector(".view") && !document.querySelector(".view-loading")';
    await app.waitFor(ready, 60000);
    const start = await app.exec('return location.hash');
    const project = await app.exec('return window.__drovantaTest?.store?.getState().projects[0]?.id ?? null');
    const places = [
      ...['projects', 'files', 'mail', 'tasks', 'chat', 'calendar', 'contacts', 'notes', 'people', 'templates', 'insights'].map((t) => `#/personal/${t}`),
      ...(project ? ['files', 'mail', 'tasks', 'chat', 'calendar', 'notes', 'insights'].map((t) => `#/project/${project}/${t}`) : []),
    ];
    for (const hash of places) {
      await app.exec('location.hash = arguments[0]; return true', hash);
      await app.waitFor(ready, 30000).catch(() => {});
      await sleep(300);
    }
    await app.exec('location.hash = arguments[0]; return true', start);
    const pid = Number(execFileSync('pgrep', ['-P', String(app.driver.pid), '-f', program], { encoding: 'utf8' }).trim().split('\n')[0]);
    return { ...(await restAndAway(pid, url)), visited: places.length };
  } finally {
    await app.close();
    forget(profile.dirs.root);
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
  const clockPage = join(dir, 'clock.html');
  writeFileSync(clockPage, '<!doctype html><html><head><meta charset="utf-8"><title>Peer</title></head>' +
    '<body><h1>Hallo</h1><p>One small page. <span id="clock">00:00:00</span></p><script>' +
    'const text = document.getElementById("clock").firstChild; let n = 0;' +
    'const tick = () => { n++; text.data = new Date(n * 1000).toISOString().slice(11, 19); setTimeout(tick, 1000 - (Date.now() % 1000) + 4); };' +
    'setTimeout(tick, 1000 - (Date.now() % 1000) + 4);</script></body></html>');
  const wm = await startWindowManager();
  const template = await sampleDataProfile();
  try {
    const starts = {
      signin: () => startProgram(null),
      sample: () => startProgram(template),
      bare: () => startPeer(url),
      clock: () => startPeer(`file://${clockPage}`, SOFTWARE_PAINTING),
      ...(earlier ? { earlier: () => startProgram(template, earlier) } : {}),
    };
    const rows = [];
    for (let i = 0; i < PAIRS; i++) {
      const order = Object.keys(starts);
      const row = {};
      // Each round starts them in another order, so that none always follows the same one.
      for (let k = 0; k < order.length; k++) {
        const who = order[(k + i) % order.length];
        row[who] = await restOf(starts[who], url);
      }
      row.views = await visitEveryView(template, url);
      rows.push(row);
    }
    const f = (v) => `${v.toFixed(1).padStart(5)} %`;
    const names = { signin: 'sign-in screen', sample: 'sample data', earlier: 'sample data, other build', views: 'after every view', bare: 'bare window', clock: 'bare window, clock' };
    const columns = ['sample', ...(earlier ? ['earlier'] : []), 'views', 'signin', 'bare', 'clock'];
    console.log(`cost at rest, motion allowed, ${PAIRS} rounds interleaved; % of one core over ${WINDOW_MS / 1000} s after ${SETTLE_MS / 1000} s; ` +
      `each cell: process tree / X server (load average)`);
    for (const [when, key] of [['focused', 'rest'], ['unfocused (another window in front)', 'away']]) {
      console.log(`${when}:`);
      console.log(`run | ${columns.map((c) => names[c].padEnd(30)).join(' | ')}`);
      rows.forEach((r, i) => {
        const cell = (c) => `${f(r[c][key].tree)} / ${f(r[c][key].x)} (${r[c][key].load})${r[c].focused ? '' : ' no focus'}`.padEnd(30);
        console.log(`${i + 1}   | ${columns.map(cell).join(' | ')}`);
      });
    }
    const p50 = (pick) => { const s = rows.map(pick).sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
    const max = (pick) => Math.max(...rows.map(pick));
    for (const who of ['sample', ...(earlier ? ['earlier'] : []), 'views', 'signin', 'clock']) {
      for (const [when, key] of [['focused', 'rest'], ['unfocused', 'away']]) {
        for (const [part, of] of [['tree', 'tree'], ['X server', 'x']]) {
          const prog = (r) => r[who][key][of], bare = (r) => r.bare[key][of];
          console.log(`${names[who]}, ${when}, ${part}: program p50 ${f(p50(prog))} p99 ${f(max(prog))} | bare p50 ${f(p50(bare))} p99 ${f(max(bare))} | ` +
            `difference p50 ${f(p50(prog) - p50(bare))}`);
        }
      }
    }
    console.log(`views visited per round: ${rows[0].views.visited}; load average now: ${load()}`);
  } finally {
    wm.kill();
    forget(template.dirs.root);
    rmSync(dir, { recursive: true, force: true });
  }
});
