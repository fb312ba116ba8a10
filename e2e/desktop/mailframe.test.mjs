// Mail bodies in the desktop web view: every public XSS vector, sanitised, in frames of the
// program's own page, in the mail frame's document and without its policy: no script runs and
// nothing reaches the stand-in for Microsoft 365. (The browser test shows the positive controls:
// an allowed remote image that loads.)
// Run with: e2e/desktop/run.sh e2e/desktop/mailframe.test.mjs
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { mailFrames, RENDER_FRAMES } from '../../interface/e2e/mailFrames.mjs';
import { startFake } from './m365.mjs';
import { launch } from './webdriver.mjs';

let app;
let fake;
before(async () => {
  fake = await startFake();
  app = await launch();
  await app.waitFor('return !!document.querySelector("#app-ready")', 30000);
});
after(async () => {
  await app?.close();
  fake?.stop();
});

test('sanitised mail bodies run no script and load nothing in the web view', async () => {
  const { docs, count } = await mailFrames(fake.base);
  assert.ok(count > 100);
  const shown = await app.exec(`return (async function () { ${RENDER_FRAMES} }).apply(null, arguments)`, docs);
  assert.deepEqual(shown, { marks: [], loaded: docs.length });
  assert.deepEqual((await fake.log()).filter((e) => e.path.startsWith('/leak/')), []);
});
