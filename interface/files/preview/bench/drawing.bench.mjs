#!/usr/bin/env node
// Opening and panning a large drawing in the files view's preview pane, against a peer: the
// same pane over a file of the same size that has no preview (the empty pane). The drawing is
// a DXF of about 20 MB that GDAL's ogr2ogr writes here from generated line work in five
// layers (made anew in a temporary folder on every run, never kept). Rounds alternate program
// and peer in one browser; each round reloads the page (so nothing is kept in memory), selects
// the file, times until the pane is drawn (taken in the page when it happens), then pans for 5 s with the mouse (let go and taken
// up again every second, so the redraws after release run beside the next pan). Chromium's
// long-task observer records every task over 50 ms from the selection on; a frame probe
// records the gaps between frames while panning. Prints p50 and p99 of both sides, their
// ratios, and the longest task of each side (DROVANTA_BENCH_VERBOSE=1 lists each round's long
// tasks with their time after the selection).
// Needs dist-web/ (npm run build:web) and ogr2ogr (Debian gdal-bin).
// Usage: node interface/files/preview/bench/drawing.bench.mjs [rounds] [megabytes]
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';
import { serveFolder } from '../../../../scripts/serve-web.mjs';
import { demoProjectWithRoot, putBlobs } from '../../../e2e/storedState.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const repo = resolve(here, '../../../..');
const rounds = Number(process.argv[2] ?? 10);
const megabytes = Number(process.argv[3] ?? 20);
const PAN_MS = 5000;

// ---------------------------------------------------------------- the drawing, by GDAL

const work = mkdtempSync(join(tmpdir(), 'drovanta-drawing-bench-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
/** Line work around survey coordinates: about 36 bytes of DXF per vertex in GDAL's writer. */
function writeGeoJson(features) {
  const layers = ['GRENZE', 'GEBAEUDE', 'STRASSE', 'HOEHEN', 'LEITUNG'];
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const out = [];
  for (let i = 0; i < features; i++) {
    const x0 = 32_500_000 + rnd() * 5000;
    const y0 = 5_400_000 + rnd() * 5000;
    const ring = i % 7 === 0;
    const coords = [];
    for (let k = 0; k < 40; k++) coords.push([+(x0 + k * 3 + Math.sin(k * 0.3 + i) * 5).toFixed(3), +(y0 + Math.cos(k * 0.2 + i) * 8 + k).toFixed(3)]);
    if (ring) coords.push(coords[0]);
    out.push({ type: 'Feature', properties: { Layer: layers[i % 5] }, geometry: ring ? { type: 'Polygon', coordinates: [coords] } : { type: 'LineString', coordinates: coords } });
  }
  writeFileSync(join(work, 'in.geojson'), JSON.stringify({ type: 'FeatureCollection', features: out }));
}
let features = Math.round((megabytes * 1e6) / (40 * 36));
const dxfPath = join(work, 'lageplan.dxf');
for (let attempt = 0; attempt < 3; attempt++) {
  writeGeoJson(features);
  rmSync(dxfPath, { force: true });
  execFileSync('ogr2ogr', ['-f', 'DXF', dxfPath, join(work, 'in.geojson')], { stdio: 'inherit' });
  const size = statSync(dxfPath).size;
  if (Math.abs(size - megabytes * 1e6) < megabytes * 5e4) break;
  features = Math.round((features * megabytes * 1e6) / size);
}
const dxf = readFileSync(dxfPath);
console.log(`drawing: ${(dxf.length / 1e6).toFixed(1)} MB of DXF from ogr2ogr, ${features} features in 5 layers`);

// ---------------------------------------------------------------- the page

const server = await serveFolder(join(repo, 'dist-web'), 0);
const browser = await chromium.launch({ executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1440, height: 900 } });
// Long tasks from the start of every page, so that none is missed before the probe is asked.
await context.addInitScript(() => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => ({ at: e.startTime, ms: e.duration })))).observe({ type: 'longtask', buffered: true });
});
const page = await context.newPage();
const { s, project, root } = await demoProjectWithRoot(page, server.url);
const at = '2026-02-01T09:00:00.000Z';
s.files.push({ id: 'bench-folder', rootId: root, parentId: null, name: 'Messung', kind: 'folder', modifiedAt: at });
// The same bytes twice: as a drawing, and under a name without a preview (the peer's empty pane).
s.files.push({ id: 'bench-dxf', rootId: root, parentId: 'bench-folder', name: 'Lageplan.dxf', kind: 'file', size: dxf.length, modifiedAt: at, content: { type: 'blob', key: 'bench-dxf' } });
s.files.push({ id: 'bench-bin', rootId: root, parentId: 'bench-folder', name: 'Lageplan.bin', kind: 'file', size: dxf.length, modifiedAt: at, content: { type: 'blob', key: 'bench-dxf' } });
await putBlobs(page, [{ key: 'bench-dxf', type: 'application/octet-stream', bytes: dxf }]);
await page.evaluate((t) => {
  localStorage.setItem('drovanta-projects:v3', t);
  localStorage.setItem('files:prefs', JSON.stringify({ view: 'details', preview: true }));
}, JSON.stringify(s));
const folderUrl = `${server.url}#/project/${project.id}/files?item=bench-folder`;
await page.goto(folderUrl);

