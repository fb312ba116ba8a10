#!/usr/bin/env node
// Catalog benchmark on the large demo set: building the MCP tool list and the API description,
// against reading the same state's project list by hand (the peer: a plain filter and sort of
// the projects), interleaved in one run. Prints p50 and p99 and the longest single build
// (a build over 50 ms would be a long task of the page).
// Then 1,000 file_write calls against createFile directly.
// Usage: node interface/api/bench/run.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/api/bench/catalogBench.ts')).run();
  await (await load('/interface/api/bench/fileWriteBench.ts')).run();
});
