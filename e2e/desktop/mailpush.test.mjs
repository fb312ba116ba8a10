// The mail push in the desktop web view against the loopback stand-in of Microsoft 365: the same
// scenarios as the browser's (interface/e2e/mailPushScenarios.mjs), here with the WebKit fetch
// from drovanta://localhost and a real kill of the program while Outlook holds the send.
import { test } from 'node:test';

import { waitForGraph } from '../../interface/e2e/graphTransport.mjs';
import { sendsLargeAttachment, sendsOnceAfterKill } from '../../interface/e2e/mailPushScenarios.mjs';
import { killProgram, mockEnv, privateKeyring, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';

const SEED = new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url).pathname;
const runner = (app) => (body, ...args) => app.exec(body, ...args);

async function signedIn(fake, profile, keyring) {
  const app = await launch({ profile, env: mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined }) });
  const r = await app.invoke('graph_auth_login', {});
  if (r.ok !== true) throw new Error(JSON.stringify(r.error));
  await waitForGraph(runner(app));
  return app;
}

async function withFake(body) {
  const fake = await startFake({ seed: SEED });
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  try {
    await body(fake, profile, keyring);
  } finally {
    keyring.stop();
    fake.stop();
  }
}

test('a mail with a 5 MiB attachment goes from the web view: draft with the own id, one upload session without a bearer, then send', () =>
  withFake(async (fake, profile, keyring) => {
    const app = await signedIn(fake, profile, keyring);
    try {
      await sendsLargeAttachment({ run: runner(app), fake });
    } finally {
      await app.close();
    }
  }));

test('the program killed while Outlook holds the send: after the restart the lookup comes first and the mail arrives once', () =>
  withFake(async (fake, profile, keyring) => {
    let app = await signedIn(fake, profile, keyring);
    try {
      await sendsOnceAfterKill({
        run: runner(app),
        fake,
        kill: () => killProgram(app),
        restart: async () => {
          app = await signedIn(fake, profile, keyring);
          return runner(app);
        },
      });
    } finally {
      await app.close();
    }
  }));
