// Name search through the real bridge (run by `make bench`, not by the tests): the real program
// indexes the trees of host/bench/index_bench.cpp (200,000 and 1,000,000 entries), and the page
// times `files_index_search` round trips (limit 100, the answer parsed) for broad, medium,
// selective and no-hit queries, interleaved query by query with whole plocate processes
// (-b -i -l 100) on their own database over the same tree. The peer is timed by the index
// benchmark's own spawn timer, as the in-process benchmark times it. Prints p50 and p99 of both
// per query class and their ratio, and what the bridge itself costs: the round trip less the
// host's own "micros". The desktop asks for reduced motion, so that no endless
// animation of the interface keeps the web view painting meanwhile.
import { spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { resolve } from 'node:path';

import { freshProfile, launch } from './webdriver.mjs';

const indexBench = resolve('build/bench/index_bench');
const rounds = Number(process.env.DROVANTA_BENCH_ROUNDS ?? 12);
// The page's clock ticks in whole milliseconds: a sample is the mean of a batch of calls, and
// the peer's sample the mean of as many runs.
const batch = Number(process.env.DROVANTA_BENCH_BATCH ?? 5);

// The query classes of the in-process benchmark.
const classes = {
  broad: ['foto', 'vertrag', 'straße', 'elektro', 'plan'],
  medium: ['rechnung 2024', 'schnitt_20', 'keller 2', 'protokoll_2019', 'aufmass 2017'],
  selective: ['_12345', 'bauplan_fassade_2021', 'mängel 2016_7', 'grundriss detail_2025_99', 'abnahme_kosten_2020_1'],
  'no-hit': ['zzqx', 'qwertz', 'xylophon', 'abnahme rechnung fassade keller', 'statik_2031'],
};

function trees() {
  const r = spawnSync(indexBench, [], { env: { ...process.env, DROVANTA_BENCH_TREES: '1' }, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`index_bench could not make the trees: ${r.stderr}`);
  return r.stdout.trim().split('\n').map((l) => {
    const [label, root, db] = l.split('\t');
    return { label, root, db };
  });
}

// The spawn timer: one line out per line in.
function spawnTimer() {
  const child = spawn(indexBench, [], { env: { ...process.env, DROVANTA_BENCH_SPAWN: '1' }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (l) => waiting.shift()(l.split(' ').map(Number)));
  return {
    // Wall times in microseconds of `count` runs of `argv`.
    times: (count, argv) => new Promise((ok) => {
      waiting.push(ok);
      child.stdin.write([count, ...argv].join('\t') + '\n');
    }),
    close: () => child.stdin.end(),
  };
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const q = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p * s.length))];
};

test('name search through the bridge against whole plocate processes', async () => {
  const timer = spawnTimer();
  try {
    for (const { label, root, db } of trees()) {
      const app = await launch({ profile: freshProfile() });
      try {
        await app.waitFor('return !!document.querySelector("#app-ready")', 30000);
        const set = await app.invoke('files_set_roots', { roots: [{ id: 'root:bench', path: root }] });
        if (!set.ok) throw new Error(JSON.stringify(set));
        await app.waitFor(`return window.__drovantaShell.invoke('files_index_status').then((s) =>
            s.length === 1 && s[0].ready && !s[0].building);`, 300000);
        await app.call('POST', '/timeouts', { script: 600000 });
        // Mean round trip in milliseconds of `batch` searches for one query, the mean time the
        // host's search took of it (its "micros"), and the hits' count.
        const bridge = (query) => app.exec(`const [query, batch] = arguments;
          return (async () => {
            const shell = window.__drovantaShell;
            const t = performance.now();
            let hits = 0, micros = 0;
            for (let k = 0; k < batch; k++) {
              const answer = await shell.invoke('files_index_search', { query, limit: 100 });
              hits = answer.items.length;
              micros += answer.micros;
            }
            return { ms: (performance.now() - t) / batch, searchMs: micros / 1000 / batch, hits };
          })();`, query, batch);
        const peer = async (query) => mean(await timer.times(batch, ['plocate', '-b', '-i', '-l', '100', '-d', db, query])) / 1000;

        for (const list of Object.values(classes)) for (const query of list) { await bridge(query); await peer(query); }
        const samples = Object.fromEntries(Object.keys(classes).map((c) => [c, { bridge: [], answer: [], peer: [], hits: 0 }]));
        for (let round = 0; round < rounds; round++) {
          for (const [c, list] of Object.entries(classes)) {
            for (const query of list) {
              // Which of the two goes first alternates, so neither always finds the other's caches.
              const first = round % 2 === 0;
              const p0 = first ? await peer(query) : null;
              const b = await bridge(query);
              const p = first ? p0 : await peer(query);
              samples[c].bridge.push(b.ms);
              samples[c].answer.push(b.ms - b.searchMs);
              samples[c].peer.push(p);
              samples[c].hits = Math.max(samples[c].hits, b.hits);
            }
          }
        }
        const load = (await import('node:os')).loadavg().map((v) => v.toFixed(1)).join(' ');
        console.log(`search through the bridge, ${label} (${rounds} rounds, batches of ${batch}; load ${load}):`);
        for (const [c, s] of Object.entries(samples)) {
          const [b50, b99, p50, p99] = [q(s.bridge, 0.5), q(s.bridge, 0.99), q(s.peer, 0.5), q(s.peer, 0.99)];
          console.log(`  ${c.padEnd(9)} bridge p50 ${b50.toFixed(2)} ms p99 ${b99.toFixed(2)} ms | plocate p50 ${p50.toFixed(2)} ms ` +
            `p99 ${p99.toFixed(2)} ms | ratio p50 ${(b50 / p50).toFixed(2)} p99 ${(b99 / p99).toFixed(2)} (up to ${s.hits} items) | ` +
            `bridge time (round trip less the host's micros) p50 ${q(s.answer, 0.5).toFixed(2)} ms p99 ${q(s.answer, 0.99).toFixed(2)} ms`);
        }
      } finally {
        await app.close();
      }
    }
  } finally {
    timer.close();
  }
});
