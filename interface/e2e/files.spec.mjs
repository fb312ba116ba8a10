// The files view on the demo data: browsing a project's files by location,
// sorting, windowed scrolling over 10,000 entries without long tasks, item
// operations by mouse and keyboard, archives (a climbing member is never
// shown nor extracted), editing a text file, and pasted locations.
import { createRequire } from 'node:module';
import { test, expect, expectEqual, useTheme } from './harness.mjs';
import { storedState, saveTree } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function installTree(page, tree) {
  await saveTree(page, tree);
  await ready(page);
}

async function openProjectFiles(page, baseURL, change) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = `root:${project.id}`;
  if (change) {
    change(s, root, project);
    await installTree(page, s);
  }
  await page.goto(`${baseURL}#/project/${project.id}/files`);
  await page.waitForSelector('.fv-items, .fv-empty', { timeout: 15000 });
  return { s, project, root };
}

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// axe over the files view and whatever it opened (menus, dialogs), not the rest of the frame.
const settleAnimations = (page) => page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

async function axe(page, what) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  await settleAnimations(page);
  const result = await page.evaluate(() => window.axe.run({ include: [['.fv'], ['.ui-menu'], ['.dv-sheet']] }, { resultTypes: ['violations'] }));
  const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(!bad.length, `${what}: ${bad.map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`).join('\n')}`);
}

const names = (page) => page.locator('.fv-row .fv-label').allTextContents();

test('browse by location: folders first, sorting by name and size, back, forward and up', async ({ page, baseURL, screenshot }) => {
  await openProjectFiles(page, baseURL, (s, root) => {
    const at = '2026-01-01T10:00:00.000Z';
    s.files.push(
      { id: 'e2e-plan9', rootId: root, parentId: null, name: 'Plan 9.txt', kind: 'file', size: 10, modifiedAt: at, content: { type: 'text', text: 'neun' } },
      { id: 'e2e-plan10', rootId: root, parentId: null, name: 'Plan 10.txt', kind: 'file', size: 5, modifiedAt: at, content: { type: 'text', text: 'zehn' }, favorite: true, sourceMailId: 'e2e-mail', cloud: 'online' },
      { id: 'e2e-box', rootId: root, parentId: null, name: 'AAA Kiste', kind: 'folder', modifiedAt: at },
      { id: 'e2e-inner', rootId: root, parentId: 'e2e-box', name: 'Innen', kind: 'folder', modifiedAt: at },
    );
  });
  const list = await names(page);
  const firstFile = list.findIndex((n) => n.includes('.'));
  expect(list.indexOf('AAA Kiste') >= 0 && list.indexOf('AAA Kiste') < firstFile, `folders first: ${list}`);
  expect(list.indexOf('Plan 9.txt') < list.indexOf('Plan 10.txt'), `Plan 9 before Plan 10: ${list}`);
  expectEqual(await row(page, 'Plan 10.txt').locator('.fv-mark').evaluateAll((m) => m.map((e) => e.getAttribute('aria-label'))), ['Angeheftet', 'Aus Mail', 'Nur online'], 'marks after the name');
  await useTheme(page, 'light');
  await axe(page, 'files view');
  await screenshot('browse-light');

  // Size descending (a new column starts descending): Plan 9 (10 B) before Plan 10 (5 B).
  await page.getByRole('columnheader', { name: 'Größe' }).getByRole('button').click();
  const bySize = await names(page);
  expect(bySize.indexOf('Plan 9.txt') < bySize.indexOf('Plan 10.txt'), `by size: ${bySize}`);
  await page.getByRole('columnheader', { name: 'Name' }).getByRole('button').click();

  // Into a folder by double click, up by Alt+Up with the folder selected, back and forward.
  await page.locator('.fv-row', { hasText: 'AAA Kiste' }).dblclick();
  await page.waitForSelector('.fv-row:has-text("Innen")');
  expectEqual(await page.locator('.fv-crumb').last().textContent(), 'AAA Kiste', 'crumb of the folder');
  await page.keyboard.press('Alt+ArrowUp');
  await page.waitForSelector('.fv-row.is-selected:has-text("AAA Kiste")');
  await page.getByRole('button', { name: 'Zurück', exact: true }).click();
  await page.waitForSelector('.fv-row:has-text("Innen")');
  await page.getByRole('button', { name: 'Vorwärts' }).click();
  await page.waitForSelector('.fv-row:has-text("AAA Kiste")');

  // F2 or F4 pressed in the same moment as going up: the field that opens keeps the focus when
  // the list takes it after drawing the new place (a blur would close the field at once).
  for (const [open, field] of [['F2', '.fv-rename'], ['F4', 'input.fv-path']]) {
    await page.locator('.fv-row', { hasText: 'AAA Kiste' }).dblclick();
    await page.waitForSelector('.fv-row:has-text("Innen")');
    await page.evaluate(async (k) => {
      const at = document.querySelector('.fv-items');
      at.focus();
      at.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', altKey: true, bubbles: true, cancelable: true }));
      // The next key comes once the new place is rendered (a microtask later), before its frame.
      await Promise.resolve();
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    }, open);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await page.evaluate((f) => document.activeElement?.matches(f) ?? false, field), `${open} after Alt+Up: the field keeps the focus ` + await page.evaluate(() => JSON.stringify({ a: document.activeElement?.className, r: !!document.querySelector('.fv-rename'), p: !!document.querySelector('input.fv-path'), sel: [...document.querySelectorAll('.fv-row.is-selected')].map((e) => e.textContent) })));
    await page.keyboard.press('Escape');
    await page.waitForSelector(field, { state: 'detached' });
  }

  // Name search lists the matches; the contents search answers that file contents are not read here.
  await page.locator('.fv-search input').fill('Plan 1');
  await page.waitForFunction(() => [...document.querySelectorAll('.fv-row .fv-label')].map((e) => e.textContent).join('|') === 'Plan 10.txt');
  await page.waitForSelector('.fv-contents:has-text("Dateiinhalte werden auf diesem Gerät nicht gelesen")');
  await screenshot('search-index-off');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.fv-contents'));

  // Dark theme and the narrow layout, looked at.
  await useTheme(page, 'dark');
  await screenshot('browse-dark');
  await axe(page, 'files view dark');
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  await screenshot('browse-narrow-dark');
  await useTheme(page, 'light');
  await screenshot('browse-narrow-light');
  await axe(page, 'files view narrow');
});

const fileNode = (root, parentId, id, name, text = '') => ({ id, rootId: root, parentId, name, kind: 'file', size: text.length, modifiedAt: '2026-02-01T09:00:00.000Z', content: { type: 'text', text } });
const folderNode = (root, parentId, id, name) => ({ id, rootId: root, parentId, name, kind: 'folder', modifiedAt: '2026-02-01T09:00:00.000Z' });
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
const inState = async (page, pred) => {
  const s = await storedState(page);
  return s.files.filter(pred);
};
// The saved tree follows the page a moment later: ask again until the check holds.
async function settledState(page, pred, check) {
  const until = Date.now() + 10000;
  for (;;) {
    const files = await inState(page, pred);
    try {
      check(files);
      return files;
    } catch (e) {
      if (Date.now() > until) throw e;
      await page.waitForTimeout(250);
    }
  }
}

test('rename, copy, move, trash and restore by keyboard and by mouse, with drag and drop', async ({ page, baseURL, screenshot }) => {
  const { root } = await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-ziel', 'Ziel'), folderNode(r, null, 'e2e-zwei', 'Zweiter'), fileNode(r, null, 'e2e-notiz', 'Notiz.txt', 'Hallo'), fileNode(r, null, 'e2e-liste', 'Liste.txt', 'a;b'));
  });
  // A rectangle dragged from the empty area below the rows up into them selects the rows it
  // touches; with Ctrl it adds to the selection; the click that ends the drag keeps it.
  const selectedNames = () => page.locator('.fv-row.is-selected .fv-label').allTextContents();
  const rowBox = async (name) => row(page, name).boundingBox();
  const below = await rowBox('Notiz.txt');
  const listeBox = await rowBox('Liste.txt');
  await page.mouse.move(below.x + 300, below.y + below.height + 60);
  await page.mouse.down();
  await page.mouse.move(below.x + 320, below.y + below.height + 40);
  await page.mouse.move(listeBox.x + 320, listeBox.y + listeBox.height / 2, { steps: 4 });
  await page.waitForSelector('.fv-band');
  await page.mouse.up();
  expectEqual((await selectedNames()).sort(), ['Liste.txt', 'Notiz.txt'], 'the rectangle selects the rows it touches');
  expect(!(await page.locator('.fv-band').count()), 'the rectangle goes when the button is released');
  const zielBox = await rowBox('Ziel');
  await page.keyboard.down('Control');
  await page.mouse.move(below.x + 300, below.y + below.height + 60);
  await page.mouse.down();
  await page.mouse.move(zielBox.x + 300, zielBox.y + 5, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.up('Control');
  expectEqual((await selectedNames()).sort(), ['Liste.txt', 'Notiz.txt', 'Zweiter', 'Ziel'].sort(), 'with Ctrl the rectangle adds to the selection');
  await page.mouse.click(below.x + 300, below.y + below.height + 60);
  expectEqual(await selectedNames(), [], 'a click on the empty area clears the selection');

  // Keyboard: F2 renames the selected file (the field selects the name without its extension).
  await row(page, 'Notiz.txt').click();
  await page.keyboard.press('F2');
  await page.keyboard.type('Bericht');
  await page.keyboard.press('Enter');
  await row(page, 'Bericht.txt').waitFor();
  // A name with a slash is refused and the field opens again.
  await page.keyboard.press('F2');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('a/b.txt');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.app-toast:has-text("Ein Name darf keines dieser Zeichen enthalten")');
  await page.locator('.fv-rename').waitFor();
  await page.keyboard.press('Escape');

  // Copy with Ctrl+C, paste into Ziel with Ctrl+V; cut with Ctrl+X moves.
  await row(page, 'Bericht.txt').click();
  await page.keyboard.press('Control+c');
  await row(page, 'Ziel').dblclick();
  await page.waitForSelector('.fv-empty');
  await page.locator('.fv-main').click({ position: { x: 200, y: 200 } });
  await page.keyboard.press('Control+v');
  await row(page, 'Bericht.txt').waitFor();
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Liste.txt').click();
  await page.keyboard.press('Control+x');
  await page.waitForSelector('.fv-row.is-cut');
  await row(page, 'Zweiter').click();
  await page.keyboard.press('Enter');
  await page.waitForSelector('.fv-empty');
  await page.locator('.fv-main').click({ position: { x: 200, y: 200 } });
  await page.keyboard.press('Control+v');
  await row(page, 'Liste.txt').waitFor();
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Zweiter').waitFor();
  expectEqual((await names(page)).sort(), ['Bericht.txt', 'Zweiter', 'Ziel'].sort(), 'top after copy and move');

  // Delete moves to the trash with an undo toast.
  await row(page, 'Bericht.txt').click();
  await page.keyboard.press('Delete');
  await page.waitForSelector('.app-toast:has-text("in den Papierkorb verschoben")');
  await page.waitForFunction(() => ![...document.querySelectorAll('.fv-label')].some((e) => e.textContent === 'Bericht.txt'));

  // Mouse: the context menu renames; dragging a folder onto another moves it; dragging onto Papierkorb trashes.
  await row(page, 'Zweiter').click({ button: 'right' });
  await page.getByRole('menuitem', { name: /^Umbenennen/ }).click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Zweiter Ordner');
  await page.keyboard.press('Enter');
  await row(page, 'Zweiter Ordner').waitFor();
  await row(page, 'Zweiter Ordner').dragTo(row(page, 'Ziel'));
  await page.waitForSelector('.app-toast:has-text("verschoben nach „Ziel“")');
  expectEqual(await names(page), ['Ziel'], 'only Ziel left at the top');
  await row(page, 'Ziel').dblclick();
  await row(page, 'Zweiter Ordner').waitFor();
  await row(page, 'Bericht.txt').dragTo(page.locator('.fv-nav-row', { hasText: 'Papierkorb' }));
  await page.waitForSelector('.app-toast:has-text("in den Papierkorb verschoben")');

  // The trash lists both deleted files; restore one by its toolbar button.
  await page.locator('.fv-nav-row', { hasText: 'Papierkorb' }).click();
  await row(page, 'Bericht.txt').first().waitFor();
  expectEqual(await page.locator('.fv-row').count(), 2, 'two items in the trash');
  await screenshot('trash');
  await axe(page, 'trash');
  await row(page, 'Bericht.txt').first().click();
  await page.getByRole('button', { name: 'Wiederherstellen', exact: true }).click();
  await page.waitForSelector('.app-toast:has-text("wiederhergestellt")');
  expectEqual(await page.locator('.fv-row').count(), 1, 'one left in the trash');
  await settledState(page, (f) => f.rootId === root && !f.trashedAt, (live) => {
    expect(live.some((f) => f.name === 'Bericht.txt'), 'restored file is live in the saved state');
    expect(live.some((f) => f.name === 'Zweiter Ordner' && f.parentId === 'e2e-ziel'), 'moved folder sits in Ziel in the saved state');
  });
});

test('narrow layout: the selection bar moves and copies through the folder sheet, the New sheet makes a folder', async ({ page, baseURL, screenshot }) => {
  const { root } = await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-ziel', 'Ziel'), folderNode(r, 'e2e-ziel', 'e2e-tief', 'Tief'), fileNode(r, null, 'e2e-notiz', 'Notiz.txt', 'Hallo'), fileNode(r, null, 'e2e-liste', 'Liste.txt', 'a;b'));
  });
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow .fv-fab');

  // A selected item brings the selection bar instead of the New button (a plain click here opens; Ctrl+click selects).
  await row(page, 'Notiz.txt').click({ modifiers: ['Control'] });
  await page.waitForSelector('.fv-selbar');
  expect(!(await page.locator('.fv-fab').count()), 'no New button while something is selected');
  expect((await page.textContent('.fv-selbar-count')).includes('1 ausgewählt'), 'the bar counts the selection');
  await screenshot('narrow-selection-dark');
  await axe(page, 'selection bar');

  // Move: the sheet starts at the shown folder; the folder being moved cannot take itself.
  await useTheme(page, 'dark');
  await page.locator('.fv-selbar').getByRole('button', { name: 'Verschieben' }).click();
  const sheet = page.getByRole('dialog', { name: '1 Element verschieben' });
  await sheet.waitFor();
  await settleAnimations(page);
  await screenshot('narrow-move-sheet-dark');
  await axe(page, 'move sheet');
  await sheet.getByRole('button', { name: /^Ziel/ }).click();
  await sheet.getByRole('button', { name: /^Tief/ }).waitFor();
  await sheet.getByRole('button', { name: 'Hierher verschieben' }).click();
  await page.waitForSelector('.app-toast:has-text("verschoben nach „Ziel“")');
  await page.waitForFunction(() => ![...document.querySelectorAll('.fv-label')].some((e) => e.textContent === 'Notiz.txt'));

  // A folder of the selection cannot take the items; in a move it is marked as being moved.
  await row(page, 'Ziel').click({ modifiers: ['Control'] });
  await row(page, 'Liste.txt').click({ modifiers: ['Control'] });
  await page.locator('.fv-selbar').getByRole('button', { name: 'Verschieben' }).click();
  const two = page.getByRole('dialog', { name: '2 Elemente verschieben' });
  await two.waitFor();
  expect(await two.getByRole('button', { name: /^Ziel.*wird verschoben/ }).isDisabled(), 'the moved folder cannot be the target');
  await two.getByRole('radio', { name: 'Kopieren' }).click();
  const asCopy = page.getByRole('dialog', { name: '2 Elemente kopieren' }).getByRole('button', { name: /^Ziel/ });
  expect((await asCopy.isDisabled()) && !(await asCopy.textContent()).includes('wird verschoben'), 'a copy cannot go into the copied folder either, and no move is named');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  // Copy from the bar: the copy lands in Ziel and the original stays.
  await row(page, 'Ziel').click({ modifiers: ['Control'] });
  await page.locator('.fv-selbar').getByRole('button', { name: 'Kopieren' }).click();
  const copy = page.getByRole('dialog', { name: '1 Element kopieren' });
  await copy.getByRole('button', { name: /^Ziel/ }).click();
  await copy.getByRole('button', { name: 'Hierher kopieren' }).click();
  await page.waitForSelector('.app-toast:has-text("kopiert nach „Ziel“")');
  await page.locator('.fv-selbar').getByRole('button', { name: 'Auswahl beenden' }).click();

  // A click opens in the narrow layout. In a folder the bar goes back to the parent by name; the title's menu lists the path.
  await row(page, 'Ziel').click();
  await row(page, 'Notiz.txt').waitFor();
  await screenshot('narrow-folder-dark');
  await page.locator('.fv-npath-title').click();
  // Narrow menus open as a sheet.
  const pathMenu = page.locator('.dv-sheet, .ui-menu');
  await pathMenu.getByText('Ziel', { exact: true }).waitFor();
  expect(await pathMenu.getByText('Neubau Einfamilienhaus Berger', { exact: true }).count() > 0, 'the path menu lists the root');
  await page.keyboard.press('Escape');
  await pathMenu.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: /^Zurück zu / }).click();
  await page.waitForSelector('.fv-row.is-selected:has-text("Ziel")');
  await page.locator('.fv-selbar').getByRole('button', { name: 'Auswahl beenden' }).click();

  // New: the sheet names the target folder and makes a folder there.
  await useTheme(page, 'light');
  await page.locator('.fv-fab').click();
  const newSheet = page.getByRole('dialog', { name: 'Neu' });
  await newSheet.waitFor();
  await settleAnimations(page);
  await screenshot('narrow-new-sheet-light');
  await axe(page, 'new sheet');
  await newSheet.getByRole('button', { name: 'Ordner', exact: true }).click();
  await page.locator('.fv-rename').waitFor();
  await page.keyboard.press('Enter');
  await settledState(page, (f) => f.rootId === root && !f.trashedAt, (live) => {
    expect(live.some((f) => f.name === 'Notiz.txt' && f.parentId === 'e2e-ziel'), 'moved into Ziel');
    expect(live.some((f) => f.name === 'Liste.txt' && f.parentId === 'e2e-ziel') && live.some((f) => f.name === 'Liste.txt' && f.parentId === null), 'copied into Ziel, original kept');
    expect(live.some((f) => f.name === 'Neuer Ordner' && f.parentId === null), 'a new folder at the top');
  });
});

test('10,000 entries: windowed rows while scrolling, sorting, and the cursor at the end', async ({ page, baseURL }) => {
  await openProjectFiles(page, baseURL, (s, r) => {
    s.files.push(folderNode(r, null, 'e2e-gross', 'Grosser Ordner'));
    for (let i = 0; i < 10000; i++) {
      s.files.push({ id: `e2e-g${i}`, rootId: r, parentId: 'e2e-gross', name: `Messpunkt ${i}.txt`, kind: 'file', size: (i * 7919) % 100000, modifiedAt: new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString() });
    }
  });
  await row(page, 'Grosser Ordner').dblclick();
  await row(page, 'Messpunkt 0.txt').waitFor();
  const rendered = await page.locator('.fv-row').count();
  expect(rendered < 120, `only the visible rows are drawn (${rendered})`);
  const status = await page.textContent('.fv-status');
  expect(/10[.,\u202f ]?000 Elemente/.test(status), `status counts all entries: ${status}`);
  await page.getByRole('columnheader', { name: 'Größe' }).getByRole('button').click();
  await page.waitForFunction(() => document.querySelector('.fv-row .fv-label')?.textContent !== 'Messpunkt 0.txt');

  const longest = await page.evaluate(async () => {
    const tasks = [];
    const obs = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
    obs.observe({ type: 'longtask', buffered: false });
    const el = document.querySelector('.fv-scroll');
    const frame = () => new Promise((ok) => requestAnimationFrame(() => ok()));
    for (let i = 0; i < 120; i++) {
      el.scrollTop += 900;
      await frame();
    }
    for (let i = 0; i < 40; i++) {
      el.scrollTop = Math.random() * el.scrollHeight;
      await frame();
    }
    el.scrollTop = el.scrollHeight;
    await frame();
    await new Promise((ok) => setTimeout(ok, 300));
    obs.disconnect();
    return { max: Math.max(0, ...tasks), count: tasks.length, rows: document.querySelectorAll('.fv-row').length };
  });
  // The timing itself is the scroll benchmark's (interface/files/view/bench), measured against a peer.
  console.log(`     longest task while scrolling: ${Math.round(longest.max)} ms`);
  expect(longest.rows < 120, `rows drawn at the end: ${longest.rows}`);
  await page.locator('.fv-items').focus();
  await page.keyboard.press('End');
  await page.waitForSelector('.fv-row.is-cursor.is-selected');
  expectEqual(await page.locator('.fv-row.is-cursor .fv-label').textContent(), await page.evaluate(() => [...document.querySelectorAll('.fv-row .fv-label')].pop().textContent), 'End puts the cursor on the last entry, in view');
  // Rows are reused for the items that scroll in: back at the top none of them still shows the
  // selected last entry, and each row names the item it stands for.
  const top = await page.evaluate(async () => {
    const el = document.querySelector('.fv-scroll');
    el.scrollTop = 0;
    await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));
    const rows = [...document.querySelectorAll('.fv-row')];
    return {
      selected: rows.filter((r) => r.classList.contains('is-selected') || r.getAttribute('aria-selected') === 'true').length,
      mismatched: rows.filter((r) => r.id !== `fv-row-${r.dataset.id}`).length,
      wrongName: rows.filter((r) => r.querySelector('.fv-label').textContent !== `Messpunkt ${r.dataset.id.slice('e2e-g'.length)}.txt`).length,
      distinct: new Set(rows.map((r) => r.dataset.id)).size === rows.length,
    };
  });
  expectEqual(top, { selected: 0, mismatched: 0, wrongName: 0, distinct: true }, 'rows at the top after scrolling back');
});

test('a ZIP with a climbing member opens without it and extracts nothing outside; a text file is edited and saved', async ({ page, baseURL, screenshot }) => {
  const { zipSync, strToU8 } = await import('fflate');
  const { root } = await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(fileNode(r, null, 'e2e-readme', 'Liesmich.md', '# Titel\n\n<script>window.__bad = 1</script>\n\n![fern](https://example.org/x.png) Text'));
  });
  const zip = zipSync({ 'Pakete/Plan.txt': strToU8('Plan A'), 'Pakete/Leer/': new Uint8Array(0), '../../x': strToU8('draussen'), '__MACOSX/._Plan.txt': strToU8('fork') });
  await page.locator('.fv-file-input').setInputFiles({ name: 'Lieferung.zip', mimeType: 'application/zip', buffer: Buffer.from(zip) });
  await row(page, 'Lieferung.zip').dblclick();
  await row(page, 'Pakete').waitFor();
  expectEqual(await names(page), ['Pakete'], 'the archive top holds only Pakete');
  await row(page, 'Pakete').dblclick();
  await row(page, 'Plan.txt').waitFor();
  expectEqual((await names(page)).sort(), ['Leer', 'Plan.txt'], 'entries of Pakete');
  await screenshot('archive');
  await axe(page, 'archive');
  await row(page, 'Plan.txt').dblclick();
  await page.waitForSelector('.fv-look textarea');
  expectEqual(await page.inputValue('.fv-look textarea'), 'Plan A', 'archive entry text');
  expect(await page.locator('.fv-look textarea').getAttribute('readonly') !== null, 'archive entries are read-only');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Alle entpacken' }).click();
  await page.waitForSelector('.app-toast:has-text("entpackt nach „Lieferung“")');
  await settledState(page, (f) => f.rootId === root && !f.trashedAt, (made) => {
    const byId = new Map(made.map((f) => [f.id, f]));
    const path = (f) => (f.parentId && byId.get(f.parentId) ? `${path(byId.get(f.parentId))}/${f.name}` : f.name);
    expectEqual(made.map(path).sort(), ['Liesmich.md', 'Lieferung', 'Lieferung.zip', 'Lieferung/Pakete', 'Lieferung/Pakete/Leer', 'Lieferung/Pakete/Plan.txt'].sort(), 'extracted tree, nothing named x');
  });

  // A Markdown file renders sanitised, then is edited and saved with Ctrl+S.
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Pakete').waitFor();
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Liesmich.md').dblclick();
  await page.waitForSelector('.fv-look-md h1');
  expect(!(await page.evaluate(() => window.__bad)), 'no script ran');
  expectEqual(await page.locator('.fv-look-md img').getAttribute('src'), null, 'remote image has no source');
  await screenshot('markdown');
  await page.getByRole('radio', { name: 'Text bearbeiten' }).click();
  await page.locator('.fv-look textarea').fill('# Neu\n\nGeändert');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.app-toast:has-text("„Liesmich.md“ gespeichert")');
  await page.keyboard.press('Escape');
  await settledState(page, (f) => f.id === 'e2e-readme', (saved) => expectEqual(saved[0].content, { type: 'text', text: '# Neu\n\nGeändert' }, 'saved text'));
});

// The bytes the blob store holds under a key.
async function blobBytes(page, key) {
  const data = await page.evaluate(async (k) => {
    const open = indexedDB.open('drovanta-projects-blobs');
    const db = await new Promise((ok, fail) => {
      open.onsuccess = () => ok(open.result);
      open.onerror = () => fail(open.error);
    });
    const req = db.transaction('blobs').objectStore('blobs').get(k);
    const rec = await new Promise((ok, fail) => {
      req.onsuccess = () => ok(req.result);
      req.onerror = () => fail(req.error);
    });
    db.close();
    if (!rec) return null;
    // The store keeps a Blob; records from before it keep an ArrayBuffer.
    return [...new Uint8Array(rec.data instanceof Blob ? await rec.data.arrayBuffer() : rec.data)];
  }, key);
  return data && Buffer.from(data);
}

test('a text file in windows-1252 with CRLF is edited in place and saved in its own encoding and line ends', async ({ page, baseURL, screenshot }) => {
  await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
  });
  // "Maße\r\nFläche" in windows-1252: no UTF-8, so the file keeps its bytes.
  const latin = Buffer.from([0x4d, 0x61, 0xdf, 0x65, 0x0d, 0x0a, 0x46, 0x6c, 0xe4, 0x63, 0x68, 0x65]);
  await page.locator('.fv-file-input').setInputFiles({ name: 'Maße.txt', mimeType: 'text/plain', buffer: latin });
  await row(page, 'Maße.txt').click();
  const editor = page.locator('.fvp textarea');
  await editor.waitFor();
  expectEqual(await editor.inputValue(), 'Maße\nFläche', 'decoded as windows-1252');
  await editor.press('End');
  await editor.pressSequentially('\n€ 12');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.app-toast:has-text("„Maße.txt“ gespeichert")');
  await screenshot('text-encoding');
  const [saved] = await settledState(page, (f) => f.name === 'Maße.txt', (files) => expect(files[0]?.content?.type === 'blob' && files[0].size === 18, `saved as bytes: ${JSON.stringify(files[0])}`));
  const bytes = await blobBytes(page, saved.content.key);
  expectEqual([...bytes], [...latin, 0x0d, 0x0a, 0x80, 0x20, 0x31, 0x32], 'windows-1252 with CRLF, the euro as byte 80');

  // A UTF-8 text with CRLF keeps CRLF, and closing quick look with unsaved changes saves them.
  await page.locator('.fv-file-input').setInputFiles({ name: 'Liste.txt', mimeType: 'text/plain', buffer: Buffer.from('eins\r\nzwei') });
  await row(page, 'Liste.txt').click();
  await page.keyboard.press('Space');
  const look = page.locator('.fv-look textarea');
  await look.waitFor();
  await look.press('Control+End');
  await look.pressSequentially('\ndrei');
  await look.press('Escape');
  await page.waitForSelector('.fv-look', { state: 'detached' });
  await settledState(page, (f) => f.name === 'Liste.txt', (files) => expectEqual(files[0]?.content, { type: 'text', text: 'eins\r\nzwei\r\ndrei' }, 'saved on close with CRLF'));
});

test('a Word document made from a template has its placeholders filled', async ({ page, baseURL, screenshot }) => {
  const { project, root } = await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
  });
  await page.getByRole('button', { name: 'Weitere Aktionen' }).click();
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: /^Neu$/ }).click();
  await page.getByRole('menuitem', { name: /^Neu aus Vorlage/ }).click();
  await page.getByRole('option', { name: 'Anschreiben Auftraggeber.docx' }).click();
  await page.waitForSelector('.ft-token');
  await screenshot('from-template');
  await axe(page, 'template dialog');
  await page.locator('.ft-dialog').getByRole('button', { name: 'Erstellen', exact: true }).click();
  await page.waitForSelector('.ft-dialog', { state: 'detached' });
  const [made] = await settledState(page, (f) => f.rootId === root && f.name.endsWith('.docx'), (files) => expectEqual(files.map((f) => f.name), ['Anschreiben Auftraggeber.docx'], 'one new document'));
  await row(page, 'Anschreiben Auftraggeber.docx').waitFor();
  const { unzipSync, strFromU8 } = await import('fflate');
  const xml = strFromU8(unzipSync(new Uint8Array(await blobBytes(page, made.content.key)))['word/document.xml']);
  const text = xml.replace(/<[^>]+>/g, '');
  expect(text.includes(`Projekt ${project.number} – ${project.name}`), `number and name filled, though split over runs: ${text}`);
  expect(!/f\{projekt\./.test(text), `no project placeholder left: ${text}`);
});

test('a pasted SharePoint address and a pasted local path land on their folder', async ({ page, baseURL }) => {
  const { s, root } = await openProjectFiles(page, baseURL, (st, r) => {
    st.files.push(folderNode(r, null, 'e2e-lp', 'Lagepläne'), folderNode(r, 'e2e-lp', 'e2e-lp2', 'Entwurf 2'), fileNode(r, 'e2e-lp2', 'e2e-lpf', 'Skizze.txt', 'x'));
    const rt = st.fileRoots.find((x) => x.id === r);
    rt.localPaths = { ...(rt.localPaths ?? {}), 'dev-e2e': 'C:\\Projekte\\Berger' };
  });
  const rt = s.fileRoots.find((x) => x.id === root);
  const web = `${rt.storage.url}/${encodeURIComponent(rt.storage.path)}/Lagepl%C3%A4ne/Entwurf%202`;
  await page.keyboard.press('F4');
  await page.locator('input.fv-path').fill(web);
  await page.keyboard.press('Enter');
  await row(page, 'Skizze.txt').waitFor();
  expectEqual(await page.locator('.fv-crumb').last().textContent(), 'Entwurf 2', 'landed in the folder of the address');
  const bar = await page.getByRole('navigation', { name: 'Pfad' }).boundingBox();
  await page.mouse.click(bar.x + bar.width - 12, bar.y + bar.height / 2);
  await page.locator('input.fv-path').fill('C:\\Projekte\\Berger\\Lagepläne\\Entwurf 2\\Skizze.txt');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.fv-row.is-selected:has-text("Skizze.txt")');
  // A misspelled last part opens the nearest folder and names what is missing.
  await page.keyboard.press('Control+l');
  await page.locator('input.fv-path').fill('C:\\Projekte\\Berger\\Lagepläne\\Entwurf 3');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.app-toast:has-text("Im Projekt nicht gefunden: Entwurf 3")');
  expectEqual(await page.locator('.fv-crumb').last().textContent(), 'Lagepläne', 'nearest folder');
  // The word for the trash opens the trash.
  await page.keyboard.press('F4');
  await page.locator('input.fv-path').fill('Papierkorb');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.fv-crumb:has-text("Papierkorb")');
});

// ---------------------------------------------------------------- preview pane, downloads, ZIP, share and properties

// Bytes of a ZIP as { path: text } (folders as "path/": "").
async function unzipText(buffer) {
  const { unzipSync, strFromU8 } = await import('fflate');
  return Object.fromEntries(Object.entries(unzipSync(new Uint8Array(buffer))).map(([k, v]) => [k, strFromU8(v)]).sort(([a], [b]) => (a < b ? -1 : 1)));
}

async function downloaded(page, action) {
  const [download] = await Promise.all([page.waitForEvent('download'), action()]);
  const { readFile } = await import('node:fs/promises');
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

test('the preview pane edits a text file in place; downloads, compressing, share and properties by mouse and keyboard', async ({ page, baseURL, screenshot }) => {
  const { root } = await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(
      folderNode(r, null, 'e2e-akte', 'Akte'),
      fileNode(r, 'e2e-akte', 'e2e-innen', 'Innen.txt', 'innen'),
      folderNode(r, 'e2e-akte', 'e2e-leer', 'Leer'),
      fileNode(r, null, 'e2e-notiz', 'Notiz.txt', 'Hallo Welt'),
      { id: 'e2e-foto', rootId: r, parentId: null, name: 'Baustelle.jpg', kind: 'file', size: 1000, modifiedAt: '2026-02-01T09:00:00.000Z', content: { type: 'generated', preview: 'photo', seed: 3, title: 'Baustelle' } },
    );
  });

  // One file: after a moment the pane shows its text, which is edited and saved there with Ctrl+S.
  await row(page, 'Notiz.txt').click();
  await page.waitForSelector('.fvp textarea');
  expectEqual(await page.locator('.fvp-name').textContent(), 'Notiz.txt', 'pane head');
  expectEqual(await page.inputValue('.fvp textarea'), 'Hallo Welt', 'text in the pane');
  await page.locator('.fvp textarea').fill('Hallo Vorschau');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.app-toast:has-text("„Notiz.txt“ gespeichert")');
  await settledState(page, (f) => f.id === 'e2e-notiz', (n) => expectEqual(n[0].content, { type: 'text', text: 'Hallo Vorschau' }, 'saved from the pane'));
  await useTheme(page, 'light');
  await row(page, 'Baustelle.jpg').click();
  await page.waitForSelector('.fvp-picture canvas.dv-generated');
  await screenshot('preview-light');
  await axe(page, 'preview pane');
  await useTheme(page, 'dark');
  await screenshot('preview-dark');
  await axe(page, 'preview pane dark');

  // Alt+P turns the pane off and on; several items show their count and total.
  await row(page, 'Baustelle.jpg').click();
  await page.keyboard.press('Alt+p');
  await page.waitForFunction(() => !document.querySelector('.fvp'));
  await page.keyboard.press('Alt+p');
  await row(page, 'Akte').click({ modifiers: ['Control'] });
  await page.waitForSelector('.fvp.is-several');
  expect((await page.locator('.fvp-count').textContent()).includes('2 Elemente ausgewählt'), 'count of several');

  // Download: one file as it is; a folder and a file as Dateien.zip with the folder's empty subfolder.
  await row(page, 'Notiz.txt').click();
  await page.waitForSelector('.fvp-name:has-text("Notiz.txt")');
  const one = await downloaded(page, () => page.locator('.fvp').getByRole('button', { name: 'Herunterladen' }).click());
  expectEqual([one.name, one.bytes.toString()], ['Notiz.txt', 'Hallo Vorschau'], 'single download');
  await row(page, 'Akte').click({ modifiers: ['Control'] });
  await row(page, 'Akte').click({ button: 'right' });
  const zip = await downloaded(page, () => page.getByRole('menuitem', { name: 'Als ZIP herunterladen' }).click());
  expectEqual(zip.name, 'Dateien.zip', 'ZIP name of several');
  await page.waitForSelector('.app-toast:has-text("ZIP wird erstellt")', { state: 'detached', timeout: 3000 });
  expectEqual(await unzipText(zip.bytes), { 'Akte/Innen.txt': 'innen', 'Akte/Leer/': '', 'Notiz.txt': 'Hallo Vorschau' }, 'ZIP contents, the empty folder as its own entry');
  // A sample picture downloads as a real JPEG.
  await row(page, 'Baustelle.jpg').click();
  await page.waitForSelector('.fvp-name:has-text("Baustelle.jpg")');
  const jpg = await downloaded(page, () => page.locator('.fvp').getByRole('button', { name: 'Herunterladen' }).click());
  expectEqual([jpg.name, jpg.bytes[0], jpg.bytes[1]], ['Baustelle.jpg', 0xff, 0xd8], 'sample picture as JPEG');

  // Compress the folder and the note: a new Archiv.zip beside them, selected, which opens with both inside.
  await row(page, 'Notiz.txt').click();
  await row(page, 'Akte').click({ modifiers: ['Control'] });
  await row(page, 'Akte').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Als ZIP komprimieren' }).click();
  await page.waitForSelector('.app-toast:has-text("„Archiv.zip“ erstellt")');
  expectEqual(await page.locator('.app-toast:has-text("Wird komprimiert")').count(), 0, 'the working toast went with the result');
  await row(page, 'Archiv.zip').waitFor();
  await page.waitForSelector('.fvp-name:has-text("Archiv.zip")');
  await page.waitForSelector('.fvp-zip-table');
  expectEqual(await page.locator('.fvp-zip-table tbody td:first-child').allTextContents(), ['Innen.txt', 'Notiz.txt'], 'file entries in the archive preview');
  await screenshot('preview-archive-dark');
  await row(page, 'Archiv.zip').dblclick();
  await row(page, 'Akte').waitFor();
  expectEqual((await names(page)).sort(), ['Akte', 'Notiz.txt'], 'the new archive holds both');
  await page.keyboard.press('Alt+ArrowUp');
  // The archive holds an Akte too: wait for the folder's own listing.
  await row(page, 'Archiv.zip').waitFor();

  // Properties by Alt+Enter, share from the menu: the kit's dialogs.
  await row(page, 'Akte').click();
  await page.keyboard.press('Alt+Enter');
  const props = page.getByRole('dialog', { name: 'Eigenschaften' });
  await props.waitFor();
  expect((await props.textContent()).includes('Akte'), 'properties of the folder');
  await page.keyboard.press('Escape');
  await props.waitFor({ state: 'detached' });
  await row(page, 'Notiz.txt').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Freigeben' }).click();
  await page.getByRole('dialog').filter({ hasText: 'Notiz.txt' }).waitFor();
  await screenshot('share-dark');
  await page.keyboard.press('Escape');

  // The narrow layout: the pane does not fit beside the list at 375 px.
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  // Notiz.txt selected (by Ctrl+click where it is not: a plain click opens in the narrow layout).
  if (!(await row(page, 'Notiz.txt').evaluate((e) => e.classList.contains('is-selected')))) await row(page, 'Notiz.txt').click({ modifiers: ['Control'] });
  await page.waitForSelector('.fv-selbar');
  await page.waitForTimeout(600);
  expect(!(await page.locator('.fvp').count()), 'no pane at 375 px');
  await screenshot('preview-narrow-dark');
  await settledState(page, (f) => f.rootId === root && f.name === 'Archiv.zip', (z) => expectEqual(z.length, 1, 'one archive made'));
});

// ---------------------------------------------------------------- This PC and its drives

test('This PC shows the drives as cards; a drive opens, is pinned, ejected and shown away', async ({ page, baseURL, screenshot }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/personal/files`);
  await ready(page);
  await page.locator('.fv-nav-row', { hasText: 'Dieser PC' }).click();
  const card = (name) => page.locator('.fvd-card', { hasText: name });
  await card('AUSSENDIENST').waitFor();
  expectEqual(await page.locator('.fvd-title').allTextContents(), ['Geräte und Laufwerke'], 'only the devices group without network drives');
  expectEqual(await page.locator('.fvd-card').count(), 3, 'three demo drives');
  expect((await card('Daten (D:)').textContent()).includes('frei von'), 'free space shown');
  await useTheme(page, 'light');
  await screenshot('thispc-light');
  await axe(page, 'This PC');

  // Keyboard: Enter opens the focused drive, Alt+Up returns to This PC.
  await card('AUSSENDIENST').click();
  await page.keyboard.press('Enter');
  await row(page, 'Unterlagen').waitFor();
  expect((await page.locator('.fv-path').textContent()).includes('Dieser PC'), 'crumbs begin at This PC');
  await page.keyboard.press('Alt+ArrowUp');
  await card('AUSSENDIENST').waitFor();

  // Ejecting an unpinned drive removes its card; plugged in again it returns.
  await card('AUSSENDIENST').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Auswerfen' }).click();
  await page.waitForSelector('.app-toast:has-text("kann entfernt werden")');
  await card('AUSSENDIENST').waitFor({ state: 'detached' });
  await page.evaluate(() => window.__drovantaDrives.plug());
  await card('AUSSENDIENST').waitFor();

  // A pinned drive stays while it is away, greyed with when it was last seen; opening it says so.
  await card('AUSSENDIENST').click({ button: 'right' });
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: 'Angeheftet lassen' }).click();
  await page.waitForSelector('.app-toast:has-text("angeheftet")');
  await page.evaluate(() => window.__drovantaDrives.unplug());
  await page.waitForSelector('.fvd-card.is-away');
  expect((await card('AUSSENDIENST').textContent()).includes('Nicht eingesteckt · Zuletzt gesehen'), 'away text');
  await useTheme(page, 'dark');
  await screenshot('thispc-away-dark');
  await axe(page, 'This PC dark');
  await card('AUSSENDIENST').dblclick();
  await page.waitForSelector('.fv-empty:has-text("nicht eingesteckt")');
  const s = await storedState(page);
  const root = s.fileRoots.find((r) => r.drive?.volume === 'DEMO0E03');
  expect(root?.drive?.pinned && !Object.keys(root.localPaths ?? {}).length, 'pinned root kept without a path on this device');
});

