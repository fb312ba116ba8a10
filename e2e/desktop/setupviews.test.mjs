// The setup banner and the join dialog in the desktop window of a user signed in against the
// loopback stand-in: waiting for the company setup, then a second setup in the projects library
// compared row by row. Both themes and languages, wide and at the window's least width, with
// axe-core finding nothing serious; the screenshots land in test-results/desktop/.
// Run with: e2e/desktop/run.sh e2e/desktop/setupviews.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { serious, theme } from './looks.mjs';
import { mockEnv, withFake } from './m365.mjs';
import { launch } from './webdriver.mjs';

const SEED = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url));
const TEXT = {
  de: { waiting: 'Du wartest auf die Firmen-Einrichtung', rival: 'Es gibt eine zweite drov:anta-Einrichtung: Contoso Bau' },
  en: { waiting: 'You’re waiting for the company setup', rival: 'There’s a second drov:anta setup: Contoso Bau' },
};
// The other setup: another currency and region than the own one, made by Ben.
const OTHER = JSON.parse(readFileSync(new URL('../../host/tests/tools/fake-m365/setup-contoso-bau.json', import.meta.url), 'utf8'));

const external = (app, recipe, arg) => app.exec(`window.__drovantaTest.graph.store.applyExternal((d) => (${recipe})(d, arguments[0])); return true;`, arg);

async function shots(app, name, selector) {
  for (const [w, h] of [[1440, 900], [375, 800]]) {
    await app.call('POST', '/window/rect', { width: w, height: h }).catch(() => null);
    await app.waitFor(`return !!document.querySelector(${JSON.stringify(selector)})`);
    const width = await app.exec('return window.innerWidth');
    assert.deepEqual(await serious(app), [], `${name} at ${width}`);
    assert.equal(await app.exec('return document.documentElement.scrollWidth <= window.innerWidth'), true, `${name} fits ${width} px`);
    for (const look of ['dark', 'light']) {
      await theme(app, look);
      await app.screenshot(`${name}-${look}-${width}`);
    }
  }
  await app.call('POST', '/window/rect', { width: 1440, height: 900 }).catch(() => null);
}

test('the setup banner and the join dialog in the desktop window', { timeout: 300000 }, () => withFake(async (fake, profile, keyring) => {
  const app = await launch({ profile, signIn: false, env: mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined }) });
  try {
    // Signed in from the welcome page as a user does; the company setup is left for later.
    await app.waitFor('return !!document.querySelector("#si-start, [data-way=microsoft]")', 30000);
    await app.exec('document.querySelector("#si-start")?.click(); return true');
    await app.waitFor('return !!document.querySelector("[data-way=microsoft]:not([disabled])")');
    await app.exec('document.querySelector("[data-way=microsoft]").click(); return true');
    await app.waitFor('return !!window.__drovantaTest?.graph?.engine?.status()?.lastSync', 90000);
    await app.waitFor('return !!document.querySelector(".fr-backdrop [data-later], .fr-backdrop button")', 30000);
    await external(app, `(d) => {
      const now = new Date().toISOString();
      const mine = (d.personalSetup[d.me] ??= {});
      mine.firstRun = { path: 'owner', ...(mine.firstRun ?? {}), doneAt: mine.firstRun?.doneAt ?? now, postponedAt: now, tour: { seen: [], skippedAt: now }, tips: { seen: [], off: true } };
      mine.waitingSince = now;
    }`);
    await app.waitFor('return !document.querySelector(".fr-backdrop")', 15000);
    const anchor = await app.exec(`const http = window.__drovantaTest.graph.engine.transport;
      const get = async (path) => (await http.request({ method: 'GET', path })).body;
      return (async () => {
        const site = await get('/sites/contoso.sharepoint.example:/sites/Projekte');
        const drives = await get('/sites/' + site.id + '/drives');
        return drives.value.find((d) => d.name === 'Dokumente').id;
      })();`);
    await fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Contoso Bau/.drovanta/einrichtung.json', content: OTHER } });
    const folder = await app.exec(`return window.__drovantaTest.graph.engine.transport.request({ method: 'GET', path: '/drives/' + arguments[0] + '/root:/Contoso%20Bau' }).then((r) => r.body.id);`, anchor);

    const language = (lang) => app.exec('return window.__drovantaTest.api.setLanguage(arguments[0]).then(() => true)', lang);
    for (const lang of ['de', 'en']) {
      await language(lang);
      await app.waitFor(`return document.querySelector('[data-setup-banner="waiting"]')?.textContent.includes(${JSON.stringify(TEXT[lang].waiting)})`, 15000);
      await shots(app, `setup-banner-waiting-${lang}`, '[data-setup-banner="waiting"]');
    }

    // My own setup, and the second one in the projects library.
    await external(app, `(d, anchor) => {
      delete d.personalSetup[d.me].waitingSince;
      const me = d.people.find((p) => p.id === d.me);
      d.setup = { ...(d.setup ?? {}), origin: { id: me.id, name: me.name, email: me.email, at: '2026-03-01T08:00:00.000Z' }, currency: 'EUR', region: { country: 'DE' }, shareProjectMails: false };
      d.graph = { ...(d.graph ?? {}), rivalSetup: { anchor, company: 'Contoso Bau', by: 'Ben Krause', at: '2026-04-01T08:00:00.000Z' } };
    }`, `${anchor}/${folder}`);
    for (const lang of ['de', 'en']) {
      await language(lang);
      await app.waitFor(`return document.querySelector('[data-setup-banner="rival"]')?.textContent.includes(${JSON.stringify(TEXT[lang].rival)})`, 15000);
      await shots(app, `setup-banner-rival-${lang}`, '[data-setup-banner="rival"]');
      // Compare opens the join dialog with the rows that differ.
      await app.exec(`[...document.querySelectorAll('[data-setup-banner="rival"] button')].find((b) => /Vergleichen|Compare/.test(b.textContent)).click(); return true;`);
      await app.waitFor('return document.querySelectorAll("[data-join] .su-table tbody tr").length >= 2', 20000);
      await shots(app, `setup-join-${lang}`, '[data-join] .su-table tbody tr');
      await app.exec('document.querySelector("[role=dialog]").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');
      await app.waitFor('return !document.querySelector("[data-join]")');
    }
  } finally {
    await app.close();
  }
}, { seed: SEED }));
