// Large-set benchmark in the desktop window (run by `make bench`, not by the tests): the real
// program on the standard demo set and on the large demo set, started in turn, interleaved, three
// rounds (DROVANTA_BENCH_ROUNDS for more), with the same interactions a new user goes through on
// both: the start's stages (window frame, application frame, first view, from app.log), the
// projects table shown, sidebar and table scrolling, sort, filter, the palette's first query and
// typing in it, and a folder of 20,000 files dragged from a file manager onto a project and
// filed. Per interaction: the p50 and p99 of its time over the rounds, the p50 and p99 of the
// gaps between animation frames, the count of gaps over 50 ms (WebKitGTK's page reports no long
// tasks, so a long gap between requestAnimationFrame callbacks stands for one), and the ratio
// large/standard; with the load average before, between rounds and after.
// Both sets start as a returning user's start from a state the program wrote itself: the
// standard set after "Explore sample data", the large set after that profile's snapshot was
// replaced by the large set's and the program had loaded and saved it once. A returning user's
// machine also keeps its GL shader cache: without a GPU, Mesa's software rasteriser compiles each
// new shader variant for 70–140 ms the first time it is drawn, once per machine. All runs share
// one cache, and a first round, not counted, fills it.
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { createServer } from 'vite';

import { freshProfile, launch, putTourAside } from './webdriver.mjs';
import { canDragFiles, dragSource, dragTo, startWindowManager, xdo } from './xdesktop.mjs';

const root = resolve(import.meta.dirname, '../..');
const ROUNDS = Number(process.env.DROVANTA_BENCH_ROUNDS ?? 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const shaderCache = mkdtempSync(join(tmpdir(), 'drovanta-shaders-'));
const machine = { MESA_SHADER_CACHE_DIR: shaderCache };

/** The large set's snapshot text, built from the interface's own builder and writer. */
async function grossSnapshot() {
  const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
  try {
    const { seedGross } = await server.ssrLoadModule('/interface/content/seedGross.ts');
    const { snapshotParts, runNow } = await server.ssrLoadModule('/interface/state/core/snapshot.ts');
    const state = seedGross(new Date());
    return runNow(snapshotParts({ format: 1, mode: 'demo', state, seq: 1 })).join('');
  } finally {
    await server.close();
  }
}

async function settledStore(app) {
  await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store && document.querySelector("#app-ready"))', 180000);
  // The tour and the tips beside the tab bar put aside, so that a start shows the plain main window.
  await putTourAside(app, { flush: true });
  // The start-up saves of a set loaded from an older snapshot write its digest; wait for them.
  await sleep(3000);
  // A set loaded without its digest writes it once its lists are all in.
  await app.exec('return window.__drovantaTest.store.whenHydrated().then(() => window.__drovantaTest.store.flush()).then(() => true)');
}

/** Two data folders the program wrote itself: one on the standard set, one on the large set. */
async function templates() {
  const standard = freshProfile();
  let app = await launch({ profile: standard, env: machine });
  await settledStore(app);
  await app.close();
  const gross = freshProfile();
  cpSync(standard.dirs.data, gross.dirs.data, { recursive: true });
  writeFileSync(join(gross.dirs.data, 'state.json'), await grossSnapshot());
  rmSync(join(gross.dirs.data, 'state.journal'), { force: true });
  app = await launch({ profile: gross, signIn: false, env: machine });
  await settledStore(app);
  const projects = await app.exec('return window.__drovantaTest.store.getState().projects.length');
  await app.close();
  assert.ok(projects >= 200, `the large set did not load: ${projects} projects`);
  return { standard, gross };
}

// Every animation frame's time from now on, in the page.
const PROBE = `if (!window.__benchFrames) {
    window.__benchFrames = [];
    const tick = (t) => { window.__benchFrames.push(t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
  return true;`;
const painted = (app) => app.exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now()))))');

