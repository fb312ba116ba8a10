#!/usr/bin/env node
// Scrolling the files view over a folder of 10,000 entries, against a peer:
// a bare windowed list of the same rows drawn with innerHTML on the same
// page size. Rounds alternate program and peer in one browser; each scroll
// step is timed from setting scrollTop to the frame after it was drawn.
// Prints p50 and p99 of both and their ratio, the longest task seen and how many
// tasks ran over 50 ms (the peer's count shows what the machine's load alone causes).
// With --against <dist folder> (another build of the browser bundle, e.g. of the
// commit before a change) that build is measured in the same rounds too.
// Needs dist-web/ (npm run build:web).
// Usage: node interface/files/view/bench/scroll.bench.mjs [rounds] [--against <dist folder>]
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';
import { serveFolder } from '../../../../scripts/serve-web.mjs';
import { demoProjectWithRoot } from '../../../e2e/storedState.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../..');
const args = process.argv.slice(2);
const againstAt = args.indexOf('--against');
const against = againstAt >= 0 ? resolve(args[againstAt + 1]) : null;
const rounds = Number(args.find((a, i) => /^\d+$/.test(a) && (againstAt < 0 || i !== againstAt + 1)) ?? 6);
const browser = await chromium.launch({ executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const servers = [];

async function openProgram(dist) {
  const server = await serveFolder(dist, 0);
  servers.push(server);
  const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1440, height: 900 } });
  const program = await context.newPage();
  const { s, project, root } = await demoProjectWithRoot(program, server.url);
  s.files.push({ id: 'bench-big', rootId: root, parentId: null, name: 'Grosser Ordner', kind: 'folder' });
  for (let i = 0; i < 10000; i++) s.files.push({ id: `bench-${i}`, rootId: root, parentId: 'bench-big', name: `Messpunkt ${i}.txt`, kind: 'file', size: (i * 7919) % 100000, modifiedAt: new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString() });
  await program.evaluate((t) => localStorage.setItem('drovanta-projects:v3', t), JSON.stringify(s));
  await program.goto(`${server.url}#/project/${project.id}/files?item=bench-big`);
  await program.reload();
  await program.waitForSelector('.fv-row', { timeout: 30000 });
  return program;
}

const program = await openProgram(join(repo, 'dist-web'));
const earlier = against ? await openProgram(against) : null;

const peerContext = await browser.newContext({ viewport: { width: 1440, height: 900 } });
const peer = await peerContext.newPage();
await peer.setContent(`<!doctype html><html><body style="margin:0;font:13px sans-serif">
<div id="s" style="height:700px;overflow:auto;contain:strict"><div id="l"></div></div>
<script>
  const rows = Array.from({ length: 10000 }, (_, i) => ({ name: 'Messpunkt ' + i + '.txt', date: new Date(Date.UTC(2025, 0, 1) + i * 60000).toLocaleString('de-DE'), size: ((i * 7919) % 100000) + ' B' }));
  const s = document.getElementById('s'), l = document.getElementById('l'), H = 34;
  const icon = '<svg width="16" height="16" viewBox="0 0 24 24"><path d="M4 4h10l6 6v10H4z" fill="none" stroke="currentColor"/></svg>';
  function draw() {
    const first = Math.max(0, Math.floor(s.scrollTop / H) - 8), last = Math.min(rows.length, Math.ceil((s.scrollTop + s.clientHeight) / H) + 8);
    l.style.paddingTop = first * H + 'px'; l.style.paddingBottom = (rows.length - last) * H + 'px';
    let html = '';
    for (let i = first; i < last; i++) html += '<div style="height:34px;display:grid;grid-template-columns:1fr 150px 130px 96px">' + '<span>' + icon + rows[i].name + '</span><span>' + rows[i].date + '</span><span>Textdokument</span><span>' + rows[i].size + '</span></div>';
    l.innerHTML = html;
  }
  s.addEventListener('scroll', draw); draw();
</script></body></html>`);

async function measure(page, selector) {
  return page.evaluate(async (sel) => {
    const el = document.querySelector(sel);
    el.scrollTop = 0;
    const longTasks = [];
    const obs = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration)));
    obs.observe({ type: 'longtask' });
    const frame = () => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));
    await frame();
    const steps = [];
    for (let i = 0; i < 80; i++) {
      const t0 = performance.now();
      el.scrollTop += 700;
      el.dispatchEvent(new Event('scroll'));
      await frame();
      steps.push(performance.now() - t0);
    }
    obs.disconnect();
    return { steps, longest: Math.max(0, ...longTasks), over50: longTasks.filter((d) => d > 50).length };
  }, selector);
}

const q = (xs, p) => {
  const a = [...xs].sort((x, y) => x - y);
  return a[Math.min(a.length - 1, Math.floor(p * a.length))];
};
const runs = [
  { name: 'files view scroll step, 10,000 entries', page: program, sel: '.fv-scroll', steps: [], longest: 0, over50: 0 },
  ...(earlier ? [{ name: 'the same, the build given by --against', page: earlier, sel: '.fv-scroll', steps: [], longest: 0, over50: 0 }] : []),
  { name: 'peer (bare windowed list)', page: peer, sel: '#s', steps: [], longest: 0, over50: 0 },
];
for (let r = 0; r < rounds; r++) {
  for (const run of runs) {
    const m = await measure(run.page, run.sel);
    run.steps.push(...m.steps);
    run.longest = Math.max(run.longest, m.longest);
    run.over50 += m.over50;
  }
}
const base = runs[runs.length - 1];
for (const run of runs) console.log(`${run.name.padEnd(40)} p50 ${q(run.steps, 0.5).toFixed(1)} ms, p99 ${q(run.steps, 0.99).toFixed(1)} ms; longest task ${run.longest.toFixed(0)} ms, ${run.over50} tasks over 50 ms in ${run.steps.length} steps`);
for (const run of runs.slice(0, -1)) console.log(`ratio ${run === runs[0] ? 'program' : 'earlier build'}/peer: p50 ${(q(run.steps, 0.5) / q(base.steps, 0.5)).toFixed(2)}, p99 ${(q(run.steps, 0.99) / q(base.steps, 0.99)).toFixed(2)}`);
console.log(`load average: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
await browser.close();
for (const s of servers) await s.close();
