// The application frame on the demo data: sidebar areas and project list,
// tabs by click and keyboard, project search, undo by key, the phone drawer,
// screenshots in both themes and an axe-core scan.
import { axe, test, expect, expectEqual, useTheme } from './harness.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function open(page, baseURL, { theme = 'dark', width = 1440, hash = '#/personal/mail', query = '' } = {}) {
  await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
  await page.goto(`${baseURL}${query}${hash}`);
  await page.reload();
  await ready(page);
  await useTheme(page, theme);
  await page.evaluate(() => document.fonts.ready);
  // The tab's view loads on its own; until then the view area is blank.
  await page.waitForFunction(() => performance.getEntriesByName('dv:first-view').length > 0 && !document.querySelector('.view-loading'));
}


test('frame screenshots in both themes at 1440×900 and 375×800, without serious axe findings', async ({ page, baseURL, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    await open(page, baseURL, { theme });
    await page.waitForSelector('.project-row');
    await screenshot(`${theme}-1440`);
    await axe(page, `${theme} 1440`);
    await open(page, baseURL, { theme, width: 375 });
    await screenshot(`${theme}-375`);
    // My place has at most five built tabs: all of them on the phone bar, without "more".
    expectEqual(await page.locator('.tabbar .tab-more').count(), 0, 'no "more" on the phone bar');
    await axe(page, `${theme} 375`);
    await page.click('.titlebar-context');
    await page.waitForSelector('.drawer .drawer-row.is-project');
    // The panel is opaque from its first frame: nothing it sits in fades, its own colour has no alpha.
    const panel = await page.evaluate(() => {
      const drawer = document.querySelector('.drawer');
      const fading = [];
      for (let el = drawer; el; el = el.parentElement) {
        for (const a of el.getAnimations()) {
          const frames = a.effect?.getKeyframes?.() ?? [];
          if (frames.some((f) => 'opacity' in f)) fading.push(el.className);
        }
        if (getComputedStyle(el).opacity !== '1') fading.push(`${el.className} at ${getComputedStyle(el).opacity}`);
      }
      return { fading, background: getComputedStyle(drawer).backgroundColor };
    });
    expectEqual(panel.fading, [], `${theme}: fading around the drawer panel`);
    expect(/^rgb\(/.test(panel.background), `${theme}: drawer background ${panel.background} is not opaque`);
    await page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
          .map((a) => a.finished.catch(() => {})),
      ),
    );
    await screenshot(`${theme}-375-drawer`);
  }
});

test('the sidebar lists both areas and the projects; a row opens its project, the area row goes back', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/company/projects' });
  expectEqual(await page.locator('.area-row').count(), 2, 'area rows');
  await page.getByRole('radio', { name: 'Alle' }).click();
  const rows = page.locator('.sidebar-list .project-row');
  expect((await rows.count()) > 3, 'projects listed');
  const id = await rows.first().getAttribute('data-project');
  await rows.first().click();
  await page.waitForFunction((id) => document.querySelector('.main')?.getAttribute('data-project') === id, id);
  expectEqual(await page.locator(`#sb-project-${id}`).getAttribute('aria-current'), 'page', 'selected row');
  await page.locator('.area-row[data-scope="company"]').click();
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-project') === '');
});

test('tabs switch by click and by Enter; arrow keys only move focus; Tab leaves the bar without switching', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/personal/mail', query: '?e2eViews=tasks,chat,calendar,contacts,notes,insights,people' });
  await page.getByRole('tab', { name: 'Aufgaben' }).click();
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab') === 'tasks');
  await page.getByRole('tab', { name: 'Aufgaben' }).focus();
  await page.keyboard.press('ArrowRight');
  expectEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-tab')), 'chat', 'focus moves');
  expectEqual(await page.locator('.main').getAttribute('data-tab'), 'tasks', 'the shown tab stays');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab') === 'chat');
  await page.keyboard.press('Home');
  expectEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-tab')), 'files', 'Home moves focus');
  // Tab from anywhere in the bar leaves it; the last tab ("Auswertung") is not chosen on the way.
  await page.keyboard.press('Tab');
  expectEqual(await page.locator('.main').getAttribute('data-tab'), 'chat', 'Tab out keeps the tab');
  expect(await page.evaluate(() => !document.activeElement?.closest('[role="tablist"]')), 'focus left the tab bar');
});

