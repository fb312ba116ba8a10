// Point-cloud open benchmark (run by `make bench`, not by the tests): in the real program, the
// files view's preview pane opens a LAS file of 100,000 points, which the host reads and
// summarises with its top view, against a peer: the same pane over a file of the same size
// without a preview (the empty pane). Ten rounds (DROVANTA_BENCH_ROUNDS), interleaved, each on a
// file of its own, so that no round finds the summary of an earlier one in the cache. A frame
// probe in the page records the gaps between frames from the selection until the pane has
// shown, and half a second on (WebKitGTK has no long-task observer; a gap over 50 ms is a task
// that held the page). Prints open time and frame gaps at p50 and p99 for both sides, their
// ratios, and the longest gap.
// Run with: e2e/desktop/run.sh e2e/desktop/pointcloud.bench.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { lasFile } from './lasFile.mjs';
import { filesViewOn, freshProfile, launch } from './webdriver.mjs';

const ROUNDS = Number(process.env.DROVANTA_BENCH_ROUNDS ?? 10);
const POINTS = 100_000;

const q = (xs, p) => {
  const a = [...xs].sort((x, y) => x - y);
  return a.length ? a[Math.min(a.length - 1, Math.floor(p * a.length))] : 0;
};

test(`a ${POINTS}-point cloud opens in the preview pane, against an empty pane`, { timeout: 600_000 }, async () => {
  const profile = freshProfile();
  const firma = join(profile.dirs.home, 'Firma');
  mkdirSync(join(firma, 'Wolken'), { recursive: true });
  const las = lasFile(POINTS);
  for (let r = 0; r < ROUNDS; r++) {
    writeFileSync(join(firma, 'Wolken', `Gelaende-${r}.las`), las);
    writeFileSync(join(firma, 'Wolken', `Leer-${r}.bin`), las);
  }
  const app = await launch({ profile });
  try {
    await filesViewOn(app, firma);
    const rowOf = `const rowOf = (name) => [...document.querySelectorAll('.fv-row')].find((r) => r.querySelector('.fv-label')?.textContent === name);`;
    await app.waitFor(`${rowOf} return !!rowOf("Wolken")`, 30000);
    await app.exec(`${rowOf} rowOf('Wolken').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;`);
    await app.waitFor(`${rowOf} return !!rowOf("Gelaende-0.las")`, 30000);

    /** Selects a file with the frame probe running; answers the time until `shown` holds and the frame gaps. */
    const open = async (name, shown) => {
      // Nothing selected first, so that the pane starts from empty as in every round.
      await app.exec(`document.querySelector('.fv-scroll').click(); return true;`);
      await app.waitFor(`return !document.querySelector('.fvp')`, 10000);
      await app.exec(
        `${rowOf}
         window.__gaps = []; window.__probe = true; let last = performance.now();
         const tick = (t) => { window.__gaps.push(t - last); last = t; if (window.__probe) requestAnimationFrame(tick); };
         requestAnimationFrame(tick);
         window.__t0 = performance.now();
         rowOf(arguments[0]).dispatchEvent(new MouseEvent('click', { bubbles: true }));
         return true;`,
        name,
      );
      await app.waitFor(`if (!(${shown})) return false; window.__shownAt ??= performance.now(); return true;`, 60000);
      await new Promise((r) => setTimeout(r, 500));
      return app.exec(`window.__probe = false; const ms = window.__shownAt - window.__t0; window.__shownAt = undefined; return { ms, gaps: window.__gaps.slice(1) };`);
    };
    const sides = { program: { open: [], gaps: [] }, peer: { open: [], gaps: [] } };
    for (let r = 0; r < ROUNDS; r++) {
      const order = r % 2 ? ['peer', 'program'] : ['program', 'peer'];
      for (const side of order) {
        const res =
          side === 'program'
            ? await open(`Gelaende-${r}.las`, `document.querySelector('.fvp .pv-points img')?.naturalWidth > 0`)
            : await open(`Leer-${r}.bin`, `!!document.querySelector('.fvp .fvp-none')`);
        sides[side].open.push(res.ms);
        sides[side].gaps.push(...res.gaps);
      }
    }
    const line = (label, key) => {
      const a = sides.program[key];
      const b = sides.peer[key];
      console.log(`${label}: program p50 ${q(a, 0.5).toFixed(1)} ms, p99 ${q(a, 0.99).toFixed(1)} ms; peer (empty pane) p50 ${q(b, 0.5).toFixed(1)} ms, p99 ${q(b, 0.99).toFixed(1)} ms; ratio p50 ${(q(a, 0.5) / q(b, 0.5)).toFixed(2)}, p99 ${(q(a, 0.99) / q(b, 0.99)).toFixed(2)}`);
    };
    line(`open (selection to the top view shown), ${ROUNDS} rounds`, 'open');
    line('frame gap from the selection to half a second after', 'gaps');
    const longest = (xs) => Math.max(0, ...xs);
    console.log(`longest frame gap: program ${longest(sides.program.gaps).toFixed(0)} ms, peer ${longest(sides.peer.gaps).toFixed(0)} ms; gaps over 50 ms: program ${sides.program.gaps.filter((g) => g > 50).length}, peer ${sides.peer.gaps.filter((g) => g > 50).length}`);
  } finally {
    await app.close();
  }
});