// ---------------------------------------------------------------- folder upload and its name conflicts

test('a picked folder uploads with its subfolders; a name already there asks to keep both or replace', async ({ page, baseURL, screenshot }) => {
  const { mkdtemp, mkdir, writeFile } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const base = await mkdtemp(join(tmpdir(), 'fv-upload-'));
  const picked = join(base, 'Lieferung');
  await mkdir(join(picked, 'Unter'), { recursive: true });
  await writeFile(join(picked, 'Plan.txt'), 'Plan B');
  await writeFile(join(picked, 'Unter', 'Detail.txt'), 'Detail');
  const { root } = await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-lief', 'Lieferung'), fileNode(r, 'e2e-lief', 'e2e-alt', 'Alt.txt', 'alt'));
  });
  const uploadFolder = async () => {
    await page.locator('.fv-main').click({ button: 'right', position: { x: 300, y: 300 } });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('menuitem', { name: /^Ordner hochladen/ }).click()]);
    await chooser.setFiles(picked);
  };
  const tree = async (check) =>
    settledState(page, (f) => f.rootId === root && !f.trashedAt, (files) => {
      const byId = new Map(files.map((f) => [f.id, f]));
      const path = (f) => (f.parentId && byId.get(f.parentId) ? `${path(byId.get(f.parentId))}/${f.name}` : f.name);
      check(files.map(path).sort());
    });

  // Keep both (by keyboard: the dialog's first focus): a second folder with a number.
  await useTheme(page, 'light');
  await uploadFolder();
  const dialog = page.getByRole('dialog').filter({ hasText: 'Beide behalten' });
  await dialog.waitFor();
  expect((await dialog.textContent()).includes('Lieferung'), 'the dialog names the folder');
  await screenshot('upload-conflict-light');
  const axeDialog = async (what) => {
    const result = await page.evaluate(() => window.axe.run({ include: [['[role="dialog"]']] }, { resultTypes: ['violations'] }));
    const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    expect(!bad.length, `${what}: ${bad.map((v) => v.id).join(', ')}`);
  };
  await axe(page, 'files view under the conflict dialog');
  await axeDialog('conflict dialog');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.app-toast:has-text("Dateien hochgeladen nach")');
  await tree((paths) => expectEqual(paths, ['Lieferung', 'Lieferung (2)', 'Lieferung (2)/Plan.txt', 'Lieferung (2)/Unter', 'Lieferung (2)/Unter/Detail.txt', 'Lieferung/Alt.txt'], 'kept both'));

  // Replace (by mouse): the picked folder merges into the one of that name.
  await useTheme(page, 'dark');
  await uploadFolder();
  await dialog.waitFor();
  await screenshot('upload-conflict-dark');
  await axeDialog('conflict dialog dark');
  await dialog.getByRole('button', { name: /ersetzen/ }).click();
  await tree((paths) => expectEqual(paths, ['Lieferung', 'Lieferung (2)', 'Lieferung (2)/Plan.txt', 'Lieferung (2)/Unter', 'Lieferung (2)/Unter/Detail.txt', 'Lieferung/Alt.txt', 'Lieferung/Plan.txt', 'Lieferung/Unter', 'Lieferung/Unter/Detail.txt'], 'merged on replace'));
  const plan = (await inState(page, (f) => f.rootId === root && f.name === 'Plan.txt' && f.parentId === 'e2e-lief'))[0];
  expectEqual(plan.content, { type: 'text', text: 'Plan B' }, 'uploaded text kept as text');

  // Skip leaves everything as it is; the narrow layout shows the dialog too.
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  await uploadFolder();
  await dialog.waitFor();
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
  await screenshot('upload-conflict-narrow-dark');
  await dialog.getByRole('button', { name: /Überspringen/ }).click();
  await dialog.waitFor({ state: 'detached' });
  expectEqual((await inState(page, (f) => f.rootId === root && !f.trashedAt)).length, 9, 'nothing added on skip');
});

