// The mail push in the desktop web view against the loopback stand-in of Microsoft 365: the same
// scenarios as the browser's (interface/e2e/mailPushScenarios.mjs), here with the WebKit fetch
// from drovanta://localhost and a real kill of the program while Outlook holds the send.
import { test } from 'node:test';

import { waitForGraph } from '../../interface/e2e/graphTransport.mjs';
import { sendsLargeAttachment, sendsOnceAfterKill } from '../../interface/e2e/mailPushScenarios.mjs';
import { killProgram, signedIn, withFake } from './m365.mjs';

const SEED = new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url).pathname;
const runner = (app) => (body, ...args) => app.exec(body, ...args);

// Signed in, with the web view's Graph client up.
async function ready(fake, profile, keyring) {
  const app = await signedIn(fake, profile, keyring);
  await waitForGraph(runner(app));
  return app;
}

test('a mail with a 5 MiB attachment goes from the web view: draft with the own id, one upload session without a bearer, then send', () =>
  withFake(async (fake, profile, keyring) => {
    const app = await ready(fake, profile, keyring);
    try {
      await sendsLargeAttachment({ run: runner(app), fake });
    } finally {
      await app.close();
    }
  }, { seed: SEED }));

test('the program killed while Outlook holds the send: after the restart the lookup comes first and the mail arrives once', () =>
  withFake(async (fake, profile, keyring) => {
    let app = await ready(fake, profile, keyring);
    try {
      await sendsOnceAfterKill({
        run: runner(app),
        fake,
        kill: () => killProgram(app),
        restart: async () => {
          app = await ready(fake, profile, keyring);
          return runner(app);
        },
      });
    } finally {
      await app.close();
    }
  }, { seed: SEED }));
