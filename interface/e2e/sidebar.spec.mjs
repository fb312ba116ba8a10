// The sidebar's project menu and project-folder tree on the demo data: the
// menu's entries in their order, renaming by F2, archiving with undo from the
// toast, and the folder tree once the company's projects sit in groups.
import { axe, test, expect, expectEqual } from './harness.mjs';
import { storedState, saveTree } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function openAll(page, baseURL) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  await page.getByRole('radio', { name: 'Alle' }).click();
}

test('the project menu lists its entries in order; F2 renames; archiving is undone from its toast', async ({ page, baseURL }) => {
  await openAll(page, baseURL);
  const row = page.locator('.sidebar-group.is-headless .project-row').first();
  const id = await row.getAttribute('data-project');
  await row.hover();
  await row.locator('.project-menu-btn').click();
  const labels = (await page.locator('.ui-menu [role="menuitem"]').allTextContents()).map((s) => s.replace(/(Alt|Strg|F2).*$/, '').trim());
  const want = ['Eigenschaften', 'Tätigkeit', 'Anheften', 'Umbenennen', 'Variablen & Rollen', 'Als Vorlage speichern', 'Im Teams-Kanal öffnen', 'Link kopieren', 'Archivieren', 'Nicht mehr als Projekt führen'];
  let at = -1;
  for (const w of want) {
    const next = labels.findIndex((l, i) => i > at && l.startsWith(w));
    expect(next > at, `"${w}" after the earlier entries in ${JSON.stringify(labels)}`);
    at = next;
  }
  await page.keyboard.press('Escape');

  // F2 on the focused row: the inline field renames on every change.
  await row.focus();
  await page.keyboard.press('F2');
  const field = row.locator('.project-rename, input, [contenteditable]').first();
  await field.waitFor();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Umbenannt durch F2');
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => document.querySelector(`#sb-project-${id} .project-name`)?.textContent === 'Umbenannt durch F2', id);

  // Archive from the menu; the toast's undo brings it back into the active list.
  await page.locator(`#sb-project-${id}`).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Archivieren' }).click();
  await page.waitForSelector('.app-toast');
  expect((await page.textContent('.app-toast')).includes('Umbenannt durch F2 archiviert'), 'archived toast');
  expectEqual(await page.locator(`.sidebar-group.is-headless #sb-project-${id}`).count(), 0, 'gone from the active list');
  await page.locator('.app-toast').getByRole('button', { name: 'Rückgängig' }).click();
  await page.waitForSelector(`.sidebar-group.is-headless #sb-project-${id}`);
});

test('projects in groups show as a folder tree whose folders close and keep their state', async ({ page, baseURL, screenshot }) => {
  await openAll(page, baseURL);
  const s = await storedState(page);
  const storage = { kind: 'network', site: 'srv', library: 'projekte', path: 'Projekte' };
  s.projectGroups = [
    { id: 'g-2025', name: 'Jahr 2025', parentId: null, order: 1, storage },
    { id: 'g-2026', name: 'Jahr 2026', parentId: null, order: 2, storage },
  ];
  const open = s.projects.filter((p) => !p.archived);
  open.forEach((p, i) => (p.groupId = i % 2 ? 'g-2025' : 'g-2026'));
  await saveTree(page, s);
  await ready(page);
  await page.waitForSelector('.sidebar-folder[data-folder="group:g-2025"]', { timeout: 10000 });
  await screenshot('folder-tree');
  const heads = await page.locator('.sidebar-folder-head').allTextContents();
  expect(heads.findIndex((h) => h.startsWith('Jahr 2025')) < heads.findIndex((h) => h.startsWith('Jahr 2026')), `folders by order: ${heads}`);
  const shown2025 = await page.locator('.sidebar-folder[data-folder="group:g-2025"] ~ .sidebar-folder-projects, .sidebar-folder[data-folder="group:g-2025"] + .sidebar-folder-projects').first().locator('.project-row').count();
  const in2025 = Number(await page.locator('.sidebar-folder[data-folder="group:g-2025"] .app-group-count').textContent());
  expect(in2025 > 0 && in2025 === shown2025, `count of 2025 (${in2025}) matches its rows (${shown2025})`);
  const before = await page.locator('.sidebar-group.is-headless .project-row').count();
  await page.locator('.sidebar-folder[data-folder="group:g-2025"] > .sidebar-folder-head').click();
  await page.waitForFunction((n) => document.querySelectorAll('.sidebar-group.is-headless .project-row').length === n, before - in2025);
  await page.reload();
  await ready(page);
  await page.waitForSelector('.sidebar-folder[data-folder="group:g-2025"] > .sidebar-folder-head[aria-expanded="false"]');
});

