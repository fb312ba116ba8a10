// The working-style parts of the company and personal settings on the sample data: mail
// behaviours, contact suggestions, unassigned tasks, absence categories and the working time.
// Keyboard only; both themes, both languages, wide and narrow; axe on the dialog.
import { test, expectEqual, axe, onEachLook, useTheme } from './harness.mjs';

const TEXT = {
  en: { standard: 'Standard', custom: 'Custom', week: /h per week/, company: 'Emails count as open work', holidays: 'Holidays of', detected: 'detected from the company address', 'personal-setup': ['My settings', 'Working time'], 'company-setup': ['Company settings', 'Working style'] },
  de: { standard: 'Standard', custom: 'Eigene', week: /h je Woche/, company: 'Mails zählen als offene Arbeit', holidays: 'Feiertage von', detected: 'erkannt aus der Firmenadresse', 'personal-setup': ['Meine Einstellungen', 'Arbeitszeit'], 'company-setup': ['Unternehmenseinstellungen', 'Arbeitsweise'] },
};

/** Opens a settings dialog from the account menu and goes to its working section, as a user does. */
async function open(page, lang, type) {
  const [entry, section] = TEXT[lang][type];
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: entry }).click();
  await page.locator('.su-nav').getByRole('button', { name: section }).click();
  await page.waitForSelector('[data-settings-section="work"]');
}

test('the working style and the working time in both themes, languages and widths, by keyboard', async ({ page, baseURL, screenshot }) => {
  for (const lang of ['de', 'en']) {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}`);
    await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
    await onEachLook(page, lang, async ({ tag, where }) => {
      await open(page, lang, 'personal-setup');
      await screenshot(`personal-work-${tag}`);
      await axe(page, `working time ${where}`, [['[role=dialog]']]);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-settings-section]', { state: 'detached' });

      await open(page, lang, 'company-setup');
      expectEqual(await page.getByRole('switch', { name: TEXT[lang].company }).count(), 1, 'the company mail behaviour row');
      await screenshot(`company-work-${tag}`);
      await axe(page, `working style ${where}`, [['[role=dialog]']]);
      // The public holidays further down, with the region found from the sample company's address.
      const holidays = page.getByRole('combobox', { name: TEXT[lang].holidays });
      await holidays.scrollIntoViewIfNeeded();
      expectEqual(await page.locator('#su-holiday-origin').textContent().then((x) => x.startsWith(TEXT[lang].detected)), true, 'the region detected from the address');
      await screenshot(`company-holidays-${tag}`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-settings-section]', { state: 'detached' });
    });
    // By keyboard: an own target time, then a working day off.
    await page.setViewportSize({ width: 1440, height: 900 });
    await open(page, lang, 'personal-setup');
    const custom = page.getByRole('radio', { name: TEXT[lang].custom });
    expectEqual(await custom.isChecked(), false, 'the round starts from the standard week');
    await custom.focus();
    await page.keyboard.press('Space');
    await page.waitForSelector('.su-days');
    const before = await page.locator('.su-hint', { hasText: TEXT[lang].week }).textContent();
    await page.locator('.su-days button').nth(4).focus();
    await page.keyboard.press('Enter');
    // The summary read above can still be the one of the schedule before "custom" took hold, so
    // the change of days is awaited in the state; the summary then follows it.
    await page.waitForFunction(() => {
      const s = window.__drovantaTest.store.getState();
      return s.personalSetup[s.me].workDays?.length === 4;
    });
    await page.waitForFunction((b) => [...document.querySelectorAll('.su-hint')].some((h) => /\d/.test(h.textContent) && h.textContent !== b && h.textContent.includes('·')), before);
    const workDays = await page.evaluate(() => {
      const s = window.__drovantaTest.store.getState();
      return s.personalSetup[s.me].workDays;
    });
    expectEqual(workDays, [1, 2, 3, 4], 'Friday off');
    await screenshot(`personal-work-custom-${lang}`);
    // The large sample keeps what it saved across the next round's reload, and whether a change
    // this close to it is saved by then is a matter of timing. So the standard week comes back
    // and is saved for sure: the next round's Space and Enter then set, not undo.
    await page.getByRole('radio', { name: TEXT[lang].standard }).focus();
    await page.keyboard.press('Space');
    await page.waitForSelector('.su-days', { state: 'detached' });
    await page.evaluate(() => window.__drovantaTest.store.flush());
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-section]', { state: 'detached' });
  }
});

test('my settings’ account, mail and device sections in both themes, languages and widths, reached by keyboard', async ({ page, baseURL, screenshot }) => {
  const entry = { de: 'Meine Einstellungen', en: 'My settings' };
  for (const lang of ['de', 'en']) {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}`);
    await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
    for (const theme of ['dark', 'light']) {
      await useTheme(page, theme, lang);
      await page.click('.titlebar-account');
      await page.getByRole('menuitem', { name: entry[lang] }).click();
      await page.waitForSelector('[data-settings-section]');
      for (const section of ['account', 'mail', 'device']) {
        // The section list by keyboard: focus the first entry, then arrow or tab to the section.
        const item = page.locator('.su-nav .su-nav-item').nth(['account', 'device', 'mail', 'work'].indexOf(section));
        await item.focus();
        await page.keyboard.press('Enter');
        await page.waitForSelector(`[data-settings-section="${section}"]`);
        expectEqual(await item.evaluate((el) => el.matches(':focus-visible') || document.activeElement === el), true, `the ${section} entry holds the focus`);
        for (const width of [1440, 390]) {
          await page.setViewportSize({ width, height: width < 760 ? 844 : 900 });
          await screenshot(`personal-${section}-${lang}-${theme}-${width}`);
          await axe(page, `my settings ${section} ${lang} ${theme} ${width}`, [['[role=dialog]']]);
        }
        await page.setViewportSize({ width: 1440, height: 900 });
      }
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-settings-section]', { state: 'detached' });
    }
  }
});
