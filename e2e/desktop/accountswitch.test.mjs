// Another Microsoft 365 account in the desktop program, against the loopback stand-in: the host
// keeps the old account's state before the engine starts anew, the old account's waiting changes
// are parked, and when that account returns its kept state comes back after a reload with the
// changes queued again, in doubt.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { mockEnv, privateKeyring, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';

const ANNA = 'anna@contoso.example';
const BEN = 'ben@contoso.example';

const synced = (app, email) =>
  app.waitFor(`const g = window.__drovantaTest?.store?.getState().graph; return !!(g && g.lastSync && g.account && g.account.email === ${JSON.stringify(email)});`, 60000);

/** Presses the button of the open dialog whose text names `what`. */
async function press(app, dialog, what) {
  await app.waitFor(`return !!document.querySelector('[data-dialog="${dialog}"]')`, 30000);
  const pressed = await app.exec(
    `const [what] = arguments;
     const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => what.some((w) => x.textContent.includes(w)));
     if (!b) return false;
     b.click();
     return true;`,
    what,
  );
  assert.ok(pressed, `a button naming ${what.join(' / ')}`);
}

/** The signed-in account changes to `email`; the engine adopts it (its questions open as dialogs). */
const signIn = (app, email) =>
  app.exec(
    `const G = window.__drovantaTest.graph;
     window.__adopted = null;
     G.auth.login(arguments[0]).then((a) => G.engine.adopt(a)).then((a) => (window.__adopted = a ? a.email : 'none'), (e) => (window.__adopted = 'error: ' + e.message));
     return true;`,
    email,
  );

test('ben signing in while 3 changes wait keeps anna’s state and parks them; anna again restores both after a reload', async () => {
  const fake = await startFake();
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  const env = mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined });
  const app = await launch({ profile, env });
  try {
    await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.graph && window.__drovantaTest.store)', 30000);
    // Leaving the sample data for anna's account.
    const anna = await app.exec('return window.__drovantaTest.graph.engine.login().then((a) => ({ email: a.email, tenantId: a.tenantId, userId: a.userId }))');
    assert.equal(anna.email, ANNA);
    await synced(app, ANNA);
    const annaKey = `${anna.tenantId}:${anna.userId}`.toLowerCase();
    // Read marks of three of anna's mails, kept waiting by Outlook refusing every change for now.
    await fake.control({ faults: { method: 'PATCH', path: '/v1.0/*', status: 503, count: null } });
    await app.exec(`const store = window.__drovantaTest.store;
      const box = store.getState().mailboxes.find((m) => m.kind === 'personal');
      store.applyExternal((d) => {
        for (const ref of ['m1', 'm2', 'm3'])
          d.mails.push({ id: ref, mailboxId: box.id, folderId: box.id + ':inbox', conversationId: 'c-' + ref, direction: 'in', from: { name: 'X', email: 'x@fabrikam.example' }, to: [], cc: [], subject: ref, body: '', date: '2026-03-01T09:00:00.000Z', read: false, done: false, flagged: false, attachments: [], graph: { id: 'AAMk-' + ref } });
      });
      window.__drovantaTest.graph.engine.queue.enqueue(['m1', 'm2', 'm3'].map((ref) => ({ key: 'mail.patch:' + ref, kind: 'mail.patch', ref, fields: { read: true } })));
      return true;`);

    await signIn(app, BEN);
    await press(app, 'account-switch', [BEN]);
    assert.equal(await app.waitFor('return window.__adopted', 30000), BEN);
    await synced(app, BEN);
    const kept = await app.invoke('state_kept', { account: annaKey });
    assert.equal(kept.ok, true, JSON.stringify(kept.error));
    assert.equal(typeof kept.value, 'number', 'the host kept anna’s state under her account');
    const parked = await app.exec('return (window.__drovantaTest.graph.kv.get("queue:parked") || []).map((e) => [e.email, e.count])');
    assert.deepEqual(parked, [[ANNA, 3]]);
    const me = await app.exec('const s = window.__drovantaTest.store.getState(); const p = s.people.find((x) => x.id === s.me); return p ? p.email : null;');
    assert.equal(me, BEN, 'the empty state was filled from ben’s account');

    // anna again: switching back offers her kept state; restoring reloads the page.
    await signIn(app, ANNA);
    await press(app, 'account-switch', [ANNA]);
    await press(app, 'account-restore', ['Restore and transfer', 'Wiederherstellen und übertragen']);
    // The host applies the kept snapshot at the next start, which the reload is.
    await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.graph && window.__drovantaTest.store && window.__adopted === undefined)', 60000);
    await synced(app, ANNA);
    const back = await app.exec('return window.__drovantaTest.graph.engine.queue.ops().filter((o) => o.kind === "mail.patch").map((o) => [o.ref, o.unknown === true])');
    assert.deepEqual(back, [['m1', true], ['m2', true], ['m3', true]]);
    const meAgain = await app.exec('const s = window.__drovantaTest.store.getState(); const p = s.people.find((x) => x.id === s.me); return p ? p.email : null;');
    assert.equal(meAgain, ANNA);
  } finally {
    await app.close();
    keyring.stop();
    fake.stop();
  }
});
