#!/usr/bin/env node
// Load run of the large demo set in headless chromium, against the standard set
// in the same run, interleaved: time to first view, time to interactive and
// the page's JavaScript heap, each as a ratio (p50 and p99 over the rounds);
// then the synthetic disk: 5,000 entries of a folder in pages of 200 and a name search, with
// the longest task the page's thread saw meanwhile; then the interactions a new user goes
// through on both sets, interleaved (the window's and the application's first frame, app ready,
// projects table, sidebar and table scrolling, sort, filter, the palette, a drop of 20,000 files
// onto a project, the 30,000-file folder and its name search), each with
// its time, the p50 and p99 of its frame times, its tasks over 50 ms and the ratio large/standard,
// and the heap's peak over each run. The projects table counts until the frame that first shows
// its rows; sort and the palette's first query from each input's arrival to the frame showing
// its result, as the page saw them (the harness's round trips wait behind the page's background
// slices and are no part of what a user waits for).
// Not a test and not part of ./test.sh. Usage (after npm run build:web):
//   node interface/e2e/load/gross.load.mjs [rounds]
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../../../scripts/serve-web.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');
const rounds = Number(process.argv.slice(2).find((a, i, all) => /^\d+$/.test(a) && !['--dist', '--heap-against'].includes(all[i - 1])) ?? 5);
// "--only-interactions" skips the start rounds and the disk run; "--heap-against <dist folder>"
// (another build of the browser bundle) measures only the heap's peak over the first minute of a
// first start on the large set, this build and the other interleaved.
const onlyInteractions = process.argv.includes('--only-interactions');
const heapAt = process.argv.indexOf('--heap-against');
const heapAgainst = heapAt >= 0 ? resolve(process.argv[heapAt + 1]) : null;
// "--dist <folder>" measures another build of the browser bundle than dist-web.
const distAt = process.argv.indexOf('--dist');
const server = await serveFolder(distAt >= 0 ? resolve(process.argv[distAt + 1]) : join(repo, 'dist-web'), 0);
const profile = await mkdtemp(join(tmpdir(), 'drovanta-load-'));
const browser = await chromium.launch({
  executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--enable-precise-memory-info', '--js-flags=--expose-gc', `--disk-cache-dir=${join(profile, 'cache')}`],
});

const OBSERVE = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
};

