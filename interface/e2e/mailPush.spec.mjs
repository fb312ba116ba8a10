// Mail sent from the browser to the loopback stand-in of Microsoft 365: written and sent in the
// composer by clicks, with the undo of the 10 s send delay, and the page killed while Outlook
// holds a send (that scenario, in mailPushScenarios.mjs, the desktop web view runs too).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { axe, expect, expectEqual, onEachLook, test } from './harness.mjs';
import { waitForGraph } from './graphTransport.mjs';
import { bigFile, sendsOnceAfterKill } from './mailPushScenarios.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const runner = (page) => (body, ...args) => page.evaluate(`(async function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
const address = (baseURL, fake, user) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=${encodeURIComponent(user)}`;

async function signedIn(newContext, baseURL, fake, hash = '') {
  const context = await newContext();
  const page = await context.newPage();
  await page.goto(address(baseURL, fake, 'anna@contoso.example') + hash);
  const run = runner(page);
  await waitForGraph(run);
  return { context, page, run };
}

const RESULTS = fileURLToPath(new URL('../../test-results/', import.meta.url));
/** A picture of this page (the harness's own screenshot takes its page, not one of a new context). */
async function shot(page, name) {
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(RESULTS, `mailPush-${name}.png`), fullPage: true });
}

const CHUNK = 3_276_800;
const MiB = 1024 * 1024;
const graphOnly = (log) => log.filter((e) => (e.path.startsWith('/v1.0/') || e.path.startsWith('/_upload/')) && e.method !== 'OPTIONS' && e.status !== 401);
const isSend = (e) => e.method === 'POST' && /^\/v1\.0\/me\/messages\/[^/]+\/send$/.test(e.path);
const lastSeq = async (fake) => (await fake.log()).at(-1)?.seq ?? 0;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Anna's mail tab once the first round has brought her mailbox. */
async function mailTab(newContext, baseURL, fake, lang = 'de') {
  const context = await newContext();
  const page = await context.newPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  // A first start signed in as a user does; the round brings the mailbox.
  await page.goto(`${address(baseURL, fake, 'anna@contoso.example')}&seed=neu&lang=${lang}`);
  await page.getByRole('button', { name: lang === 'de' ? 'Los geht’s' : 'Get started', exact: true }).click();
  await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 }).catch(async (e) => {
    throw new Error(`${e.message}\n${(await page.locator('body').innerText()).slice(0, 800)} ${page.url()}`);
  });
  await page.getByRole('button', { name: lang === 'de' ? /Mit Microsoft 365 anmelden/ : /Sign in with Microsoft 365/ }).click();
  await page.waitForFunction(() => !!window.__drovantaTest.graph.engine.status().lastSync, null, { timeout: 60000 });
  await page.waitForFunction(() => window.__drovantaTest.graph.store?.getState().mailboxes.some((b) => b.address === 'anna@contoso.example' && b.kind === 'personal'), null, { timeout: 30000 }).catch(async (e) => {
    throw new Error(`${e.message}\n${JSON.stringify(await page.evaluate(() => { const s = window.__drovantaTest.graph.store?.getState(); return s && { me: s.me, boxes: s.mailboxes }; }))}`);
  });
  await page.evaluate(() => void (location.hash = '#/personal/mail'));
  await page.getByRole('button', { name: lang === 'de' ? 'Neue Mail' : 'New mail' }).waitFor();
  // The company setup waits for later. Its dialog can come after the mail tab is up.
  const later = page.getByRole('button', { name: lang === 'de' ? 'Später einrichten' : /^Set up later/ });
  await later.waitFor({ timeout: 15000 }).then(() => later.click(), () => {});
  await page.locator('.fr-backdrop').waitFor({ state: 'detached' });
  // The offer of the tour comes a moment later and would cover the composer's foot.
  const tour = page.getByRole('button', { name: lang === 'de' ? 'Später' : 'Later', exact: true });
  await tour.waitFor({ timeout: 5000 }).then(() => tour.click(), () => {});
  return { context, page, run: runner(page) };
}

/** Writes a mail to Ben in the composer, by keyboard, with a file of the computer when given. */
async function write(page, subject, file) {
  await page.getByRole('button', { name: 'Neue Mail' }).click();
  await page.keyboard.type('Ben Krause <ben@contoso.example>');
  await page.keyboard.press('Tab');
  await page.keyboard.type(subject);
  await page.keyboard.press('Tab');
  await page.keyboard.type('Anbei die Pläne');
  if (file) {
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Vom Computer anhängen' }).click();
    await (await chooser).setFiles(file);
    await page.locator('.composer .att-chip').waitFor();
  }
}

const mailOf = (page, subject) => page.evaluate((subject) => {
  const m = window.__drovantaTest.graph.store.getState().mails.find((x) => x.subject === subject);
  return m && { id: m.id, isDraft: !!m.isDraft, folder: m.folderId.split(':').at(-1), sendError: m.sendError?.text ?? null };
}, subject);
const syncTexts = (page) => page.evaluate(() => window.__drovantaTest.graph.store.getState().sync.map((e) => e.text));

/** Polls the fake's log from `since` until `found` holds or the time is up; answers the log. */
async function logUntil(fake, since, found, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const log = graphOnly(await fake.log(since));
    if (found(log) || Date.now() > end) return log;
    await sleep(100);
  }
}

test('a mail with a 5 MiB attachment sent in the composer: draft with the own id, one upload session in 2 chunks without a bearer, the send 10 s after the click', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  const dir = mkdtempSync(join(tmpdir(), 'mailpush-'));
  try {
    const { context, page, run } = await mailTab(newContext, baseURL, fake);
    const since = await lastSeq(fake);
    const size = 5 * MiB;
    await write(page, 'Pläne', bigFile(dir, 'Pläne.pdf', size));
    await page.getByRole('button', { name: 'Senden' }).click();
    const clicked = Date.now();
    await page.getByRole('status').filter({ hasText: 'Wird gesendet an Ben Krause' }).waitFor();
    await shot(page, 'undo-toast-dark-de-1440');
    await axe(page, 'the undo toast');
    // Nothing is sent during the undo time; the send follows it. The look is timed from the
    // click: the screenshot and axe before it can take seconds on a loaded machine.
    const early = await logUntil(fake, since, () => false, Math.max(0, 9000 - (Date.now() - clicked)));
    expect(!early.some(isSend), 'no send within the undo time');
    // The hold is the lower bound; how soon after it the send goes depends on the machine's load.
    const log = await logUntil(fake, since, (l) => l.some(isSend), 40000);
    const sentAfter = Date.now() - clicked;
    expect(log.some(isSend), 'the send came');
    expect(sentAfter >= 10000, `the send ${sentAfter} ms after the click, not before the hold ended`);
    const created = log.filter((e) => e.method === 'POST' && e.path === '/v1.0/me/messages');
    expectEqual(created.length, 1, 'drafts created');
    const sessions = log.filter((e) => e.method === 'POST' && e.path.endsWith('/attachments/createUploadSession'));
    expectEqual(sessions.length, 1, 'upload sessions');
    const chunks = log.filter((e) => e.method === 'PUT' && e.path.startsWith('/_upload/'));
    expectEqual(chunks.length, Math.ceil(size / CHUNK), 'chunk PUTs');
    expect(chunks.every((e) => e.token === null && e.status < 300), 'chunks carry no bearer');
    expect(log.indexOf(created[0]) < log.indexOf(sessions[0]) && log.indexOf(chunks.at(-1)) < log.findIndex(isSend), 'draft, upload, then send');
    await page.waitForFunction(() => window.__drovantaTest.graph.store.getState().sync.some((e) => e.text === '„Pläne“ gesendet'));
    // Ben got it once, with the attachment, and Anna's sent copy carries the record id.
    const mail = await mailOf(page, 'Pläne');
    const found = await run(`
      const [id] = arguments;
      const http = window.__drovantaTest.graph.engine.transport;
      const own = "String {6f1c2b7e-8a4d-4f1e-9c3a-2b5d7e9f1a10} Name DrovantaId";
      const sent = (await http.request({ method: 'GET', path: "/me/mailFolders/sentitems/messages?$select=id,subject&$expand=singleValueExtendedProperties($filter=id eq '" + own + "')" })).body.value;
      const inbox = (await http.request({ method: 'GET', path: '/users/ben@contoso.example/mailFolders/inbox/messages?$select=id,subject' })).body.value;
      const mine = sent.filter((m) => m.subject === 'Pläne');
      const atts = (await http.request({ method: 'GET', path: '/me/messages/' + mine[0].id + '/attachments?$select=name,size' })).body.value;
      return { own: mine.map((m) => (m.singleValueExtendedProperties || []).find((p) => p.id === own)?.value), inbox: inbox.filter((m) => m.subject === 'Pläne').length, atts: atts.map((a) => [a.name, a.size]) };
    `, mail.id);
    expectEqual(found, { own: [mail.id], inbox: 1, atts: [['Pläne.pdf', size]] }, 'Outlook after the send');
    await context.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
    fake.stop();
  }
});

test('undo within the 10 s: no send request, the mail is a draft in Outlook and in the tab again', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  try {
    const { context, page, run } = await mailTab(newContext, baseURL, fake);
    const since = await lastSeq(fake);
    await write(page, 'Angebot Nordhang');
    // By keyboard: Ctrl+Enter sends, Enter on the toast's undo takes it back.
    await page.keyboard.press('Control+Enter');
    await page.getByRole('status').filter({ hasText: 'Wird gesendet an Ben Krause' }).waitFor();
    const undo = page.locator('.app-toast-action', { hasText: 'Rückgängig' });
    await undo.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('status').filter({ hasText: 'Senden abgebrochen – Mail liegt in Entwürfe' }).waitFor();
    const log = await logUntil(fake, since, () => false, 12000);
    expect(!log.some(isSend), 'no send request');
    expectEqual(await mailOf(page, 'Angebot Nordhang').then((m) => [m.isDraft, m.folder]), [true, 'drafts'], 'the mail in the state');
    await page.waitForFunction(() => window.__drovantaTest.graph.store.getState().sync.some((e) => e.text === 'Entwurf „Angebot Nordhang“ in Outlook gespeichert'), null, { timeout: 15000 }).catch(async () => {
      throw new Error(`sync log: ${JSON.stringify(await syncTexts(page))}`);
    });
    const drafts = await run(`return (await window.__drovantaTest.graph.engine.transport.request({ method: 'GET', path: '/me/mailFolders/drafts/messages?$select=subject,isDraft' })).body.value.filter((m) => m.subject === 'Angebot Nordhang').map((m) => m.isDraft);`);
    expectEqual(drafts, [true], 'the Outlook draft');
    await page.locator('.mailtab-draft', { hasText: 'Angebot Nordhang' }).click();
    expectEqual(await page.locator('.composer-body').inputValue(), 'Anbei die Pläne', 'the draft reopens with its text');
    await context.close();
  } finally {
    fake.stop();
  }
});

test('a file of 160 MiB picked for a mail is turned away with the 150 MB text; a small one picked with it is attached, and the mail keeps its text', async ({ baseURL, newContext }) => {
  const fake = await startFake({ seed: SEED });
  const dir = mkdtempSync(join(tmpdir(), 'mailpush-'));
  try {
    const { context, page } = await mailTab(newContext, baseURL, fake);
    await write(page, 'Modell');
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Vom Computer anhängen' }).click();
    await (await chooser).setFiles([bigFile(dir, 'Modell.ifc', 160 * MiB), bigFile(dir, 'Notiz.txt', 1200)]);
    await page.getByRole('status').filter({ hasText: 'Anhang „Modell.ifc“ ist größer als 150 MB – das nimmt Outlook nicht an. Bitte als Link aus der Ablage teilen.' }).waitFor();
    await page.locator('.composer .att-chip', { hasText: 'Notiz.txt' }).waitFor();
    expectEqual(await page.locator('.composer .att-chip').allInnerTexts().then((l) => l.map((x) => x.split('\n')[0])), ['Notiz.txt'], 'the attachments');
    expectEqual(await page.locator('.composer-body').inputValue(), 'Anbei die Pläne', 'the text');
    await shot(page, 'over-limit-dark-de-1440');
    await context.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
    fake.stop();
  }
});

// A send Outlook does not take: the mail is back in Drafts with the reason, which the composer
// shows when the draft is opened again. After a 5xx answer the draft is looked at first: still a
// draft, the send did not go, and it is not sent a second time behind the user's back.
for (const [what, file, fault, reason] of [
  ['an attachment of 160 MiB', 160 * MiB, null, 'Anhang „Modell.ifc“ ist größer als 150 MB – das nimmt Outlook nicht an. Bitte als Link aus der Ablage teilen.'],
  ['Outlook refusing the send with 400', 0, { method: 'POST', path: '/v1.0/me/messages/*', status: 400 }, 'POST'],
  ['Outlook failing the send with 500', 0, { method: 'POST', path: '/v1.0/me/messages/*', status: 500 }, 'POST'],
]) {
  test(`${what}: not sent, back in Drafts, and the composer says why`, async ({ baseURL, newContext }) => {
    const fake = await startFake({ seed: SEED });
    try {
      const { context, page } = await mailTab(newContext, baseURL, fake);
      if (fault) await fake.control({ faults: [fault] });
      const since = await lastSeq(fake);
      await write(page, 'Modell');
      if (file) {
        // The picker turns a file this large away (above), so the draft gets it as a stored
        // attachment, as one from elsewhere; the composer opens it again and sends it.
        await page.keyboard.press('Escape');
        await page.evaluate((size) => {
          const store = window.__drovantaTest.graph.store;
          store.applyExternal((d) => {
            d.mails.find((m) => m.subject === 'Modell').attachments.push({ id: 'att-big', name: 'Modell.ifc', mime: 'application/octet-stream', size, content: { type: 'blob', key: 'blob-big' } });
          });
        }, file);
        await page.locator('.mailtab-draft', { hasText: 'Modell' }).click();
        await page.locator('.composer .att-chip', { hasText: 'Modell.ifc' }).waitFor();
      }
      await page.getByRole('button', { name: 'Senden' }).click();
      await page.waitForFunction(() => window.__drovantaTest.graph.store.getState().sync.some((e) => e.text === '„Modell“ nicht gesendet – liegt wieder in Entwürfe'), null, { timeout: 30000 });
      const log = graphOnly(await fake.log(since));
      expectEqual(log.filter(isSend).map((e) => e.status), fault ? [fault.status] : [], 'send requests');
      if (fault?.status >= 500) {
        const after = log.slice(log.findIndex(isSend) + 1).filter((e) => e.path.startsWith('/v1.0/me/messages/'));
        expect(after[0]?.method === 'GET' && !after[0].path.split('?')[0].endsWith('/send'), `the draft looked at after the 500: ${JSON.stringify(after[0])}`);
      }
      expect(!log.some((e) => e.path.startsWith('/_upload/')), 'nothing of the big file was uploaded');
      expectEqual(await mailOf(page, 'Modell').then((m) => [m.isDraft, m.folder]), [true, 'drafts'], 'the mail');
      await page.locator('.mailtab-draft', { hasText: 'Modell' }).click();
      const alert = await page.getByRole('alert').innerText();
      expect(alert.startsWith('Nicht gesendet: ') && alert.includes(reason), `the composer's note: ${alert}`);
      if (!fault) {
        await shot(page, 'not-sent-dark-de-1440');
        await axe(page, 'the composer with its send error');
      }
      await context.close();
    } finally {
      fake.stop();
    }
  });
}