test('on the large set the project list draws a window of rows; the keyboard cursor, the focus and the group heads keep working', async ({ page, baseURL }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}?seed=gross&e2e=1#/company/people`);
  await ready(page);
  await page.getByRole('radio', { name: 'Alle' }).click();
  const closed = page.locator('.sidebar-list .app-group-head[aria-expanded="false"]');
  while ((await closed.count()) > 0) await closed.first().click();
  const total = await page.evaluate(() => window.__drovantaTest.store.getState().projects.length);
  const drawn = () => page.locator('.sidebar-list .project-row').count();
  expect(total >= 300, `the large set lists ${total} projects`);
  expect((await drawn()) < total / 3, `only a window of rows is drawn (${await drawn()} of ${total})`);

  // The row that holds the focus stays when the list scrolls far away from it.
  await page.evaluate(() => (document.querySelector('.sidebar-list').scrollTop = 0));
  await page.waitForTimeout(100);
  const first = page.locator('.sidebar-list .project-row').first();
  const focusedId = await first.getAttribute('data-project');
  await first.focus();
  await page.evaluate(() => {
    const list = document.querySelector('.sidebar-list');
    list.scrollTop = list.scrollHeight;
  });
  await page.waitForFunction(() => document.querySelector('.sidebar-list').scrollTop > 5000);
  await page.waitForTimeout(100);
  expectEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-project')), focusedId, 'focused row after scrolling away');
  // The last group's rows were drawn on the way down, and its head still folds it.
  const archive = page.locator('.sidebar-group[data-group="archived"]');
  expect((await archive.locator('.project-row').count()) > 0, 'rows of the last group drawn at the bottom');
  await archive.locator('.app-group-head').click();
  expectEqual(await archive.locator('.project-row').count(), 0, 'archive folded');
  await archive.locator('.app-group-head').click();

  // The search's cursor walks past the drawn window: each cursor row is drawn and in view.
  await page.evaluate(() => (document.querySelector('.sidebar-list').scrollTop = 0));
  await page.locator('.sidebar-search-btn').click();
  const field = page.getByRole('searchbox', { name: 'Projekt suchen' });
  await field.fill('e');
  for (let i = 0; i < 90; i++) await field.press('ArrowDown');
  const state = await page.evaluate(() => {
    const id = document.querySelector('.sidebar-search input').getAttribute('aria-activedescendant');
    const row = id && document.getElementById(id);
    const list = document.querySelector('.sidebar-list').getBoundingClientRect();
    const box = row?.getBoundingClientRect();
    const scrolled = document.querySelector('.sidebar-list').scrollTop;
    return { id, scrolled, drawn: !!row, cursor: !!row?.classList.contains('is-cursor'), inView: !!box && box.top >= list.top - 1 && box.bottom <= list.bottom + 1 };
  });
  expect(state.scrolled > 2000, `the cursor went far below the first window: ${JSON.stringify(state)}`);
  expect(state.drawn && state.cursor && state.inView, `the 91st cursor row is drawn, marked and in view: ${JSON.stringify(state)}`);
  await field.press('Enter');
  await page.waitForFunction((id) => location.hash.includes(id.replace('sb-project-', '')), state.id);
});

test('my project list shows the next event where nothing is open; screenshots of the sidebar in both themes and on the phone', async ({ page, baseURL, screenshot }) => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1440, 375]) {
      await page.setViewportSize({ width, height: width < 760 ? 800 : 900 });
      await page.goto(`${baseURL}?seed=gross&e2e=1#/personal/mail`);
      await ready(page);
      const light = await page.evaluate(() => document.documentElement.classList.contains('hc-theme-light'));
      if (light !== (theme === 'light')) {
        await page.click('.titlebar-account');
        await page.getByRole('menuitem', { name: theme === 'light' ? 'Helles Design' : 'Dunkles Design' }).click();
        await page.waitForFunction((l) => document.documentElement.classList.contains('hc-theme-light') === l, theme === 'light');
      }
      if (width < 760) {
        if (!(await page.locator('.drawer .drawer-row.is-project').count())) await page.click('.titlebar-context');
        await page.waitForSelector('.drawer .drawer-row.is-project');
        await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
        // The phone's rows name the number and what is open; their menu and the sidebar's tooltips hold the rest.
        const subs = await page.locator('.drawer .drawer-row.is-project .drawer-sub').allTextContents();
        expect(subs.some((t) => /\d+ offen$/.test(t)), `${theme}: a drawer row says what is open (${subs.slice(0, 5)})`);
      } else {
        await page.getByRole('radio', { name: 'Meine' }).click();
        await page.waitForSelector('.sidebar-list .project-row');
        // A row shows either its open count or its next event, never both; the event's text is in the tooltip too.
        const rows = await page.evaluate(() => [...document.querySelectorAll('.sidebar-list .project-row')].map((r) => ({
          open: !!r.querySelector('.project-open'),
          next: r.querySelector('.project-next')?.textContent ?? null,
          tip: r.querySelector('.project-next')?.getAttribute('data-tip') ?? '',
        })));
        expect(rows.every((r) => !(r.open && r.next)), `${theme} ${width}: count and next event together`);
        const withNext = rows.filter((r) => r.next);
        expect(withNext.length > 0, `${theme} ${width}: a row with its next event among ${rows.length}`);
        expect(withNext.every((r) => r.tip.includes(`Nächster Termin: ${r.next}`)), `${theme} ${width}: tooltip names the next event`);
        // The shot shows a row with its next event.
        await page.evaluate(() => document.querySelector('.sidebar-list .project-next')?.closest('.project-row').scrollIntoView({ block: 'center' }));
      }
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(100);
      await screenshot(`sidebar-${theme}-${width}`);
      await axe(page, `sidebar ${theme} ${width}`);
    }
  }
});

