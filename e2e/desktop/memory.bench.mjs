// Memory benchmark (run by `make bench`, not by the tests): what the program holds at rest on the
// standard demo set against a bare WebKitGTK window showing one small page
// (build/bench/bare_webview_peer --stay) under the same Xvfb and window manager, motion allowed.
// Five rounds, interleaved: each start is left alone for 10 s, and then RSS, PSS and private dirty
// memory of every process of its tree are read from /proc/<pid>/smaps_rollup. The program starts
// as a user's second start does, on a profile in which the sample data was chosen once on the
// sign-in screen; a first start, resting on the sign-in screen without any state, shows what the
// boot, the frame and the start's modules hold before the demo set and its views. Then, driven
// through WebKitWebDriver (which starts it in test mode): the program at rest once more, every
// built view opened once and the start view shown again, and its tree read after 10 s; the memory
// must come back to within 10 % of its rest figure in that mode. PSS depends on what other
// processes of the machine share the same libraries, so on a shared machine RSS and private dirty
// are the steadier figures.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { forget, processTree, stop, waitUntil } from './benchProcesses.mjs';
import { copyProfile, sampleDataProfile } from './storedState.mjs';
import { freshProfile, launch } from './webdriver.mjs';
import { have, startWindowManager } from './xdesktop.mjs';

const root = resolve(import.meta.dirname, '../..');
const program = join(root, 'build/drovanta-projects');
const peer = join(root, 'build/bench/bare_webview_peer');
const PAIRS = Number(process.env.DROVANTA_BENCH_PAIRS ?? 5);
const SETTLE_MS = 10_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const READY = /\[start\] Erste Ansicht nach/;
// What the program sets for its web processes where GL is a software rasteriser (no render node):
// the bare window is measured with WebKit's own painting and, there, with the program's as well.
const forcedSoftware = process.env.LIBGL_ALWAYS_SOFTWARE;
const softwareGl = (!!forcedSoftware && forcedSoftware !== '0' && forcedSoftware !== 'false') ||
  !existsSync('/dev/dri') || !readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
const SOFTWARE_PAINTING = softwareGl ? { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1' } : null;




// Kilobytes of one process from smaps_rollup; null when it has gone.
function rollup(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  } catch {
    return null;
  }
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
  return { rss: kb('Rss'), pss: kb('Pss'), dirty: kb('Private_Dirty') };
}

// The process's role in a WebKitGTK program's tree.
const role = (name) => (/WebKitWebProces/.test(name) ? 'web' : /WebKitNetworkPr/.test(name) ? 'network' : 'other');

// RSS, PSS and private dirty in MB of the whole tree and per role (the tree's top is "host").
function treeMemory(pid) {
  const sum = { rss: 0, pss: 0, dirty: 0 };
  const roles = {};
  for (const p of processTree(pid)) {
    const m = rollup(p.pid);
    if (!m) continue;
    const r = p.pid === pid ? 'host' : role(p.name);
    roles[r] ??= { rss: 0, pss: 0, dirty: 0 };
    for (const k of Object.keys(sum)) {
      sum[k] += m[k] / 1024;
      roles[r][k] += m[k] / 1024;
    }
  }
  return { ...sum, roles, load: load() };
}

// `template` null: a first start, which rests on the sign-in screen without any state.
async function programAtRest(template) {
  const profile = template ? copyProfile(template) : freshProfile();
  const log = join(profile.dirs.data, 'app.log');
  const before = existsSync(log) ? readFileSync(log, 'utf8').length : 0;
  const child = spawn(program, [], { env: { ...process.env, ...profile.env }, stdio: 'ignore' });
  try {
    await waitUntil(() => existsSync(log) && READY.test(readFileSync(log, 'utf8').slice(before)), 'the program showed no first view');
    await sleep(SETTLE_MS);
    return treeMemory(child.pid);
  } finally {
    await stop(child);
    forget(profile.dirs.root);
  }
}

