// The setup banner and the join dialog of a signed-in user against the loopback stand-in of
// Microsoft 365: first the wait for the company setup, then a second setup in the projects
// library, compared row by row in the join dialog. Both languages and themes, wide and narrow,
// axe on each, the banner's buttons by keyboard.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startFake } from '../../host/tests/tools/fake-m365/start.mjs';
import { axe, expectEqual, fitsWidth, onEachLook, test, useTheme } from './harness.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const address = (baseURL, fake, lang) => `${baseURL.replace(/\/$/, '')}/?graphMock=${encodeURIComponent(fake.base)}&graphUser=anna%40contoso.example&seed=neu&lang=${lang}`;

const TEXT = {
  de: { start: 'Los geht’s', signIn: /Mit Microsoft 365 anmelden/, later: 'Später einrichten', waiting: 'Du wartest auf die Firmen-Einrichtung', rival: 'Es gibt eine zweite drov:anta-Einrichtung: Contoso Bau', compare: 'Vergleichen', join: 'Contoso Bau', country: 'Schweiz', present: 'vorhanden' },
  en: { start: 'Get started', signIn: /Sign in with Microsoft 365/, later: /^Set up later/, waiting: 'You’re waiting for the company setup', rival: 'There’s a second drov:anta setup: Contoso Bau', compare: 'Compare', join: 'Contoso Bau', country: 'Switzerland', present: 'present' },
};

// The other setup: another currency and region than the own one, made by Ben.
const OTHER = JSON.parse(readFileSync(new URL('../../host/tests/tools/fake-m365/setup-contoso-bau.json', import.meta.url), 'utf8'));

/** Anna signed in on a new start, the company setup left for later and the tour skipped. */
async function signedIn(page, baseURL, fake, lang) {
  const x = TEXT[lang];
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(address(baseURL, fake, lang));
  await page.getByRole('button', { name: x.start, exact: true }).click();
  await page.waitForFunction(() => !!window.__drovantaTest?.graph?.engine, null, { timeout: 30000 });
  await page.getByRole('button', { name: x.signIn }).click();
  await page.waitForFunction(() => !!window.__drovantaTest.graph.engine.status().lastSync, null, { timeout: 60000 });
  // The first run offers to set the company up; that waits for later.
  const later = page.getByRole('button', { name: x.later });
  await later.waitFor({ timeout: 15000 });
  await later.click();
  await page.locator('.fr-backdrop').waitFor({ state: 'detached' });
  await page.evaluate(() => window.__drovantaTest.graph.store.applyExternal((d) => {
    const now = new Date().toISOString();
    d.personalSetup ??= {};
    const mine = (d.personalSetup[d.me] ??= {});
    mine.firstRun = { path: 'owner', ...(mine.firstRun ?? {}), doneAt: mine.firstRun?.doneAt ?? now, tour: { ...(mine.firstRun?.tour ?? {}), seen: [], skippedAt: now } };
  }));
}

async function shots(page, screenshot, name, lang, selector) {
  await onEachLook(page, lang, async ({ tag, where, width }) => {
    await page.waitForSelector(selector);
    await screenshot(`${name}-${tag}`);
    await axe(page, `${name} ${where}`);
    expectEqual(await fitsWidth(page), true, `${name} fits ${width} px`);
  });
}

