#!/usr/bin/env node
// The mail search over 50,000 mails against a bare includes scan, interleaved in one run.
// Usage: node interface/state/domain/mail/bench/run.mjs
import { withTsModules } from '../../../../../scripts/tsBench.mjs';

await withTsModules(async (load) => {
  await (await load('/interface/state/domain/mail/bench/mailSearchBench.ts')).run();
});