test('only tabs with a view are offered: the start, routes and the palette land on a built tab; a view that registers later brings its tab', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '' });
  const tabs = () => page.locator('.tabbar .tab').evaluateAll((els) => els.map((e) => e.dataset.tab));
  const built = await tabs();
  expect(built.length > 0 && !built.includes('tasks') && !built.includes('calendar'), `tabs of my place: ${built}`);
  expect(built.includes(await page.locator('.main').getAttribute('data-tab')), 'the start is a built tab');
  const project = await page.locator('.sidebar-list .project-row').first().getAttribute('data-project');
  for (const hash of ['#/personal/tasks', '#/company/insights', `#/project/${project}/calendar`]) {
    await page.evaluate((hash) => (location.hash = hash), hash);
    await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab'));
    const tab = await page.locator('.main').getAttribute('data-tab');
    const shown = await tabs();
    expect(shown.includes(tab) && !['tasks', 'insights', 'calendar'].includes(tab), `${hash} landed on ${tab}`);
  }
  await page.keyboard.press('Control+k');
  await page.waitForSelector('.palette input:focus');
  const titles = (await page.locator('.palette-row').allTextContents()).join('|');
  expect(!titles.includes('Mein Kalender'), `no command into the calendar: ${titles}`);
  await page.keyboard.type('Grenz');
  await page.waitForTimeout(300);
  const groups = await page.locator('.palette-group').allTextContents();
  expect(!groups.some((g) => ['Aufgaben', 'Termine', 'Kontakte', 'Notizen'].includes(g.trim())), `groups: ${groups}`);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+/');
  const help = page.locator('.shortcut-help');
  await help.waitFor();
  expectEqual(await help.locator('h3', { hasText: 'Kalender' }).count(), 0, 'no calendar keys in the help');
  await page.keyboard.press('Escape');
  await open(page, baseURL, { hash: '#/personal/calendar', query: '?e2eViews=calendar' });
  expectEqual(await page.locator('.main').getAttribute('data-tab'), 'calendar', 'a registered view is offered');
});

test('project search filters by keyboard and Enter opens the cursor project; an unknown project says so', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/company/projects' });
  await page.getByRole('radio', { name: 'Alle' }).click();
  const name = (await page.locator('.sidebar-list .project-row .project-name').nth(1).textContent()).trim();
  await page.getByRole('button', { name: 'Projekte durchsuchen' }).click();
  await page.keyboard.type(name);
  const shown = await page.locator('.sidebar-list .project-row .project-name').allTextContents();
  expect(shown.length >= 1 && shown.every((s) => s.toLowerCase().includes(name.toLowerCase().split(' ')[0])), `filtered: ${shown.join(', ')}`);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-project') !== '');
  await page.keyboard.press('Escape');
  expect(await page.getByRole('button', { name: 'Projekte durchsuchen' }).isVisible(), 'search closed');
  await page.evaluate(() => (location.hash = '#/project/nope/files'));
  await page.waitForSelector('.main > .app-empty');
  expectEqual((await page.textContent('.main > .app-empty')).trim(), 'Projekt nicht gefunden', 'not found');
  expect(await page.locator('.sidebar .area-row').count() === 2, 'sidebar stays');
});

test('pinning from the row menu adds the pinned group; Mod+Z undoes it', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/company/projects' });
  await page.getByRole('radio', { name: 'Alle' }).click();
  const before = await page.locator('.sidebar-group[data-group="pinned"] .project-row').count();
  const row = page.locator('.sidebar-group.is-headless .project-row').first();
  const id = await row.getAttribute('data-project');
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Anheften' }).click();
  await page.waitForSelector(`.sidebar-group[data-group="pinned"] #sb-project-${id}`);
  expectEqual(await page.locator('.sidebar-group[data-group="pinned"] .project-row').count(), before + 1, 'pinned rows');
  await page.locator('.main').click({ position: { x: 400, y: 300 } });
  await page.keyboard.press('Control+z');
  await page.waitForFunction((id) => !document.querySelector(`.sidebar-group[data-group="pinned"] #sb-project-${id}`), id);
  await page.waitForSelector('.app-toast');
  expect((await page.textContent('.app-toast')).includes('Rückgängig'), 'undo toast');
});

