// The guide for IT on the connect page: the preview beside the panel, the
// PDF as IT gets it (checked by qpdf and poppler, its pages rendered to look
// at), IT's pasted reply, and the remembered request that puts the reply
// first after a restart.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { axe, expect, expectEqual, fitsWidth, inEachLook, lightAtStart, screenshotter, test } from './harness.mjs';

const resultsDir = fileURLToPath(new URL('../../test-results/itguide/', import.meta.url));

const TEXT = {
  en: { start: 'Get started', microsoft: 'Sign in with Microsoft 365', pdf: 'Save PDF', preview: 'What your IT gets', title: 'Connect drov:anta Zivevuve to Microsoft 365' },
  de: { start: 'Los geht’s', microsoft: 'Mit Microsoft 365 anmelden', pdf: 'PDF speichern', preview: 'Das bekommt deine IT', title: 'drov:anta Zivevuve mit Microsoft 365 verbinden' },
};

async function openConnect(page, baseURL, { lang = 'en', theme = 'dark', width = 1440 } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  await page.goto(`${baseURL}?seed=neu&lang=${lang}&noClientId`);
  await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
  await page.getByRole('button', { name: TEXT[lang].start, exact: true }).click();
  await page.getByRole('button', { name: new RegExp(TEXT[lang].microsoft) }).click();
  await page.waitForSelector('[data-signin-state="connect"] [data-panel="connect"]');
}

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });

test('the guide PDF passes qpdf, is A4, carries every script line as text; pages rendered in both languages', async ({ baseURL, newContext }) => {
  await mkdir(resultsDir, { recursive: true });
  for (const lang of ['en', 'de']) {
    const context = await newContext({ acceptDownloads: true });
    const page = await context.newPage();
    try {
      await openConnect(page, baseURL, { lang });
      const saved = page.waitForEvent('download');
      await page.getByRole('button', { name: TEXT[lang].pdf, exact: true }).click();
      const download = await saved;
      const file = `${resultsDir}guide-${lang}.pdf`;
      await download.saveAs(file);
      expectEqual(download.suggestedFilename(), lang === 'en' ? 'Drovanta setup for IT.pdf' : 'Drovanta Einrichtung für die IT.pdf', 'file name');
      run('qpdf', ['--check', file]);
      const info = run('pdfinfo', [file]);
      expect(/Page size:\s+595\.28 x 842\.03 pts \(A4\)/.test(info), `A4 pages: ${info}`);
      expect(/Title:\s+drov:anta/.test(info), 'the title');
      const text = run('pdftotext', ['-layout', file, '-']);
      const script = await page.evaluate(() => [...document.querySelectorAll('[data-guide-preview] .gp-code')].map((c) => c.textContent).join('\n'));
      const lines = script.split('\n').filter(Boolean);
      expect(lines.length >= 16, `script lines in the preview: ${lines.length}`);
      for (const line of lines) {
        const ascii = line.replace(/[^\x20-\x7e]/g, '?');
        expect(text.includes(ascii), `script line whole in the PDF text: ${ascii}`);
      }
      run('pdftoppm', ['-png', '-r', '60', file, `${resultsDir}guide-${lang}`]);
      await page.locator('.app-toast', { hasText: lang === 'en' ? 'Guide saved' : 'Anleitung gespeichert' }).waitFor();
      const request = await page.evaluate(() => JSON.parse(localStorage.getItem('drovanta-projects:it-request')));
      expect(typeof request.at === 'string' && request.to === '', `stored IT request: ${JSON.stringify(request)}`);
    } finally {
      await context.close();
    }
  }
});

