// The guided tour after the sample data's first start: the offer card, the
// tour itself with its clip playing in either language, a broken clip that
// falls back to its still, the tips beside their anchors; screenshots in both
// themes and languages at 1440 × 900 and 375 px, axe, Tab order and Escape.
import { axe, expect, expectEqual, lightAtStart, looks, test } from './harness.mjs';

const TEXT = {
  en: { start: 'Get started', demo: 'Explore sample data', watch: 'Watch', next: 'Next' },
  de: { start: 'Los geht’s', demo: 'Beispieldaten ansehen', watch: 'Ansehen', next: 'Weiter' },
};

/** A first start that takes the sample data, as a newcomer does; the tour is then offered. */
async function sampleStart(page, baseURL, { lang = 'en', theme = 'dark', width = 1440 } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  await page.goto(`${baseURL}?seed=neu&lang=${lang}`);
  await page.waitForSelector('[data-signin-state]', { timeout: 30000 });
  await page.getByRole('button', { name: TEXT[lang].start, exact: true }).click();
  await page.waitForSelector('[data-signin-state="choose"]');
  await page.getByRole('button', { name: new RegExp(`^${TEXT[lang].demo}`) }).click();
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForSelector('[data-tour-offer]', { timeout: 10000 });
}

/** Waits until the tour's video plays the chapter's clip, fetched from the language's folder. */
async function playing(page, lang, id) {
  await page.waitForFunction(
    ([lang, id]) => {
      const v = document.querySelector('[data-dialog="tour"] video');
      const fetched = performance.getEntriesByType('resource').some((e) => e.name.endsWith(`/tour/${lang}/${id}.webm`));
      return !!v && v.dataset.clip === id && fetched && !v.paused && v.currentTime > 0.3 && v.videoWidth === 960 && v.videoHeight === 600;
    },
    [lang, id],
    { timeout: 15000 },
  );
}

for (const { lang, theme, width, tag } of looks({ langs: ['de', 'en'] })) {
  test(`tour ${tag}: offer, tips and the playing tour, looked at and axe clean`, async ({ page, baseURL, screenshot }) => {
    await sampleStart(page, baseURL, { lang, theme, width });
    const offer = page.locator('[data-tour-offer]');
    const light = await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light'));
    expectEqual(light, theme === 'light', `${tag}: theme`);
    const text = await offer.innerText();
    expect(/\d+ (chapters|Kapitel) · (about|etwa) \d+ (minutes|Minuten)/.test(text), `${tag}: offer text ${text}`);
    await screenshot(`${tag}-offer`);
    await axe(page, `${tag} offer`, ['[data-tour-offer]']);
    if (width > 760) {
      // The first tip whose anchor is on screen: the person's area row in the sidebar.
      const tip = page.locator('.tip-card[data-side]');
      await tip.waitFor({ timeout: 5000 });
      expectEqual(await tip.getAttribute('data-tip-id'), 'intakeCount', `${tag}: first tip`);
      const [card, anchor] = await Promise.all([tip.boundingBox(), page.locator('.area-row').first().boundingBox()]);
      expect(card.x >= anchor.x + anchor.width + 11, `${tag}: the tip stands right of its anchor`);
      await screenshot(`${tag}-tip`);
      await axe(page, `${tag} tip`, ['.tip-card']);
    }
    await offer.getByRole('button', { name: TEXT[lang].watch }).click();
    await page.waitForSelector('[data-dialog="tour"]');
    await playing(page, lang, 'projects');
    expectEqual(await offer.count(), 0, `${tag}: no offer while the tour is open`);
    expectEqual(await page.locator('.tip-card').count(), 0, `${tag}: no tip while a dialog is open`);
    await screenshot(`${tag}-tour`);
    await axe(page, `${tag} tour`, ['[role="dialog"]']);
    await page.getByRole('button', { name: TEXT[lang].next, exact: true }).click();
    await playing(page, lang, 'intake');
    await screenshot(`${tag}-tour-second`);
  });
}

