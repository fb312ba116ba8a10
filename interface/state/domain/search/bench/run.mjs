#!/usr/bin/env node
// The state search and the text codec against their peers, interleaved in one run.
// Usage: node interface/state/domain/search/bench/run.mjs
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';

const root = fileURLToPath(new URL('../../../../..', import.meta.url));
const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mod = await server.ssrLoadModule('/interface/state/domain/search/bench/searchBench.ts');
  console.log(`load average before: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
  await mod.run();
  console.log(`load average after: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
} finally {
  await server.close();
}