// ---------------------------------------------------------------- content hits

test('content hits: text files whose words start with the query, their spots, more spots, and opening one', async ({ page, baseURL, screenshot }) => {
  const lines = ['Protokoll der Begehung', 'Plankopf 2024 geprüft', 'Höhe am Plankopf 2024 notiert', 'nichts', 'Plankopfdaten 2024', 'Plankopf 2024 Ende'];
  await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-akte', 'Akte'), fileNode(r, 'e2e-akte', 'e2e-proto', 'Protokoll.txt', lines.join('\n')), fileNode(r, null, 'e2e-other', 'Plankopf nur.txt', 'Plankopf ohne Jahr'));
  });
  await page.locator('.fv-search input').fill('plankopf 2024');
  const hit = page.locator('.fvc-hit', { hasText: 'Protokoll.txt' });
  await hit.waitFor();
  expectEqual(await page.locator('.fvc-hit').count(), 1, 'only the file holding both words (names do not count)');
  expect((await hit.locator('.fvc-where').textContent()).endsWith('Akte'), 'where it lies');
  expectEqual(await hit.locator('.fvc-spot').count(), 2, 'two spots shown first');
  expectEqual(await hit.locator('.fvc-spot').first().locator('mark').allTextContents(), ['Plankopf', '2024'], 'matches marked');
  expect((await hit.locator('.fvc-spot').first().textContent()).includes('Z. 2'), 'line of the spot');
  expect((await page.locator('.fv-contents').textContent()).includes('nicht gelesen'), 'this device reads no contents: said beside the hits');
  await useTheme(page, 'light');
  await screenshot('contents-light');
  await axe(page, 'content hits');

  // By keyboard: Tab reaches "+2 Stellen", Enter shows them, then "Weniger" hides them again.
  await hit.getByRole('button', { name: '+2 Stellen' }).focus();
  await page.keyboard.press('Enter');
  expectEqual(await hit.locator('.fvc-spot').count(), 4, 'all four spots');
  await useTheme(page, 'dark');
  await screenshot('contents-dark');
  await axe(page, 'content hits dark');
  await hit.getByRole('button', { name: 'Weniger' }).click();
  expectEqual(await hit.locator('.fvc-spot').count(), 2, 'fewer again');

  // Opening a hit selects the file in its folder and shows it.
  await hit.getByRole('button', { name: 'Protokoll.txt' }).click();
  await page.waitForSelector('.fv-look textarea');
  expectEqual(await page.inputValue('.fv-look textarea'), lines.join('\n'), 'the hit opens in quick look');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.fv-look'));
  await page.waitForSelector('.fv-row.is-selected:has-text("Protokoll.txt")');
  expectEqual(await page.locator('.fv-crumb').last().textContent(), 'Akte', 'in its folder');

  // The view menu switches the section off; the narrow layout shows it under the list.
  await page.locator('.fv-search input').fill('plankopf 2024');
  await hit.waitFor();
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  await screenshot('contents-narrow-dark');
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.locator('.fv-main').click({ button: 'right', position: { x: 300, y: 150 } });
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: /^Ansicht/ }).click();
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: 'Suche in Dateiinhalten' }).click();
  await page.waitForFunction(() => !document.querySelector('.fv-contents'));
});

