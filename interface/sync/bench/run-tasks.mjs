#!/usr/bin/env node
// Runs the task push benchmark (`make bench`, never the tests): 500 new Planner tasks drained
// through the queue beside the same requests replayed back to back.
// Usage: node interface/sync/bench/run-tasks.mjs
import { withTsModules } from '../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/sync/bench/taskPushBench.ts')).run();
});