test('a pasted reply with two GUIDs fills client id and tenant, with one only the client id', async ({ page, baseURL }) => {
  await openConnect(page, baseURL);
  const client = page.getByLabel('Client ID');
  const tenant = page.getByLabel('Tenant', { exact: true });
  const paste = (text) =>
    client.evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      el.focus();
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  await paste('Hello,\nClient-ID: 3f2a8c1e-9b4d-4e7a-8c21-5d6e7f809a1b   Tenant: a1b2c3d4-e5f6-4789-9abc-def012345678\nRegards');
  expectEqual(await client.inputValue(), '3f2a8c1e-9b4d-4e7a-8c21-5d6e7f809a1b', 'client id from the reply');
  expectEqual(await tenant.inputValue(), 'a1b2c3d4-e5f6-4789-9abc-def012345678', 'tenant from the reply');
  expect(await page.getByRole('button', { name: 'Save and sign in' }).isEnabled(), 'save enabled');
  await client.fill('');
  await tenant.fill('');
  await paste('Your id: 11111111-2222-3333-4444-555555555555');
  expectEqual(await client.inputValue(), '11111111-2222-3333-4444-555555555555', 'the one GUID is the client id');
  expectEqual(await tenant.inputValue(), '', 'the tenant stays empty');
  expect(!(await page.getByRole('button', { name: 'Save and sign in' }).isEnabled()), 'save waits for the tenant');
  await tenant.fill('not a tenant');
  await tenant.blur();
  expect(await page.getByText('Directory ID or domain').isVisible(), 'tenant error after leaving');
});

test('after a stored request the reply comes first, with the date and address', async ({ page, baseURL }) => {
  await page.addInitScript(() => localStorage.setItem('drovanta-projects:it-request', JSON.stringify({ to: 'it@muster.de', at: '2026-03-01T10:00:00Z' })));
  await page.goto(`${baseURL}?seed=neu&lang=en&noClientId`);
  await page.waitForSelector('[data-signin-state="connect"] [data-panel="connect"]', { timeout: 30000 });
  expect(await page.getByRole('heading', { name: 'Waiting for your IT' }).isVisible(), 'waiting title');
  expectEqual(await page.locator('[data-connect-lead]').innerText(), 'Guide sent to it@muster.de on March 1, 2026. As soon as IT replies, enter the client ID here.', 'lead');
  expectEqual(await page.locator('[data-step]').evaluateAll((s) => s.map((x) => x.dataset.step)), ['reply', 'send'], 'step order');
  expectEqual(await page.getByLabel('Your IT’s email address').inputValue(), 'it@muster.de', 'address kept');
});

