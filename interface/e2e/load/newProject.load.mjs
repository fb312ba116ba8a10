#!/usr/bin/env node
// Keystroke-to-frame time of the new-project dialog's name field, whose live
// preview runs the project creation again on every change: on the large demo
// set against the standard set, both pages open side by side and typed into
// interleaved, as a ratio (p50 and p99 over the keystrokes). The longest task
// each page's thread saw while typing is printed too.
// Not a test and not part of ./test.sh. Usage (after npm run build:web):
//   node interface/e2e/load/newProject.load.mjs [keystrokes]
import { chromium } from 'playwright-core';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from '../../../scripts/serve-web.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');
const strokes = Number(process.argv[2] ?? 60);
const server = await serveFolder(join(repo, 'dist-web'), 0);
const profile = await mkdtemp(join(tmpdir(), 'drovanta-np-'));
const browser = await chromium.launch({
  executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', `--disk-cache-dir=${join(profile, 'cache')}`],
});

const OBSERVE = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push(e.duration);
  }).observe({ type: 'longtask', buffered: true });
  // From the key's event to the frame after the preview has caught up with the typed text.
  window.__strokes = [];
  document.addEventListener('keydown', (e) => {
    const field = document.querySelector('.np-dialog input[data-autofocus]');
    if (e.target !== field) return;
    const start = e.timeStamp;
    const wait = () => {
      const head = document.querySelector('.np-live .np-preview-head strong')?.textContent ?? '';
      if (head.trim() === field.value.trim() || (!field.value.trim() && head)) {
        requestAnimationFrame(() => setTimeout(() => window.__strokes.push(performance.now() - start), 0));
      } else requestAnimationFrame(wait);
    };
    requestAnimationFrame(wait);
  }, true);
};

async function openDialog(query) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.addInitScript(OBSERVE);
  await page.goto(`${server.url}${query}#/company/projects`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 180000 });
  await page.waitForSelector('.pv-toolbar .app-btn.is-primary', { timeout: 180000 });
  await page.click('.pv-toolbar .app-btn.is-primary');
  await page.locator('.np-dialog .ob-nav-item').nth(1).click();
  await page.waitForSelector('.np-dialog input[data-autofocus]');
  await page.focus('.np-dialog input[data-autofocus]');
  // Typing starts once the page is quiet: no long task for 2 s (the large set hydrates its lazy parts first).
  await page.evaluate(async () => {
    const seen = () => window.__longTasks.length;
    let count = seen();
    let quietSince = performance.now();
    while (performance.now() - quietSince < 2000) {
      await new Promise((r) => setTimeout(r, 200));
      if (seen() !== count) {
        count = seen();
        quietSince = performance.now();
      }
    }
  });
  await page.evaluate(() => {
    window.__strokes.length = 0;
    window.__longTasks.length = 0;
  });
  return { page, context };
}

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};

const standard = await openDialog('');
const gross = await openDialog('?seed=gross&e2e=1');
const counts = await Promise.all([standard, gross].map(({ page }) => page.evaluate(() => window.__drovantaTest?.store?.getState().projects.length ?? null)));
const text = 'Hafenkante Nord Bauabschnitt Zwei mit Tiefgarage und Spielplatz ';
for (let i = 0; i < strokes; i++) {
  const key = text[i % text.length];
  // Interleaved: one keystroke on each page, the order alternating.
  for (const { page } of i % 2 ? [gross, standard] : [standard, gross]) {
    const before = await page.evaluate(() => window.__strokes.length);
    await page.keyboard.type(key);
    await page.waitForFunction((n) => window.__strokes.length > n, before, { timeout: 30000 });
  }
}
const read = ({ page }) => page.evaluate(() => ({ strokes: [...window.__strokes], longest: Math.max(0, ...window.__longTasks) }));
const [s, g] = await Promise.all([read(standard), read(gross)]);
const ratios = g.strokes.map((v, i) => v / s.strokes[i]);
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`projects: standard ${counts[0] ?? '?'}, gross ${counts[1] ?? '?'}; ${strokes} keystrokes each`);
const [g50, g99, s50, s99] = [quantile(g.strokes, 0.5), quantile(g.strokes, 0.99), quantile(s.strokes, 0.5), quantile(s.strokes, 0.99)];
console.log(`keystroke-to-frame  gross p50 ${ms(g50)} p99 ${ms(g99)} | standard p50 ${ms(s50)} p99 ${ms(s99)} | ratio p50 ${(g50 / s50).toFixed(2)} p99 ${(g99 / s99).toFixed(2)} (goal ≤ 1.5)`);
// The same keystroke on both pages, one ratio per pair: its tail shows single strokes that one page's pauses (a collection, a frame) hit.
console.log(`per-keystroke ratio  p50 ${quantile(ratios, 0.5).toFixed(2)} p90 ${quantile(ratios, 0.9).toFixed(2)} p99 ${quantile(ratios, 0.99).toFixed(2)}`);
console.log(`longest task while typing  gross ${ms(g.longest)} | standard ${ms(s.longest)}`);
await browser.close();
await server.close?.();
process.exit(0);
