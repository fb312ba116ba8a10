#!/usr/bin/env node
// Load run of the application frame in headless chromium: the large demo set
// (?seed=gross) against the empty set (?seed=empty), interleaved round by
// round in the same browser. Prints, as ratios large/empty with p50 and p99:
// the time to the first view and to an interactive project list; then the
// long tasks (over 50 ms) while scrolling the whole company project list and
// while typing in the command palette, for both sets (the goal is none), by
// wall time and by the thread's own time (from a trace of each phase); and
// apart from those, the long tasks of the 2 s after each phase, when the work
// held back during the input goes on.
// With --against <dist folder> (another build of the browser bundle, e.g. of
// main before a change) it measures the large set on both builds instead,
// interleaved, and prints the ratios this build / the other one.
// Not a test and not part of ./test.sh. Usage (after npm run build:web):
//   node interface/e2e/load/frame.load.mjs [rounds] [--against <dist folder>]
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../../../scripts/serve-web.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');
const args = process.argv.slice(2);
const againstAt = args.indexOf('--against');
const against = againstAt >= 0 ? resolve(args[againstAt + 1]) : null;
const rounds = Number(args.find((a, i) => /^\d+$/.test(a) && (againstAt < 0 || i !== againstAt + 1)) ?? 5);
const server = await serveFolder(join(repo, 'dist-web'), 0);
const other = against ? await serveFolder(against, 0) : null;
const profile = await mkdtemp(join(tmpdir(), 'drovanta-frame-load-'));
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

// The second set is the empty one, or the large one on the other build.
const SECOND = other ? 'other' : 'empty';
const SETS = other
  ? { gross: () => `${server.url}?seed=gross`, other: () => `${other.url}?seed=gross` }
  : { gross: () => `${server.url}?seed=gross`, empty: () => `${server.url}?seed=empty` };

/**
 * Waits until the page's thread has gone `quietMs` without a long task (or
 * `maxMs` have passed); answers when that quiet began.
 */
const settle = (page, quietMs, maxMs = 180000) =>
  page.evaluate(async ([quietMs, maxMs]) => {
    const until = performance.now() + maxMs;
    for (;;) {
      const last = window.__longTasks.reduce((m, t) => Math.max(m, t.start + t.duration), 0);
      if (performance.now() - last >= quietMs || performance.now() > until) return last;
      await new Promise((r) => setTimeout(r, 50));
    }
  }, [quietMs, maxMs]);

const tasksBetween = (page, from, to) =>
  page.evaluate(([from, to]) => window.__longTasks.filter((t) => t.start >= from && t.start < to).map((t) => Math.round(t.duration)), [from, to]);

/** How long the page is watched after a phase: the held-back work goes on 300 ms after the last input. */
const AFTER_MS = 2000;
const PHASE_END = 'frame-load:phase-end';

/**
 * Runs a phase and the quiet after it under a trace of the page's thread.
 * Answers, for the phase and for the time after it apart: the long tasks by
 * wall time, and the thread's own time of its tasks over 10 ms (on a shared
 * machine a task's wall time also holds the time the thread was not given a
 * processor at all). The long tasks are taken between the trace's start and
 * its stop only: stopping a trace flushes its buffers on the page's thread,
 * a long task of the tracing itself that no user ever meets.
 */
async function traced(page, phase) {
  await browser.startTracing(page, { categories: ['disabled-by-default-devtools.timeline', 'blink.user_timing'] });
  const from = await page.evaluate(() => performance.now());
  await phase();
  const to = await page.evaluate((name) => performance.mark(name).startTime, PHASE_END);
  await page.waitForTimeout(AFTER_MS);
  const until = await page.evaluate(() => performance.now());
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  const mains = events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain');
  const tasksOf = (t) => events.filter((e) => e.pid === t.pid && e.tid === t.tid && e.ph === 'X' && e.name === 'RunTask');
  const busiest = mains.map(tasksOf).sort((a, b) => b.reduce((n, e) => n + e.dur, 0) - a.reduce((n, e) => n + e.dur, 0))[0] ?? [];
  const end = events.find((e) => e.name === PHASE_END && e.pid === busiest[0]?.pid)?.ts ?? Infinity;
  const busy = (tasks) => tasks.filter((e) => (e.tdur ?? 0) > 10_000).map((e) => Math.round(e.tdur / 1000));
  return {
    tasks: await tasksBetween(page, from, to),
    after: await tasksBetween(page, to, until),
    busy: busy(busiest.filter((e) => e.ts < end)),
    busyAfter: busy(busiest.filter((e) => e.ts >= end)),
  };
}

