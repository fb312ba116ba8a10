#!/usr/bin/env node
// Load run of the large demo set in headless chromium, against the standard set
// in the same run, interleaved: time to first view, time to interactive and
// the page's JavaScript heap, each as a ratio (p50 and p99 over the rounds);
// then the synthetic disk: 5,000 entries of a folder in pages of 200 and a name search, with
// the longest task the page's thread saw meanwhile.
// Not a test and not part of ./test.sh. Usage (after npm run build:web):
//   node interface/e2e/load/gross.load.mjs [rounds]
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../../../scripts/serve-web.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');
const rounds = Number(process.argv[2] ?? 5);
const server = await serveFolder(join(repo, 'dist-web'), 0);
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
for (let i = 0; i < rounds; i++) {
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
{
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

console.log(`load average at the end (1, 5, 15 min): ${load()}`);
await browser.close();
await server.close();
await rm(profile, { recursive: true, force: true });
