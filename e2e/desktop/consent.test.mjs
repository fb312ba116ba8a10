// The consent page in the running program against the stand-in for Microsoft 365: the
// administrator refuses at first, so the sign-in waits as a pending account and the page's
// watcher checks it; once the stand-in grants consent, a focus of the window finds it and the
// program connects. Two focus events at once run one check.
// Run with: e2e/desktop/run.sh e2e/desktop/consent.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { mockEnv, startFake } from './m365.mjs';
import { launch } from './webdriver.mjs';

test('consent granted at the stand-in, then a focus event: connected within 2 s; two focus events give one check', async () => {
  const fake = await startFake();
  await fake.control({ policy: { [fake.org]: 'basic' } });
  const app = await launch({ env: mockEnv(fake), signIn: false });
  try {
    await app.waitFor('return !!document.querySelector("#si-start, [data-way=microsoft]")', 30000);
    await app.exec('document.querySelector("#si-start")?.click(); return true');
    await app.waitFor('return !!document.querySelector("[data-way=microsoft]:not([disabled])")');
    await app.exec('document.querySelector("[data-way=microsoft]").click(); return true');
    await app.waitFor('return document.querySelector("[data-panel=consent]")?.getAttribute("data-consent") === "pending"', 30000);
    // The first check runs at once and finds nothing yet.
    await app.waitFor('return !!document.querySelector("[data-last-check]")', 10000);
    const url = await app.exec('return document.querySelector("[data-consent-url]").textContent');
    assert.match(url, new RegExp(`^${fake.base.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/[^/]+/v2\\.0/adminconsent\\?`), url);
    await app.screenshot('consent-pending');

    const before = (await fake.stats()).refreshRequests;
    await fake.control({ policy: { [fake.org]: 'all' } });
    const started = Date.now();
    await app.exec('window.dispatchEvent(new Event("focus")); window.dispatchEvent(new Event("focus")); return true');
    await app.waitFor(
      'const c = document.querySelector("[data-panel=consent]")?.getAttribute("data-consent"); const s = document.querySelector("[data-signin-state]")?.getAttribute("data-signin-state"); return c === "granted" || (s !== "consent" && s !== undefined)',
      2000,
    );
    assert.ok(Date.now() - started <= 2000, `connected after ${Date.now() - started} ms`);
    // Let a second check, if one had started, reach the stand-in before counting.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await fake.stats()).refreshRequests - before, 1, 'one check for two focus events');
    const account = await app.invoke('graph_auth_account');
    assert.equal(account.value?.tenantId, fake.org);
  } finally {
    await app.close();
    fake.stop();
  }
});
