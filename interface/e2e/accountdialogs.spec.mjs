// The sign-out, account-switch and restore dialogs as the sync engine opens them: each answers
// once and closing gives the safe answer (the restore's parked changes stay parked); screenshots
// in both themes, languages and widths, axe, Tab and Escape.
import { fileURLToPath } from 'node:url';
import { expect, expectEqual, inEachLook, lightAtStart, lookAt, screenshotter, test } from './harness.mjs';

const resultsDir = fileURLToPath(new URL('../../test-results/accountdialogs/', import.meta.url));

const REQUESTS = {
  'sign-out': { email: 'a@example.org', pending: 2 },
  'account-switch': { from: 'old@example.org', to: 'new@example.org', pending: 3 },
  'account-restore': { email: 'a@example.org', at: '2026-03-01T10:00:00Z', pending: 1 },
};

async function openApp(page, baseURL, { lang = 'en', theme = 'dark', width = 1440 } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await lightAtStart(page, theme);
  await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}#/personal/mail`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.waitForFunction(() => !!window.__drovantaTest?.access);
  await page.evaluate(() => document.fonts.ready);
}

const open = (page, type) =>
  page.evaluate(
    ([type, request]) => {
      window.__answers = [];
      window.__drovantaTest.access.openDialog({ type, ...request, resolve: (a) => window.__answers.push(a) });
    },
    [type, REQUESTS[type]],
  );

test('each dialog: the pressed answer or, on Escape, the safe one, exactly once', async ({ page, baseURL }) => {
  await openApp(page, baseURL);
  const cases = [
    ['account-switch', 'Stay with old@example.org', 'stay'],
    ['account-switch', 'Start fresh with new@example.org', 'switch'],
    ['account-switch', 'Escape', 'stay'],
    ['account-restore', 'Start fresh', 'fresh'],
    ['account-restore', 'Restore and transfer', 'restore'],
    ['account-restore', 'Escape', null],
    ['sign-out', 'Sign out and delete data', 'wipe'],
    ['sign-out', 'Escape', null],
  ];
  for (const [type, press, want] of cases) {
    await open(page, type);
    await page.waitForSelector(`[data-dialog="${type}"]`);
    if (press === 'Escape') await page.keyboard.press('Escape');
    else await page.getByRole('button', { name: press, exact: true }).click();
    await page.waitForSelector(`[data-dialog="${type}"]`, { state: 'detached' });
    expectEqual(await page.evaluate(() => window.__answers), [want], `${type} ${press}`);
  }
});

test('screenshots of the three dialogs in both themes, languages and widths; axe; focus visible with Tab', async ({ baseURL, newContext }) => {
  await inEachLook(newContext, async (page, look) => {
    await openApp(page, baseURL, look);
    const screenshot = await screenshotter(resultsDir, page, 'account');
    for (const type of Object.keys(REQUESTS)) {
      await open(page, type);
      await page.waitForSelector(`[data-dialog="${type}"]`);
      await lookAt(page, screenshot, type, look);
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const cs = getComputedStyle(document.activeElement);
        return `${cs.boxShadow}|${cs.outlineStyle}`;
      });
      expect(ring !== 'none|none', `${type}: focus visible`);
      await page.keyboard.press('Escape');
      await page.waitForSelector(`[data-dialog="${type}"]`, { state: 'detached' });
    }
  });
});