const row = (name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: name }) });

/** One round: reload, select, wait for the pane, pan for 5 s. */
async function round(name, shownSelector) {
  await page.goto(folderUrl);
  await page.reload();
  await row(name).waitFor({ timeout: 60000 });
  // The moment the pane is shown is taken in the page, by an observer of the tree: the
  // locator's own polling slows to half a second while it waits, too coarse for a timing.
  const clickAt = await page.evaluate((selector) => {
    window.__shownAt = null;
    const check = () => {
      if (window.__shownAt === null && document.querySelector(selector)) {
        window.__shownAt = performance.now();
        window.__shownObserver.disconnect();
      }
    };
    window.__shownObserver = new MutationObserver(check);
    window.__shownObserver.observe(document, { subtree: true, childList: true, attributes: true });
    return performance.now();
  }, shownSelector);
  await row(name).click();
  await page.locator(shownSelector).first().waitFor({ timeout: 120000 });
  const openMs = (await page.evaluate(() => window.__shownAt ?? performance.now())) - clickAt;
  const box = await page.locator(shownSelector).first().boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.evaluate(() => {
    window.__gaps = [];
    window.__probe = true;
    let last = performance.now();
    const tick = (t) => {
      window.__gaps.push(t - last);
      last = t;
      if (window.__probe) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const t0 = Date.now();
  let step = 0;
  while (Date.now() - t0 < PAN_MS) {
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    const held = Date.now();
    while (Date.now() - held < 1000 && Date.now() - t0 < PAN_MS) {
      step += 1;
      await page.mouse.move(cx + Math.sin(step / 9) * 120, cy + Math.cos(step / 13) * 80);
      await page.waitForTimeout(16);
    }
    await page.mouse.up();
  }
  // The redraw after the last release, inside the probe.
  await page.waitForTimeout(500);
  const probe = await page.evaluate((since) => {
    window.__probe = false;
    const tasks = window.__longTasks.filter((e) => e.at >= since);
    return { gaps: window.__gaps.slice(1), tasks: tasks.map((e) => e.ms), when: tasks.map((e) => `${(e.at - since).toFixed(0)}+${e.ms.toFixed(0)}`) };
  }, clickAt);
  return { openMs, ...probe };
}

const q = (xs, p) => {
  const a = [...xs].sort((x, y) => x - y);
  return a.length ? a[Math.min(a.length - 1, Math.floor(p * a.length))] : 0;
};
const sides = { program: { open: [], gaps: [], tasks: [] }, peer: { open: [], gaps: [], tasks: [] } };
for (let r = 0; r < rounds; r++) {
  // Alternate which side goes first, so that neither always meets a warmer browser.
  const order = r % 2 ? ['peer', 'program'] : ['program', 'peer'];
  for (const side of order) {
    const res = side === 'program' ? await round('Lageplan.dxf', '.pv-stage[aria-busy="false"]') : await round('Lageplan.bin', '.fvp-none');
    sides[side].open.push(res.openMs);
    sides[side].gaps.push(...res.gaps);
    sides[side].tasks.push(...res.tasks);
    if (process.env.DROVANTA_BENCH_VERBOSE && res.when.length) console.log(`  ${side}: open ${res.openMs.toFixed(0)} ms, long tasks at (ms after the selection + length) ${res.when.join(', ')}`);
  }
  process.stdout.write(`round ${r + 1}/${rounds}: open ${sides.program.open[r].toFixed(0)} ms (peer ${sides.peer.open[r].toFixed(0)} ms)\n`);
}
const line = (label, key, unit = 'ms') => {
  const a = sides.program[key];
  const b = sides.peer[key];
  console.log(`${label}: program p50 ${q(a, 0.5).toFixed(1)} ${unit}, p99 ${q(a, 0.99).toFixed(1)} ${unit}; peer (empty pane) p50 ${q(b, 0.5).toFixed(1)} ${unit}, p99 ${q(b, 0.99).toFixed(1)} ${unit}; ratio p50 ${(q(a, 0.5) / q(b, 0.5)).toFixed(2)}, p99 ${(q(a, 0.99) / q(b, 0.99)).toFixed(2)}`);
};
line(`open (selection to the drawing shown), ${rounds} rounds`, 'open');
line('frame gap while panning 5 s', 'gaps');
const longest = (xs) => Math.max(0, ...xs);
console.log(`tasks over 50 ms from the selection on: program ${sides.program.tasks.length} (longest ${longest(sides.program.tasks).toFixed(0)} ms), peer ${sides.peer.tasks.length} (longest ${longest(sides.peer.tasks).toFixed(0)} ms)`);
console.log(longest(sides.program.tasks) > 50 ? 'FAILED: the drawing held the page longer than 50 ms' : 'no task of the drawing over 50 ms');
await browser.close();
await server.close();