test('a clip that cannot be loaded shows its still with the chapter title', async ({ page, baseURL }) => {
  await page.route('**/tour/en/intake.webm', (route) => route.fulfill({ status: 404, body: 'gone' }));
  await page.route('**/tour/en/drag.webm', (route) => route.fulfill({ status: 200, contentType: 'video/webm', body: 'not a video at all' }));
  await sampleStart(page, baseURL);
  await page.locator('[data-tour-offer]').getByRole('button', { name: 'Watch' }).click();
  await playing(page, 'en', 'projects');
  for (const [id, title] of [
    ['intake', 'Inbox to zero'],
    ['drag', 'Drag between tabs'],
  ]) {
    await page.locator('.tour-item', { hasText: title }).click();
    const still = page.locator('[data-dialog="tour"] img[data-fallback]');
    await still.waitFor({ timeout: 10000 });
    expectEqual(await still.getAttribute('alt'), title, `${id}: alternative text`);
    expect(await still.evaluate((img) => img.complete && img.naturalWidth === 960 && img.currentSrc.endsWith(`/tour/en/${img.closest('[data-chapter]').dataset.chapter}.jpg`)), `${id}: the still is loaded`);
  }
  await page.screenshot({ path: 'test-results/tour-fallback.png' });
});

test('the tour by keyboard: Tab stays inside, arrows move, Escape closes and records nothing but the chapters seen', async ({ page, baseURL }) => {
  await sampleStart(page, baseURL);
  // The offer's buttons come in their order: Later, then Watch.
  await page.locator('[data-tour-offer]').getByRole('button', { name: 'Later' }).focus();
  await page.keyboard.press('Tab');
  expectEqual(await page.evaluate(() => document.activeElement?.textContent), 'Watch', 'Tab from Later');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-dialog="tour"]');
  const order = [];
  for (let i = 0; i < 16; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => (document.activeElement?.closest('[role="dialog"]') ? document.activeElement.textContent.trim().replace(/^\d+/, '') || document.activeElement.getAttribute('aria-label') : 'outside')));
  }
  expect(!order.includes('outside'), `Tab left the dialog: ${order.join(' | ')}`);
  for (const name of ['The project comes first', 'Templates', 'Skip', 'Next']) expect(order.includes(name), `Tab reaches ${name}: ${order.join(' | ')}`);
  expect(order.indexOf('Skip') > order.indexOf('Templates') && order.indexOf('Next') > order.indexOf('Skip'), `chapters before the footer: ${order.join(' | ')}`);
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('ArrowRight');
  await page.waitForSelector('[data-chapter="intake"]');
  await page.keyboard.press('ArrowLeft');
  await page.waitForSelector('[data-chapter="projects"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-dialog="tour"]', { state: 'detached' });
  // A chapter was opened, so the tour is not offered again, though neither finished nor skipped.
  await page.waitForTimeout(300);
  expectEqual(await page.locator('[data-tour-offer]').count(), 0, 'no offer after closing');
  // Opened again from the account menu, the tour goes on where it was closed.
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: 'Tour' }).click();
  await page.waitForSelector('[data-dialog="tour"][data-chapter="projects"]');
});

test('Done on the last chapter ends the tour; a tip scrolled out of the window gives way to the next one; No more tips ends them', async ({ page, baseURL }) => {
  await sampleStart(page, baseURL);
  await page.locator('[data-tour-offer]').getByRole('button', { name: 'Watch' }).click();
  await page.locator('.tour-item', { hasText: 'Templates' }).click();
  await page.getByRole('button', { name: 'Done', exact: true }).click();
  await page.waitForSelector('[data-dialog="tour"]', { state: 'detached' });
  expectEqual(await page.locator('[data-tour-offer]').count(), 0, 'no offer after Done');
  // The sidebar's area row moves out of the window: the title bar's search carries the next tip.
  await page.evaluate(() => {
    for (const row of document.querySelectorAll('.area-row')) row.style.transform = 'translateY(-2000px)';
  });
  await page.setViewportSize({ width: 1440, height: 899 });
  const tip = page.locator('.tip-card[data-side]');
  await tip.waitFor({ timeout: 5000 });
  expectEqual(await tip.getAttribute('data-tip-id'), 'commandPalette', 'the next tip with an anchor on screen');
  expectEqual(await tip.getAttribute('data-side'), 'below', 'below the search field at the top right');
  await tip.getByRole('button', { name: 'No more tips' }).click();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForTimeout(1600);
  expectEqual(await page.locator('.tip-card').count(), 0, 'no tips after No more tips');
});
