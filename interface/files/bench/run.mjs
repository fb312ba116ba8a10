#!/usr/bin/env node
// Runs the scan-merge benchmark through Vite's module runner (no build step).
// Usage: node interface/files/bench/run.mjs
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../..', import.meta.url));
const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mod = await server.ssrLoadModule('/interface/files/bench/scanMergeBench.ts');
  const out = mod.run();
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`scan merge of 100,000 files: 1 % changed ${med(out.program).toFixed(1)} ms vs unchanged ${med(out.peer).toFixed(1)} ms (p50 of each)`);
  console.log(`ratio changed/unchanged: p50 ${out.p50.toFixed(2)}, p99 ${out.p99.toFixed(2)} (goal <= 1.5)`);
  console.log(`untouched nodes that kept their identity: ${out.kept} of ${out.expectedKept} expected`);
  if (out.kept < out.expectedKept) process.exitCode = 1;
} finally {
  await server.close();
}