async function measure(query) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(OBSERVE);
  await page.goto(`${server.url}${query}`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 120000 });
  // Interactive: the first 500 ms after the first view without a long task.
  const result = await page.evaluate(async () => {
    const firstView = performance.getEntriesByName('dv:first-frame')[0]?.startTime ?? performance.now();
    for (;;) {
      const last = window.__longTasks.reduce((m, t) => Math.max(m, t.start + t.duration), firstView);
      if (performance.now() - last >= 500) {
        if (window.gc) window.gc();
        return { firstView, interactive: last, heap: performance.memory?.usedJSHeapSize ?? 0 };
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  });
  await context.close();
  return result;
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};
const rows = { firstView: [], interactive: [], heap: [] };
const raw = { standard: [], gross: [] };
// The machine may be shared: the load average says how far to trust the figures.
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
console.log(`load average at the start (1, 5, 15 min): ${load()}`);
for (let i = 0; i < (onlyInteractions || heapAgainst ? 0 : rounds); i++) {
  const standard = await measure('');
  const gross = await measure('?seed=gross&e2e=1');
  raw.standard.push(standard);
  raw.gross.push(gross);
  for (const k of Object.keys(rows)) rows[k].push(gross[k] / standard[k]);
  console.log(`round ${i + 1}: standard ${JSON.stringify(standard)} gross ${JSON.stringify(gross)}`);
}
for (const [k, ratios] of Object.entries(rows).filter(([, r]) => r.length)) {
  const g = raw.gross.map((r) => r[k]);
  const s = raw.standard.map((r) => r[k]);
  const unit = k === 'heap' ? (v) => `${(v / 1048576).toFixed(1)} MiB` : (v) => `${v.toFixed(0)} ms`;
  console.log(`${k.padEnd(12)} gross p50 ${unit(quantile(g, 0.5))} p99 ${unit(quantile(g, 0.99))} | standard p50 ${unit(quantile(s, 0.5))} p99 ${unit(quantile(s, 0.99))} | ratio p50 ${quantile(ratios, 0.5).toFixed(2)} p99 ${quantile(ratios, 0.99).toFixed(2)}`);
}

// The synthetic disk through the page's platform object (the large set's e2e mode hands it out).
if (!onlyInteractions && !heapAgainst) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(OBSERVE);
  await page.goto(`${server.url}?seed=gross&e2e=1`);
  await page.waitForFunction(() => window.__drovantaTest?.platform?.files, null, { timeout: 120000 });
  const disk = await page.evaluate(async () => {
    const files = window.__drovantaTest.platform.files;
    const roots = window.__drovantaTest.store.getState().fileRoots
      .filter((r) => r.localPaths?.web)
      .map((r) => ({ id: r.id, path: r.localPaths.web }));
    const t0 = performance.now();
    await files.setRoots(roots);
    const generated = performance.now() - t0;
    const heavy = roots[roots.length - 1].id;
    // Start once the page has settled (the large set's first save runs after the start).
    for (;;) {
      const last = window.__longTasks.reduce((m, t) => Math.max(m, t.start + t.duration), 0);
      if (performance.now() - last >= 1000) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const before = window.__longTasks.length;
    const t1 = performance.now();
    // 5,000 entries of the heavy folder, page by page as the file list asks for them.
    const page5000 = { items: [], total: 0 };
    for (let offset = 0; offset < 5000; offset += 200) {
      const p = await files.index.list(heavy, 'Punktwolke Export', { offset, limit: 200 });
      page5000.items.push(...p.items);
      page5000.total = p.total;
    }
    const listed = performance.now() - t1;
    const t2 = performance.now();
    const hits = await files.index.search('hoehenplan export', null, 60);
    const searched = performance.now() - t2;
    await new Promise((r) => setTimeout(r, 300));
    const during = window.__longTasks.slice(before).filter((t) => t.start >= t1);
    window.__during = during;
    return {
      generatedMs: Math.round(generated), listMs: Math.round(listed), listed: page5000.items.length, total: page5000.total,
      searchMs: Math.round(searched), hits: hits.total, longestTaskMs: Math.round(Math.max(0, ...during.map((t) => t.duration))), longTasks: during.map((t) => [Math.round(t.start - t1), Math.round(t.duration)]),
    };
  });
  console.log(`synthetic disk: ${JSON.stringify(disk)}`);
  console.log(`synthetic disk: a long task over 50 ms on the page's thread while listing and searching: ${disk.longestTaskMs > 50 ? 'YES' : 'no'}`);
  await context.close();
}


// ---------------------------------------------------------------- interactions
// Every frame's time (from requestAnimationFrame), every long task and the heap, from the start on.
const WATCH = () => {
  window.__longTasks = [];
  window.__frames = [];
  window.__heapPeak = 0;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const tick = (t) => {
    window.__frames.push(t);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  setInterval(() => {
    window.__heapPeak = Math.max(window.__heapPeak, performance.memory?.usedJSHeapSize ?? 0);
  }, 100);
  // The time each input reached the page (its time stamp: when the browser took it, before it
  // waited for the page's thread), so that an interaction is timed from the input to the frame
  // that shows its result, not from the harness's own round trips.
  window.__inputs = [];
  for (const type of ['pointerdown', 'keydown']) addEventListener(type, (e) => e.isTrusted && window.__inputs.push(e.timeStamp), true);
  // The frame that first shows the projects table's rows.
  const rows = new MutationObserver(() => {
    if (!document.querySelector('.pv-tr[data-project-id]')) return;
    rows.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => (window.__tableShown = performance.now())));
  });
  rows.observe(document, { childList: true, subtree: true });
};

const DROPPED_FILES = 20000;
const pageNow = (page) => page.evaluate(() => performance.now());
/** Two frames after now: what an input changed is on screen. */
const painted = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now())))));

/** Runs one interaction and answers its time, its frame times and its long tasks. */
async function phase(page, run) {
  const from = await pageNow(page);
  await run();
  const to = await painted(page);
  return page.evaluate(([from, to]) => {
    const f = window.__frames.filter((t) => t >= from && t <= to);
    const gaps = f.slice(1).map((t, i) => t - f[i]).sort((a, b) => a - b);
    const q = (p) => (gaps.length ? gaps[Math.min(gaps.length - 1, Math.floor(p * (gaps.length - 1) + 0.5))] : to - from);
    const tasks = window.__longTasks.filter((t) => t.start >= from && t.start < to).map((t) => t.duration);
    return { ms: to - from, frameP50: q(0.5), frameP99: q(0.99), over50: tasks.length, longest: Math.max(0, ...tasks) };
  }, [from, to]);
}

