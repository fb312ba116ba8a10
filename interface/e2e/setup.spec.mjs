// The setup's dialogs in the browser, reached and used by keyboard alone, in both languages and
// themes, wide and narrow, checked by axe-core.
import { fileURLToPath } from 'node:url';
import { test, expect, axe, inEachLook, lightAtStart, screenshotter } from './harness.mjs';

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
      await page.waitForSelector('.ab-pkg-body .ab-licence');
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

const WIZARD = {
  en: { start: 'Get started', microsoft: 'Sign in with Microsoft 365', next: 'Next' },
  de: { start: 'Los geht’s', microsoft: 'Mit Microsoft 365 anmelden', next: 'Weiter' },
};
const SECTION_STEPS = new Set(['storage', 'import', 'mailbox', 'team', 'personal', 'device']);

/** Presses Tab until the focus stands on the button with this name, then Enter. */
async function tabTo(page, name, max = 80) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press('Tab');
    const text = await page.evaluate(() => (document.activeElement?.tagName === 'BUTTON' ? document.activeElement.textContent.trim() : ''));
    if (text === name || (name.length > 12 && text.startsWith(name))) {
      await page.keyboard.press('Enter');
      return;
    }
  }
  throw new Error(`${name} not reached by Tab`);
}

test('the owner path from the first step to the summary by keyboard alone, with the setup sections in both languages, themes and widths', async ({ baseURL, newContext }) => {
  const resultsDir = fileURLToPath(new URL('../../test-results/', import.meta.url));
  await inEachLook(
    newContext,
    async (page, look) => {
      const { lang, tag } = look;
      const x = WIZARD[lang];
      const shot = await screenshotter(resultsDir, page, 'setup-wizard');
      await page.setViewportSize({ width: look.width, height: look.height });
      await lightAtStart(page, look.theme);
      await page.goto(`${baseURL}?seed=neu&lang=${lang}`);
      await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
      await tabTo(page, x.start);
      await page.waitForSelector('[data-signin-state="choose"]');
      await tabTo(page, x.microsoft);
      const wizard = page.locator('[data-first-run]');
      await wizard.waitFor({ timeout: 30000 });
      expect((await wizard.getAttribute('data-first-run')) === 'owner', 'owner path');
      for (let i = 0; i < 12; i++) {
        const step = await wizard.getAttribute('data-step');
        await wizard.locator('h2').first().waitFor();
        if (SECTION_STEPS.has(step)) {
          await wizard.locator(`[data-setup-section]`).first().waitFor();
          await shot(`${step}-${tag}`);
          await axe(page, `setup ${step} ${tag}`);
        }
        if (step === 'summary') break;
        await page.evaluate(() => document.activeElement?.blur());
        await tabTo(page, x.next);
        await page.waitForFunction((before) => document.querySelector('[data-first-run]')?.getAttribute('data-step') !== before, step);
      }
      expect((await wizard.getAttribute('data-step')) === 'summary', `${tag}: reached the summary`);
    },
    { widths: [1440, 390], phoneHeight: 844 },
  );
});

const SETTINGS = {
  de: { title: 'Unternehmenseinstellungen', light: 'Helles Design', team: 'Team und Verwaltung', work: 'Arbeitsweise' },
  en: { title: 'Company settings', light: 'Light theme', team: 'Team and management', work: 'Working style' },
};

for (const lang of ['de', 'en']) {
  test(`company settings (${lang}): opened from the palette, sections walked by keyboard; both themes, wide and narrow`, async ({ page, baseURL, screenshot }) => {
    const x = SETTINGS[lang];
    await open(page, baseURL, lang);
    for (const theme of ['dark', 'light']) {
      if (theme === 'light') {
        await page.focus('.titlebar-account');
        await page.keyboard.press('Enter');
        await menuEntry(page, x.light);
        await page.waitForFunction(() => document.documentElement.classList.contains('hc-theme-light'));
      }
      await page.keyboard.press('Control+k');
      await page.waitForSelector('.palette input:focus');
      await page.keyboard.type(x.title);
      await page.waitForFunction((title) => document.querySelector('.palette-row .palette-title')?.textContent === title, x.title);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.su-settings');
      for (const [section, name] of [['team', x.team], ['work', x.work]]) {
        // The section list is reached with Tab and a section opened with Enter.
        await page.evaluate(() => document.activeElement?.blur());
        await tabToNav(page, section, name);
        await page.waitForSelector(`[data-settings-section="${section}"]`);
        await screenshot(`settings-${section}-${lang}-${theme}-1440`);
        await axe(page, `settings ${section} ${lang} ${theme}`);
        await page.setViewportSize({ width: 390, height: 844 });
        await screenshot(`settings-${section}-${lang}-${theme}-390`);
        await axe(page, `settings ${section} ${lang} ${theme} narrow`);
        await page.setViewportSize({ width: 1440, height: 900 });
      }
      await page.keyboard.press('Escape');
      await page.waitForSelector('.su-settings', { state: 'detached' });
    }
  });
}

async function tabToNav(page, section, name) {
  for (let i = 0; i < 120; i++) {
    await page.keyboard.press('Tab');
    const hit = await page.evaluate((section) => document.activeElement?.dataset?.section === section, section);
    if (hit) {
      await page.keyboard.press('Enter');
      return;
    }
  }
  throw new Error(`section ${name} (${section}) not reached by Tab`);
}