/**
 * Waits until `condition` (a script's body) holds, checked in the page at every animation frame:
 * the time is that of the frame that shows it, not that of the next poll from here.
 */
async function shown(app, condition, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  // A script may run for 30 s; a longer wait is made of several.
  while (!(await app.exec(`const holds = () => { ${condition} };
    const end = performance.now() + 20000;
    return new Promise((resolve) => {
      const check = () => (holds() ? resolve(true) : performance.now() > end ? resolve(false) : requestAnimationFrame(check));
      check();
    });`))) {
    if (Date.now() > end) throw new Error(`timed out waiting for: ${condition}`);
  }
}

/** One interaction: its time until the result is painted, its frame gaps and the gaps over 50 ms. */
async function phase(app, run) {
  const from = await app.exec('return performance.now()');
  await run();
  const to = await painted(app);
  return app.exec(`const [from, to] = arguments;
    const f = window.__benchFrames.filter((t) => t >= from && t <= to);
    const gaps = f.slice(1).map((t, i) => t - f[i]).sort((a, b) => a - b);
    const q = (p) => (gaps.length ? gaps[Math.min(gaps.length - 1, Math.floor(p * (gaps.length - 1) + 0.5))] : to - from);
    return { ms: to - from, frameP50: q(0.5), frameP99: q(0.99), over50: gaps.filter((g) => g > 50).length, longest: gaps.length ? gaps[gaps.length - 1] : to - from };`, from, to);
}

// Scrolls an element down and back up a frame at a time, 240 px a step, as a wheel would. A list
// that fits its pane (the standard set's projects table may) has nothing to scroll.
const scroll = (app, selector, steps = 30) => app.exec(`const [selector, steps] = arguments;
  const el = document.querySelector(selector);
  if (!el) throw new Error('nothing to scroll: ' + selector);
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  return (async () => {
    let deepest = 0;
    for (let i = 0; i < steps; i++) { el.scrollTop += 240; await frame(); deepest = Math.max(deepest, el.scrollTop); }
    for (let i = 0; i < steps; i++) { el.scrollTop -= 240; await frame(); }
    return { deepest, room: el.scrollHeight - el.clientHeight };
  })();`, selector, steps).then(({ deepest, room }) => assert.ok(room <= 1 || deepest > 0, `${selector} did not scroll`));

const click = (app, script) => app.exec(`const el = (() => { ${script} })(); if (!el) throw new Error('nothing to click'); el.click(); return true;`);

async function keys(app, text, delayMs = 0, modifier = null) {
  const actions = [];
  if (modifier) actions.push({ type: 'keyDown', value: modifier });
  for (const ch of text) {
    actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    if (delayMs) actions.push({ type: 'pause', duration: delayMs });
  }
  if (modifier) actions.push({ type: 'keyUp', value: modifier });
  await app.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.call('DELETE', '/actions');
}

/** The stages of the start from app.log: "[start] <stage> nach <ms> ms" counts from the page's start. */
function startStages(logFile) {
  const text = existsSync(logFile) ? readFileSync(logFile, 'utf8') : '';
  const at = (stage) => {
    const m = new RegExp(`\\[start\\] ${stage} nach (\\d+) ms`).exec(text);
    return m ? Number(m[1]) : NaN;
  };
  return { frame: at('Rahmen'), app: at('Erstes Bild'), view: at('Erste Ansicht') };
}

const SEARCH = 'return document.querySelector(\'input[aria-label="Projekte durchsuchen"], input[aria-label="Search projects"]\')';

