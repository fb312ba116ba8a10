// The project menu's properties and icon entries and the account menu on the
// demo data: the quick view opens beside the project, icon and colour are
// chosen by keyboard and undone, the sample data is reset after its question,
// and the time clock comes back for an old record that switched it off.
// Screenshots of the new popover, menu and question in both themes and widths.
import { axe, test, expect, expectEqual, useTheme } from './harness.mjs';
import { storedState, saveTree } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function open(page, baseURL, { theme = 'dark', width = 1440, hash = '#/company/projects' } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await page.goto(`${baseURL}${hash}`);
  await ready(page);
  await useTheme(page, theme);
  await page.evaluate(() => document.fonts.ready);
}

const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? document.activeElement?.className ?? '');

async function firstRow(page) {
  await page.getByRole('radio', { name: 'Alle' }).click();
  const row = page.locator('.sidebar .project-row').first();
  await row.waitFor();
  return { row, id: await row.getAttribute('data-project') };
}

async function saved(page, pick) {
  // The store saves 400 ms after a change; wait until the saved tree shows what is asked.
  const until = Date.now() + 8000;
  for (;;) {
    const value = pick(await storedState(page));
    if (value !== undefined || Date.now() > until) return value;
    await page.waitForTimeout(200);
  }
}

test('properties opens the project with its quick view; icon and colour are picked by keyboard, focus returns, Mod+Z undoes', async ({ page, baseURL }) => {
  await open(page, baseURL);
  const { row, id } = await firstRow(page);

  await row.click({ button: 'right' });
  const names = (await page.locator('.ui-menu [role="menuitem"]').allTextContents()).map((s) => s.trim());
  const rename = names.findIndex((n) => n.startsWith('Umbenennen'));
  expect(names[rename + 1]?.startsWith('Symbol und Farbe'), `icon entry right after rename: ${JSON.stringify(names)}`);
  await page.getByRole('menuitem', { name: 'Eigenschaften' }).click();
  await page.waitForFunction((id) => location.hash.includes(`/project/${id}`), id);
  await page.locator(`aside.pk[data-project-id="${id}"]`).waitFor();

  const before = await saved(page, (s) => s.projects.find((p) => p.id === id));
  // Keyboard only: the menu by its key, the entry by arrows and Enter.
  await page.locator(`#sb-project-${id}`).focus();
  await page.keyboard.press('Shift+F10');
  await page.locator('.ui-menu').waitFor();
  for (let i = 0; i < 20; i++) {
    const text = await page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
    if (text.startsWith('Symbol und Farbe')) break;
    await page.keyboard.press('ArrowDown');
  }
  await page.keyboard.press('Enter');
  const pop = page.getByRole('dialog', { name: 'Symbol' });
  await pop.waitFor();
  // Focus starts on the chosen colour; an arrow picks the next one at once.
  const focused = await page.evaluate(() => document.activeElement?.getAttribute('aria-checked'));
  expectEqual(focused, 'true', 'focus on the chosen colour');
  await page.keyboard.press('ArrowRight');
  const colour = await saved(page, (s) => {
    const c = s.projects.find((p) => p.id === id).iconColor;
    return c !== before.iconColor ? c : undefined;
  });
  expect(colour && colour !== before.iconColor, `colour changed from ${before.iconColor} to ${colour}`);

  // Tab to the search, narrow the grid, Tab into it, walk it with arrows, Enter picks.
  await page.keyboard.press('Tab');
  expectEqual(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Symbole durchsuchen', 'search after the colours');
  await page.keyboard.type('Ha');
  const shown = await pop.locator('[role="option"]').evaluateAll((els) => els.map((e) => e.dataset.icon));
  expect(shown.length > 1 && shown.includes('house') && !shown.includes('rocket'), `icons filtered by name or label: ${shown}`);
  await page.keyboard.type('xyz');
  await pop.getByText('Kein passendes Symbol').waitFor();
  for (let i = 0; i < 3; i++) await page.keyboard.press('Backspace');
  await page.keyboard.press('Tab');
  const first = await page.evaluate(() => document.activeElement?.dataset.icon);
  await page.keyboard.press('ArrowRight');
  const second = await page.evaluate(() => document.activeElement?.dataset.icon);
  expect(first && second && first !== second, `arrows move through the grid (${first} → ${second})`);
  await page.keyboard.press('Enter');
  const icon = await saved(page, (s) => {
    const p = s.projects.find((p) => p.id === id);
    return p.icon === second ? p.icon : undefined;
  });
  expectEqual(icon, second, 'icon picked by Enter');

  await page.keyboard.press('Escape');
  await pop.waitFor({ state: 'detached' });
  expectEqual(await activeId(page), `sb-project-${id}`, 'focus back on the row');

  // Two steps, two undos: icon first, then colour.
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => [...document.querySelectorAll('.app-toast')].some((t) => t.textContent.includes('Rückgängig: Symbol geändert')));
  await page.keyboard.press('Control+z');
  const back = await saved(page, (s) => {
    const p = s.projects.find((p) => p.id === id);
    return p.icon === before.icon && p.iconColor === before.iconColor ? p : undefined;
  });
  expect(back, 'icon and colour undone');
});

