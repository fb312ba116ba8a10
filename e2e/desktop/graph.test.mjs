// Microsoft 365 in the desktop web view against the loopback stand-in (host/tests/tools/fake-m365):
// the host's sign-in with its refresh grant behind the Graph client, the client's transport told
// by the fake's request log, and the outbound queue after the program is killed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { allTransportScenarios, expectThreeInDoubt, queueThree, refusedStorageKeepsTheQueue, waitForGraph } from '../../interface/e2e/graphTransport.mjs';
import { killProgram, signedIn, withFake } from './m365.mjs';

const runner = (app) => (body, ...args) => app.exec(body, ...args);

test('the signed-in program reaches Graph, and the client renews, retries, times out, uploads, batches and pages as the fake logs it', () =>
  withFake(async (fake, profile, keyring) => {
    const app = await signedIn(fake, profile, keyring);
    try {
      await allTransportScenarios({ run: runner(app), fake, renewal: 'refresh_token' });
      const graph = (await fake.log()).filter((e) => e.path.startsWith('/v1.0/') && e.method !== 'OPTIONS');
      assert.ok(graph.length > 0 && graph.every((e) => e.origin === 'drovanta://localhost'), 'every Graph request comes from the web view');
    } finally {
      await app.close();
    }
  }));

test('three queued changes survive a killed program, each in doubt', () =>
  withFake(async (fake, profile, keyring) => {
    let app = await signedIn(fake, profile, keyring);
    await waitForGraph(runner(app));
    assert.equal(await queueThree(runner(app)), 3);
    // The web view hands local storage to its storage process a moment after the write.
    await new Promise((r) => setTimeout(r, 1500));
    await killProgram(app);
    app = await signedIn(fake, profile, keyring);
    try {
      await expectThreeInDoubt(runner(app));
    } finally {
      await app.close();
    }
  }));

test('a storage that refuses writes keeps the queue, raises the saving notice, and gets the entries once it accepts', () =>
  withFake(async (fake, profile, keyring) => {
    const app = await signedIn(fake, profile, keyring);
    try {
      await waitForGraph(runner(app));
      await refusedStorageKeepsTheQueue(runner(app));
    } finally {
      await app.close();
    }
  }));