async function measure(set) {
  const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(OBSERVE);
  await page.goto(`${SETS[set]()}#/company/projects`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 120000 });
  // The project list is interactive once its rows (or its empty line) stand and the thread is free again.
  await page.waitForSelector('.sidebar-list .project-row, .sidebar-list .sidebar-empty', { timeout: 120000 });
  const listAt = await page.evaluate(() => performance.now());
  const quietFrom = await settle(page, 500);
  // The view loads on its own and may come after the list.
  const firstView = await page
    .waitForFunction(() => performance.getEntriesByName('dv:first-view')[0]?.startTime, null, { timeout: 120000 })
    .then((h) => h.jsonValue(), () => NaN);
  const interactive = Math.max(listAt, quietFrom);

  // Scrolling the whole company list with the wheel: every group opened, once the
  // large set's background loading has finished (it is not the frame's work).
  await page.getByRole('radio', { name: 'Alle' }).click();
  const closed = page.locator('.sidebar-list .app-group-head[aria-expanded="false"]');
  while ((await closed.count()) > 0) await closed.first().click();
  await settle(page, 2000);
  // The list draws a window of rows: the drawn ones, and all the groups' counts (the headless group has none).
  const rows = await page.locator('.sidebar-list .project-row').count();
  const list = await page.locator('.sidebar-list').boundingBox();
  await page.mouse.move(list.x + list.width / 2, list.y + list.height / 2);
  const scroll = await traced(page, async () => {
    for (let i = 0; i < 60; i++) {
      await page.mouse.wheel(0, 240);
      await page.waitForTimeout(16);
    }
    for (let i = 0; i < 60; i++) {
      await page.mouse.wheel(0, -240);
      await page.waitForTimeout(16);
    }
    await page.waitForTimeout(200);
  });

  // Typing in the palette, key by key at a brisk typist's pace.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('.palette input:focus', { timeout: 60000 });
  await settle(page, 500);
  let paletteRows = 0;
  const type = await traced(page, async () => {
    await page.keyboard.type('grenze', { delay: 70 });
    await page.waitForTimeout(600);
    paletteRows = await page.locator('.palette-row').count();
    for (let i = 0; i < 6; i++) await page.keyboard.press('Backspace', { delay: 60 });
    await page.keyboard.type('vermessung plan', { delay: 70 });
    await page.waitForTimeout(600);
  });
  await context.close();
  return {
    firstView,
    interactive,
    rows,
    paletteRows,
    scrollTasks: scroll.tasks,
    typeTasks: type.tasks,
    scrollBusy: scroll.busy,
    typeBusy: type.busy,
    scrollAfter: scroll.after,
    typeAfter: type.after,
    scrollAfterBusy: scroll.busyAfter,
    typeAfterBusy: type.busyAfter,
  };
}

// A round whose page set no mark gives NaN there; it is left out of that figure.
const quantile = (values, q) => {
  const s = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))] : NaN;
};
// A figure no round gave (every round of a set without its mark) prints as such.
const fixed = (v, digits) => (Number.isNaN(v) ? 'n/a' : v.toFixed(digits));
const ms = (v) => `${fixed(v, 0)} ms`;

const raw = { gross: [], [SECOND]: [] };
// One warm-up of each so that neither pays for the first compile of the bundle.
await measure(SECOND);
await measure('gross');
// The machine may be shared: the load average says how far to trust the figures.
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
console.log(`load average at the start (1, 5, 15 min): ${load()}`);
for (let i = 0; i < rounds; i++) {
  for (const set of i % 2 ? ['gross', SECOND] : [SECOND, 'gross']) raw[set].push(await measure(set));
  const g = raw.gross.at(-1);
  const e = raw[SECOND].at(-1);
  console.log(`round ${i + 1}: gross first view ${ms(g.firstView)}, list ${ms(g.interactive)} (${g.rows} rows drawn) | ${SECOND} first view ${ms(e.firstView)}, list ${ms(e.interactive)}`);
}

