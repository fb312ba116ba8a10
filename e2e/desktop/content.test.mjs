// A fresh desktop start installs the standard demo set, signed out.
// Run with: e2e/desktop/run.sh e2e/desktop/content.test.mjs
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launch } from './webdriver.mjs';

let app;
before(async () => {
  // A fresh start shows the sign-in screen over the sample data, still signed out.
  app = await launch({ signIn: false });
  await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store && document.querySelector("[data-signin-state]"))');
});
after(async () => {
  await app?.close();
});

test('a fresh start opens on the surveying office', async () => {
  await app.waitFor('return window.__drovantaTest.store.getState().projects.length > 0', 20000);
  const seen = await app.exec(`
    const s = window.__drovantaTest.store.getState();
    return {
      signedIn: s.signedIn, me: s.me, company: s.company.id, people: s.people.length, flavour: s.demoFlavor ?? null,
      numbered: s.projects.filter((p) => !p.folderOnly).map((p) => p.number),
      folderOnly: s.projects.filter((p) => p.folderOnly).length,
    };`);
  assert.deepEqual(seen, {
    signedIn: false, me: 'u-jonas', company: 'co', people: 5, flavour: null,
    numbered: ['26-014', '26-021', '26-009', '26-027', '26-018', '26-003'], folderOnly: 3,
  });
  await app.screenshot('content-standard-set');
});