test('the composer with its Send button and the undo toast, in both themes and languages, wide and narrow, keyboard only', async ({ baseURL, newContext }) => {
  for (const lang of ['de', 'en']) {
    const fake = await startFake({ seed: SEED });
    try {
      const { context, page } = await mailTab(newContext, baseURL, fake, lang);
      const words = lang === 'de' ? { new: 'Neue Mail', send: 'Senden', sending: 'Wird gesendet an Ben Krause', undo: 'Rückgängig', cancelled: 'Senden abgebrochen' } : { new: 'New mail', send: 'Send', sending: 'Sending to Ben Krause', undo: 'Undo', cancelled: 'Sending cancelled' };
      await onEachLook(page, lang, async ({ theme, width }) => {
        // Keyboard only: Tab from the new-mail button reaches the composer; the Send button shows its focus.
        await page.getByRole('button', { name: words.new }).focus();
        await page.keyboard.press('Enter');
        await page.keyboard.type('Ben Krause <ben@contoso.example>');
        await page.keyboard.press('Tab');
        await page.keyboard.type('Pläne');
        await page.keyboard.press('Tab');
        await page.keyboard.type('Anbei die Pläne');
        const send = page.getByRole('button', { name: words.send, exact: true });
        for (let i = 0; i < 30 && !(await send.evaluate((b) => b === document.activeElement)); i++) await page.keyboard.press('Tab');
        expect(await send.evaluate((b) => b === document.activeElement && b.matches(':focus-visible')), 'Send reached by Tab, its focus shown');
        await shot(page, `composer-send-${theme}-${lang}-${width}`);
        await axe(page, `composer ${theme} ${lang} ${width}`);
        await page.keyboard.press('Enter');
        await page.getByRole('status').filter({ hasText: words.sending }).waitFor();
        await shot(page, `undo-toast-${theme}-${lang}-${width}`);
        await axe(page, `undo toast ${theme} ${lang} ${width}`);
        const undo = page.locator('.app-toast-action', { hasText: words.undo });
        await undo.focus();
        await page.keyboard.press('Enter');
        await page.getByRole('status').filter({ hasText: words.cancelled }).waitFor();
        // The mail is a draft again; it goes for the next round of pictures.
        await page.evaluate(() => {
          const store = window.__drovantaTest.graph.store;
          store.applyExternal((d) => void (d.mails = d.mails.filter((m) => m.subject !== 'Pläne')));
        });
      });
      await context.close();
    } finally {
      fake.stop();
    }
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