for (const key of ['firstView', 'interactive']) {
  const g = raw.gross.map((r) => r[key]);
  const e = raw[SECOND].map((r) => r[key]);
  const ratios = g.map((v, i) => v / e[i]);
  console.log(
    `${key.padEnd(12)} gross p50 ${ms(quantile(g, 0.5))} p99 ${ms(quantile(g, 0.99))} | ${SECOND} p50 ${ms(quantile(e, 0.5))} p99 ${ms(quantile(e, 0.99))} | ratio p50 ${fixed(quantile(ratios, 0.5), 2)} p99 ${fixed(quantile(ratios, 0.99), 2)} (${g.filter((v) => !Number.isNaN(v)).length} of ${g.length} gross rounds)`,
  );
}
const WALL = { scrollTasks: 'scrolling the project list', typeTasks: 'typing in the palette', scrollAfter: 'the 2 s after scrolling', typeAfter: 'the 2 s after typing' };
for (const [key, what] of Object.entries(WALL)) {
  for (const set of ['gross', SECOND]) {
    const counts = raw[set].map((r) => r[key].length);
    const longest = raw[set].map((r) => Math.max(0, ...r[key]));
    console.log(
      `${what.padEnd(28)} ${set.padEnd(5)} long tasks per run p50 ${quantile(counts, 0.5)} p99 ${quantile(counts, 0.99)} | longest p50 ${ms(quantile(longest, 0.5))} p99 ${ms(quantile(longest, 0.99))}`,
    );
  }
}
const BUSY = { scrollBusy: 'scrolling, by thread time', typeBusy: 'typing, by thread time', scrollAfterBusy: 'after scrolling, thread time', typeAfterBusy: 'after typing, thread time' };
for (const [key, what] of Object.entries(BUSY)) {
  for (const set of ['gross', SECOND]) {
    const counts = raw[set].map((r) => r[key].filter((ms) => ms > 50).length);
    const longest = raw[set].map((r) => Math.max(0, ...r[key]));
    console.log(
      `${what.padEnd(28)} ${set.padEnd(5)} long tasks per run p50 ${quantile(counts, 0.5)} p99 ${quantile(counts, 0.99)} | longest p50 ${ms(quantile(longest, 0.5))} p99 ${ms(quantile(longest, 0.99))}`,
    );
  }
}
const all = raw.gross.flatMap((r) => [...r.scrollTasks, ...r.typeTasks]);
const afterAll = raw.gross.flatMap((r) => [...r.scrollAfter, ...r.typeAfter]);
console.log(`gross set: ${raw.gross[0].rows} project rows drawn of the whole list, ${raw.gross[0].paletteRows} palette rows for "grenze"; a long task over 50 ms while scrolling or typing: ${all.length ? `YES (${all.join(', ')} ms)` : 'no'}; in the 2 s after: ${afterAll.length ? `YES (${afterAll.join(', ')} ms)` : 'no'}`);

if (other) {
  // Long tasks of this build against the other, per run: total milliseconds over 50 ms.
  const over = (runs, key) => runs.map((r) => r[key].reduce((a, b) => a + b, 0));
  for (const key of ['scrollTasks', 'typeTasks']) {
    const mine = over(raw.gross, key);
    const theirs = over(raw.other, key);
    const ratios = mine.map((v, i) => (v + 1) / (theirs[i] + 1));
    console.log(`${key.padEnd(12)} long-task time this build / other (+1 ms each) p50 ${quantile(ratios, 0.5).toFixed(2)} p99 ${quantile(ratios, 0.99).toFixed(2)}`);
  }
  // By the thread's own time: the longest task of each run, and the time of all tasks over 10 ms.
  for (const key of ['scrollBusy', 'typeBusy']) {
    for (const [name, of] of [['longest task', (r) => Math.max(1, ...r[key])], ['busy time', (r) => 1 + r[key].reduce((a, b) => a + b, 0)]]) {
      const ratios = raw.gross.map((r, i) => of(r) / of(raw.other[i]));
      console.log(`${key.padEnd(12)} ${name} by thread time this build / other p50 ${quantile(ratios, 0.5).toFixed(2)} p99 ${quantile(ratios, 0.99).toFixed(2)}`);
    }
  }
  await other.close();
}
console.log(`load average at the end (1, 5, 15 min): ${load()}`);
await browser.close();
await server.close();
await rm(profile, { recursive: true, force: true });
