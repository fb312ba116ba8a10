#!/usr/bin/env node
// Runs the large file upload's benchmark (`make bench`, never the tests): loads the TypeScript
// sources through Vite's module runner and prints each figure beside its peer.
// Usage: node --expose-gc interface/sync/bench/run-file-upload.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/sync/bench/fileUploadBench.ts')).run();
});
