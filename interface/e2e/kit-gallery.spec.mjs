// The interface kit's gallery (dist-gallery/, built in test mode): screenshots
// in both themes at 1280 and 375 px, an axe-core scan, a Tab walk over every
// interactive widget and a keyboard-only run through the main widgets.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';
import { serveFolder } from '../../scripts/serve-web.mjs';
import { axe, test, expect, expectEqual } from './harness.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
const folder = join(repo, 'dist-gallery');
let server = null;
const galleryUrl = async (query) => {
  if (!existsSync(join(folder, 'index.html'))) throw new Error('dist-gallery/ is not built: run `npm run build:gallery` first');
  server ??= await serveFolder(folder, 0);
  return `${server.url}index.html${query}`;
};

async function open(page, { theme = 'dark', width = 1280, lang = 'de' } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await page.goto(await galleryUrl(`?theme=${theme}&lang=${lang}`));
  await page.waitForSelector('.kg-card');
  await page.evaluate(() => document.fonts.ready);
}

// The dialogs of files, naming and templates, opened by their gallery buttons.
const FILE_DIALOGS = [
  ['Ziel wählen', 'destination'],
  ['Eigenschaften', 'properties'],
  ['Freigeben', 'share'],
  ['Versionen', 'versions'],
  ['Als Vorlage speichern', 'save-template'],
];

/** Waits until the overlays' entry animations have ended, so that screenshots show them opaque. */
const settled = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );

const focusedText = (page) => page.evaluate(() => (document.activeElement?.textContent ?? '').trim());


test('gallery screenshots in dark and light at 1280 and 375 px, closed and with overlays open', async ({ page, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1280, 375]) {
      await open(page, { theme, width });
      await screenshot(`${theme}-${width}`);
      await page.getByRole('button', { name: 'Aktionen' }).first().click();
      await page.getByRole('menuitem', { name: 'Farbe' }).hover();
      if (width >= 760) await page.waitForSelector('.ui-menu .ui-menu');
      await page.screenshot({ path: join(repo, 'test-results', `kit-gallery-${theme}-${width}-menu.png`) });
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Dialog', exact: true }).click();
      await page.waitForSelector('.app-dialog');
      await page.screenshot({ path: join(repo, 'test-results', `kit-gallery-${theme}-${width}-dialog.png`) });
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: /^Fällig:/ }).click();
      await page.waitForSelector('.tk-popover');
      await page.screenshot({ path: join(repo, 'test-results', `kit-gallery-${theme}-${width}-date.png`) });
      await page.keyboard.press('Escape');
      for (const [name, slug] of FILE_DIALOGS) {
        await page.getByRole('button', { name, exact: true }).click();
        await page.waitForSelector('.app-dialog');
        await settled(page);
        await page.screenshot({ path: join(repo, 'test-results', `kit-gallery-${theme}-${width}-${slug}.png`) });
        await page.locator('.app-dialog-close').last().click();
      }
      await page.getByRole('button', { name: 'Los 1 wartet' }).click();
      await page.waitForSelector('.tk-popover');
      await settled(page);
      await page.screenshot({ path: join(repo, 'test-results', `kit-gallery-${theme}-${width}-who-has-it.png`) });
      await page.keyboard.press('Escape');
    }
  }
  await open(page, { theme: 'dark', width: 1280, lang: 'en' });
  await screenshot('dark-1280-en');
});

test('axe-core finds no serious or critical violation, closed and with a dialog, a menu and a peek open', async ({ page }) => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1280, 375]) {
      await open(page, { theme, width });
      await axe(page, `${theme} ${width}`);
    }
    await open(page, { theme });
    await page.getByRole('button', { name: 'Aktionen' }).first().click();
    await axe(page, `${theme} menu`);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Namenskonflikt' }).click();
    await axe(page, `${theme} conflict dialog`);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Detail peek' }).click();
    await axe(page, `${theme} peek`);
    await page.keyboard.press('Escape');
    for (const [name, slug] of FILE_DIALOGS) {
      await page.getByRole('button', { name, exact: true }).click();
      await page.waitForSelector('.app-dialog');
      await axe(page, `${theme} ${slug} dialog`);
      await page.locator('.app-dialog-close').last().click();
    }
    await page.getByRole('button', { name: /^Bestehende angleichen/ }).click();
    await axe(page, `${theme} align dialog`);
    await page.locator('.app-dialog-close').last().click();
  }
});

test('a Tab walk reaches every interactive widget, each group once', async ({ page }) => {
  await open(page);
  const expected = await page.evaluate(() => {
    const GROUP = "[role='radiogroup'], [role='tablist'], [role='grid'], [data-roving]";
    const candidates = [...document.querySelectorAll("button, a[href], input, select, textarea, [tabindex]")].filter(
      (el) => !el.disabled && el.getClientRects().length > 0 && (el.tabIndex >= 0 || el.closest(GROUP)),
    );
    const keys = new Set();
    candidates.forEach((el, i) => {
      const group = el.closest(GROUP);
      const key = group ? `g${[...document.querySelectorAll(GROUP)].indexOf(group)}` : `e${i}`;
      el.setAttribute('data-walk', key);
      keys.add(key);
    });
    return [...keys];
  });
  const seen = new Set();
  await page.evaluate(() => document.body.focus());
  for (let i = 0; i < expected.length * 2 + 20; i++) {
    await page.keyboard.press('Tab');
    const key = await page.evaluate(() => document.activeElement?.closest('[data-walk]')?.getAttribute('data-walk') ?? null);
    if (key) seen.add(key);
    if (seen.size === expected.length) break;
  }
  const missing = expected.filter((k) => !seen.has(k));
  const names = await page.evaluate((keys) => keys.map((k) => document.querySelector(`[data-walk="${k}"]`)?.outerHTML.slice(0, 120)), missing);
  expect(missing.length === 0, `not reached by Tab:\n${names.join('\n')}`);
  expect(expected.length > 40, `the walk saw only ${expected.length} stops`);
});

