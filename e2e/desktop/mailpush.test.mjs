// The mail push in the desktop web view against the loopback stand-in of Microsoft 365, with the
// WebKit fetch from drovanta://localhost: a mail written in the composer by key presses, a file
// attached through the system's file dialog, Send clicked, and what reaches Outlook after the
// 10 s hold; and a real kill of the program while Outlook holds the send (the browser runs the
// same scenario, interface/e2e/mailPushScenarios.mjs).
// Run with: e2e/desktop/run.sh e2e/desktop/mailpush.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { waitForGraph } from '../../interface/e2e/graphTransport.mjs';
import { bigFile, sendsOnceAfterKill } from '../../interface/e2e/mailPushScenarios.mjs';
import { killProgram, mockEnv, privateKeyring, signedIn, startFake, withFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';
import { until } from './wait.mjs';

const SEED = new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url).pathname;
const runner = (app) => (body, ...args) => app.exec(body, ...args);

// Signed in, with the web view's Graph client up.
async function ready(fake, profile, keyring) {
  const app = await signedIn(fake, profile, keyring);
  await waitForGraph(runner(app));
  return app;
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const KEY = { tab: '\uE004' };
const CHUNK = 3_276_800;
const MiB = 1024 * 1024;

const graphOnly = (log) => log.filter((e) => (e.path.startsWith('/v1.0/') || e.path.startsWith('/_upload/')) && e.method !== 'OPTIONS' && e.status !== 401);
const isSend = (e) => e.method === 'POST' && /^\/v1\.0\/me\/messages\/[^/]+\/send$/.test(e.path);

/** The element a selector (css, or xpath when it starts with "/") finds; the driver's reference. */
async function element(app, selector) {
  const found = await app.call('POST', '/element', selector.startsWith('/') ? { using: 'xpath', value: selector } : { using: 'css selector', value: selector });
  return found[ELEMENT];
}
async function click(app, selector) {
  const id = await element(app, selector);
  try {
    return await app.call('POST', `/element/${id}/click`, {});
  } catch (e) {
    const over = await app.exec(`const el = arguments[0]; const r = el.getBoundingClientRect();
      const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); return top && (top.className + ' ' + (top.closest('[class]')?.parentElement?.className ?? ''));`, { [ELEMENT]: id });
    await app.screenshot('mailpush-intercepted');
    throw new Error(`${e.message} (over it: ${over})`);
  }
}
const typeInto = async (app, selector, text) => app.call('POST', `/element/${await element(app, selector)}/value`, { text });
/** A button by its text in either language. */
const button = (...texts) => `//button[${texts.map((x) => `normalize-space(.)=${JSON.stringify(x)}`).join(' or ')}]`;

/** From the welcome page through the Microsoft button to Anna's mailbox in the state, as a user signs in. */
async function signInToMail(app) {
  await app.waitFor('return !!document.querySelector("#si-start, [data-way=microsoft]")', 30000);
  await app.exec('document.querySelector("#si-start")?.click(); return true');
  await app.waitFor('return !!document.querySelector("[data-way=microsoft]:not([disabled])")');
  await click(app, '[data-way=microsoft]');
  await app.waitFor(`return window.__drovantaTest?.store?.getState().mailboxes.some((b) => b.address === 'anna@contoso.example' && b.kind === 'personal')`, 90000);
  await app.exec('location.hash = "#/personal/mail"; return true');
  await app.waitFor('return !!document.querySelector(".mailtab-bar button:not(:disabled)")', 30000);
  // The company setup waits for later; the offer of the tour too.
  for (const later of [['Später einrichten', 'Set up later'], ['Später', 'Later']]) {
    const shown = await app.waitFor(`return [...document.querySelectorAll('button')].some((b) => ${JSON.stringify(later)}.includes(b.textContent.trim()))`, 5000).catch(() => false);
    if (shown) await click(app, button(...later)).catch(() => {});
  }
  await app.waitFor('return !document.querySelector(".fr-backdrop")', 10000).catch(async (e) => {
    await app.screenshot('mailpush-signin');
    throw new Error(`${e.message}: ${await app.exec('return [...document.querySelectorAll(".fr-backdrop button")].map((b) => b.textContent.trim()).join(" | ")')}`);
  });
  // A first start shows tips over the page; no more of them.
  if (await app.waitFor('return !!document.querySelector(".tip-card .tip-off")', 5000).catch(() => false)) await click(app, '.tip-card .tip-off');
  // The toast that says where the tour is lies over the composer's foot until it goes.
  await app.waitFor('return !document.querySelector(".app-toast")', 15000);
}

/**
 * Clicks the button that opens the file picker and answers the picker with `path`: the driver
 * hands the file to the picker's input, as WebKit's automation does in place of the system's
 * file dialog.
 */
async function attachFile(app, opener, path) {
  await click(app, opener);
  await app.waitFor('return !!document.querySelector("input[type=file][data-file-pick]")');
  await app.call('POST', `/element/${await element(app, 'input[type=file][data-file-pick]')}/value`, { text: path });
}

/** The program signed in against a fresh fake with a private keyring, on Anna's mail tab. */
async function inMailTab(body) {
  const fake = await startFake({ seed: SEED });
  const profile = freshProfile();
  const keyring = await privateKeyring(profile);
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-mailpush-'));
  let app;
  try {
    app = await launch({ profile, env: mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined }), signIn: false });
    await signInToMail(app);
    await body({ app, fake, dir });
  } finally {
    await app?.close();
    keyring.stop();
    fake.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A new mail to Ben written in the composer by key presses. */
async function write(app, subject) {
  await click(app, '.mailtab-bar button');
  await app.waitFor('return !!document.querySelector(".composer-body")');
  await typeInto(app, '.composer-field:nth-of-type(2) input', `Ben Krause <ben@contoso.example>${KEY.tab}`);
  await typeInto(app, '.composer-field:nth-of-type(3) input', subject);
  await typeInto(app, '.composer-body', 'Anbei die Pläne');
}

const sending = 'return [...document.querySelectorAll("[role=status]")].some((e) => /(Wird gesendet an|Sending to) Ben Krause/.test(e.textContent))';

test('a mail with a 5 MiB attachment written and sent in the composer: draft with the own id, one upload session in chunks without a bearer, the send 10 s after the click', { timeout: 240000 }, () =>
  inMailTab(async ({ app, fake, dir }) => {
    const since = (await fake.log()).at(-1)?.seq ?? 0;
    const size = 5 * MiB;
    const file = bigFile(dir, 'Pläne.pdf', size);

    await write(app, 'Pläne');
    await attachFile(app, button('Vom Computer anhängen', 'Attach from computer'), file);
    await app.waitFor('return !!document.querySelector(".composer .att-chip")', 30000);
    const chip = await app.exec('return document.querySelector(".composer .att-chip").textContent');
    assert.match(chip, /Pläne\.pdf/);
    await app.screenshot('mailpush-composer');

    await click(app, '.composer-send');
    const clicked = Date.now();
    await app.waitFor(sending, 5000);
    // Nothing is sent during the undo time; the send follows it.
    await sleep(8500);
    assert.ok(!graphOnly(await fake.log(since)).some(isSend), 'no send within the undo time');
    const log = await until('the send', async () => {
      const l = graphOnly(await fake.log(since));
      return l.some(isSend) ? l : null;
    }, 60000, 200);
    assert.ok(Date.now() - clicked >= 10000, 'the send came after the hold');
    const created = log.filter((e) => e.method === 'POST' && e.path === '/v1.0/me/messages');
    assert.equal(created.length, 1, 'drafts created');
    const sessions = log.filter((e) => e.method === 'POST' && e.path.endsWith('/attachments/createUploadSession'));
    assert.equal(sessions.length, 1, 'upload sessions');
    const chunks = log.filter((e) => e.method === 'PUT' && e.path.startsWith('/_upload/'));
    assert.equal(chunks.length, Math.ceil(size / CHUNK), 'chunk PUTs');
    assert.ok(chunks.every((e) => e.token === null && e.status < 300), 'chunks carry no bearer');
    assert.ok(log.indexOf(created[0]) < log.indexOf(sessions[0]) && log.indexOf(chunks.at(-1)) < log.findIndex(isSend), 'draft, upload, then send');
    await app.waitFor('return window.__drovantaTest.store.getState().sync.some((e) => /^(„Pläne“ gesendet|“Pläne” sent)$/.test(e.text))', 20000);

    // Ben got it once, with the attachment, and Anna's sent copy carries the record id.
    const found = await app.exec(`
      const http = window.__drovantaTest.graph.engine.transport;
      const id = window.__drovantaTest.store.getState().mails.find((m) => m.subject === 'Pläne').id;
      const own = "String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaId";
      const sent = (await http.request({ method: 'GET', path: "/me/mailFolders/sentitems/messages?$select=id,subject&$expand=singleValueExtendedProperties($filter=id eq '" + own + "')" })).body.value.filter((m) => m.subject === 'Pläne');
      const inbox = (await http.request({ method: 'GET', path: '/users/ben@contoso.example/mailFolders/inbox/messages?$select=id,subject' })).body.value.filter((m) => m.subject === 'Pläne');
      const atts = (await http.request({ method: 'GET', path: '/users/ben@contoso.example/messages/' + inbox[0].id + '/attachments?$select=name,size' })).body.value;
      return { own: sent.map((m) => (m.singleValueExtendedProperties || []).find((p) => p.id === own)?.value === id), inbox: inbox.length, atts: atts.map((a) => [a.name, a.size]) };`);
    assert.deepEqual(found, { own: [true], inbox: 1, atts: [['Pläne.pdf', size]] });
  }));

test('undo within the 10 s in the composer: no send request, the mail is a draft here and in Outlook', { timeout: 240000 }, () =>
  inMailTab(async ({ app, fake }) => {
    const since = (await fake.log()).at(-1)?.seq ?? 0;
    await write(app, 'Angebot Nordhang');
    await click(app, '.composer-send');
    await app.waitFor(sending, 5000);
    await click(app, '//*[contains(@class, "app-toast-action")][normalize-space(.)="Rückgängig" or normalize-space(.)="Undo"]');
    await app.waitFor('return [...document.querySelectorAll("[role=status]")].some((e) => /Senden abgebrochen|Sending cancelled/.test(e.textContent))', 5000);
    await sleep(12000);
    assert.ok(!graphOnly(await fake.log(since)).some(isSend), 'no send request');
    const mail = await app.exec(`const m = window.__drovantaTest.store.getState().mails.find((x) => x.subject === 'Angebot Nordhang');
      return m && [!!m.isDraft, m.folderId.split(':').at(-1)];`);
    assert.deepEqual(mail, [true, 'drafts']);
    await app.waitFor('return window.__drovantaTest.store.getState().sync.some((e) => /^(Entwurf „Angebot Nordhang“ in Outlook gespeichert|Draft “Angebot Nordhang” saved in Outlook)$/.test(e.text))', 20000);
    const drafts = await app.exec(`const http = window.__drovantaTest.graph.engine.transport;
      return (await http.request({ method: 'GET', path: '/me/mailFolders/drafts/messages?$select=subject,isDraft' })).body.value.filter((m) => m.subject === 'Angebot Nordhang').map((m) => m.isDraft);`);
    assert.deepEqual(drafts, [true]);
  }));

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
