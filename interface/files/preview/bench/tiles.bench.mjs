#!/usr/bin/env node
// Scrolling the tile view over a folder of PDF files (10,000 unless told) whose
// tiles draw their first page, against a peer: the same view over as many
// files that have no tile picture (icons only). Rounds alternate program and
// peer in one browser; each round first reloads the folder and times its first
// screen (from the reload to the first tile rows drawn), then times each scroll
// step from setting scrollTop to the frame after it was drawn. Prints p50 and
// p99 of both, their ratios, the longest task seen (Chromium's long-task
// observer) and how many tile pictures the program had drawn by the end.
// Needs dist-web/ (npm run build:web).
// Usage: node interface/files/preview/bench/tiles.bench.mjs [rounds] [files]
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';
import { serveFolder } from '../../../../scripts/serve-web.mjs';
import { demoProjectWithRoot, putBlobs } from '../../../e2e/storedState.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const repo = resolve(here, '../../../..');
const rounds = Number(process.argv[2] ?? 4);
const COUNT = Number(process.argv[3] ?? 10_000);
const pdf = [...readFileSync(join(here, '../fixtures/angebot.pdf'))];
const server = await serveFolder(join(repo, 'dist-web'), 0);
const browser = await chromium.launch({ executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });

async function open(withPictures) {
  const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const { s, project, root } = await demoProjectWithRoot(page, server.url);
  s.files.push({ id: 'bench-big', rootId: root, parentId: null, name: 'Angebote', kind: 'folder' });
  for (let i = 0; i < COUNT; i++) {
    const at = new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString();
    s.files.push(
      withPictures
        ? { id: `bench-${i}`, rootId: root, parentId: 'bench-big', name: `Angebot ${i}.pdf`, kind: 'file', mime: 'application/pdf', size: pdf.length, modifiedAt: at, content: { type: 'blob', key: 'bench-pdf' } }
        : { id: `bench-${i}`, rootId: root, parentId: 'bench-big', name: `Angebot ${i}.bin`, kind: 'file', size: pdf.length, modifiedAt: at, content: { type: 'blob', key: 'bench-pdf' } },
    );
  }
  await putBlobs(page, [{ key: 'bench-pdf', type: 'application/pdf', bytes: pdf }]);
  await page.evaluate((t) => {
    localStorage.setItem('drovanta-projects:v3', t);
    localStorage.setItem('files:prefs', JSON.stringify({ view: 'tiles', preview: false }));
  }, JSON.stringify(s));
  await page.goto(`${server.url}#/project/${project.id}/files?item=bench-big`);
  await page.reload();
  await page.waitForSelector('.fv-row', { timeout: 30000 });
  return page;
}

const program = await open(true);
const peer = await open(false);

/** From a reload of the folder to its first screen of tile rows drawn. */
async function firstScreen(page) {
  const t0 = Date.now();
  await page.reload();
  await page.waitForSelector('.fv-row', { timeout: 60000 });
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));
  return Date.now() - t0;
}

async function measure(page) {
  return page.evaluate(async () => {
    const el = document.querySelector('.fv-scroll');
    el.scrollTop = 0;
    const longTasks = [];
    const obs = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration)));
    obs.observe({ type: 'longtask' });
    const frame = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));
    await frame();
    const steps = [];
    // Slow enough for the tiles to be asked for (they wait 120 ms), fast enough to leave most behind.
    for (let i = 0; i < 60; i++) {
      const t0 = performance.now();
      el.scrollTop += 380;
      el.dispatchEvent(new Event('scroll'));
      await frame();
      steps.push(performance.now() - t0);
      await new Promise((ok) => setTimeout(ok, 90));
    }
    await new Promise((ok) => setTimeout(ok, 600));
    obs.disconnect();
    return { steps, longest: Math.max(0, ...longTasks), pictures: document.querySelectorAll('.fv-thumb img').length };
  });
}

const q = (xs, p) => {
  const a = [...xs].sort((x, y) => x - y);
  return a[Math.min(a.length - 1, Math.floor(p * a.length))];
};
const prog = [];
const base = [];
let longest = 0;
let peerLongest = 0;
let pictures = 0;
const perRound = [];
const progFirst = [];
const baseFirst = [];
for (let r = 0; r < rounds; r++) {
  progFirst.push(await firstScreen(program));
  baseFirst.push(await firstScreen(peer));
  const a = await measure(program);
  prog.push(...a.steps);
  longest = Math.max(longest, a.longest);
  pictures = Math.max(pictures, a.pictures);
  perRound.push(a.longest.toFixed(0));
  const b = await measure(peer);
  base.push(...b.steps);
  peerLongest = Math.max(peerLongest, b.longest);
}
console.log(`tile view scroll step, ${COUNT} PDFs with page tiles: p50 ${q(prog, 0.5).toFixed(1)} ms, p99 ${q(prog, 0.99).toFixed(1)} ms; longest task ${longest.toFixed(0)} ms; ${pictures} tile pictures shown at the end`);
console.log(`peer (same view, icons only):             p50 ${q(base, 0.5).toFixed(1)} ms, p99 ${q(base, 0.99).toFixed(1)} ms; longest task ${peerLongest.toFixed(0)} ms`);
console.log(`longest task of the program per round (the first loads PDF.js): ${perRound.join(', ')} ms`);
console.log(`first screen after a reload: program p50 ${q(progFirst, 0.5)} ms, p99 ${q(progFirst, 0.99)} ms; peer p50 ${q(baseFirst, 0.5)} ms, p99 ${q(baseFirst, 0.99)} ms; ratio p50 ${(q(progFirst, 0.5) / q(baseFirst, 0.5)).toFixed(2)}, p99 ${(q(progFirst, 0.99) / q(baseFirst, 0.99)).toFixed(2)}`);
console.log(`ratio program/peer: p50 ${(q(prog, 0.5) / q(base, 0.5)).toFixed(2)}, p99 ${(q(prog, 0.99) / q(base, 0.99)).toFixed(2)}`);
await browser.close();
await server.close();