/**
 * Runs one input and answers the time from the input's arrival to the end of the first frame that
 * shows its result (`shown`, run in the page on every frame with `arg`).
 */
async function inputToScreen(page, act, shown, arg = null) {
  const from = await page.evaluate(() => window.__inputs.length);
  await act();
  return page.evaluate(
    ([from, shown, arg]) =>
      new Promise((resolve, reject) => {
        const tests = {
          sortedOtherThan: (before) => document.querySelectorAll('.pv-th')[1]?.getAttribute('aria-sort') !== before,
          paletteOpen: () => document.activeElement?.matches('.palette input') === true,
          paletteRows: () => document.querySelectorAll('.palette-row').length > 0,
        };
        const until = performance.now() + 60000;
        const frame = () =>
          requestAnimationFrame(() => {
            if (window.__inputs.length > from && tests[shown](arg)) requestAnimationFrame(() => resolve(performance.now() - window.__inputs[from]));
            else if (performance.now() > until) reject(new Error(`not shown: ${shown}`));
            else frame();
          });
        frame();
      }),
    [from, shown, arg],
  );
}

const sortOf = (page) => page.evaluate(() => document.querySelectorAll('.pv-th')[1]?.getAttribute('aria-sort'));

async function wheel(page, selector, steps) {
  const box = await page.locator(selector).first().boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 300));
  for (let i = 0; i < steps; i++) {
    await page.mouse.wheel(0, 240);
    await page.waitForTimeout(16);
  }
  for (let i = 0; i < steps; i++) {
    await page.mouse.wheel(0, -240);
    await page.waitForTimeout(16);
  }
}

