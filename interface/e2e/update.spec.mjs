// The update dialog and the update client's toasts in the browser build, with the update state
// set as the host's answers would set it: screenshots in both themes, languages and widths, axe,
// and the dialog used by keyboard alone.
import { fileURLToPath } from 'node:url';
import { axe, expect, expectEqual, screenshotter, test } from './harness.mjs';

const resultsDir = fileURLToPath(new URL('../../test-results/update/', import.meta.url));

const NOTES = { de: 'Schnellerer Start\n- Vorschauen großer Punktwolken\n- weniger Klicks beim Ablegen', en: 'Faster start\n- previews of large point clouds\n- fewer clicks when filing' };
const INFO = { version: '0.1.22', currentVersion: '0.1.21', notes: NOTES };
const BASE = { loaded: true, supported: true, channel: 'stable', channelFixed: false, currentVersion: '0.1.21' };
const STATES = {
  downloading: { ...BASE, phase: 'downloading', progress: { downloaded: 48 * 1024 * 1024, total: 131 * 1024 * 1024 } },
  checking: { ...BASE, phase: 'checking' },
  ready: { ...BASE, phase: 'ready', info: INFO },
  error: { ...BASE, phase: 'error', error: 'Update manifest not trusted: signature by another key' },
  notice: { ...BASE, phase: 'idle', notice: { from: '0.1.20', to: '0.1.21', notes: NOTES } },
};

async function openApp(page, baseURL, { lang = 'en', theme = 'dark', width = 1440 } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await page.addInitScript((light) => {
    if (light && !localStorage.getItem('drovanta-projects:prefs')) localStorage.setItem('drovanta-projects:theme', 'light');
  }, theme === 'light');
  await page.goto(`${baseURL}?seed=gross&e2e=1&lang=${lang}#/personal/mail`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.waitForFunction(() => !!window.__drovantaTest?.update && !!window.__drovantaTest?.access);
  await page.evaluate(() => document.fonts.ready);
}

async function showDialog(page, state, notice = false) {
  await page.evaluate(([s, notice]) => {
    window.__drovantaTest.update.setState({ info: undefined, progress: undefined, error: undefined, notice: undefined, ...s });
    window.__drovantaTest.access.openDialog({ type: 'update', ...(notice ? { notice: true } : {}) });
  }, [state, notice]);
  await page.waitForSelector('.up-body');
}

async function closeDialog(page) {
  await page.keyboard.press('Escape');
  await page.waitForSelector('.up-body', { state: 'detached' });
}

test('the dialog in every phase and the toasts, in both themes, languages and widths; axe', async ({ baseURL, newContext }) => {
  for (const lang of ['en', 'de']) {
    for (const theme of ['dark', 'light']) {
      for (const width of [1440, 375]) {
        const context = await newContext();
        const page = await context.newPage();
        try {
          await openApp(page, baseURL, { lang, theme, width });
          const screenshot = await screenshotter(resultsDir, page, 'update');
          for (const [name, state] of Object.entries(STATES)) {
            await showDialog(page, state, name === 'notice');
            expect(await page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth), `${name}: no sideways scrolling`);
            await screenshot(`${name}-${lang}-${theme}-${width}`);
            // The page behind the backdrop is dimmed on purpose: the dialog is what is judged.
            await axe(page, `${name} ${lang} ${theme} ${width}`, ['[role=dialog]']);
            await closeDialog(page);
          }
          // With a release ready and no dialog open, the title bar offers the restart.
          await page.evaluate((s) => window.__drovantaTest.update.setState(s), STATES.ready);
          await page.waitForSelector('.titlebar-update');
          await screenshot(`titlebar-ready-${lang}-${theme}-${width}`);
          await axe(page, `title bar ${lang} ${theme} ${width}`, ['.titlebar']);
          // The toast of a copy that does not update itself, with its way to the download page,
          // and the one of a check without a host to answer.
          await page.evaluate(() => window.__drovantaTest.update.setState({ loaded: true, supported: false, reason: 'package', phase: 'idle' }));
          await page.evaluate(() => window.__drovantaTest.update.check(false));
          await page.waitForSelector('.app-toast-action');
          await screenshot(`toast-not-available-${lang}-${theme}-${width}`);
          await axe(page, `toast ${lang} ${theme} ${width}`, ['.app-toasts']);
        } finally {
          await context.close();
        }
      }
    }
  }
});

test('by keyboard alone: the restart button is reached and focused visibly, Later closes, the bar tells its value', async ({ page, baseURL }) => {
  await openApp(page, baseURL);
  await showDialog(page, STATES.downloading);
  const bar = await page.evaluate(() => {
    const b = document.querySelector('.up-body [role=progressbar]');
    return [b.getAttribute('aria-valuenow'), document.querySelector('.up-progress-text').textContent];
  });
  expectEqual(bar, ['37', '48.0 MB of 131.0 MB downloaded'], 'progress');
  await closeDialog(page);

  await showDialog(page, STATES.ready);
  const seen = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    seen.push(
      await page.evaluate(() => {
        const el = document.activeElement;
        const cs = getComputedStyle(el);
        return { name: el.getAttribute('aria-label') || el.textContent.trim(), ring: `${cs.boxShadow}|${cs.outlineStyle}` !== 'none|none', inside: !!el.closest('[role=dialog]') };
      }),
    );
  }
  expect(seen.every((s) => s.inside), `focus stays in the dialog: ${JSON.stringify(seen)}`);
  expect(seen.every((s) => s.ring), `focus is visible: ${JSON.stringify(seen)}`);
  expect(seen.some((s) => s.name === 'Restart now'), `restart reached: ${JSON.stringify(seen)}`);
  while ((await page.evaluate(() => document.activeElement.textContent.trim())) !== 'Later') await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.up-body', { state: 'detached' });
});