test('beside content hits the names are cut to eight; the contents switch; the find bar steps through a hit’s spots', async ({ page, baseURL, screenshot }) => {
  const akte = ['Kopfzeile', 'Plankopf A', 'dazwischen', 'Plankopf B steht hier', 'Ende', 'Plankopf C'];
  await openProjectFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    for (let i = 1; i <= 11; i++) s.files.push(fileNode(r, null, `e2e-pk${i}`, `Plankopf ${i}.pdf`));
    s.files.push(fileNode(r, null, 'e2e-akte', 'Notizen.txt', akte.join('\n')));
  });
  await page.locator('.fv-search input').fill('plankopf');
  await page.waitForSelector('.fvc-hit');
  // Twelve names (the eleven by name, the note by its text), eight listed under "Namen" with the link to the rest.
  await page.waitForSelector('.fv-names-head');
  expectEqual(await page.locator('.fv-names-head').textContent(), 'Namen', 'names heading');
  expectEqual((await names(page)).length, 8, 'eight names beside the contents');
  const all = page.getByRole('button', { name: 'Alle 12 Namen zeigen' });
  const toggle = page.locator('.fvc-toggle');
  expectEqual(await toggle.getAttribute('aria-pressed'), 'true', 'contents switch on');
  expect((await toggle.textContent()).includes('1'), `the switch shows the total: ${await toggle.textContent()}`);
  // The demo data has no Microsoft 365 account: its search is off, and the tip says nothing about it.
  await page.waitForFunction(() => !document.querySelector('.fvc-spin'));
  expect(!(await page.locator('.fv-contents h3').getAttribute('title')).includes('Microsoft 365'), 'no Microsoft 365 in the tip');
  expectEqual(await page.locator('.fvc-badge, .fvc-offline').count(), 0, 'no Microsoft 365 badge or offline mark');
  await useTheme(page, 'light');
  await screenshot('names-cut-light');
  await axe(page, 'names cut');
  await all.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('.fv-row').length === 12);
  expectEqual(await all.count(), 0, 'no link once all show');
  // A new query cuts again; the switch turns the section off and lists every name.
  await page.locator('.fv-search input').fill('plankop');
  await page.waitForFunction(() => document.querySelectorAll('.fv-row').length === 8);
  await toggle.click();
  await page.waitForFunction(() => !document.querySelector('.fv-contents') && document.querySelectorAll('.fv-row').length === 12);
  expectEqual(await page.locator('.fv-names-head').count(), 0, 'no heading without the section');
  expectEqual(await toggle.getAttribute('aria-pressed'), 'false', 'switch off');
  await toggle.click();
  await page.waitForSelector('.fv-contents');

  // A spot opens quick look at that spot; F3 and Shift+F3 step through the spots, cycling.
  const hit = page.locator('.fvc-hit', { hasText: 'Notizen.txt' });
  await hit.locator('.fvc-spot-open').nth(1).click();
  const bar = page.locator('.fv-find');
  await bar.waitFor();
  expect((await bar.textContent()).includes('2 von 3'), `second spot: ${await bar.textContent()}`);
  expect((await bar.textContent()).includes('Z. 4'), 'its line');
  expectEqual(await bar.locator('.fv-find-context p').allTextContents(), ['dazwischen', 'Plankopf B steht hier', 'Ende'], 'the lines around the spot');
  expectEqual(await bar.locator('.fv-find-context mark').allTextContents(), ['Plankopf'], 'the match marked');
  const selected = () => page.evaluate(() => {
    const ta = document.querySelector('.fv-look textarea');
    return ta.value.slice(ta.selectionStart, ta.selectionEnd) + '@' + ta.value.slice(0, ta.selectionStart).split('\n').length;
  });
  expectEqual(await selected(), 'Plankopf@4', 'the editor stands on the spot');
  await screenshot('find-bar-light');
  await axe(page, 'find bar');
  await page.keyboard.press('F3');
  await page.waitForFunction(() => document.querySelector('.fv-find').textContent.includes('3 von 3'));
  expectEqual(await selected(), 'Plankopf@6', 'F3 goes to the next spot');
  await page.keyboard.press('F3');
  await page.waitForFunction(() => document.querySelector('.fv-find').textContent.includes('1 von 3'));
  await page.keyboard.press('Shift+F3');
  await page.waitForFunction(() => document.querySelector('.fv-find').textContent.includes('3 von 3'));
  await bar.getByRole('button', { name: 'Vorherige Fundstelle' }).click();
  await page.waitForFunction(() => document.querySelector('.fv-find').textContent.includes('2 von 3'));
  // The theme is switched from the title bar, behind quick look: closed and opened again from the spot.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.fv-look'));
  await useTheme(page, 'dark');
  await page.locator('.fv-search input').fill('plankopf');
  await hit.locator('.fvc-spot-open').nth(1).click();
  await bar.waitFor();
  await screenshot('find-bar-dark');
  await axe(page, 'find bar dark');
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  await screenshot('find-bar-narrow-dark');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.fv-look'));
  // Opened from the list, quick look has no find bar (a plain click opens in the narrow layout; Ctrl+click selects).
  await page.locator('.fv-search input').fill('');
  await row(page, 'Notizen.txt').click({ modifiers: ['Control'] });
  await page.keyboard.press(' ');
  await page.waitForSelector('.fv-look textarea');
  expectEqual(await page.locator('.fv-find').count(), 0, 'no find bar without a hit');
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.locator('.fv-search input').fill('plankopf');
  await page.waitForSelector('.fv-names-head');
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForSelector('.fv.is-narrow');
  await screenshot('names-cut-narrow-dark');
});
