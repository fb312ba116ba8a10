#!/usr/bin/env node
// Long tasks on the page's thread in the first 30 s after load of the large
// demo set, with the file mirror working through the synthetic disk, against
// the same set with the mirror not started (e2e=1 keeps it waiting), rounds
// interleaved: count of long tasks and the longest, p50 and p99 over rounds.
// Not a test and not part of ./test.sh. Usage (after npm run build:web):
//   node interface/e2e/load/mirrorTasks.load.mjs [rounds] [dist folder] [earlier dist folder]
// With an earlier build (say main before a change) each round also measures
// the mirror on that build, interleaved, and prints it beside this one.
// PROFILE=1 also samples the mirror round's thread from first view + 9 s to
// the end of the window (CDP) and prints the functions that long runs of
// work spend their time in (inclusive and self), so a long task has a name.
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
const earlierDist = process.argv[4] ? resolve(process.argv[4]) : null;
const server = await serveFolder(dist, 0);
const earlierServer = earlierDist ? await serveFolder(earlierDist, 0) : null;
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

async function measure(query, at = server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(OBSERVE);
  await page.goto(`${at.url}${query}`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 120000 });
  const ready = await page.evaluate(() => performance.now());
  let cdp = null;
  let profiledFrom = 0;
  if (process.env.PROFILE && !query.includes('e2e=1')) {
    cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
    await cdp.send('Profiler.start');
    profiledFrom = await page.evaluate(() => performance.now());
  }
  const nowMs = await page.evaluate(() => performance.now());
  await page.waitForTimeout(Math.max(0, WINDOW_MS - nowMs));
  if (cdp) {
    const first = await page.evaluate(() => performance.getEntriesByName('dv:first-frame')[0]?.startTime ?? 0);
    report((await cdp.send('Profiler.stop')).profile, profiledFrom, first + 9000);
  }
  const r = await page.evaluate((w) => {
    const all = window.__longTasks.filter((t) => t.start < w);
    const late = all.filter((t) => t.start > performance.getEntriesByName('dv:first-frame')[0]?.startTime + 9000);
    const fileCount = window.__drovantaTest?.store?.getState().files?.length;
    return { count: all.length, longest: Math.round(Math.max(0, ...all.map((t) => t.duration))), after9s: late.length, longestAfter9s: Math.round(Math.max(0, ...late.map((t) => t.duration))), total: Math.round(all.reduce((s, t) => s + t.duration, 0)), fileCount, tasks: all.map((t) => [Math.round(t.start), Math.round(t.duration)]) };
  }, WINDOW_MS);
  await context.close();
  return r;
}

// Runs of busy samples longer than 50 ms stand for long tasks; the time of
// each function inside them is summed (inclusive once per sample, and self).
function report(profile, from, lateFrom) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const idle = (id) => ['(idle)', '(program)', '(root)'].includes(byId.get(id).callFrame.functionName);
  const name = (n) => `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber + 1}:${n.callFrame.columnNumber + 1}`;
  const incl = new Map();
  const self = new Map();
  let run = [];
  let t = from;
  let runAt = from;
  const each = [];
  let runs = 0;
  let busyMs = 0;
  const flush = () => {
    const ms = run.reduce((s, r) => s + r[1], 0);
    if (ms > 50 && runAt >= lateFrom) {
      runs++;
      busyMs += ms;
      const mine = new Map();
      for (const [id, dt] of run) {
        const seen = new Set();
        for (let x = id; x !== undefined; x = parent.get(x)) {
          const n = byId.get(x);
          if (!n.callFrame.url || seen.has(x)) continue;
          seen.add(x);
          mine.set(name(n), (mine.get(name(n)) ?? 0) + dt);
        }
      }
      // The innermost function that holds most of the run names it.
      const held = [...mine].filter(([, v]) => v >= ms * 0.6).sort((a, b) => a[1] - b[1])[0];
      each.push(`at ${(runAt / 1000).toFixed(1)} s ${ms.toFixed(0)} ms ${held ? held[0] : [...mine].sort((a, b) => b[1] - a[1])[0]?.[0] ?? ''}`);
      for (const [id, dt] of run) {
        const seen = new Set();
        self.set(name(byId.get(id)), (self.get(name(byId.get(id))) ?? 0) + dt);
        for (let x = id; x !== undefined; x = parent.get(x)) {
          const k = name(byId.get(x));
          if (seen.has(k)) continue;
          seen.add(k);
          incl.set(k, (incl.get(k) ?? 0) + dt);
        }
      }
    }
    run = [];
  };
  for (let i = 0; i < profile.samples.length; i++) {
    const id = profile.samples[i];
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    if (idle(id)) flush();
    else {
      if (!run.length) runAt = t;
      run.push([id, dt]);
    }
    t += dt;
  }
  flush();
  const top = (m, n) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `  ${v.toFixed(0).padStart(6)} ms  ${k}`).join('\n');
  console.log(`profile: ${runs} busy runs over 50 ms after first view + 9 s, ${busyMs.toFixed(0)} ms\nruns:\n  ${each.join('\n  ')}\ninclusive:\n${top(incl, 45)}\nself:\n${top(self, 25)}`);
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};
const raw = { mirror: [], quiet: [], earlier: [] };
for (let i = 0; i < rounds; i++) {
  const earlier = earlierServer ? await measure('?seed=gross', earlierServer) : null;
  const mirror = await measure('?seed=gross');
  const quiet = await measure('?seed=gross&e2e=1');
  raw.mirror.push(mirror);
  raw.quiet.push(quiet);
  if (earlier) raw.earlier.push(earlier);
  const brief = (r) => `${r.count} long tasks, longest ${r.longest} ms, total ${r.total} ms; after first view + 9 s: ${r.after9s}, longest ${r.longestAfter9s} ms; ${r.fileCount} file records`;
  console.log(`round ${i + 1}: mirror ${brief(mirror)} | without mirror ${brief(quiet)}${earlier ? ` | earlier build, mirror ${brief(earlier)}` : ''}`);
  if (process.env.VERBOSE) console.log(JSON.stringify(mirror.tasks));
}
for (const k of ['count', 'longest', 'after9s', 'longestAfter9s', 'total']) {
  const m = raw.mirror.map((r) => r[k]);
  const q = raw.quiet.map((r) => r[k]);
  const ratio = raw.mirror.map((r, i) => r[k] / Math.max(1, raw.quiet[i][k]));
  const e = raw.earlier.map((r) => r[k]);
  const vsEarlier = e.length ? ` | earlier build p50 ${quantile(e, 0.5)} p99 ${quantile(e, 0.99)}` : '';
  console.log(`${k.padEnd(15)} mirror p50 ${quantile(m, 0.5)} p99 ${quantile(m, 0.99)} | without p50 ${quantile(q, 0.5)} p99 ${quantile(q, 0.99)} | ratio p50 ${quantile(ratio, 0.5).toFixed(2)} p99 ${quantile(ratio, 0.99).toFixed(2)}${vsEarlier}`);
}
await browser.close();
await server.close();
await earlierServer?.close();
await rm(profile, { recursive: true, force: true });
