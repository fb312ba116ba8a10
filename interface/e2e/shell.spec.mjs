import { test, expect, expectEqual } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 15000 });

test('the browser build keeps its journal in IndexedDB "drovanta-projects-state"', async ({ page, baseURL }) => {
  await page.goto(baseURL);
  await ready(page);
  const stores = await page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const req = indexedDB.open('drovanta-projects-state');
        req.onsuccess = () => {
          const names = [...req.result.objectStoreNames].sort();
          req.result.close();
          resolve(names);
        };
        req.onerror = () => reject(req.error);
      }),
  );
  expectEqual(stores, ['journal', 'snapshot'], 'object stores');
});

test('?lang=en under en-US gives <html lang="en" data-clock="12">', async ({ newContext, baseURL }) => {
  const context = await newContext({ locale: 'en-US' });
  const page = await context.newPage();
  await page.goto(`${baseURL}?lang=en`);
  await ready(page);
  await page.waitForFunction(() => document.documentElement.lang === 'en');
  expectEqual(await page.evaluate(() => document.documentElement.dataset.clock), '12', 'data-clock');
  expectEqual(await page.locator('.dv-place').getAttribute('data-tab'), 'mail', 'tab');
  await context.close();
});

test('a German browser gets lang "de" and the 24-hour clock', async ({ page, baseURL }) => {
  await page.goto(baseURL);
  await ready(page);
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  expectEqual(await page.evaluate(() => document.documentElement.dataset.clock), '24', 'data-clock');
});

test('"#/" selects the personal place’s mail tab; a project fragment its files tab', async ({ page, baseURL, screenshot }) => {
  await page.goto(`${baseURL}#/`);
  await ready(page);
  const place = page.locator('.dv-place');
  expectEqual(await place.getAttribute('data-scope'), 'personal', 'scope');
  expectEqual(await place.getAttribute('data-tab'), 'mail', 'tab');
  await page.evaluate(() => (location.hash = '#/project/P1/bogus'));
  await page.waitForFunction(() => document.querySelector('.dv-place')?.getAttribute('data-project') === 'P1');
  expectEqual(await place.getAttribute('data-tab'), 'files', 'project tab');
  await screenshot('project-route');
});

test('place memory keeps at most 400 places', async ({ page, baseURL }) => {
  await page.goto(`${baseURL}#/personal/mail`);
  await ready(page);
  const stored = await page.evaluate(async () => {
    for (let i = 1; i <= 401; i++) {
      const changed = new Promise((r) => window.addEventListener('hashchange', r, { once: true }));
      location.hash = `#/project/p${i}/mail`;
      await changed;
    }
    await new Promise((r) => setTimeout(r, 600));
    return JSON.parse(localStorage.getItem('drovanta-projects:nav-places'));
  });
  const keys = Object.keys(stored.tab);
  expectEqual(keys.length, 400, 'remembered places');
  expect(!keys.includes('personal'), 'the oldest place was dropped');
  expectEqual(stored.tab['p:p401'], 'mail', 'newest place');
});

test('without a theme preference the dark tokens apply; "light" switches them all', async ({ page, baseURL }) => {
  await page.goto(baseURL);
  await ready(page);
  // The minifier may write #ffffff as #fff; compare the long form.
  const token = () =>
    page.evaluate(() =>
      getComputedStyle(document.documentElement)
        .getPropertyValue('--ui-bg-view')
        .trim()
        .replace(/^#([0-9a-f])([0-9a-f])([0-9a-f])$/i, '#$1$1$2$2$3$3'),
    );
  expectEqual(await token(), '#0e0e0d', '--ui-bg-view');
  expect(await page.evaluate(() => document.documentElement.classList.contains('hc-theme-dark')), 'dark class');
  await page.evaluate(() => {
    const now = new Date().toISOString();
    localStorage.setItem('drovanta-projects:prefs', JSON.stringify({ e: { all: { theme: { v: 'light', at: now } } }, lo: [], dirty: [] }));
  });
  await page.reload();
  await ready(page);
  expectEqual(await token(), '#ffffff', '--ui-bg-view in light');
  expect(await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light')), 'light class');
});

test('the journal store keeps unnumbered lines and drops what a snapshot covers', async ({ page, baseURL }) => {
  await page.goto(`${baseURL}?seed=gross&e2e=1`);
  await ready(page);
  await page.waitForFunction(() => window.__drovantaTest?.platform?.journal, null, { timeout: 10000 });
  const result = await page.evaluate(async () => {
    const j = window.__drovantaTest.platform.journal;
    await j.clear();
    const lines = [5, 6, 7, 8, 9, 10, 11].map((seq) => JSON.stringify({ seq }));
    await j.append([lines[0], '{"x":"ohne"}', '{"x":"ohne 2"}', ...lines.slice(1)]);
    await j.append([JSON.stringify({ seq: 12 })]);
    const before = await j.load();
    await j.snapshot(['{"format":1}', '\n', '\n', '{"b":2}', '\n'], 10);
    const after = await j.load();
    const snap = await j.loadSnapshot();
    return { before, after, lines: snap.lines };
  });
  expectEqual(result.before.length, 10, 'lines stored');
  expectEqual(result.before.slice(0, 3), ['{"seq":5}', '{"x":"ohne"}', '{"x":"ohne 2"}'], 'order kept');
  expectEqual(result.after, ['{"seq":11}', '{"seq":12}'], 'lines after the snapshot');
  expectEqual(result.lines, ['{"format":1}', '', '{"b":2}'], 'snapshot lines');
});