for (const lang of ['de', 'en']) {
  test(`the setup banner and the join dialog (${lang})`, async ({ page, baseURL, screenshot }) => {
    const x = TEXT[lang];
    const fake = await startFake({ seed: SEED });
    try {
      await signedIn(page, baseURL, fake, lang);

      // Waiting for the company setup.
      await page.evaluate(() => window.__drovantaTest.graph.store.applyExternal((d) => void (d.personalSetup[d.me].waitingSince = new Date().toISOString())));
      await page.locator('[data-setup-banner="waiting"]', { hasText: x.waiting }).waitFor({ timeout: 5000 }).catch(async (e) => {
        throw new Error(`${e.message}\n${JSON.stringify(await page.evaluate(() => { const s = window.__drovantaTest.graph.store.getState(); return { me: s.me, ps: s.personalSetup, docs: s.graph?.docs, mode: document.querySelector('.fr-backdrop') ? 'wizard' : 'none', dialog: !!document.querySelector('[role=dialog]'), parts: [...document.querySelectorAll('[data-setup-banner],[data-tour-offer],.tips')].map((x) => x.className) }; }))}`);
      });
      await shots(page, screenshot, 'setup-banner-waiting', lang, '[data-setup-banner="waiting"]');

      // My own setup, and a second one in the projects library.
      await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Contoso Bau/.drovanta/einrichtung.json', content: OTHER } });
      const anchor = await page.evaluate(async () => {
        const http = window.__drovantaTest.graph.engine.transport;
        const get = async (path) => (await http.request({ method: 'GET', path })).body;
        const site = await get('/sites/contoso.sharepoint.example:/sites/Projekte');
        const drives = await get('/sites/' + site.id + '/drives');
        const driveId = drives.value.find((d) => d.name === 'Dokumente').id;
        const folder = await get('/drives/' + driveId + '/root:/Contoso%20Bau');
        return driveId + '/' + folder.id;
      });
      await page.evaluate((anchor) => window.__drovantaTest.graph.store.applyExternal((d) => {
        delete d.personalSetup[d.me].waitingSince;
        const me = d.people.find((p) => p.id === d.me);
        d.setup = { ...(d.setup ?? {}), origin: { id: me.id, name: me.name, email: me.email, at: '2026-03-01T08:00:00.000Z' }, currency: 'EUR', region: { country: 'DE' }, shareProjectMails: false };
        d.graph = { ...(d.graph ?? {}), rivalSetup: { anchor, company: 'Contoso Bau', by: 'Ben Krause', at: '2026-04-01T08:00:00.000Z' } };
      }), anchor);
      await page.locator('[data-setup-banner="rival"]', { hasText: x.rival }).waitFor();
      await shots(page, screenshot, 'setup-banner-rival', lang, '[data-setup-banner="rival"]');

      // By keyboard: Compare opens the join dialog with the rows that differ.
      await page.locator('[data-setup-banner="rival"] button').first().focus();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      expectEqual(await page.evaluate(() => document.activeElement.textContent), x.compare, 'Tab reaches Compare');
      expectEqual(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true, 'Compare shows its focus');
      await page.keyboard.press('Enter');
      await page.locator('[data-join] .su-table tbody tr').first().waitFor({ timeout: 15000 });
      expectEqual(await page.locator('[data-setup-banner]').count(), 0, 'the banner steps aside for the dialog');
      expectEqual(await page.locator('[data-join] .su-table tbody tr').count() >= 2, true, 'currency and region, and the mail sharing, differ');
      // Each value in words of the tables: the other region as its country, none left as a bare "present".
      const shown = await page.locator('[data-join] .su-table tbody').innerText();
      expectEqual([shown.includes(x.country), shown.includes(x.present)], [true, false], `the compared values read as texts: ${shown}`);
      // The dialog in both themes: closed, the theme changed in the account menu, opened again.
      for (const theme of ['dark', 'light']) {
        await page.keyboard.press('Escape');
        await page.locator('[data-setup-banner="rival"]').waitFor();
        await useTheme(page, theme, lang);
        await page.getByRole('button', { name: x.compare }).click();
        await page.locator('[data-join] .su-table tbody tr').first().waitFor({ timeout: 15000 });
        for (const width of [1440, 375]) {
          await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
          await screenshot(`setup-join-${lang}-${theme}-${width}`);
          await axe(page, `join dialog ${lang} ${theme} ${width}`);
        }
        await page.setViewportSize({ width: 1440, height: 900 });
      }
    } finally {
      fake.stop();
    }
  });
}
