// Mail sent from the browser to the loopback stand-in of Microsoft 365 by the page's own push
// runtime (the scenarios in mailPushScenarios.mjs, which the desktop web view runs too).
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { test } from './harness.mjs';
import { waitForGraph } from './graphTransport.mjs';
import { sendsLargeAttachment, sendsOnceAfterKill } from './mailPushScenarios.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const runner = (page) => (body, ...args) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
const address = (baseURL, fake, user) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=${encodeURIComponent(user)}`;

async function signedIn(newContext, baseURL, fake) {
  const context = await newContext();
  const page = await context.newPage();
  await page.goto(address(baseURL, fake, 'anna@contoso.example'));
  const run = runner(page);
  await waitForGraph(run);
  return { context, page, run };
}

test('a mail with a 5 MiB attachment goes from the browser: draft with the own id, one upload session in 2 chunks without a bearer, then send', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const { context, run } = await signedIn(newContext, baseURL, fake);
    await sendsLargeAttachment({ run, fake });
    await context.close();
  } finally {
    fake.stop();
  }
});

test('the page killed while Outlook holds the send: after the restart the draft lookup comes first and Ben gets the mail once', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  const contexts = [];
  try {
    const first = await signedIn(newContext, baseURL, fake);
    contexts.push(first.context);
    await sendsOnceAfterKill({
      run: first.run,
      fake,
      kill: () => first.page.close(),
      restart: async () => {
        const again = await signedIn(newContext, baseURL, fake);
        contexts.push(again.context);
        return again.run;
      },
    });
  } finally {
    for (const c of contexts) await c.close();
    fake.stop();
  }
});