/** One start of the program on `template` and its interactions; the drop needs the file manager's stand-in `source`. */
async function run(template, source) {
  const profile = freshProfile();
  cpSync(template.dirs.data, profile.dirs.data, { recursive: true });
  // The template's own starts wrote their stages into its log; this start's are the only ones wanted.
  rmSync(join(profile.dirs.data, 'app.log'), { force: true });
  const app = await launch({ profile, signIn: false, env: machine });
  const out = {};
  try {
    await app.waitFor('return !!document.querySelector("#app-ready")', 180000);
    await app.exec(PROBE);
    const logFile = join(profile.dirs.data, 'app.log');
    let stages = startStages(logFile);
    for (let i = 0; i < 50 && Number.isNaN(stages.view); i++) {
      await sleep(100);
      stages = startStages(logFile);
    }
    const none = { frameP50: NaN, frameP99: NaN, over50: NaN, longest: NaN };
    out.firstFrame = { ms: stages.frame, ...none };
    out.appReady = { ms: stages.app, ...none };
    out.firstView = { ms: stages.view, ...none };
    // The background work of the start is not the interactions' work.
    await sleep(2000);
    out.projectsTable = await phase(app, async () => {
      await app.exec('location.hash = "#/company/projects"; return true');
      await shown(app, 'return !!document.querySelector(".pv-tr[data-project-id]")');
    });
    await sleep(500);
    out.tableScroll = await phase(app, () => scroll(app, '.pv-table-wrap'));
    out.sidebarScroll = await phase(app, () => scroll(app, '.sidebar-list'));
    out.sort = await phase(app, async () => {
      await click(app, 'return document.querySelectorAll(".pv-th .pv-sort")[1]');
      await painted(app);
      await click(app, 'return document.querySelectorAll(".pv-th .pv-sort")[1]');
    });
    out.filter = await phase(app, async () => {
      // A script's click does not move the focus as a pointer's does.
      await app.exec(`const el = (() => { ${SEARCH} })(); el.focus(); el.click(); return true;`);
      await keys(app, 'lage', 70);
      await sleep(300);
      assert.equal(await app.exec(`${SEARCH}?.value`), 'lage', 'the typing did not reach the projects search');
      await app.exec(`const el = (() => { ${SEARCH} })();
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, '');
        el.dispatchEvent(new Event('input', { bubbles: true }));
        return true;`);
    });
    await app.exec('document.activeElement?.blur(); return true');
    await sleep(500);
    out.paletteFirst = await phase(app, async () => {
      await keys(app, 'k', 0, '\uE009');
      await shown(app, 'return !!document.querySelector(".palette input:focus")');
      await keys(app, 'g');
      await shown(app, 'return document.querySelectorAll(".palette-row").length > 0');
    });
    out.paletteTyping = await phase(app, async () => {
      await keys(app, 'renze plan', 70);
      await sleep(400);
      assert.equal(await app.exec('return document.querySelector(".palette input")?.value'), 'grenze plan', 'the typing did not reach the palette');
    });
    await keys(app, '\uE00C');
    if (source) {
      await sleep(500);
      // The folder of 20,000 files dragged from the file manager's stand-in onto the first sidebar
      // project with storage: from the release until the project drop asks where they go, then
      // from its confirmation until they are filed.
      const rect = await app.windowRect();
      const row = await app.exec(`const s = window.__drovantaTest.store.getState();
        const row = [...document.querySelectorAll('.sidebar-list .project-row[data-project]')].find((r) => s.fileRoots.some((f) => f.id === 'root:' + r.getAttribute('data-project')));
        row.scrollIntoView({ block: 'nearest' });
        const b = row.getBoundingClientRect();
        return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`);
      await dragTo(source.from, { x: rect.x + row.x, y: rect.y + row.y });
      out.dropShown = await phase(app, async () => {
        xdo('mouseup', 1);
        await shown(app, 'return !!document.querySelector(".project-drop [data-testid=project-drop-confirm]:not([disabled])")', 120000);
      });
      out.dropFiled = await phase(app, async () => {
        await click(app, 'return document.querySelector("[data-testid=project-drop-confirm]")');
        await shown(app, 'return [...document.querySelectorAll(".app-toast")].some((e) => e.textContent.includes("→"))', 600000);
      });
    }
  } finally {
    await app.close();
    rmSync(profile.dirs.root, { recursive: true, force: true });
  }
  return out;
}

