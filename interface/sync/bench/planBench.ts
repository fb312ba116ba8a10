// Benchmark of the change planner on the large demo set, interleaved with its peer: the planning
// after a one-field change against the `mutate` that made it, and the planning of two identical
// trees against a full walk (two trees with equal content but no shared records).
// Run with `node interface/sync/bench/plan.mjs` (part of `make bench`, never of the tests).
import { seedGross } from '../../content/seedGross';
import type { AppState } from '../../state/core/records';
import type { SeedSource } from '../../state/core/seeds';
import { createStore } from '../../state/core/storeCore';
import { desktopPlaceholder } from '../../state/platform/platform';
import { registerSyncMessages } from '../messages';
import { planChanges } from '../plan';

const seeds: SeedSource = {
  variant: null, seedReady: () => false, variantSeed: () => null,
  standardSeed: () => { throw new Error('none'); }, loadStandardSeed: () => Promise.reject(new Error('none')),
};

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const stats = (xs: number[]) => {
  const s = xs.slice().sort((a, b) => a - b);
  return { p50: quantile(s, 0.5), p99: quantile(s, 0.99) };
};
const line = (name: string, v: { p50: number; p99: number }, peer: { p50: number; p99: number }, peerName: string) =>
  console.log(`  ${name.padEnd(26)} p50 ${v.p50.toFixed(3)} ms  p99 ${v.p99.toFixed(3)} ms   ${peerName} p50 ${peer.p50.toFixed(3)} ms  p99 ${peer.p99.toFixed(3)} ms   ratio p50 ${(v.p50 / peer.p50).toFixed(3)}x  p99 ${(v.p99 / peer.p99).toFixed(3)}x`);

export function run(): Record<string, number> {
  registerSyncMessages();
  const platform = desktopPlaceholder();
  platform.journal = { load: async () => [], append: async () => {}, snapshot: async () => {}, loadSnapshot: async () => null };
  const store = createStore({ platform: () => platform, stored: { snapshot: null, journal: null }, seeds: () => seeds, web: false, secondary: false });
  store.startReal(seedGross(new Date(2026, 2, 11, 11, 0)));
  const s0 = store.getState();
  console.log(`tree: ${s0.projects.length} projects, ${s0.tasks.length} tasks, ${s0.mails.length} mails, ${s0.events.length} events, ${s0.chat.length} messages, ${s0.files.length} files`);
  const options = { onlineRoots: new Set(s0.fileRoots.map((r) => r.id)), timeSync: { work: true } };

  // One-field changes of several kinds, each planned right after the mutate that made it.
  const ROUNDS = 600;
  const changes: ((d: AppState, i: number) => void)[] = [
    (d, i) => void (d.tasks[(i * 7919) % d.tasks.length].title = `T${i}`),
    (d, i) => void (d.mails[(i * 104729) % d.mails.length].flagged = i % 4 === 0),
    (d, i) => void (d.events[(i * 613) % d.events.length].title = `E${i}`),
    (d, i) => void (d.contacts[(i * 31) % d.contacts.length].jobTitle = `J${i}`),
  ];
  const mutate: number[] = [];
  const plan: number[] = [];
  const byKind: number[][] = changes.map(() => []);
  for (let i = 0; i < ROUNDS + 40; i++) {
    const before = store.getState();
    const t0 = performance.now();
    store.mutate('Bench', (d) => changes[i % changes.length](d, i), { undoable: false });
    const t1 = performance.now();
    planChanges(before, store.getState(), options);
    const t2 = performance.now();
    if (i < 40) continue;
    mutate.push(t1 - t0);
    plan.push(t2 - t1);
    byKind[i % changes.length].push(t2 - t1);
  }
  console.log(`planChanges after a one-field change against the mutate that made it, ${ROUNDS} interleaved rounds:`);
  const m = stats(mutate);
  const p = stats(plan);
  line('planChanges', p, m, 'mutate');
  ['task title', 'mail flag', 'event title', 'contact job'].forEach((name, k) => {
    const v = stats(byKind[k]);
    console.log(`    ${name.padEnd(14)} p50 ${v.p50.toFixed(3)} ms  p99 ${v.p99.toFixed(3)} ms`);
  });

  // Identical trees against a full walk of the same content.
  const same = store.getState();
  const copy = structuredClone(same) as AppState;
  const identical: number[] = [];
  const full: number[] = [];
  for (let i = 0; i < 60; i++) {
    const t0 = performance.now();
    planChanges(same, { ...same }, options);
    const t1 = performance.now();
    planChanges(same, copy, options);
    const t2 = performance.now();
    if (i < 5) continue;
    identical.push(t1 - t0);
    full.push(t2 - t1);
  }
  console.log('planChanges of identical trees against a full walk of equal trees, 55 interleaved rounds:');
  const id = stats(identical);
  const fw = stats(full);
  line('identical trees', id, fw, 'full walk');
  store.dispose();
  return { oneFieldP99Ratio: p.p99 / m.p99, identicalP99Ratio: id.p99 / fw.p99 };
}