async function interactions(set) {
  const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(WATCH);
  const query = set === 'gross' ? '?seed=gross&e2e=1' : '?e2e=1';
  const out = {};
  await page.goto(`${server.url}${query}#/company/projects`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 120000 });
  const startTasks = (until) => page.evaluate((until) => window.__longTasks.filter((t) => t.start < until).map((t) => t.duration), until);
  // The window's first frame is its first contentful paint (the frame drawn before the state and
  // the large modules are in); the application's first frame is the first one the application drew.
  const windowFrame = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? performance.now());
  const firstFrame = await page.evaluate(() => performance.getEntriesByName('dv:first-frame')[0]?.startTime ?? performance.now());
  const appReady = await page.evaluate(() => performance.getEntriesByName('dv:first-view')[0]?.startTime ?? performance.now());
  const tableAt = await page.waitForFunction(() => window.__tableShown, null, { timeout: 120000 }).then((h) => h.jsonValue());
  const before = await startTasks(tableAt);
  out.windowFrame = { ms: windowFrame, frameP50: 0, frameP99: 0, over50: 0, longest: 0 };
  out.firstFrame = { ms: firstFrame, frameP50: 0, frameP99: 0, over50: 0, longest: 0 };
  out.appReady = { ms: appReady, frameP50: 0, frameP99: 0, over50: before.filter((d) => d > 50).length, longest: Math.max(0, ...before) };
  out.projectsTable = { ms: tableAt, frameP50: 0, frameP99: 0, over50: 0, longest: 0 };
  // The first save and the background loading of the start are not the interactions' work.
  await settle(page, 1500);
  out.tableScroll = await phase(page, () => wheel(page, '.pv-table-wrap', 30));
  out.sidebarScroll = await phase(page, () => wheel(page, '.sidebar-list', 30));
  // Sort and the palette's first query: from each input to its result on screen, added up.
  let sortMs = 0;
  out.sort = await phase(page, async () => {
    for (let i = 0; i < 2; i++) sortMs += await inputToScreen(page, () => page.locator('.pv-th .pv-sort').nth(1).click(), 'sortedOtherThan', await sortOf(page));
  });
  out.sort.ms = sortMs;
  const search = page.getByRole('searchbox', { name: 'Projekte durchsuchen' }).first();
  out.filter = await phase(page, async () => {
    await search.click();
    await page.keyboard.type('lage', { delay: 70 });
    await page.waitForTimeout(300);
    await search.fill('');
  });
  await settle(page, 500);
  let paletteMs = 0;
  out.paletteFirst = await phase(page, async () => {
    paletteMs += await inputToScreen(page, () => page.keyboard.press('Control+k'), 'paletteOpen');
    paletteMs += await inputToScreen(page, () => page.keyboard.type('g'), 'paletteRows');
  });
  out.paletteFirst.ms = paletteMs;
  out.paletteTyping = await phase(page, async () => {
    await page.keyboard.type('renze plan', { delay: 70 });
    await page.waitForTimeout(400);
  });
  await page.keyboard.press('Escape');
  await settle(page, 500);
  // 20,000 files dropped onto a sidebar project that has storage: until the project drop asks where
  // they go, then from its confirmation until all of them are filed in the project.
  await page.evaluate((count) => {
    // The page's test hooks (the large set's only) tell which projects have storage; the standard
    // set's first project has.
    const s = window.__drovantaTest?.store.getState();
    const rows = [...document.querySelectorAll('.sidebar-list .project-row[data-project]')];
    const row = rows.find((r) => !s || s.fileRoots.some((f) => f.id === `root:${r.getAttribute('data-project')}`));
    const data = new DataTransfer();
    for (let i = 0; i < count; i++) data.items.add(new File([`Punkt ${i}\n`], `Punkt ${String(i).padStart(5, '0')}.txt`, { type: 'text/plain' }));
    for (const toast of document.querySelectorAll('.app-toast')) toast.dataset.before = '1';
    window.__drop = { row, data };
  }, DROPPED_FILES);
  out.dropShown = await phase(page, async () => {
    await page.evaluate(() => {
      const { row, data } = window.__drop;
      const r = row.getBoundingClientRect();
      const at = { bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, dataTransfer: data };
      for (const type of ['dragenter', 'dragover', 'drop']) row.dispatchEvent(new DragEvent(type, at));
    });
    await page.waitForFunction(() => document.querySelector('.project-drop [data-testid=project-drop-confirm]:not([disabled])'), null, { timeout: 120000, polling: 'raf' });
  });
  out.dropFiled = await phase(page, async () => {
    await page.locator('[data-testid=project-drop-confirm]').click();
    // The filing's toast ("20000 Dateien → …") comes once the files are in the state.
    await page.waitForFunction(() => [...document.querySelectorAll('.app-toast:not([data-before])')].some((e) => e.textContent.includes('→')), null, { timeout: 300000, polling: 'raf' });
  });
  await page.evaluate(() => delete window.__drop);
  await settle(page, 500);
  // The synthetic disk's 30,000-file folder through the page's file index (the large set only:
  // the standard set has no disk): its first page, 5,000 entries paged as a scroll asks for them,
  // and a name search over the disk.
  if (set === 'gross') {
    await page.evaluate(async () => {
      const files = window.__drovantaTest.platform.files;
      const roots = window.__drovantaTest.store.getState().fileRoots.filter((r) => r.localPaths?.web).map((r) => ({ id: r.id, path: r.localPaths.web }));
      await files.setRoots(roots);
    });
    await settle(page, 1000);
    const heavy = 'root:p-g299';
    const list = (offset) => page.evaluate(([heavy, offset]) => window.__drovantaTest.platform.files.index.list(heavy, 'Punktwolke Export', { offset, limit: 200 }).then((p) => p?.total ?? 0), [heavy, offset]);
    out.folderListed = await phase(page, () => list(0));
    out.folderListed.rows = await list(0);
    out.folderScroll = await phase(page, async () => {
      for (let offset = 0; offset < 5000; offset += 200) await list(offset);
    });
    out.nameSearch = await phase(page, () => page.evaluate(() => window.__drovantaTest.platform.files.index.search('hoehenplan export', null, 60)));
  }
  out.heapPeak = await page.evaluate(() => window.__heapPeak);
  if (process.env.DROVANTA_LOAD_VERBOSE) console.log(set, JSON.stringify(out));
  out.runSeconds = (await pageNow(page)) / 1000;
  await context.close();
  return out;
}

async function settle(page, quietMs, maxMs = 60000) {
  await page.evaluate(async ([quietMs, maxMs]) => {
    const until = performance.now() + maxMs;
    for (;;) {
      const last = window.__longTasks.reduce((m, t) => Math.max(m, t.start + t.duration), 0);
      if (performance.now() - last >= quietMs || performance.now() > until) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  }, [quietMs, maxMs]);
}

/** The heap's peak over the first minute of a first start on the large set, served from `url`. */
async function heapMinute(url) {
  const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(WATCH);
  await page.goto(`${url}?seed=gross&e2e=1#/company/projects`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 120000 });
  const left = 60000 - (await pageNow(page));
  if (left > 0) await page.waitForTimeout(left);
  const peak = await page.evaluate(() => window.__heapPeak);
  await context.close();
  return peak / 1048576;
}