test('connect page with the preview: screenshots in both themes, languages and widths; axe; Tab reaches the fields', async ({ baseURL, newContext }) => {
  await inEachLook(newContext, async (page, look) => {
    const { lang, theme, width } = look;
    await openConnect(page, baseURL, look);
    const preview = page.locator('[data-guide-preview]');
    expectEqual(await preview.isVisible(), width > 760, 'preview shown on wide pages only');
    if (width > 760) expect((await preview.innerText()).includes(TEXT[lang].title), 'the preview shows the guide title');
    const screenshot = await screenshotter(resultsDir, page, 'connect');
    await screenshot(look.tag);
    await axe(page, `connect ${look.where}`);
    if (lang === 'en' && theme === 'dark' && width === 1440) {
      const order = [];
      await page.locator('[data-panel="connect"] input').first().focus();
      for (let i = 0; i < 5; i++) {
        order.push(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') || document.activeElement?.labels?.[0]?.innerText || document.activeElement?.textContent?.trim()));
        const ring = await page.evaluate(() => getComputedStyle(document.activeElement).boxShadow);
        expect(ring !== 'none', `focus visible on ${order.at(-1)}`);
        await page.keyboard.press('Tab');
      }
      // The disabled mail and save buttons are passed over until their fields are filled.
      expectEqual(order, ['Your IT’s email address', 'Save PDF', 'Copy text', 'Client ID', 'Tenant'], 'Tab order');
    }
  });
});

async function openConsent(page, baseURL, { lang = 'en', theme = 'dark', width = 1440, query = '&consentRequired=admin' } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  await page.goto(`${baseURL}?seed=neu&lang=${lang}${query}`);
  await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
  await page.getByRole('button', { name: TEXT[lang].start, exact: true }).click();
  await page.getByRole('button', { name: new RegExp(TEXT[lang].microsoft) }).click();
  await page.waitForSelector('[data-panel="consent"]');
}

test('consent panel: the pending account’s tenant in the link, its PDF carries the link as /URI, a typed address names the tenant', async ({ baseURL, newContext }) => {
  const context = await newContext({ acceptDownloads: true });
  const page = await context.newPage();
  try {
    await openConsent(page, baseURL);
    await page.waitForSelector('[data-consent="pending"]');
    const url = await page.locator('[data-consent-url]').innerText();
    expect(/\/7c1e5a90-4b2d-4f3e-9a61-0d8b2c4e6f17\/v2\.0\/adminconsent\?client_id=/.test(url), `the link names the pending tenant: ${url}`);
    expect(await page.getByText('Waiting for approval – checked every 2 minutes').isVisible(), 'the watcher is on');
    await page.locator('[data-last-check]').waitFor();
    const saved = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Save PDF', exact: true }).click();
    const download = await saved;
    const file = `${resultsDir}consent-en.pdf`;
    await download.saveAs(file);
    expectEqual(download.suggestedFilename(), 'Drovanta approval for IT.pdf', 'file name');
    run('qpdf', ['--check', file]);
    const json = JSON.parse(run('qpdf', ['--json', file]));
    const uris = JSON.stringify(json).match(/"\/URI":\s*"u:([^"]+)"/g) ?? [];
    expect(uris.some((u) => u.includes(url)), `the link as /URI: ${uris.join(' ')}`);
    run('pdftoppm', ['-png', '-r', '60', file, `${resultsDir}consent-en`]);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('drovanta-projects:consent-request')));
    expect(stored.email.endsWith('@') === false && typeof stored.at === 'string', `stored consent request: ${JSON.stringify(stored)}`);
    expect(await page.getByRole('heading', { name: 'Waiting for your IT to approve' }).isVisible(), 'waiting title once sent');
  } finally {
    await context.close();
  }
  // Without a pending account: the typed work address picks the tenant.
  const page2 = await (await newContext()).newPage();
  await openConsent(page2, baseURL, { query: '&consentRequired=blocked' });
  await page2.getByLabel('Your work address').fill('anna@Muster-Bau.de');
  await page2.waitForSelector('[data-tenant="muster-bau.de"]');
  expect((await page2.locator('[data-consent-url]').innerText()).includes('/muster-bau.de/v2.0/adminconsent'), 'the link names the domain');
  await page2.getByLabel('Your work address').fill('anna@gmail.com');
  await page2.waitForSelector('[data-tenant="organizations"]');
  expect(await page2.getByText('Without a work address, IT picks their tenant').isVisible(), 'organizations hint');
});

test('consent panel: an approval found by the watcher says connected and offers Continue under the page switch', async ({ page, baseURL }) => {
  await openConsent(page, baseURL, { query: '&consentRequired=admin&consentGranted' });
  await page.waitForSelector('[data-consent="granted"]');
  expect(await page.getByRole('heading', { name: 'Approved – connected' }).isVisible(), 'granted title');
  expect(await page.getByRole('button', { name: 'Continue' }).isVisible(), 'Continue button');
});

test('consent and connect pages fit 375 px; consent screenshots in both themes and languages; axe', async ({ baseURL, newContext }) => {
  await inEachLook(newContext, async (page, look) => {
    await openConsent(page, baseURL, look);
    await page.waitForSelector('[data-consent="pending"]');
    expect(await fitsWidth(page), `consent ${look.where}: no sideways scrolling`);
    const screenshot = await screenshotter(resultsDir, page, 'consent');
    await screenshot(look.tag);
    await axe(page, `consent ${look.where}`);
  });
  const context = await newContext();
  const page = await context.newPage();
  await openConnect(page, baseURL, { lang: 'de', width: 375 });
  expect(await fitsWidth(page), 'connect 375: no sideways scrolling');
  await context.close();
});
