// The full access dialog on the sample data: the access report per group,
// the guide saved as PDF, a draft to IT that carries the PDF as a stored
// blob, approval by an administrator, screenshots in both themes, languages
// and widths with axe, and Escape closing it.
import { execFileSync } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { axe, expect, expectEqual, fitsWidth, inEachLook, lightAtStart, screenshotter, test } from './harness.mjs';

const resultsDir = fileURLToPath(new URL('../../test-results/fullaccess/', import.meta.url));
const TITLE = { en: 'Unlock full access', de: 'Vollen Umfang freischalten' };

async function openDialog(page, baseURL, { lang = 'en', theme = 'dark', width = 1440, unconsented = true, seed = 'gross' } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  // The large sample data lets the test reach the store; the small one saves downloads as a browser does.
  await page.goto(`${baseURL}?${seed === 'gross' ? 'seed=gross&e2e=1&' : ''}lang=${lang}#/personal/mail`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
  // The sample company has given its consent; without it the three admin groups wait.
  if (unconsented) await page.evaluate(() => window.__drovantaTest.store.mutate('test', (d) => void delete d.setup.consentAt, { undoable: false }));
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: TITLE[lang] }).click();
  await page.waitForSelector('[data-full-access]');
}

test('with full access the company mailbox steps offer the guide as PDF, with the mailbox commands in it', async ({ baseURL, newContext }) => {
  await mkdir(resultsDir, { recursive: true });
  const context = await newContext({ acceptDownloads: true });
  const page = await context.newPage();
  try {
    await openDialog(page, baseURL, { seed: 'klein', unconsented: false });
    await page.waitForSelector('[data-full-access="full"] [data-mailbox]');
    const saved = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Save PDF', exact: true }).click();
    const download = await saved;
    const file = `${resultsDir}guide.pdf`;
    await download.saveAs(file);
    execFileSync('qpdf', ['--check', file]);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    expect(/Add-MailboxPermission -Identity '[^']+@[^']+'\s+-User\s+'[^']+@[^']+'\s+-AccessRights FullAccess/.test(text), `mailbox command in the PDF:\n${text}`);
    await page.locator('.app-toast', { hasText: 'Guide saved' }).waitFor();
  } finally {
    await context.close();
  }
});

test('the report per group, and a draft to IT that carries the PDF', async ({ baseURL, newContext }) => {
  await mkdir(resultsDir, { recursive: true });
  const context = await newContext();
  const page = await context.newPage();
  try {
    await openDialog(page, baseURL);
    const states = await page.locator('[data-group]').evaluateAll((rows) => Object.fromEntries(rows.map((r) => [r.dataset.group, r.dataset.state])));
    expectEqual(states, { basics: 'ok', files: 'ok', shared: 'ok', teams: 'ok', channelRead: 'admin', channelCreate: 'admin', teamRoles: 'admin' }, 'groups');
    expect(await page.getByText('3 features wait for your IT').isVisible(), 'the waiting title counts the admin groups');

    await page.getByLabel(/IT email/).fill('it@');
    expect(!(await page.getByRole('button', { name: 'Draft mail to IT' }).isEnabled()), 'a half address disables the draft');
    await page.getByLabel(/IT email/).fill('it@muster.de');
    await page.getByRole('button', { name: 'Draft mail to IT' }).click();
    await page.locator('.app-toast', { hasText: 'Draft to IT saved in your drafts' }).waitFor();
    const draft = await page.evaluate(async () => {
      const s = window.__drovantaTest.store.getState();
      const m = s.mails.find((x) => x.isDraft && x.subject.startsWith('Please approve'));
      const key = m?.attachments[0]?.content?.key;
      const blob = await new Promise((resolve, reject) => {
        const req = indexedDB.open('drovanta-projects-blobs');
        req.onsuccess = () => {
          const get = req.result.transaction('blobs').objectStore('blobs').get(key);
          get.onsuccess = () => resolve(get.result);
          get.onerror = () => reject(get.error);
        };
        req.onerror = () => reject(req.error);
      });
      // The store keeps a Blob; records from before it keep an ArrayBuffer.
      const data = blob?.data instanceof Blob ? await blob.data.arrayBuffer() : blob?.data;
      const bytes = data ? Array.from(new Uint8Array(data)) : [];
      return { to: m?.to, att: m?.attachments[0] && { ...m.attachments[0], content: m.attachments[0].content.type }, head: String.fromCharCode(...bytes.slice(0, 8)), size: bytes.length, bytes };
    });
    expectEqual(draft.to, [{ name: 'it@muster.de', email: 'it@muster.de' }], 'recipient');
    expect(draft.att?.mime === 'application/pdf' && draft.att.content === 'blob' && draft.att.name.endsWith('.pdf'), `attachment: ${JSON.stringify(draft.att)}`);
    expectEqual(draft.head, '%PDF-1.4', 'the stored attachment is the PDF');
    expectEqual(draft.size, draft.att.size, 'size of the stored PDF');
    await writeFile(`${resultsDir}draft.pdf`, Buffer.from(draft.bytes));
    execFileSync('qpdf', ['--check', `${resultsDir}draft.pdf`]);
  } finally {
    await context.close();
  }
});

test('an administrator approves at once on the sample data: the groups turn ok', async ({ page, baseURL }) => {
  await openDialog(page, baseURL);
  const admin = await page.evaluate(() => {
    const s = window.__drovantaTest.store.getState();
    return (s.people.find((p) => p.id === s.me)?.msRoles ?? []).some((r) => r === 'global-admin' || r === 'privileged-role-admin');
  });
  const approve = page.getByRole('button', { name: 'I’m an administrator – approve now' });
  expectEqual(await approve.count(), admin ? 1 : 0, 'approve now only for an administrator');
  if (!admin) return;
  await approve.click();
  await page.waitForSelector('[data-full-access="full"]');
  const at = await page.evaluate(() => window.__drovantaTest.store.getState().setup.consentAt);
  expect(typeof at === 'string', 'consent recorded');
});

test('the full state: no approval section', async ({ page, baseURL }) => {
  await openDialog(page, baseURL, { unconsented: false });
  await page.waitForSelector('[data-full-access="full"]');
  expect(await page.getByText('Full access active').isVisible(), 'full title');
  expectEqual(await page.getByText('How to approve').count(), 0, 'no approval section');
});

test('screenshots in both themes, languages and widths; axe; Escape closes', async ({ baseURL, newContext }) => {
  await inEachLook(newContext, async (page, look) => {
    await openDialog(page, baseURL, look);
    expect(await fitsWidth(page), 'no sideways scrolling');
    const screenshot = await screenshotter(resultsDir, page, 'fullaccess');
    await screenshot(look.tag);
    await axe(page, `full access ${look.where}`);
    if (look.theme === 'dark' && look.width === 1440) {
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement).boxShadow + getComputedStyle(document.activeElement).outlineStyle);
      expect(ring !== 'nonenone', 'focus visible in the dialog');
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-full-access]', { state: 'detached' });
    }
  });
});
