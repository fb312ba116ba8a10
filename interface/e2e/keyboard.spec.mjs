// The frame by keyboard alone, from the first frame: the Tab order runs title
// bar → sidebar → tab bar → the view; the projects table and the files view
// are reached by forward Tab; Escape from the palette, a menu, the path field
// and a rename gives the focus back to what opened them, and axe finds nothing
// serious while each is open.
import { axe, test, expect, expectEqual } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function fresh(page, baseURL, hash) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}${hash}`);
  await ready(page);
  await page.waitForFunction(() => performance.getEntriesByName('dv:first-view').length > 0 && !document.querySelector('.view-loading'));
}

/** The region of the focused element: title bar, sidebar, divider, tab bar or view. */
const region = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (!a || a === document.body) return 'page';
    if (a.closest('.titlebar')) return 'title';
    if (a.closest('.sidebar-slot')) return 'sidebar';
    if (a.closest('.view')) return 'view';
    if (a.closest('[role="separator"]')) return 'divider';
    if (a.closest('.tabbar')) return 'tabs';
    return 'other';
  });

/** Presses Tab until the focus stands in `where` (at most `limit` presses); answers the regions passed on the way. */
async function tabTo(page, test, limit = 60) {
  const passed = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const r = await region(page);
    if (passed[passed.length - 1] !== r) passed.push(r);
    if (await page.evaluate(test)) return passed;
  }
  throw new Error(`not reached in ${limit} presses; passed ${passed.join(' → ')}`);
}

const focused = (page) => page.evaluate(() => document.activeElement?.dataset.probe ?? document.activeElement?.className ?? null);

for (const [hash, target, what] of [
  ['#/company/projects', () => !!document.activeElement?.closest('.pv-grid, [role="grid"], table'), 'the projects table'],
  ['#/personal/files', () => !!document.activeElement?.matches('.fv-items'), 'the file list'],
]) {
  test(`forward Tab from the first frame runs title bar → sidebar → tab bar → view and reaches ${what}`, async ({ page, baseURL }) => {
    await fresh(page, baseURL, hash);
    const first = await tabTo(page, () => !!document.activeElement?.closest('.view'));
    expectEqual(first.filter((r) => r !== 'divider'), ['title', 'sidebar', 'tabs', 'view'], 'regions in Tab order');
    expectEqual(await page.locator('.main').getAttribute('data-tab'), hash.split('/')[2], 'Tab through the bar keeps the tab');
    const passed = await tabTo(page, target);
    expectEqual(passed, ['view'], `${what} inside the view`);
  });
}

test('a focused file list shows its cursor row', async ({ page, baseURL }) => {
  await fresh(page, baseURL, '#/personal/files');
  await page.locator('.fv-items').focus();
  await page.waitForSelector('.fv-items:focus .fv-row.is-cursor');
  const row = await page.evaluate(() => {
    const el = document.querySelector('.fv-row.is-cursor');
    return { outline: getComputedStyle(el).outlineStyle, active: document.querySelector('.fv-items').getAttribute('aria-activedescendant') === el.id, selected: document.querySelectorAll('.fv-row.is-selected').length };
  });
  expectEqual(row, { outline: 'solid', active: true, selected: 0 }, 'the cursor row on focus');
});

test('Escape from the palette, a menu, the path field and a rename gives the focus back to its opener; axe is clean with each open', async ({ page, baseURL }) => {
  await fresh(page, baseURL, '#/personal/files');
  const mark = (locator, name) => locator.evaluate((el, name) => (el.dataset.probe = name), name);

  // The palette from the title bar's search button.
  const search = page.locator('.titlebar-search');
  await mark(search, 'search');
  await search.focus();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.palette input:focus');
  await axe(page, 'palette open');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.palette', { state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.probe === 'search');

  // The palette by Mod K from the file list.
  const list = page.locator('.fv-items');
  await mark(list, 'list');
  await list.focus();
  await page.keyboard.press('Control+k');
  await page.waitForSelector('.palette input:focus');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.activeElement?.dataset.probe === 'list');

  // The context menu of the cursor row.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Shift+F10');
  await page.waitForSelector('.ui-menu');
  await axe(page, 'menu open');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.ui-menu', { state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.probe === 'list');
  expectEqual(await focused(page), 'list', 'after the menu');

  // The path field (Mod L) and the rename field (F2).
  await page.keyboard.press('Control+l');
  await page.waitForSelector('input.fv-path:focus');
  await axe(page, 'path field open');
  await page.keyboard.press('Escape');
  await page.waitForSelector('input.fv-path', { state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.probe === 'list');

  await page.keyboard.press('F2');
  await page.waitForSelector('input.fv-rename:focus');
  await axe(page, 'rename open');
  await page.keyboard.press('Escape');
  await page.waitForSelector('input.fv-rename', { state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.dataset.probe === 'list');
  expect(await page.locator('.fv-items:focus .fv-row.is-cursor').count() === 1, 'the cursor row shows again');
});

test('Mod K pressed while the program starts opens the palette once it is ready', async ({ page, baseURL }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  // Hold the start back a little, so that the press falls between the painted frame and the ready program.
  await page.route(/\/assets\/.*App.*\.js$/, async (route) => {
    await new Promise((r) => setTimeout(r, 400));
    await route.continue();
  });
  await page.goto(`${baseURL}#/personal/files`, { waitUntil: 'commit' });
  await page.waitForSelector('#root *', { state: 'attached' });
  expect(!(await page.$('#app-ready')), 'the program is not ready yet');
  await page.keyboard.press('Control+k');
  await ready(page);
  await page.waitForSelector('.palette input:focus', { timeout: 10000 });
});

