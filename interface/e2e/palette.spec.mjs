// The command palette on the demo data: it finds a project, a command and a
// file and goes there; Enter right after typing takes the first entry for
// what was typed; Escape closes; the phone form opens filtered to the place.
import { axe, test, expect, expectEqual } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
const route = (page) => page.evaluate(() => {
  const m = document.querySelector('.main');
  return { project: m?.getAttribute('data-project'), tab: m?.getAttribute('data-tab'), hash: location.hash };
});

async function open(page, baseURL, { width = 1440, hash = '#/personal/mail', light = false } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await page.goto(`${baseURL}${hash}`);
  await ready(page);
  if (light !== (await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light')))) {
    await page.click('.titlebar-account');
    await page.getByRole('menuitem', { name: light ? 'Helles Design' : 'Dunkles Design' }).click();
  }
}

async function palette(page, text) {
  await page.keyboard.press('Control+k');
  await page.waitForSelector('.palette input:focus');
  if (text !== undefined) await page.keyboard.type(text);
}

test('finds a project, a command and a file and goes there', async ({ page, baseURL }) => {
  await open(page, baseURL);
  // A project: the search button opens it too.
  await page.click('.titlebar-search');
  await page.waitForSelector('.palette input:focus');
  await page.keyboard.type('Seewiesen');
  await page.waitForFunction(() => document.querySelector('.palette-group')?.textContent === 'Projekte');
  expectEqual(await page.locator('.palette-row .palette-title').first().textContent(), 'Baugebiet Seewiesen, 2. Bauabschnitt', 'first row');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.palette'));
  const atProject = await route(page);
  expect(atProject.project, `a project is open: ${JSON.stringify(atProject)}`);
  expectEqual(await page.locator(`#sb-project-${atProject.project} .project-name`).textContent(), 'Baugebiet Seewiesen, 2. Bauabschnitt', 'opened project');

  // A command: the shortcut help.
  await palette(page, 'tastenk');
  await page.getByRole('option', { name: /Tastenkürzel/ }).click();
  await page.waitForSelector('.shortcut-help');
  expect((await page.locator('.shortcut-group h3').allTextContents()).includes('Überall'), 'help groups');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.shortcut-help'));
  await page.keyboard.press('Control+/');
  await page.waitForSelector('.shortcut-help');
  await page.keyboard.press('Control+/');
  await page.waitForFunction(() => !document.querySelector('.shortcut-help'));

  // A file, chosen by the arrow keys: the files tab of its project with the file as item.
  await palette(page, 'bauzeitenplan');
  const rows = page.locator('.palette-row');
  await page.waitForSelector('.palette-group:text-is("Dateien")');
  const titles = await rows.locator('.palette-title').allTextContents();
  const at = titles.indexOf('Bauzeitenplan BA2.xlsx');
  expect(at >= 0, `file listed: ${titles.join(', ')}`);
  for (let i = 0; i < at; i++) await page.keyboard.press('ArrowDown');
  expectEqual(await page.locator('.palette-row.is-on .palette-title').textContent(), 'Bauzeitenplan BA2.xlsx', 'highlighted');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab') === 'files');
  expect((await route(page)).hash.includes('item='), 'the file is the item of the route');
});

test('Enter right after typing takes the first entry for the typed text; Escape and the backdrop close', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/company/projects' });
  await page.getByRole('radio', { name: 'Alle' }).click();
  await palette(page);
  // Typed and entered in one go: the list has not caught up, the typed text decides.
  await page.locator('.palette input').fill('Kapellenweg');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-project'));
  const name = await page.locator('.sidebar .project-row.is-selected .project-name').textContent();
  expect(name.includes('Kapellenweg'), `opened ${name}`);
  await palette(page, 'xyzzy-nothing');
  await page.waitForSelector('.palette-empty');
  expectEqual((await page.textContent('.palette-empty')).trim(), 'Keine Treffer', 'empty list');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.palette'));
  await palette(page);
  await page.mouse.click(20, 880);
  await page.waitForFunction(() => !document.querySelector('.palette'));
  // Tab stays inside the dialog.
  await palette(page);
  for (let i = 0; i < 4; i++) await page.keyboard.press('Tab');
  expect(await page.evaluate(() => !!document.activeElement?.closest('.palette')), 'focus kept in the palette');
});

test('screenshots of the palette in both themes at 1440×900 and 375×800, without serious axe findings', async ({ page, baseURL, screenshot }) => {
  for (const light of [false, true]) {
    const theme = light ? 'light' : 'dark';
    await open(page, baseURL, { light });
    await palette(page, 'bau');
    await page.waitForSelector('.palette-row');
    await page.waitForTimeout(400);
    await screenshot(`${theme}-1440`);
    await axe(page, `palette ${theme} 1440`);
    // A chosen row with a hint (the project number) keeps the hint's contrast on the row's shade.
    await page.keyboard.press('ArrowDown');
    await axe(page, `palette ${theme} 1440, a row with a hint chosen`);
    await page.keyboard.press('Escape');
    // On the phone in a project's mail tab: filtered to that project and to mails.
    const id = await page.locator('.sidebar .project-row').first().getAttribute('data-project');
    await open(page, baseURL, { width: 375, hash: `#/project/${id}/mail`, light });
    await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab') === 'mail');
    await page.click('.titlebar-search');
    await page.waitForSelector('.palette-chips');
    const on = await page.locator('.palette-chip.is-on').allTextContents();
    expectEqual(on, ['Dieses Projekt', 'Mails'], 'chips on at opening');
    await page.locator('.palette input').fill('a');
    await page.waitForTimeout(300);
    await screenshot(`${theme}-375`);
    await axe(page, `palette ${theme} 375`);
    // "Alles" lifts the project filter, "Alle" the kind filter.
    await page.getByRole('button', { name: 'Dieses Projekt' }).click();
    await page.getByRole('button', { name: 'Alle', exact: true }).click();
    await page.waitForSelector('.palette-row');
    await screenshot(`${theme}-375-everything`);
    // No row stands chosen on the phone until the arrow keys move to one; then it shows.
    const shade = () => page.locator('.palette-row.is-on').evaluate((row) => getComputedStyle(row).backgroundColor);
    expectEqual(await shade(), 'rgba(0, 0, 0, 0)', 'no row shown chosen at first');
    await page.locator('.palette input').focus();
    await page.keyboard.press('ArrowDown');
    const shown = await page
      .waitForFunction(() => getComputedStyle(document.querySelector('.palette-row.is-on')).backgroundColor !== 'rgba(0, 0, 0, 0)', null, { timeout: 3000 })
      .then(() => true, () => false);
    expect(shown, 'the row the arrow key moved to is shown');
    await screenshot(`${theme}-375-arrow`);
    await page.getByRole('button', { name: 'Abbrechen' }).click();
    await page.waitForFunction(() => !document.querySelector('.palette'));
  }
});
