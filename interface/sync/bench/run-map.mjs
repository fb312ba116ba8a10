#!/usr/bin/env node
// Runs the mapper benchmark (`make bench`, never the tests): loads the TypeScript sources
// through Vite's module runner and prints each figure beside its peer.
// Usage: node --expose-gc interface/sync/bench/run-map.mjs
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';

const root = fileURLToPath(new URL('../../..', import.meta.url));
const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mod = await server.ssrLoadModule('/interface/sync/bench/mapBench.ts');
  const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
  console.log(`load average before: ${load()}`);
  await mod.run();
  console.log(`load average after: ${load()}`);
} finally {
  await server.close();
}
