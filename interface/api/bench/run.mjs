#!/usr/bin/env node
// Catalog benchmark on the large demo set: building the MCP tool list and the API description,
// against reading the same state's project list by hand (the peer: a plain filter and sort of
// the projects), interleaved in one run. Prints p50 and p99 and the longest single build
// (a build over 50 ms would be a long task of the page).
// Then 1,000 file_write calls against createFile directly.
// Usage: node interface/api/bench/run.mjs
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';

const root = fileURLToPath(new URL('../../..', import.meta.url));
const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mod = await server.ssrLoadModule('/interface/api/bench/catalogBench.ts');
  console.log(`load average before: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
  await mod.run();
  await (await server.ssrLoadModule('/interface/api/bench/fileWriteBench.ts')).run();
  console.log(`load average after: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
} finally {
  await server.close();
}
