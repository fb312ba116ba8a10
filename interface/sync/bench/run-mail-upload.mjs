#!/usr/bin/env node
// Runs the mail attachment upload benchmark (`make bench`, never the tests): the program beside
// a bare loop of the same chunk PUTs, and the program's peak memory while it uploads.
// Usage: node --expose-gc interface/sync/bench/run-mail-upload.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/sync/bench/mailUploadBench.ts')).run();
});
