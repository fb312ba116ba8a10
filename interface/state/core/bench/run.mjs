#!/usr/bin/env node
// Runs the store benchmark: loads the TypeScript sources through Vite's module
// runner (no build step) and prints the times.
// Usage: node interface/state/core/bench/run.mjs
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';

const root = fileURLToPath(new URL('../../../..', import.meta.url));
const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mod = await server.ssrLoadModule('/interface/state/core/bench/storeBench.ts');
  // The machine is shared: the load tells how far the figures can be trusted.
  const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
  console.log(`load average before: ${load()}`);
  const out = mod.run();
  console.log(`load average after: ${load()}`);
  const frame = 8;
  const worst = Math.max(out.mutateTask, out.mutateMail, out.journalLine);
  console.log(`slowest one-field path: ${worst.toFixed(3)} ms (${((worst / frame) * 100).toFixed(1)} % of an 8 ms frame)`);
} finally {
  await server.close();
}
