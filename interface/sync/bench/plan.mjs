#!/usr/bin/env node
// Runs the change planner's benchmark (`make bench`, never the tests): loads the TypeScript
// sources through Vite's module runner and prints each figure beside its peer.
// Usage: node interface/sync/bench/plan.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  const out = (await load('/interface/sync/bench/planBench.ts')).run();
  console.log(`one-field change: planChanges p99 ${out.oneFieldP99Ratio.toFixed(3)}x of mutate (target at most 2x)`);
  console.log(`identical trees: p99 ${out.identicalP99Ratio.toFixed(4)}x of a full walk (target at most 0.05x)`);
});