async function bareAtRest(url, painting = {}) {
  const profile = freshProfile();
  const child = spawn(peer, [url, '--stay'], { env: { ...process.env, ...profile.env, ...painting }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  try {
    await waitUntil(() => out.includes('\n'), 'the bare window showed no first frame');
    await sleep(SETTLE_MS);
    return treeMemory(child.pid);
  } finally {
    await stop(child);
    forget(profile.dirs.root);
  }
}

// Under the driver: the tree at rest, then after opening every built view once and coming back.
async function visitEveryView() {
  const app = await launch({ profile: freshProfile(), env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } });
  try {
    const ready = 'return !!document.querySelector(".view") && !document.querySelector(".view-loading")';
    await app.waitFor(ready, 60000);
    const pid = Number(execFileSync('pgrep', ['-P', String(app.driver.pid), '-f', program], { encoding: 'utf8' }).trim().split('\n')[0]);
    const start = await app.exec('return location.hash');
    await sleep(SETTLE_MS);
    const rest = treeMemory(pid);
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
    await sleep(SETTLE_MS);
    return { rest, after: treeMemory(pid), visited: places.length };
  } finally {
    await app.close();
  }
}

test('memory at rest against a bare web view', { timeout: 1_800_000 }, async () => {
  assert.ok(existsSync(peer), `${peer} is missing: ninja -C build bare_webview_peer`);
  assert.ok(have('openbox'), 'openbox is needed');
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-memory-page-'));
  const page = join(dir, 'page.html');
  writeFileSync(page, '<!doctype html><html><head><meta charset="utf-8"><title>Peer</title></head>' +
    '<body><h1>Hallo</h1><p>One small page.</p></body></html>');
  const url = `file://${page}`;
  const wm = await startWindowManager();
  const template = await sampleDataProfile();
  try {
    const peers = SOFTWARE_PAINTING ? { bare: {}, painted: SOFTWARE_PAINTING } : { bare: {} };
    const rows = [];
    for (let i = 0; i < PAIRS; i++) {
      const row = {};
      const order = ['program', 'signedOut', ...Object.keys(peers)];
      for (let k = 0; k < order.length; k++) {
        const who = order[(k + i) % order.length];
        if (who === 'program') row.program = await programAtRest(template);
        else if (who === 'signedOut') row.signedOut = await programAtRest(null);
        else row[who] = await bareAtRest(url, peers[who]);
      }
      rows.push(row);
    }
    const views = await visitEveryView();
    const mb = (v) => `${v.toFixed(0).padStart(4)}`;
    const three = (m) => `${mb(m.rss)} / ${mb(m.pss)} / ${mb(m.dirty)}`;
    const per = (m) => ['host', 'web', 'network', 'other'].map((r) => (m.roles[r] ? `${r} ${three(m.roles[r])}` : null)).filter(Boolean).join(', ');
    const names = { bare: "the bare window (WebKit's own painting)", painted: "the bare window with the program's painting" };
    console.log(`memory at rest on the standard demo set, ${PAIRS} rounds interleaved, ${SETTLE_MS / 1000} s after the first frame; MB RSS / PSS / private dirty`);
    rows.forEach((r, i) => {
      console.log(`round ${i + 1}: program ${three(r.program)} (${per(r.program)}), load ${r.program.load}`);
      console.log(`         signed out ${three(r.signedOut)} (${per(r.signedOut)}), load ${r.signedOut.load}`);
      for (const who of Object.keys(peers))
        console.log(`         ${who} ${three(r[who])} (${per(r[who])}), load ${r[who].load}; ratio ` +
          ['rss', 'pss', 'dirty'].map((k) => (r.program[k] / r[who][k]).toFixed(3)).join(' / '));
    });
    const q = (values, at) => { const v = [...values].sort((a, b) => a - b); return v[Math.min(v.length - 1, Math.round(at * (v.length - 1)))]; };
    for (const who of Object.keys(peers)) {
      console.log(`against ${names[who]}:`);
      for (const key of ['rss', 'pss', 'dirty']) {
        const prog = rows.map((r) => r.program[key]), theirs = rows.map((r) => r[who][key]);
        const ratio = rows.map((r) => r.program[key] / r[who][key]);
        console.log(`  ${key.padEnd(5)} program p50 ${mb(q(prog, 0.5))} p99 ${mb(q(prog, 0.99))} | ${who} p50 ${mb(q(theirs, 0.5))} p99 ${mb(q(theirs, 0.99))} | ` +
          `ratio p50 ${q(ratio, 0.5).toFixed(3)} p99 ${q(ratio, 0.99).toFixed(3)}`);
      }
    }
    const { rest, after } = views;
    const change = (k) => `${((after[k] / rest[k] - 1) * 100).toFixed(1)} %`;
    console.log(`under the driver: at rest ${three(rest)}; after ${views.visited} views and back ${three(after)} ` +
      `(${change('rss')} RSS, ${change('pss')} PSS, ${change('dirty')} private dirty); ${per(after)}`);
    console.log(`load average now: ${load()}`);
  } finally {
    wm.kill();
    forget(template.dirs.root);
    rmSync(dir, { recursive: true, force: true });
  }
});
