#!/usr/bin/env node
// Long tasks on the page's thread in the first 30 s after load of the large
// demo set, with the file mirror working through the synthetic disk, against
// the same set with the mirror not started (e2e=1 keeps it waiting), rounds
// interleaved: count of long tasks and the longest, p50 and p99 over rounds.
// Not a test and not part of ./test.sh. Usage (after npm run build:web):
//   node interface/e2e/load/mirrorTasks.load.mjs [rounds] [dist folder]
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../../../scripts/serve-web.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');
const rounds = Number(process.argv[2] ?? 3);
const dist = process.argv[3] ? resolve(process.argv[3]) : join(repo, 'dist-web');
const WINDOW_MS = 30_000;
const server = await serveFolder(dist, 0);
const profile = await mkdtemp(join(tmpdir(), 'drovanta-load-'));
const browser = await chromium.launch({
  executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', `--disk-cache-dir=${join(profile, 'cache')}`],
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
  const ready = await page.evaluate(() => performance.now());
  await page.waitForTimeout(Math.max(0, WINDOW_MS - ready));
  const r = await page.evaluate((w) => {
    const all = window.__longTasks.filter((t) => t.start < w);
    const late = all.filter((t) => t.start > performance.getEntriesByName('dv:first-frame')[0]?.startTime + 9000);
    const fileCount = window.__drovantaTest?.store?.getState().files?.length;
    return { count: all.length, longest: Math.round(Math.max(0, ...all.map((t) => t.duration))), after9s: late.length, longestAfter9s: Math.round(Math.max(0, ...late.map((t) => t.duration))), total: Math.round(all.reduce((s, t) => s + t.duration, 0)), fileCount, tasks: all.map((t) => [Math.round(t.start), Math.round(t.duration)]) };
  }, WINDOW_MS);
  await context.close();
  return r;
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};
const raw = { mirror: [], quiet: [] };
for (let i = 0; i < rounds; i++) {
  const mirror = await measure('?seed=gross');
  const quiet = await measure('?seed=gross&e2e=1');
  raw.mirror.push(mirror);
  raw.quiet.push(quiet);
  const brief = (r) => `${r.count} long tasks, longest ${r.longest} ms, total ${r.total} ms; after first view + 9 s: ${r.after9s}, longest ${r.longestAfter9s} ms`;
  console.log(`round ${i + 1}: mirror ${brief(mirror)} | without mirror ${brief(quiet)}`);
  if (process.env.VERBOSE) console.log(JSON.stringify(mirror.tasks));
}
for (const k of ['count', 'longest', 'after9s', 'longestAfter9s', 'total']) {
  const m = raw.mirror.map((r) => r[k]);
  const q = raw.quiet.map((r) => r[k]);
  const ratio = raw.mirror.map((r, i) => r[k] / Math.max(1, raw.quiet[i][k]));
  console.log(`${k.padEnd(15)} mirror p50 ${quantile(m, 0.5)} p99 ${quantile(m, 0.99)} | without p50 ${quantile(q, 0.5)} p99 ${quantile(q, 0.99)} | ratio p50 ${quantile(ratio, 0.5).toFixed(2)} p99 ${quantile(ratio, 0.99).toFixed(2)}`);
}
await browser.close();
await server.close();
await rm(profile, { recursive: true, force: true });
