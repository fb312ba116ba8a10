#!/usr/bin/env node
// The state search and the text codec against their peers, interleaved in one run.
// Usage: node interface/state/domain/search/bench/run.mjs
import { withTsModules } from '../../../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/state/domain/search/bench/searchBench.ts')).run();
});
