// Another account signing in while changes wait, in a plain browser against the stand-in for
// Microsoft 365: the engine asks with the account-switch dialog, parks the old account's changes
// and fills an empty state from the new account; staying keeps everything.
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { expect, expectEqual, test } from './harness.mjs';

const ANNA = 'anna@contoso.example';
const BEN = 'ben@contoso.example';

/** The sample data (the large set, which shows the store to the driver), then anna signs in. */
async function annaSignedIn(page, baseURL, fake) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}?seed=gross&e2e=1&lang=en&graphMock=${encodeURIComponent(fake.base)}&graphUser=anna`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 60000 });
  await page.waitForFunction(() => !!(window.__drovantaTest?.store && window.__drovantaTest?.graph?.engine), null, { timeout: 60000 });
  // leaving the sample data: the engine starts an empty state for anna and fills it
  expectEqual(await page.evaluate(() => window.__drovantaTest.graph.engine.login().then((a) => a.email)), ANNA, 'anna is adopted');
  expectEqual(await page.evaluate(() => window.__drovantaTest.store.getMode()), 'real', 'the sample data left');
  await page.waitForFunction(() => !!window.__drovantaTest.store.getState().graph?.lastSync, null, { timeout: 30000 });
}

/**
 * Three changes that wait (read marks of anna's mails while Outlook answers every change with
 * 503, so they stay queued), then ben signs in.
 */
async function benSignsIn(page, fake) {
  await fake.control({ faults: { method: 'PATCH', path: '/v1.0/*', status: 503, count: null } });
  await page.evaluate(() => {
    const G = window.__drovantaTest.graph;
    const store = window.__drovantaTest.store;
    const box = store.getState().mailboxes.find((m) => m.kind === 'personal');
    store.applyExternal((d) => {
      for (const ref of ['m1', 'm2', 'm3'])
        d.mails.push({ id: ref, mailboxId: box.id, folderId: `${box.id}:inbox`, conversationId: `c-${ref}`, direction: 'in', from: { name: 'X', email: 'x@fabrikam.example' }, to: [], cc: [], subject: ref, body: '', date: '2026-03-01T09:00:00.000Z', read: false, done: false, flagged: false, attachments: [], graph: { id: `AAMk-${ref}` } });
    });
    G.engine.queue.enqueue(['m1', 'm2', 'm3'].map((ref) => ({ key: `mail.patch:${ref}`, kind: 'mail.patch', ref, fields: { read: true } })));
    window.__adopted = G.auth.login('ben').then((a) => G.engine.adopt(a)).then((a) => a?.email ?? null, (e) => `error: ${e.message}`);
  });
}

const facts = (page) =>
  page.evaluate(async () => {
    const G = window.__drovantaTest.graph;
    const s = window.__drovantaTest.store.getState();
    const me = s.people.find((p) => p.id === s.me);
    return {
      account: s.graph?.account?.email ?? null,
      me: me?.email ?? null,
      waiting: G.engine.queue.ops().filter((o) => o.kind === 'mail.patch').length,
      parked: (G.kv.get('queue:parked') ?? []).map((e) => [e.email, e.count]),
    };
  });

test('switching to ben parks anna’s 3 waiting changes and fills an empty state from ben', async ({ page, baseURL }) => {
  const fake = await startFake();
  try {
    await annaSignedIn(page, baseURL, fake);
    await benSignsIn(page, fake);
    const dialog = page.locator('[data-dialog="account-switch"]');
    await dialog.waitFor({ timeout: 30000 });
    expect(await dialog.getByText(/3 changes/).isVisible(), 'the dialog names the 3 waiting changes');
    await page.getByRole('button', { name: `Start fresh with ${BEN}` }).click();
    expectEqual(await page.evaluate(() => window.__adopted), BEN, 'ben is adopted');
    await page.waitForFunction(() => !!window.__drovantaTest.store.getState().graph?.lastSync, null, { timeout: 30000 });
    expectEqual(await facts(page), { account: BEN, me: BEN, waiting: 0, parked: [[ANNA, 3]] }, 'after the switch');
  } finally {
    fake.stop();
  }
});

test('closing the switch question stays with anna: her state and her 3 changes stay', async ({ page, baseURL }) => {
  const fake = await startFake();
  try {
    await annaSignedIn(page, baseURL, fake);
    await benSignsIn(page, fake);
    await page.locator('[data-dialog="account-switch"]').waitFor({ timeout: 30000 });
    await page.keyboard.press('Escape');
    // the stand-in's sign-in brings anna back as the previous one
    expectEqual(await page.evaluate(() => window.__adopted), ANNA, 'anna stays adopted');
    expectEqual(await facts(page), { account: ANNA, me: ANNA, waiting: 3, parked: [] }, 'after staying');
  } finally {
    fake.stop();
  }
});
