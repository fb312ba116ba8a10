// A tiny test runner for the browser end-to-end tests: spec files register
// tests with `test(name, fn)`; run.mjs runs them one after another, each in a
// fresh browser context (own storage, own IndexedDB).
import { mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const registered = [];

/** Registers one test. fn receives { page, context, baseURL, screenshot, open }. */
export function test(name, fn) {
  registered.push({ name, fn });
}

export function takeRegistered() {
  return registered.splice(0, registered.length);
}

export class AssertionError extends Error {}

export function expect(cond, message) {
  if (!cond) throw new AssertionError(message);
}

export function expectEqual(actual, expected, what = 'value') {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new AssertionError(`${what}: expected ${e}, got ${a}`);
}

export function slug(text) {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 80);
}

export async function screenshotter(resultsDir, page, prefix) {
  await mkdir(resultsDir, { recursive: true });
  return async (name) => {
    const file = join(resultsDir, `${prefix}-${slug(name)}.png`);
    await settled(page);
    await page.screenshot({ path: file, fullPage: true });
    return file;
  };
}

/** Waits for running animations that end (a fading menu, a sliding drawer), two seconds at most; endless ones are left running. */
async function settled(page) {
  await page.evaluate(() =>
    Promise.race([
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
          .map((a) => a.finished.catch(() => {})),
      ),
      new Promise((done) => setTimeout(done, 2000)),
    ]),
  );
}

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** Fails on serious or critical axe-core findings on the page as it stands (or in the parts `include` names). */
export async function axe(page, what, include = null) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  // Colours are judged once overlays have finished fading in; mid-fade every text is faint.
  await settled(page);
  const result = await page.evaluate((parts) => window.axe.run(parts ? { include: parts } : document, { resultTypes: ['violations'] }), include);
  const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  const text = bad.map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`).join('\n');
  expect(bad.length === 0, `${what}: serious or critical axe violations:\n${text}`);
}

/** Switches the theme through the account menu, as a user does, when it is not already on. */
export async function useTheme(page, theme, lang = 'de') {
  const light = await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light'));
  if (light === (theme === 'light')) return;
  await page.click('.titlebar-account');
  const name = lang === 'de' ? (theme === 'light' ? 'Helles Design' : 'Dunkles Design') : theme === 'light' ? 'Light theme' : 'Dark theme';
  await page.getByRole('menuitem', { name }).click();
  await page.waitForFunction((light) => document.documentElement.classList.contains('hc-theme-light') === light, theme === 'light');
}

/**
 * Every language, theme and width a screen is looked at in. `tag` names one look in screenshot
 * files, `where` in failure messages; `height` is the window's height at that width (a phone is
 * taller than it is wide).
 */
export function looks({ langs = ['en', 'de'], themes = ['dark', 'light'], widths = [1440, 375], phoneHeight = 800 } = {}) {
  const all = [];
  for (const lang of langs) {
    for (const theme of themes) {
      for (const width of widths) {
        all.push({ lang, theme, width, height: width < 760 ? phoneHeight : 900, tag: `${lang}-${theme}-${width}`, where: `${lang} ${theme} ${width}` });
      }
    }
  }
  return all;
}

/**
 * Runs `fn(page, look)` once per look, each in a fresh browser context (a first start, nothing
 * stored), which is closed afterwards also when `fn` fails, so one bad look leaves no page open.
 */
export async function inEachLook(newContext, fn, options) {
  for (const look of looks(options)) {
    const context = await newContext();
    const page = await context.newPage();
    try {
      await fn(page, look);
    } finally {
      await context.close();
    }
  }
}

/**
 * Runs `fn(look)` once per theme and width of one language on the page as it is: the theme
 * switched through the account menu and the window resized, as a user does. The window is back
 * at 1440 × 900 afterwards.
 */
export async function onEachLook(page, lang, fn, { themes, widths, phoneHeight } = {}) {
  for (const look of looks({ langs: [lang], themes, widths, phoneHeight })) {
    await useTheme(page, look.theme, lang);
    await page.setViewportSize({ width: look.width, height: look.height });
    await fn(look);
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

/** Whether the page fits its window without sideways scrolling. */
export async function fitsWidth(page) {
  return page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth);
}

/**
 * Looks at the page as it stands in one look: it fits the width, a screenshot named
 * `${name}-${look.tag}`, and no serious axe finding in the parts `include` names (all by default).
 */
export async function lookAt(page, screenshot, name, look, include = null) {
  expect(await fitsWidth(page), `${name} ${look.where}: no sideways scrolling`);
  await screenshot(`${name}-${look.tag}`);
  await axe(page, `${name} ${look.where}`, include);
}

/** Starts the page in the light theme (before anything is stored) when the look asks for it. */
export async function lightAtStart(page, theme) {
  await page.addInitScript((light) => {
    if (light && !localStorage.getItem('drovanta-projects:prefs')) localStorage.setItem('drovanta-projects:theme', 'light');
  }, theme === 'light');
}
