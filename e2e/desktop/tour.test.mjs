// The tour in the real program: its clip comes from the embedded interface build and plays in
// the web view (which plays media from memory, not from the program's own address scheme).
// Run with: e2e/desktop/run.sh e2e/desktop/tour.test.mjs
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { launch } from './webdriver.mjs';

let app;

after(async () => {
  await app?.close();
});

test('the tour plays its first chapter\'s clip from the program', async () => {
  app = await launch();
  await app.waitFor('return !!(window.__drovantaTest?.access && document.querySelector("#app-ready"))', 30000);
  await app.exec('window.__drovantaTest.access.openDialog({ type: "tour" }); return true');
  await app.waitFor('return !!document.querySelector("[data-dialog=tour] video, [data-dialog=tour] img[data-fallback]")', 20000);
  const state = await app
    .waitFor(
      `const v = document.querySelector('[data-dialog=tour] video');
       return !!v && !v.paused && v.currentTime > 0.3 && v.videoWidth === 960;`,
      20000,
    )
    .then(
      () => null,
      () => app.exec(`const v = document.querySelector('[data-dialog=tour] video');
        return v ? { src: v.currentSrc, error: v.error?.code ?? null, state: v.readyState, network: v.networkState } : { fallback: document.querySelector('[data-dialog=tour] img[data-fallback]')?.currentSrc ?? null };`),
    );
  assert.equal(state, null, `the clip did not play: ${JSON.stringify(state)}`);
  assert.equal(await app.exec('return document.querySelector("[data-dialog=tour] video").dataset.clip'), 'projects');
  await app.screenshot('tour-playing');
});
