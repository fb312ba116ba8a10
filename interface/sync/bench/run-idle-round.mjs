#!/usr/bin/env node
// Runs the idle round benchmark (`make bench`, never the tests): a round over a company where
// nothing changed, beside the same requests replayed back to back by a bare fetch.
// Usage: node interface/sync/bench/run-idle-round.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/sync/bench/idleRoundBench.ts')).run();
});