test('the main widgets work by keyboard alone', async ({ page }) => {
  await open(page);
  // Menu: open with Enter, arrows, type-ahead, Escape gives focus back.
  await page.getByRole('button', { name: 'Aktionen' }).first().focus();
  await page.keyboard.press('Enter');
  expectEqual(await focusedText(page), 'Öffnen', 'first menu item');
  await page.keyboard.press('ArrowUp');
  expect((await focusedText(page)).startsWith('Löschen'), 'ArrowUp wraps to the last item');
  await page.keyboard.press('d');
  expect((await focusedText(page)).startsWith('Duplizieren'), 'type-ahead');
  await page.keyboard.press('Escape');
  expectEqual(await page.locator('.ui-menu').count(), 0, 'menus after Escape');
  expectEqual(await focusedText(page), 'Aktionen', 'focus back on the opener');

  // Switch and segmented control.
  const toggle = page.getByRole('switch', { name: 'Benachrichtigungen' });
  await toggle.focus();
  await page.keyboard.press('Space');
  expectEqual(await toggle.getAttribute('aria-checked'), 'false', 'switch after Space');
  await page.getByRole('radio', { name: 'Woche' }).focus();
  await page.keyboard.press('ArrowRight');
  expectEqual(await page.getByRole('radio', { name: 'Monat' }).getAttribute('aria-checked'), 'true', 'segment after ArrowRight');

  // Date field: type a German date.
  await page.getByRole('button', { name: /^Fällig:/ }).focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.tk-popover input');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('3.1.27');
  await page.keyboard.press('Enter');
  expectEqual(await page.locator('.tk-popover').count(), 0, 'picker closed');
  expect((await page.getByRole('button', { name: /^Fällig:/ }).textContent()).includes('3.1.2027'), 'the typed day is shown');

  // Dialog with discard question.
  await page.getByRole('button', { name: 'Dialog', exact: true }).focus();
  await page.keyboard.press('Enter');
  await page.keyboard.type('Vorlage A');
  await page.keyboard.press('Escape');
  expectEqual(await page.getByRole('dialog', { name: 'Eingaben verwerfen?' }).count(), 1, 'discard question');
  await page.keyboard.press('Escape');
  expectEqual(await page.locator('.app-dialog').count(), 1, 'only the question closed');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Verwerfen' }).focus();
  await page.keyboard.press('Enter');
  expectEqual(await page.locator('.app-dialog').count(), 0, 'dialog discarded');
  expectEqual(await focusedText(page), 'Dialog', 'focus back on the opener');

  // Task list: arrows select, Shift extends, the context-menu key opens the task menu.
  await page.getByRole('grid', { name: 'Aufgaben' }).focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  expectEqual(await page.locator('.kg-task[aria-selected="true"]').count(), 3, 'selected rows');
  await page.keyboard.press('Shift+F10');
  await page.waitForSelector('.ui-menu');
  expect((await focusedText(page)).length > 0, 'the task menu has focus');
  await page.keyboard.press('Escape');

  // Peek: arrows step, Escape closes.
  await page.getByRole('button', { name: 'Detail peek' }).focus();
  await page.keyboard.press('Enter');
  const first = await page.locator('.app-cpeek-title').textContent();
  await page.keyboard.press('ArrowRight');
  expect((await page.locator('.app-cpeek-title').textContent()) !== first, 'ArrowRight steps to the next item');
  await page.keyboard.press('Escape');
  expectEqual(await page.locator('.app-cpeek').count(), 0, 'peek closed');

  // Destination picker: type to search, arrow into the tree, pick with Enter; focus returns.
  await page.getByRole('button', { name: 'Ziel wählen', exact: true }).focus();
  await page.keyboard.press('Enter');
  await page.keyboard.type('26-015');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'treeitem');
  expectEqual(await focusedText(page), 'Sanierung Rathaus', 'the tree row of the found storage');
  await page.keyboard.press('Enter');
  expectEqual(await page.locator('.app-dialog').count(), 0, 'picked');
  expectEqual(await focusedText(page), 'Ziel wählen', 'focus back on the opener');

  // Comment by keyboard: Enter sends.
  await page.getByRole('textbox', { name: 'Kommentar' }).focus();
  await page.keyboard.type('Per Tastatur');
  await page.keyboard.press('Enter');
  expectEqual(await page.locator('.tk-comment-text', { hasText: 'Per Tastatur' }).count(), 1, 'comment sent');
});
