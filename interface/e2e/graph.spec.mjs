// Microsoft 365 in the browser variant against the loopback stand-in (host/tests/tools/fake-m365):
// the mock sign-in adapter, the Graph client's transport told by the fake's request log, and the
// outbound queue surviving a killed page and a storage that refuses writes.
import assert from 'node:assert/strict';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';
import { allTransportScenarios, expectThreeInDoubt, queueThree, refusedStorageKeepsTheQueue, waitForGraph } from './graphTransport.mjs';

/** Runs a function body in the page, as the desktop harness does. */
const runner = (page) => (body, ...args) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
const address = (baseURL, fake) => `${baseURL.replace(/\/$/, "")}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=anna`;

test('the mock sign-in reaches Graph, and the client renews, retries, times out, uploads, batches and pages as the fake logs it', async ({ page, baseURL }) => {
  const fake = await startFake();
  try {
    await page.goto(address(baseURL, fake));
    await allTransportScenarios({ run: runner(page), fake, renewal: 'mock' });
    // The first token, the renewal of the expired one and the one after the first of two 401.
    const logins = (await fake.log()).filter((e) => e.path === '/mock/login' && e.method === 'POST');
    assert.equal(logins.length, 3);
    assert.ok(logins.every((e) => e.origin === new URL(baseURL).origin));
  } finally {
    fake.stop();
  }
});

test('three queued changes survive a killed page, each in doubt', async ({ page, context, baseURL }) => {
  const fake = await startFake();
  try {
    await page.goto(address(baseURL, fake));
    const run = runner(page);
    await waitForGraph(run);
    assert.equal(await queueThree(run), 3);
    // The renderer is killed: no page handler runs (the browser's debug address ends its process).
    const crashed = new Promise((resolve) => page.once('crash', resolve));
    await page.goto('chrome://kill').catch(() => {});
    await crashed;
    const again = await context.newPage();
    await again.goto(address(baseURL, fake));
    await expectThreeInDoubt(runner(again));
  } finally {
    fake.stop();
  }
});

test('a storage that refuses writes keeps the queue, raises the saving notice, and gets the entries once it accepts', async ({ page, baseURL }) => {
  const fake = await startFake();
  try {
    await page.goto(address(baseURL, fake));
    const run = runner(page);
    await waitForGraph(run);
    await refusedStorageKeepsTheQueue(run);
  } finally {
    fake.stop();
  }
});