test('the account menu in the demo; resetting the sample data asks first and brings back the demo', async ({ page, baseURL }) => {
  await open(page, baseURL);
  await page.click('.titlebar-account');
  const names = (await page.locator('.ui-menu [role="menuitem"]').allTextContents()).map((s) => s.trim());
  // The settings and about dialogs are there; automations, tour and access wait for theirs.
  const want = ['Design', 'Meine Einstellungen', 'Unternehmenseinstellungen', 'Über drov:anta Zivevuve', 'Beispieldaten zurücksetzen', 'Abmelden'];
  let at = -1;
  for (const w of want) {
    const next = names.findIndex((n, i) => i > at && (n.startsWith(w) || (w === 'Design' && n.endsWith(w))));
    expect(next > at, `"${w}" after the earlier entries in ${JSON.stringify(names)}`);
    at = next;
  }
  for (const absent of ['Einrichtung erneut öffnen', 'Neu aus Microsoft 365 laden', 'Protokoll als ZIP speichern']) expect(!names.some((n) => n.startsWith(absent)), `no "${absent}" in the browser demo`);
  await page.keyboard.press('Escape');

  // A change to lose.
  const { row, id } = await firstRow(page);
  const name = (await row.locator('.project-name').textContent()).trim();
  await row.focus();
  await page.keyboard.press('F2');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Geändert vor dem Zurücksetzen');
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => document.querySelector(`#sb-project-${id} .project-name`)?.textContent === 'Geändert vor dem Zurücksetzen', id);

  // Cancelling keeps the change and gives focus back to the account button.
  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: /Beispieldaten zurücksetzen/ }).click();
  const question = page.getByRole('dialog', { name: 'Beispieldaten zurücksetzen?' });
  await question.waitFor();
  expect((await question.textContent()).includes('Alle Änderungen in diesem Browser gehen verloren.'), 'browser wording');
  await page.keyboard.press('Escape');
  await question.waitFor({ state: 'detached' });
  expect((await page.locator(`#sb-project-${id} .project-name`).textContent()) === 'Geändert vor dem Zurücksetzen', 'cancel keeps the change');
  expect((await page.evaluate(() => document.activeElement?.className)).includes('titlebar-account'), 'focus back on the account button');

  await page.click('.titlebar-account');
  await page.getByRole('menuitem', { name: /Beispieldaten zurücksetzen/ }).click();
  await question.getByRole('button', { name: 'Zurücksetzen' }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('.app-toast')].some((t) => t.textContent.includes('Beispieldaten wiederhergestellt')));
  await page.waitForFunction(([id, name]) => document.querySelector(`#sb-project-${id} .project-name`)?.textContent === name, [id, name]);
});

test('an old record with time tracking off gets the clock back once; hiding it from the toast lasts', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/personal/mail' });
  await page.locator('footer.timebar').waitFor();
  const s = await storedState(page);
  s.personalSetup[s.me] = { ...s.personalSetup[s.me], timeTracking: false };
  delete s.personalSetup[s.me].timeClock;
  await saveTree(page, s);
  await ready(page);
  const toast = page.locator('.app-toast', { hasText: 'Stempeluhr wieder eingeblendet' });
  await toast.waitFor();
  await page.locator('footer.timebar').waitFor();
  const on = await saved(page, (t) => (t.personalSetup[t.me].timeClock?.on === true ? t.personalSetup[t.me] : undefined));
  expect(on && on.timeTracking === true, 'the clock switched on with tracking');
  await toast.getByRole('button', { name: 'Ausblenden' }).click();
  await page.locator('footer.timebar').waitFor({ state: 'detached' });
  await saved(page, (t) => (t.personalSetup[t.me].timeClock?.on === false ? true : undefined));
  await page.reload();
  await ready(page);
  await page.waitForTimeout(1500);
  expectEqual(await page.locator('.app-toast', { hasText: 'Stempeluhr' }).count(), 0, 'no second restore');
  expectEqual(await page.locator('footer.timebar').count(), 0, 'the clock stays hidden');
});

