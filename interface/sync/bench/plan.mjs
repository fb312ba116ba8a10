#!/usr/bin/env node
// Runs the change planner's benchmark (`make bench`, never the tests): loads the TypeScript
// sources through Vite's module runner and prints each figure beside its peer.
// Usage: node interface/sync/bench/plan.mjs
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';

const root = fileURLToPath(new URL('../../..', import.meta.url));
const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mod = await server.ssrLoadModule('/interface/sync/bench/planBench.ts');
  const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
  console.log(`load average before: ${load()}`);
  const out = mod.run();
  console.log(`load average after: ${load()}`);
  console.log(`one-field change: planChanges p99 ${out.oneFieldP99Ratio.toFixed(3)}x of mutate (target at most 2x)`);
  console.log(`identical trees: p99 ${out.identicalP99Ratio.toFixed(4)}x of a full walk (target at most 0.05x)`);
} finally {
  await server.close();
}