test('a tab hidden from its menu leaves the bar and the route moves off it; the toast brings it back', async ({ page, baseURL }) => {
  await open(page, baseURL, { hash: '#/personal/calendar', query: '?e2eViews=tasks,chat,calendar,contacts,notes,insights,people' });
  const tab = page.getByRole('tab', { name: 'Kalender' });
  await tab.focus();
  await page.keyboard.press('Shift+F10');
  const menu = page.locator('.ui-menu');
  await menu.waitFor();
  const items = (await menu.locator('[role="menuitem"]').allTextContents()).map((s) => s.trim());
  expectEqual(items, ['Öffnen', 'Link kopieren', 'Reiter ausblenden'], 'tab menu');
  expect(await menu.getByRole('menuitem', { name: 'Öffnen' }).isDisabled(), 'the current tab does not open again');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.tab[data-tab="calendar"]'));
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab') !== 'calendar');
  expect(!(await page.evaluate(() => location.hash)).includes('calendar'), 'the address left the hidden tab');
  await page.locator('.app-toast').getByRole('button', { name: 'Rückgängig' }).click();
  await page.waitForSelector('.tab[data-tab="calendar"]');
  // Files can never be hidden.
  await page.getByRole('tab', { name: /^Dateien/ }).click({ button: 'right' });
  await menu.waitFor();
  expectEqual(await menu.getByRole('menuitem', { name: 'Reiter ausblenden' }).count(), 0, 'no hide entry for files');
  await page.keyboard.press('Escape');
});

test('between 760 and 1,260 px the tabs that do not fit are one menu away', async ({ page, baseURL }) => {
  await page.setViewportSize({ width: 820, height: 800 });
  await page.goto(`${baseURL}?e2eViews=tasks,chat,calendar,contacts,notes,insights,people#/personal/files`);
  await ready(page);
  const more = page.getByRole('button', { name: 'Weitere Reiter' });
  await more.waitFor();
  await more.focus();
  await page.keyboard.press('Enter');
  const menu = page.locator('.ui-menu');
  await menu.waitFor();
  const hidden = (await menu.locator('[role="menuitem"]').allTextContents()).map((s) => s.trim());
  expect(hidden.length > 0 && !hidden.some((s) => s.startsWith('Dateien')), `cut-off tabs listed: ${hidden}`);
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.main')?.getAttribute('data-tab') !== 'files');
  const tab = await page.evaluate(() => document.querySelector('.main')?.getAttribute('data-tab'));
  // The chosen tab is scrolled into sight.
  const inside = await page.evaluate((tab) => {
    const el = document.querySelector(`.tab[data-tab="${tab}"]`).getBoundingClientRect();
    const row = document.querySelector('.tabs').getBoundingClientRect();
    return el.left >= row.left - 1 && el.right <= row.right + 1;
  }, tab);
  expect(inside, `${tab} in sight`);
});

test('on the phone the "more" sheet lists the other tabs and chooses the bar’s pins by keyboard; focus comes back', async ({ page, baseURL, screenshot }) => {
  await open(page, baseURL, { width: 375, hash: '#/personal/mail', query: '?e2eViews=tasks,chat,calendar,contacts,notes,insights,people' });
  const pinned = () => page.locator('.tabbar .tab:not(.tab-more)').evaluateAll((els) => els.map((e) => e.dataset.tab));
  expectEqual(await pinned(), ['mail', 'tasks', 'chat', 'calendar'], 'default pins of my place');
  const moreTab = page.locator('.tab-more');
  await moreTab.click();
  const sheet = page.locator('.tabs-more-sheet');
  await sheet.waitFor();
  const rows = (await sheet.locator('.tabs-more-row .tabs-more-label').allTextContents()).map((s) => s.trim());
  expect(rows.includes('Dateien') && !rows.includes('Mail'), `more rows: ${rows}`);
  await screenshot('more-sheet');
  await axe(page, 'more sheet');
  await sheet.getByRole('button', { name: 'Tab-Leiste anpassen' }).click();
  // Four are pinned: the others cannot be pinned until one leaves.
  expect(await sheet.getByRole('checkbox', { name: 'In Tab-Leiste anheften' }).first().isDisabled(), 'a fifth pin is refused');
  const chat = sheet.locator('.tabs-more-row', { hasText: 'Chat' }).getByRole('checkbox');
  await chat.focus();
  await page.keyboard.press('Space');
  await page.waitForFunction(() => !document.querySelector('.tabbar .tab[data-tab="chat"]'));
  const files = sheet.locator('.tabs-more-row', { hasText: 'Dateien' }).getByRole('checkbox');
  await files.focus();
  await page.keyboard.press('Space');
  await page.waitForSelector('.tabbar .tab[data-tab="files"]');
  expectEqual(await pinned(), ['files', 'mail', 'tasks', 'calendar'], 'pins in the place’s order');
  await screenshot('more-sheet-customize');
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached' });
  expect(await moreTab.evaluate((el) => el === document.activeElement), 'focus back on "more"');
  await page.reload();
  await ready(page);
  expectEqual(await pinned(), ['files', 'mail', 'tasks', 'calendar'], 'pins kept on this device');
});

