// A newcomer's first look, in both themes, German and English, at 1440 × 900
// and 375 px: the projects table of the edge set, the sidebar's project
// search, the project properties and the company tab bar. Each screenshot is
// also checked: rows do not overlap, buttons are not cut off, no text stays
// selected after a double click.
import { axe, test, expect, expectEqual, looks, useTheme } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
// Every tab of the company place, also those whose views are not built yet.
const ALL_TABS = 'tasks,chat,calendar,contacts,notes,people,insights';

async function open(page, baseURL, { theme, lang, width, hash, query = '' }) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  const q = new URLSearchParams(query);
  if (lang === 'en') q.set('lang', 'en');
  await page.goto(`${baseURL}?${q}${hash}`);
  await page.reload();
  await ready(page);
  await useThemeByLang(page, theme, lang);
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => performance.getEntriesByName('dv:first-view').length > 0 && !document.querySelector('.view-loading'));
}

async function useThemeByLang(page, theme, lang) {
  if (lang === 'de') return useTheme(page, theme);
  const light = await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light'));
  if (light === (theme === 'light')) return;
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: theme === 'light' ? 'Light theme' : 'Dark theme' }).click();
  await page.waitForFunction((light) => document.documentElement.classList.contains('hc-theme-light') === light, theme === 'light');
}

/** Elements of the selector whose boxes overlap a following one's. */
const overlaps = (page, selector) =>
  page.evaluate((selector) => {
    const boxes = [...document.querySelectorAll(selector)].map((el) => el.getBoundingClientRect());
    const out = [];
    for (let i = 1; i < boxes.length; i++) if (boxes[i].top < boxes[i - 1].bottom - 0.5) out.push(i);
    return out;
  }, selector);

/** Buttons and fields inside the element that stick out sideways of the nearest ancestor that clips them. */
const clipped = (page, selector) =>
  page.evaluate((selector) => {
    const out = [];
    for (const root of document.querySelectorAll(selector)) {
      for (const b of root.querySelectorAll('button, input')) {
        const r = b.getBoundingClientRect();
        if (!r.width) continue;
        for (let el = b.parentElement; el && el !== document.body; el = el.parentElement) {
          const cs = getComputedStyle(el);
          if (cs.overflowX === 'visible') continue;
          const c = el.getBoundingClientRect();
          if (r.right > c.right + 1 || r.left < c.left - 1) out.push(`${b.getAttribute('aria-label') || b.className} cut by ${el.className}`);
          break;
        }
      }
    }
    return out;
  }, selector);