test('a pasted path shows its project in the sidebar: my list turns to all, the archive opens and the row is marked in view', async ({ page, baseURL, screenshot }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/personal/mail`);
  await ready(page);
  const s = await storedState(page);
  const rooted = new Set(s.fileRoots.filter((r) => r.kind === 'project' && r.projectId && !r.linked).map((r) => r.projectId));
  const names = new Map();
  for (const p of s.projects) names.set(p.name, (names.get(p.name) ?? 0) + 1);
  const target = s.projects.find((p) => rooted.has(p.id) && names.get(p.name) === 1 && !p.archived);
  expect(target, 'a project with a main root and a name of its own');
  target.archived = true;
  await saveTree(page, s);
  await ready(page);
  await page.getByRole('radio', { name: 'Meine' }).click();
  await page.waitForSelector('.sidebar-list .project-row');
  expectEqual(await page.locator(`#sb-project-${target.id}`).count(), 0, 'an archived project is not in my list');

  await page.keyboard.press('Control+k');
  await page.waitForSelector('.palette input:focus');
  await page.keyboard.type(`Projekte › ${target.name}`);
  const entry = page.locator('.palette-row', { hasText: `Öffnen: Projekte › ${target.name}` });
  await entry.waitFor();
  await entry.click();
  await page.waitForFunction(() => !document.querySelector('.palette'));
  await page.waitForFunction((id) => document.querySelector('.main')?.getAttribute('data-project') === id, target.id);

  const row = page.locator(`.sidebar-group[data-group="archived"] #sb-project-${target.id}`);
  await row.waitFor();
  expectEqual(await page.getByRole('radio', { name: 'Alle' }).getAttribute('aria-checked'), 'true', 'the list shows all projects');
  expectEqual(await page.locator('.sidebar-group[data-group="archived"] > .app-group-head').getAttribute('aria-expanded'), 'true', 'the archive is open');
  await page.waitForFunction((id) => {
    const r = document.getElementById(`sb-project-${id}`);
    const box = document.querySelector('.sidebar-list')?.getBoundingClientRect();
    const at = r?.getBoundingClientRect();
    return r?.classList.contains('is-revealed') && box && at && at.top >= box.top - 1 && at.bottom <= box.bottom + 1;
  }, target.id);
  await screenshot('sidebar-revealed');
  // The mark goes after a moment.
  await page.waitForFunction((id) => !document.getElementById(`sb-project-${id}`)?.classList.contains('is-revealed'), target.id, { timeout: 5000 });
});

test('the company area’s menu opens the templates by keyboard and gives the focus back; the counts say what they count', async ({ page, baseURL }) => {
  await openAll(page, baseURL);
  const company = page.locator('.area-row[data-scope="company"]');
  const count = company.locator('.app-count');
  if (await count.count()) {
    expect(/^Einzusortieren: \d+$/.test(await count.getAttribute('aria-label')), 'company count label');
    expect((await count.getAttribute('data-tip')).startsWith('Noch einzusortieren: Mails im Firmenpostfach'), 'company count tooltip');
  }
  await company.focus();
  await page.keyboard.press('Shift+F10');
  const menu = page.locator('.ui-menu');
  await menu.waitFor();
  const name = await company.locator('.area-name').textContent();
  expectEqual(await menu.getAttribute('aria-label'), name, 'menu titled with the company name');
  // Own windows do not exist in the browser build: the company settings and the templates.
  expectEqual((await menu.locator('[role="menuitem"]').allTextContents()).map((s) => s.trim()), ['Unternehmenseinstellungen…', 'Vorlagen'], 'company menu');
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  expect(await company.evaluate((el) => el === document.activeElement), 'focus back on the area row after Escape');
  await page.keyboard.press('Shift+F10');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash.startsWith('#/company/templates'));
});

test('on the phone a project opened from the company list leads back to it from the title bar', async ({ page, baseURL }) => {
  await page.setViewportSize({ width: 375, height: 800 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const id = s.projects.find((p) => !p.archived).id;
  await page.evaluate((id) => (location.hash = `#/project/${id}/files?from=company`), id);
  const back = page.locator('.titlebar-back');
  await back.waitFor();
  expectEqual(await back.getAttribute('aria-label'), 'Zurück zu Projekte', 'back label');
  await back.click();
  await page.waitForFunction(() => location.hash.startsWith('#/company/projects'));
  expectEqual(await page.locator('.titlebar-back').count(), 0, 'no back button on the list itself');
});