test('the phone drawer works by keyboard: focus stays inside, the search opens every group, undo names its step, Escape gives the focus back', async ({ page, baseURL }) => {
  await open(page, baseURL, { width: 375, hash: '#/personal/mail' });
  const context = page.locator('.titlebar-context');
  await context.focus();
  await page.keyboard.press('Enter');
  const drawer = page.getByRole('dialog', { name: 'Projekte' });
  await drawer.waitFor();
  expect(await drawer.evaluate((el) => el.contains(document.activeElement)), 'focus moved into the drawer');
  for (let i = 0; i < 40; i++) await page.keyboard.press('Tab');
  expect(await drawer.evaluate((el) => el.contains(document.activeElement)), 'Tab stays inside the drawer');
  await axe(page, 'drawer');

  // Searching opens every group and adds the other projects; "Nichts offen" is closed without a search.
  expectEqual(await drawer.locator('.drawer-group[data-group="done"] .drawer-row').count(), 0, 'closed group shows no rows');
  const field = drawer.getByRole('searchbox', { name: 'Projekt suchen' });
  await field.fill('a');
  await drawer.locator('.drawer-group[data-group="others"]').waitFor();
  expect((await drawer.locator('.drawer-group[data-group="done"] .drawer-row').count()) > 0, 'every group open while searching');
  await field.fill('zzzz-nichts');
  await drawer.getByText('Keine Treffer').waitFor();
  await field.fill('');

  // The undo button names the step it takes back.
  const undo = drawer.locator('.drawer-foot .app-icon-btn').first();
  expect(await undo.isDisabled(), 'nothing to undo yet');
  const row = drawer.locator('.drawer-row.is-project').first();
  await row.focus();
  await page.keyboard.press('Shift+F10');
  await page.getByRole('menuitem', { name: 'Anheften' }).click();
  await drawer.locator('.drawer-group[data-group="pinned"]').waitFor();
  expectEqual(await undo.getAttribute('aria-label'), 'Rückgängig: Projekt angeheftet', 'undo label');
  await undo.click();
  await drawer.locator('.drawer-group[data-group="pinned"]').waitFor({ state: 'detached' });
  await page.locator('.app-toast', { hasText: 'Rückgängig: Projekt angeheftet' }).waitFor();

  await page.keyboard.press('Escape');
  await drawer.waitFor({ state: 'detached' });
  expect(await context.evaluate((el) => el === document.activeElement), 'focus back on the context button');

  // Choosing a project opens it and closes the drawer.
  await context.click();
  const first = page.locator('.drawer .drawer-row.is-project').first();
  const id = await first.getAttribute('data-project');
  await first.click();
  await page.waitForFunction((id) => location.hash.includes(`/project/${id}`), id);
  await drawer.waitFor({ state: 'detached' });
});

