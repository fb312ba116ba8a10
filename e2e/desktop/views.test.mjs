// The mail composer and the settings' working sections in the desktop window, as a user sees
// them: both themes, German and English, wide and as narrow as the window goes, with axe-core
// finding nothing serious. The screenshots land in test-results/desktop/ to be looked at.
// Run with: e2e/desktop/run.sh e2e/desktop/views.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { serious, theme } from './looks.mjs';
import { launch } from './webdriver.mjs';

const WIDTHS = [[1440, 900], [375, 800]];

async function eachLook(app, name, ready) {
  for (const [w, h] of WIDTHS) {
    await app.call('POST', '/window/rect', { width: w, height: h }).catch(() => null);
    await app.waitFor(ready);
    // The window stops at its least width; the screenshots carry the width it took.
    const width = await app.exec('return window.innerWidth');
    assert.deepEqual(await serious(app), [], `${name} at ${width}`);
    // Nothing in the view scrolls sideways at any width the window takes.
    assert.deepEqual(await app.exec(`return [...document.querySelectorAll('.composer, [role=dialog] *')]
      .filter((e) => e.clientWidth > 0 && getComputedStyle(e).overflowX !== 'hidden' && e.scrollWidth > e.clientWidth + 1).map((e) => e.className)`), [], `${name} at ${width}: sideways scrolling`);
    for (const look of ['dark', 'light']) {
      await theme(app, look);
      await app.screenshot(`${name}-${look}-${width}`);
    }
  }
  await app.call('POST', '/window/rect', { width: 1440, height: 900 }).catch(() => null);
}

const openDialog = (app, type) => app.exec('window.__drovantaTest.access.openDialog({ type: arguments[0] }); return true;', type);
const closeDialog = async (app) => {
  await app.exec('document.querySelector("[role=dialog]")?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');
  await app.waitFor('return !document.querySelector("[role=dialog]")');
};

test('the composer and the working sections of both settings in both themes, languages and widths', { timeout: 300000 }, async () => {
  const app = await launch();
  try {
    await app.waitFor('return !!(window.__drovantaTest?.api && window.__drovantaTest.access && window.__drovantaTest.store)', 30000);
    for (const lang of ['de', 'en']) {
      await app.exec('return window.__drovantaTest.api.setLanguage(arguments[0]).then(() => true)', lang);
      // A new mail in the first project's mail tab, with a recipient and a subject.
      await app.exec(`const s = window.__drovantaTest.store.getState();
        location.hash = '#/project/' + encodeURIComponent(s.projects[0].id) + '/mail'; return true;`);
      await app.waitFor('return !!document.querySelector(".mailtab-bar button:not(:disabled)")');
      await app.exec('document.querySelector(".mailtab-bar button").click(); return true;');
      await app.waitFor('return !!document.querySelector(".composer-body")');
      const labels = await app.exec('return [...document.querySelectorAll(".composer-fields label")].map((l) => l.firstChild?.textContent ?? "")');
      assert.deepEqual(labels.slice(0, 2), lang === 'de' ? ['Von', 'An'] : ['From', 'To']);
      await eachLook(app, `composer-${lang}`, 'return !!document.querySelector(".composer-foot")');
      await app.exec('document.querySelector(".composer-body").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');

      for (const type of ['personal-setup', 'company-setup']) {
        await openDialog(app, type);
        await app.waitFor('return !!document.querySelector(".su-nav")');
        // The working section, as its entry in the section list opens it.
        await app.exec(`const items = [...document.querySelectorAll('.su-nav button')];
          const work = items.find((b) => /Arbeits|Working/.test(b.textContent)); work?.click(); return !!work;`);
        await app.waitFor('return !!document.querySelector("[data-settings-section=work]")');
        await eachLook(app, `${type}-work-${lang}`, 'return !!document.querySelector("[data-settings-section=work]")');
        if (type === 'company-setup') {
          await app.exec('document.querySelector("#su-holiday-origin")?.scrollIntoView({ block: "center" }); return true;');
          await eachLook(app, `company-holidays-${lang}`, 'return !!document.querySelector("#su-holiday-origin")');
        }
        await closeDialog(app);
      }
    }
  } finally {
    await app.close();
  }
});