if (heapAgainst) {
  const other = await serveFolder(heapAgainst, 0);
  const peaks = { this: [], other: [] };
  console.log(`heap over the first minute, load average at the start (1, 5, 15 min): ${load()}`);
  for (let i = 0; i < rounds; i++) {
    for (const which of i % 2 ? ['other', 'this'] : ['this', 'other']) peaks[which].push(await heapMinute(which === 'this' ? server.url : other.url));
    console.log(`round ${i + 1}: this ${peaks.this.at(-1).toFixed(1)} MiB, other ${peaks.other.at(-1).toFixed(1)} MiB, load average ${load()}`);
  }
  const ratios = peaks.this.map((v, i) => v / peaks.other[i]);
  console.log(`heap peak, first minute: this p50 ${quantile(peaks.this, 0.5).toFixed(1)} p99 ${quantile(peaks.this, 0.99).toFixed(1)} MiB | other p50 ${quantile(peaks.other, 0.5).toFixed(1)} p99 ${quantile(peaks.other, 0.99).toFixed(1)} MiB | ratio p50 ${quantile(ratios, 0.5).toFixed(2)} p99 ${quantile(ratios, 0.99).toFixed(2)}`);
  await other.close();
} else {
  const runs = { standard: [], gross: [] };
  console.log(`interactions, load average at the start (1, 5, 15 min): ${load()}`);
  for (let i = 0; i < rounds; i++) {
    for (const set of i % 2 ? ['gross', 'standard'] : ['standard', 'gross']) runs[set].push(await interactions(set));
    console.log(`round ${i + 1} done, load average ${load()}`);
  }
  const keys = Object.keys(runs.gross[0]).filter((k) => typeof runs.gross[0][k] === 'object');
  const f = (v) => v.toFixed(0).padStart(5);
  console.log('interaction      | large ms p50   p99 | standard ms p50 p99 | ratio p50  p99 | frame large p50 p99 | frame std p50 p99 | tasks>50 large (p50/p99) std | longest large std');
  for (const k of keys) {
    const g = runs.gross.map((r) => r[k]);
    // The disk's folder has no yardstick on the standard set: its own figures stand for both.
    const s = runs.standard.map((r, i) => r[k] ?? { ms: g[i].ms, frameP50: NaN, frameP99: NaN, over50: NaN, longest: NaN });
    const ratios = g.map((x, i) => x.ms / Math.max(1, s[i].ms));
    const q = (list, key, p) => quantile(list.map((x) => x[key]), p);
    console.log(
      `${k.padEnd(16)} | ${f(q(g, 'ms', 0.5))} ${f(q(g, 'ms', 0.99))}     | ${f(q(s, 'ms', 0.5))} ${f(q(s, 'ms', 0.99))}       | ${quantile(ratios, 0.5).toFixed(2).padStart(5)} ${quantile(ratios, 0.99).toFixed(2).padStart(5)} | ${f(q(g, 'frameP50', 0.5))} ${f(q(g, 'frameP99', 0.99))}         | ${f(q(s, 'frameP50', 0.5))} ${f(q(s, 'frameP99', 0.99))}       | ${q(g, 'over50', 0.5)}/${q(g, 'over50', 0.99)} ${q(s, 'over50', 0.99)} | ${f(q(g, 'longest', 0.99))} ${f(q(s, 'longest', 0.99))}`,
    );
  }
  const heap = (list) => list.map((r) => r.heapPeak / 1048576);
  console.log(`heap peak per run (MiB): large p50 ${quantile(heap(runs.gross), 0.5).toFixed(1)} p99 ${quantile(heap(runs.gross), 0.99).toFixed(1)} over ${quantile(runs.gross.map((r) => r.runSeconds), 0.5).toFixed(0)} s | standard p50 ${quantile(heap(runs.standard), 0.5).toFixed(1)} p99 ${quantile(heap(runs.standard), 0.99).toFixed(1)}`);
  console.log(`the folder rows come from the large set's synthetic disk (${runs.gross[0].folderListed.rows} entries; the standard set has none, its columns are n/a and the ratio 1)`);
}

console.log(`load average at the end (1, 5, 15 min): ${load()}`);
await browser.close();
await server.close();
await rm(profile, { recursive: true, force: true });