// A scrolling list under a rounded clip costs WebKitGTK without a GPU a long frame when it first
// appears and dearer frames while it scrolls: the frame and the palette draw their rounded corners
// without clipping, and what reaches into a corner of the frame stays inside its curve.
test('no scrolling list sits under a rounded clip; the frame’s corners stay round over the content', async ({ page, baseURL }) => {
  // The lists that scroll now (the engine composites only those), with the ones under a rounded clip.
  const underRoundClip = () => {
    const scrolling = [...document.querySelectorAll('*')].filter((el) => {
      const s = getComputedStyle(el);
      return (/auto|scroll/.test(s.overflowY) && el.scrollHeight > el.clientHeight) || (/auto|scroll/.test(s.overflowX) && el.scrollWidth > el.clientWidth);
    });
    const clipped = scrolling.flatMap((el) => {
      for (let a = el; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        const clips = s.overflowX !== 'visible' || s.overflowY !== 'visible';
        const round = ['borderTopLeftRadius', 'borderTopRightRadius', 'borderBottomLeftRadius', 'borderBottomRightRadius'].some((k) => parseFloat(s[k]) > 0);
        if (clips && round) return [`${el.className} under ${a.className}`];
      }
      return [];
    });
    return { clipped, scrolling: scrolling.map((el) => el.className) };
  };
  for (const theme of ['dark', 'light']) {
    await open(page, baseURL, { theme, hash: '#/company/projects' });
    await page.waitForSelector('.pv-tr[data-project-id]');
    // Low enough that the projects table scrolls.
    await page.setViewportSize({ width: 1440, height: 440 });
    await page.waitForFunction(() => { const w = document.querySelector('.pv-table-wrap'); return w && w.scrollHeight > w.clientHeight; });
    const view = await page.evaluate(underRoundClip);
    expect(view.scrolling.includes('pv-table-wrap'), `${theme}: the projects table scrolls: ${JSON.stringify(view.scrolling)}`);
    expectEqual(view.clipped, [], `${theme}: scrolling lists under a rounded clip in the projects view`);
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.keyboard.press('Control+k');
    await page.waitForSelector('.palette input:focus');
    await page.keyboard.type('a');
    await page.waitForSelector('.palette-row');
    const withPalette = await page.evaluate(underRoundClip);
    expect(withPalette.scrolling.includes('palette-list'), `${theme}: the palette's list scrolls: ${JSON.stringify(withPalette.scrolling)}`);
    expectEqual(withPalette.clipped, [], `${theme}: scrolling lists under a rounded clip with the palette open`);
    // The palette's list ends inside the dialog's straight edges.
    const list = await page.evaluate(() => {
      const p = document.querySelector('.palette').getBoundingClientRect();
      const l = document.querySelector('.palette-list').getBoundingClientRect();
      return { gap: p.bottom - l.bottom, radius: parseFloat(getComputedStyle(document.querySelector('.palette')).borderBottomLeftRadius) };
    });
    expect(list.gap >= 4 && list.gap < list.radius, `${theme}: the palette's list ends ${list.gap} px above the dialog's bottom edge`);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.palette'));
    // Content painted into the frame's bottom corners, as rows and their lines are: outside the
    // curve the window's chrome shows, inside it the content.
    await page.addStyleTag({ content: '.main-body { background: rgb(255, 0, 0) !important; }' });
    const box = await page.evaluate(() => {
      const r = document.querySelector('.main').getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    const png = await page.screenshot({ clip: { x: box.x, y: box.y + box.h - 24, width: box.w, height: 24 } });
    const seen = await page.evaluate(async ({ data, w }) => {
      const img = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
      const c = new OffscreenCanvas(img.width, img.height);
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const scale = img.width / w;
      const at = (x, yFromBottom) => [...g.getImageData(Math.round(x * scale), Math.round(img.height - yFromBottom * scale), 1, 1).data].slice(0, 3);
      const chrome = getComputedStyle(document.querySelector('.app')).backgroundColor.match(/\d+/g).slice(0, 3).map(Number);
      return { chrome, outLeft: at(1.5, 2), outRight: at(w - 1.5, 2), inLeft: at(12, 12), inRight: at(w - 12, 12) };
    }, { data: png.toString('base64'), w: box.w });
    const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
    expect(near(seen.outLeft, seen.chrome) && near(seen.outRight, seen.chrome), `${theme}: outside the bottom corners ${JSON.stringify(seen)}`);
    expect(near(seen.inLeft, [255, 0, 0]) && near(seen.inRight, [255, 0, 0]), `${theme}: inside the bottom corners ${JSON.stringify(seen)}`);
  }
});