for (const { lang, theme, width, tag } of looks({ langs: ['de', 'en'] })) {
  test(`first look ${tag}: projects table of the edge set, sidebar search, properties, company tabs`, async ({ page, baseURL, screenshot }) => {
    // The projects table on the edge set.
    await open(page, baseURL, { theme, lang, width, hash: '#/company/projects', query: 'seed=edge' });
    if (width > 760) {
      await page.waitForSelector('.pv-body .pv-tr');
      expectEqual(await overlaps(page, '.pv-body .pv-tr'), [], `${tag}: overlapping project rows`);
      const row = page.locator('.pv-body .pv-tr').first();
      await screenshot(`${tag}-projects-edge`);
      await axe(page, `${tag} projects table`);
      await row.dblclick();
      await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-project'));
      await page.waitForTimeout(200);
      expectEqual(await page.evaluate(() => getSelection()?.toString() ?? ''), '', `${tag}: text selected after the double click`);
      await screenshot(`${tag}-after-double-click`);
      // The properties beside the project.
      await page.locator('.tabbar-actions').getByRole('button', { name: lang === 'de' ? 'Eigenschaften' : 'Properties' }).click();
      await page.waitForSelector('.pk');
      // The properties' pane widens by its divider (Left: 10 px more).
      const divider = page.locator('.main-body > [role="separator"]');
      await divider.focus();
      await page.keyboard.press('ArrowLeft');
      expectEqual(await divider.getAttribute('aria-valuenow'), '370', `${tag}: properties pane width`);
      expectEqual(await page.locator('.peek-slot').evaluate((el) => Math.round(el.getBoundingClientRect().width)), 370, `${tag}: properties pane drawn width`);
      await screenshot(`${tag}-properties`);
      await axe(page, `${tag} properties`);
      const rows = await page.locator('.pk .pk-row').evaluateAll((els) => els.map((e) => Math.round(e.children[1]?.getBoundingClientRect().left ?? 0)));
      expect(new Set(rows.filter(Boolean)).size <= 1, `${tag}: property values start at ${[...new Set(rows)]}`);
    } else {
      await page.waitForSelector('.pv-nrow');
      expectEqual(await overlaps(page, '.pv-nrow'), [], `${tag}: overlapping project rows`);
      await screenshot(`${tag}-projects-edge`);
    }

    // The sidebar's project search (on the phone in the drawer).
    await open(page, baseURL, { theme, lang, width, hash: '#/company/projects' });
    if (width < 760) {
      await page.click('.titlebar-context');
      await page.locator('.drawer input').first().click();
    } else await page.getByRole('button', { name: lang === 'de' ? 'Projekte durchsuchen' : 'Search projects' }).first().click();
    await page.keyboard.type('Ka');
    await page.waitForTimeout(150);
    const search = width < 760 ? '.drawer' : '.sidebar';
    expectEqual(await clipped(page, search), [], `${tag}: clipped controls of the project search`);
    await screenshot(`${tag}-sidebar-search`);
    await page.keyboard.press('Escape');

    // The company tab bar with all eleven tabs.
    await open(page, baseURL, { theme, lang, width, hash: '#/company/projects', query: `e2eViews=${ALL_TABS}` });
    if (width > 760) {
      const labels = await page.locator('.tabbar .tab .tab-label').evaluateAll((els) => els.filter((e) => e.getBoundingClientRect().width > 0).length);
      // With every label shown, would the tabs overflow the bar?
      const overflow = await page.locator('.tabbar').evaluate((bar) => {
        const list = bar.querySelector('.tabs');
        const tight = bar.classList.contains('is-tight');
        bar.classList.remove('is-tight');
        const over = list.scrollWidth > list.clientWidth + 1;
        if (tight) bar.classList.add('is-tight');
        return over;
      });
      expect(labels === 11 ? !overflow : overflow, `${tag}: ${labels} labels shown, the labelled tabs ${overflow ? 'do not fit' : 'fit'}`);
    }
    await screenshot(`${tag}-company-tabs`);
  });
}

test('a fresh load of every demo set opens on a built view, and a project opened from the sidebar lands on a built tab', async ({ page, baseURL }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  for (const seed of ['allgemein', 'agentur', 'edge', 'empty', 'neu', 'beitritt', 'gross']) {
    await page.goto(`${baseURL}?seed=${seed}`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    // A signed-out set ("neu", "beitritt") opens on the sign-in screen, which is built too.
    await page.waitForSelector('#app-ready, [data-signin-state]', { state: 'attached', timeout: 30000 });
    if (await page.locator('[data-signin-state]').count()) {
      expect(['neu', 'beitritt'].includes(seed), `${seed}: opens on the sign-in screen`);
      continue;
    }
    await page.waitForSelector('.main[data-tab]', { timeout: 15000 });
    const state = await page.evaluate(() => ({
      tab: document.querySelector('.main')?.getAttribute('data-tab'),
      tabs: [...document.querySelectorAll('.tabbar .tab[data-tab]')].map((e) => e.dataset.tab),
    }));
    expect(['files', 'mail', 'projects', 'templates'].includes(state.tab), `${seed}: starts on ${state.tab}`);
    expect(state.tabs.includes(state.tab) && state.tabs.every((t) => ['files', 'mail', 'projects', 'templates'].includes(t)), `${seed}: tabs ${state.tabs}`);
    const row = page.locator('.sidebar-list .project-row').first();
    if (await row.count()) {
      await row.click();
      await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-project'));
      const tab = await page.locator('.main').getAttribute('data-tab');
      expect(['files', 'mail'].includes(tab), `${seed}: a project from the sidebar opens on ${tab}`);
    }
  }
});
