// Waiting in the desktop tests for what the program, the window manager or a stand-in does in its
// own time. A check may be sync or async; one that throws counts as not yet.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

async function poll(check, timeoutMs, everyMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await Promise.resolve().then(check).catch(() => null);
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(everyMs);
  }
}

/** The check's first truthy answer; the test fails naming `what` when none comes in time. */
export async function until(what, check, timeoutMs = 15000, everyMs = 100) {
  return (await poll(check, timeoutMs, everyMs)) ?? assert.fail(`timed out: ${what}`);
}

/** The check's first truthy answer, or null when none comes in time. */
export const settled = (check, timeoutMs = 15000, everyMs = 100) => poll(check, timeoutMs, everyMs);