/** The width of the element, rounded. */
const widthOf = (page, selector) => page.locator(selector).first().evaluate((el) => Math.round(el.getBoundingClientRect().width));

test('the projects table’s and the file list’s columns and the files view’s folder pane resize by pointer and by keyboard; the widths stay after a reload', async ({ page, baseURL }) => {
  await fresh(page, baseURL, '#/company/projects');
  await page.waitForSelector('.pv-body .pv-tr');
  const name = '.pv-head .pv-th.pv-name';
  const status = '.pv-head .pv-th.pv-status';
  const handle = (cell) => page.locator(`${cell} [role="separator"]`);
  const before = { name: await widthOf(page, name), status: await widthOf(page, status) };
  // Pointer: the status column 40 px narrower; the name column takes the room.
  const box = await handle(status).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  const dragged = { name: await widthOf(page, name), status: await widthOf(page, status) };
  expect(Math.abs(dragged.status - (before.status - 40)) <= 1, `status ${before.status} → ${dragged.status}`);
  expect(dragged.name >= before.name + 39, `name ${before.name} → ${dragged.name}`);
  // Keyboard: Right widens the name column's least width by 10 px (40 px with Shift).
  await handle(name).focus();
  const least = Number(await handle(name).getAttribute('aria-valuenow'));
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('ArrowRight');
  expectEqual(Number(await handle(name).getAttribute('aria-valuenow')), least + 50, 'name column by keys');
  // The sort did not change on the way.
  expectEqual(await page.locator('.pv-head [aria-sort="ascending"], .pv-head [aria-sort="descending"]').count(), 1, 'one sorted column');

  await page.goto(`${baseURL}#/personal/files`);
  await page.waitForSelector('.fv-nav');
  const pane = page.locator('.fv-body > [role="separator"]');
  const tree = await widthOf(page, '.fv-nav');
  const p = await pane.boundingBox();
  await page.mouse.move(p.x + p.width / 2, p.y + 100);
  await page.mouse.down();
  await page.mouse.move(p.x + p.width / 2 + 60, p.y + 100, { steps: 4 });
  await page.mouse.up();
  await pane.focus();
  await page.keyboard.press('ArrowLeft');
  const treeAfter = await widthOf(page, '.fv-nav');
  expect(Math.abs(treeAfter - (tree + 50)) <= 1, `folder pane ${tree} → ${treeAfter}`);
  expect(await page.evaluate(() => !getSelection()?.toString()), 'no text selected by the drags');
  // The file list's "modified" column: its handle at the start edge, Left widens it.
  const modified = page.locator('.fv-head [role="columnheader"]').nth(1);
  const modHandle = modified.locator('[role="separator"]');
  const modBefore = await modified.evaluate((el) => Math.round(el.getBoundingClientRect().width));
  await modHandle.focus();
  await page.keyboard.press('Shift+ArrowLeft');
  const modAfter = await modified.evaluate((el) => Math.round(el.getBoundingClientRect().width));
  expect(Math.abs(modAfter - (modBefore + 40)) <= 1, `modified column ${modBefore} → ${modAfter}`);

  await page.reload();
  await ready(page);
  await page.waitForSelector('.fv-nav');
  expectEqual(await widthOf(page, '.fv-nav'), treeAfter, 'folder pane after the reload');
  expectEqual(await page.locator('.fv-head [role="columnheader"]').nth(1).evaluate((el) => Math.round(el.getBoundingClientRect().width)), modAfter, 'modified column after the reload');
  await page.goto(`${baseURL}#/company/projects`);
  await page.waitForSelector('.pv-body .pv-tr');
  expectEqual(Number(await handle(name).getAttribute('aria-valuenow')), least + 50, 'name column after the reload');
  expectEqual(await widthOf(page, status), dragged.status, 'status column after the reload');
});