test('a running clock and activity survive a reload', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/personal/mail' });
  const tb = page.locator('footer.timebar');
  await tb.locator('.timebar-activity.is-running').waitFor();
  const running = (await tb.locator('.activity-target').textContent()).trim();
  const since = (await tb.locator('.timebar-work').textContent()).trim();
  await page.waitForTimeout(600);
  await page.reload();
  await ready(page);
  await tb.locator('.timebar-activity.is-running').waitFor();
  await tb.locator('.timebar-work.is-working').waitFor();
  expectEqual((await tb.locator('.activity-target').textContent()).trim(), running, 'the same activity runs');
  expect((await tb.locator('.timebar-work').textContent()).trim().slice(0, 12) === since.slice(0, 12), `the same work interval (${since})`);
});

test('icon popover, account menu and reset question in both themes at 1440×900 and 375×800, without serious axe findings', async ({ page, baseURL, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1440, 375]) {
      await open(page, baseURL, { theme, width });
      if (width < 760) {
        // The drawer's project menu has no icon entry: its menu is what the phone shows here.
        await page.click('.titlebar-context');
        const row = page.locator('.drawer .drawer-row.is-project').first();
        await row.click({ button: 'right' });
        const menu = page.locator('.ui-menu');
        await menu.waitFor();
        await screenshot(`drawer-menu-${theme}-${width}`);
        await axe(page, `drawer menu ${theme} ${width}`);
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
        await page.keyboard.press('Escape');
        await page.locator('.drawer').waitFor({ state: 'detached' });
      } else {
        await page.getByRole('radio', { name: 'Alle' }).click();
        const row = page.locator('.sidebar .project-row').first();
        await row.click({ button: 'right' });
        await page.getByRole('menuitem', { name: 'Symbol und Farbe' }).click();
        const pop = page.getByRole('dialog', { name: 'Symbol' });
        await pop.waitFor();
        await screenshot(`icon-${theme}-${width}`);
        await axe(page, `icon popover ${theme} ${width}`);
        await page.keyboard.press('Escape');
        await pop.waitFor({ state: 'detached' });
      }
      await page.click('.titlebar-account');
      await page.locator('.ui-menu').waitFor();
      await screenshot(`account-${theme}-${width}`);
      await axe(page, `account menu ${theme} ${width}`);
      await page.getByRole('menuitem', { name: /Beispieldaten zurücksetzen/ }).click();
      const question = page.getByRole('dialog', { name: 'Beispieldaten zurücksetzen?' });
      await question.waitFor();
      await screenshot(`reset-${theme}-${width}`);
      await axe(page, `reset question ${theme} ${width}`);
      await page.keyboard.press('Escape');
      await question.waitFor({ state: 'detached' });
    }
  }
});

test('on a phone, properties opens the quick view as a sheet; Escape, the backdrop and the title bar toggle close it', async ({ page, baseURL, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    await open(page, baseURL, { theme, width: 375 });
    await page.click('.titlebar-context');
    const row = page.locator('.drawer .drawer-row.is-project').first();
    await row.waitFor();
    const id = await row.getAttribute('data-project');
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Eigenschaften' }).click();
    const sheet = page.getByRole('dialog', { name: 'Eigenschaften' });
    await sheet.locator(`.pk[data-project-id="${id}"]`).waitFor();
    await page.waitForFunction((id) => location.hash.includes(`/project/${id}`), id);
    // Opaque from its first frame: only the sheet moves, nothing fades.
    const look = await sheet.evaluate((el) => ({ bg: getComputedStyle(el).backgroundColor, fades: el.getAnimations().some((a) => JSON.stringify(a.effect?.getKeyframes()).includes('opacity')) }));
    expect(/^rgb\(/.test(look.bg) && !look.fades, `sheet opaque: ${JSON.stringify(look)}`);
    await screenshot(`peek-sheet-${theme}-375`);
    await axe(page, `quick view sheet ${theme}`);
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    const toggle = page.locator('.titlebar-props');
    expectEqual(await toggle.getAttribute('aria-pressed'), 'false', 'toggle off after Escape');
    await toggle.click();
    await sheet.waitFor();
    expectEqual(await toggle.getAttribute('aria-pressed'), 'true', 'toggle on');
    // A press on the backdrop above the sheet closes it; focus goes back to the toggle.
    await page.mouse.click(180, 15);
    await sheet.waitFor({ state: 'detached' });
    expect((await page.evaluate(() => document.activeElement?.className ?? '')).includes('titlebar-props'), 'focus back on the toggle');
  }
});