const quantile = (values, q) => {
  const s = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))] : NaN;
};

/** A folder of 20,000 small files in 20 subfolders, for the drop. */
function dropFolder() {
  const folder = join(mkdtempSync(join(tmpdir(), 'drovanta-drop-')), 'Punktwolke Rohdaten');
  for (let d = 0; d < 20; d++) {
    mkdirSync(join(folder, `Scan ${d + 1}`), { recursive: true });
    for (let i = 0; i < 1000; i++) writeFileSync(join(folder, `Scan ${d + 1}`, `Punkt ${String(i).padStart(4, '0')}.txt`), `${d} ${i}\n`);
  }
  return folder;
}

test('the large demo set against the standard set in the desktop window', { timeout: 3600000 }, async () => {
  console.log(`load average at the start (1, 5, 15 min): ${load()}`);
  const wm = canDragFiles() ? await startWindowManager() : null;
  // Drops need a window manager and the file manager's stand-in; without them the drop rows are left out.
  const folder = wm ? dropFolder() : null;
  const source = folder ? await dragSource([folder]) : null;
  if (!source) console.log('no window manager, xdotool or C compiler: the drop of a 20,000-file folder is left out');
  const sets = await templates();
  try {
    for (const set of ['standard', 'gross']) await run(sets[set], source);
    console.log(`shader cache filled, load average ${load()}`);
    const runs = { standard: [], gross: [] };
    for (let i = 0; i < ROUNDS; i++) {
      for (const set of i % 2 ? ['gross', 'standard'] : ['standard', 'gross']) runs[set].push(await run(sets[set], source));
      console.log(`round ${i + 1} done, load average ${load()}`);
    }
    const f = (v) => (Number.isNaN(v) ? '  n/a' : v.toFixed(0).padStart(5));
    console.log(`desktop window, ${ROUNDS} rounds, interleaved; times in ms; frame = gap between animation frames; gaps>50 = count of frame gaps over 50 ms (p50/p99)`);
    console.log('interaction      | large p50   p99 | standard p50   p99 | ratio p50   p99 | frame large p50   p99 | frame std p50   p99 | gaps>50 large  std | longest large   std');
    for (const k of Object.keys(runs.gross[0])) {
      const g = runs.gross.map((r) => r[k]);
      const s = runs.standard.map((r) => r[k]);
      const ratios = g.map((x, i) => x.ms / Math.max(1, s[i].ms));
      const q = (list, key, p) => quantile(list.map((x) => x[key]), p);
      const n = (list) => (Number.isNaN(q(list, 'over50', 0.5)) ? '  n/a' : `${q(list, 'over50', 0.5)}/${q(list, 'over50', 0.99)}`.padStart(5));
      console.log(`${k.padEnd(16)} | ${f(q(g, 'ms', 0.5))} ${f(q(g, 'ms', 0.99))} |        ${f(q(s, 'ms', 0.5))} ${f(q(s, 'ms', 0.99))} | ` +
        `${quantile(ratios, 0.5).toFixed(2).padStart(5)} ${quantile(ratios, 0.99).toFixed(2).padStart(5)} | ` +
        `          ${f(q(g, 'frameP50', 0.5))} ${f(q(g, 'frameP99', 0.99))} |         ${f(q(s, 'frameP50', 0.5))} ${f(q(s, 'frameP99', 0.99))} | ` +
        `       ${n(g)} ${n(s)} |       ${f(q(g, 'longest', 0.99))} ${f(q(s, 'longest', 0.99))}`);
    }
    console.log(`load average at the end (1, 5, 15 min): ${load()}`);
  } finally {
    for (const p of Object.values(sets)) rmSync(p.dirs.root, { recursive: true, force: true });
    source?.kill();
    wm?.kill('SIGTERM');
    if (folder) rmSync(join(folder, '..'), { recursive: true, force: true });
    rmSync(shaderCache, { recursive: true, force: true });
  }
});
