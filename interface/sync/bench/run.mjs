#!/usr/bin/env node
// Runs the mail pull benchmark (`make bench`, never the tests): loads the TypeScript sources
// through Vite's module runner and prints each figure beside its peer.
// Usage: node --expose-gc interface/sync/bench/run.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/sync/bench/pullBench.ts')).run();
});
