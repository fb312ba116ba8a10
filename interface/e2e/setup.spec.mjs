// The setup's dialogs in the browser, reached and used by keyboard alone, in both languages and
// themes, wide and narrow, checked by axe-core.
import { test, expect, axe } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 60000 });

async function open(page, baseURL, lang) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}#/company/projects`);
  await ready(page);
}

/** Moves the focus with ArrowDown through the open menu to the entry with this text and takes it. */
async function menuEntry(page, label) {
  const seen = [];
  for (let i = 0; i < 40; i++) {
    const text = await page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
    seen.push(text);
    if (text.replace(/…$/, '') === label) {
      await page.keyboard.press('Enter');
      return;
    }
    await page.keyboard.press('ArrowDown');
  }
  throw new Error(`menu entry ${label} not reached: ${seen.join(' | ')}`);
}

const TEXTS = {
  de: { about: 'Über drov:anta Zivevuve', show: 'Anzeigen', light: 'Helles Design', count: /\d+ Pakete/ },
  en: { about: 'About drov:anta Zivevuve', show: 'Show', light: 'Light theme', count: /\d+ packages/ },
};

for (const lang of ['de', 'en']) {
  test(`about dialog (${lang}): opened, searched and a licence read by keyboard; both themes, wide and narrow`, async ({ page, baseURL, screenshot }) => {
    const x = TEXTS[lang];
    await open(page, baseURL, lang);
    for (const theme of ['dark', 'light']) {
      if (theme === 'light') {
        await page.focus('.titlebar-account');
        await page.keyboard.press('Enter');
        await menuEntry(page, x.light);
        await page.waitForFunction(() => document.documentElement.classList.contains('hc-theme-light'));
      }
      await page.focus('.titlebar-account');
      await page.keyboard.press('Enter');
      await menuEntry(page, x.about);
      await page.waitForSelector('.ab-body');
      // Tab reaches "Show"; the list loads and the search field takes the focus.
      for (let i = 0; i < 6 && !(await page.evaluate((show) => document.activeElement?.textContent === show, x.show)); i++) await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.ab-search input:focus');
      await page.keyboard.type('mit');
      const count = await page.textContent('.ab-count');
      expect(x.count.test(count), `count ${count}`);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.ab-pkg-body .ab-text');
      await screenshot(`about-${lang}-${theme}-1440`);
      await axe(page, `about ${lang} ${theme}`);
      await page.setViewportSize({ width: 390, height: 844 });
      await screenshot(`about-${lang}-${theme}-390`);
      await axe(page, `about ${lang} ${theme} narrow`);
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.keyboard.press('Escape');
      await page.waitForSelector('.ab-body', { state: 'detached' });
    }
  });
}
