// Mail bodies in Chromium: every public XSS vector, sanitised, in the mail frame's document and
// without its policy: no script runs and no request reaches the stand-in, until remote images
// are allowed for one document, whose image then loads once.
import assert from 'node:assert/strict';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';
import { mailFrames, RENDER_FRAMES } from './mailFrames.mjs';

test('sanitised mail bodies run no script and load nothing unless remote images are allowed', async ({ page }) => {
  const fake = await startFake();
  try {
    const { docs, remote, remoteBare, count } = await mailFrames(fake.base);
    assert.ok(count > 100);
    await page.setContent('<!DOCTYPE html><html><body></body></html>');
    const shown = await page.evaluate(`(async function () { ${RENDER_FRAMES} }).apply(null, ${JSON.stringify([docs])})`);
    assert.deepEqual(shown, { marks: [], loaded: docs.length });
    const leaks = (await fake.log()).filter((e) => e.path.startsWith('/leak/'));
    assert.deepEqual(leaks, []);
    const render = (html) => page.evaluate(`(async function () { ${RENDER_FRAMES} }).apply(null, ${JSON.stringify([[{ name: 'remote', html }]])})`);
    await render(remote);
    assert.deepEqual((await fake.log()).filter((e) => e.path.startsWith('/leak/')), [], 'the policy takes remote images over https only');
    await render(remoteBare);
    const loaded = (await fake.log()).filter((e) => e.path.startsWith('/leak/'));
    assert.deepEqual(loaded.map((e) => e.path), ['/leak/remote.png']);
  } finally {
    fake.stop();
  }
});
