// The files view's item operations around places: moving into a folder that
// holds the same name (keep both, replace, skip), extracting an archive here
// or to a chosen folder, sending items to a drive, My files folders and a
// drive's favourite folders, and touch in the narrow layout.
import { test, expect, expectEqual, axe, useTheme } from './harness.mjs';
import { storedState, saveTree } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });

async function installTree(page, tree) {
  await saveTree(page, tree);
  await ready(page);
}

async function openFiles(page, baseURL, change, { where = 'project', width = 1440, height = 900 } = {}) {
  await page.setViewportSize({ width, height });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = where === 'project' ? `root:${project.id}` : `root:personal:${s.me}`;
  if (change) {
    change(s, root, project);
    await installTree(page, s);
  }
  await page.goto(where === 'project' ? `${baseURL}#/project/${project.id}/files` : `${baseURL}#/personal/files`);
  await page.waitForSelector('.fv-items, .fv-empty', { timeout: 15000 });
  return { s, project, root };
}

const fileNode = (root, parentId, id, name, text = '') => ({ id, rootId: root, parentId, name, kind: 'file', size: text.length, modifiedAt: '2026-02-01T09:00:00.000Z', content: { type: 'text', text } });
const folderNode = (root, parentId, id, name) => ({ id, rootId: root, parentId, name, kind: 'folder', modifiedAt: '2026-02-01T09:00:00.000Z' });
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
const names = (page) => page.locator('.fv-row .fv-label').allTextContents();

// The saved tree follows the page a moment later: ask again until the check holds.
async function settled(page, check) {
  const until = Date.now() + 10000;
  for (;;) {
    const s = await storedState(page);
    try {
      return check(s);
    } catch (e) {
      if (Date.now() > until) throw e;
      await page.waitForTimeout(250);
    }
  }
}

test('moving onto names already there asks: skip leaves both alone, keep both numbers, replace trashes the old one', async ({ page, baseURL, screenshot }) => {
  const { root } = await openFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(
      folderNode(r, null, 'e2e-ziel', 'Ziel'),
      fileNode(r, 'e2e-ziel', 'e2e-alt', 'Plan.txt', 'alt'),
      fileNode(r, null, 'e2e-neu', 'Plan.txt', 'neu'),
      fileNode(r, null, 'e2e-frei', 'Frei.txt', 'frei'),
      fileNode(r, 'e2e-ziel', 'e2e-notiz-alt', 'Notiz.txt', 'alt'),
      fileNode(r, null, 'e2e-notiz', 'Notiz.txt', 'neu'),
    );
  });
  const dialog = page.getByRole('dialog', { name: 'Element mit gleichem Namen' });
  // Skip, by keyboard: cut both files, paste into Ziel; only the free name moves.
  await row(page, 'Plan.txt').click();
  await row(page, 'Frei.txt').click({ modifiers: ['Control'] });
  await page.keyboard.press('Control+x');
  await row(page, 'Ziel').dblclick();
  // Both folders hold a Plan.txt: the listing has changed once Ziel's own row is gone.
  await row(page, 'Ziel').waitFor({ state: 'detached' });
  await page.locator('.fv-main').click({ position: { x: 300, y: 300 } });
  await page.keyboard.press('Control+v');
  await dialog.waitFor();
  await screenshot('move-conflict');
  await axe(page, 'move conflict dialog');
  await dialog.getByRole('button', { name: /Überspringen/ }).click();
  await row(page, 'Frei.txt').waitFor();
  expectEqual((await names(page)).sort(), ['Frei.txt', 'Notiz.txt', 'Plan.txt'], 'Ziel after skip');
  await settled(page, (s) => {
    const mine = s.files.filter((f) => f.rootId === root && !f.trashedAt);
    expectEqual(mine.find((f) => f.id === 'e2e-neu')?.parentId, null, 'the skipped file stays where it was');
    expectEqual(mine.find((f) => f.id === 'e2e-alt')?.content?.text, 'alt', 'the file in Ziel is untouched');
  });

  // Keep both, by mouse: drag the second Plan.txt onto Ziel.
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Ziel').waitFor();
  // Picked up at once after selecting it: the preview pane waits for the press to end.
  await row(page, 'Plan.txt').click();
  await row(page, 'Plan.txt').dragTo(row(page, 'Ziel'));
  await dialog.waitFor();
  await dialog.getByRole('button', { name: /Beide behalten/ }).click();
  await page.waitForSelector('.app-toast:has-text("verschoben nach „Ziel“")');
  await settled(page, (s) => {
    const inZiel = s.files.filter((f) => f.rootId === root && f.parentId === 'e2e-ziel' && !f.trashedAt).map((f) => f.name).sort();
    expectEqual(inZiel, ['Frei.txt', 'Notiz.txt', 'Plan (2).txt', 'Plan.txt'], 'keep both numbers the moved file');
  });
  // Its toast's Undo takes that move back.
  await page.locator('.app-toast', { hasText: 'verschoben nach „Ziel“' }).last().getByRole('button', { name: 'Rückgängig' }).click();
  await settled(page, (s) => expectEqual(s.files.find((f) => f.id === 'e2e-neu')?.parentId, null, 'Undo puts the moved file back'));

  // Replace: copy the top Notiz.txt into Ziel; the old one there goes to the trash.
  await row(page, 'Notiz.txt').click();
  await page.keyboard.press('Control+c');
  await row(page, 'Ziel').dblclick();
  await row(page, 'Frei.txt').waitFor();
  await page.locator('.fv-main').click({ position: { x: 300, y: 300 } });
  await page.keyboard.press('Control+v');
  await dialog.waitFor();
  await dialog.getByRole('button', { name: /ersetzen/i }).first().click();
  await page.waitForSelector('.app-toast:has-text("kopiert")');
  await settled(page, (s) => {
    const notiz = s.files.filter((f) => f.rootId === root && f.parentId === 'e2e-ziel' && f.name === 'Notiz.txt');
    expectEqual(notiz.filter((f) => !f.trashedAt).map((f) => f.content?.text), ['neu'], 'the copy takes the name');
    expectEqual(notiz.filter((f) => f.trashedAt).map((f) => f.content?.text), ['alt'], 'the replaced one is in the trash');
  });
});

test('an archive extracts here, next to it into its own folder, to a picked folder, and single entries to the archive\'s folder', async ({ page, baseURL, screenshot }) => {
  const { zipSync, strToU8 } = await import('fflate');
  const { root } = await openFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-ziel', 'Ziel'));
  });
  const zip = zipSync({ 'Plaene/a.txt': strToU8('A'), 'Plaene/Sub/b.txt': strToU8('B'), '../../x': strToU8('draussen') });
  await page.locator('.fv-file-input').setInputFiles({ name: 'Plaene.zip', mimeType: 'application/zip', buffer: Buffer.from(zip) });
  await row(page, 'Plaene.zip').waitFor();
  // The root's live paths, once they hold all the wanted ones.
  const tree = async (wanted) => settled(page, (s) => {
    const live = s.files.filter((f) => f.rootId === root && !f.trashedAt);
    const byId = new Map(live.map((f) => [f.id, f]));
    const path = (f) => (f.parentId && byId.get(f.parentId) ? `${path(byId.get(f.parentId))}/${f.name}` : f.name);
    const paths = live.map(path).sort();
    for (const p of wanted) expect(paths.includes(p), `${p} extracted (have ${paths.join(', ')})`);
    return paths;
  });
  const menuItem = (name) => page.locator('.ui-menu [role^="menuitem"]', { hasText: name });

  // Extract here: the archive's own top folder lands beside it.
  await row(page, 'Plaene.zip').click({ button: 'right' });
  await screenshot('archive-menu');
  await menuItem('Hier entpacken').click();
  await page.waitForSelector('.app-toast:has-text("entpackt nach")');
  // Extract to „Plaene (2)\“: a new folder named after the archive, its single top folder stripped.
  await row(page, 'Plaene.zip').click({ button: 'right' });
  await menuItem('Entpacken nach „Plaene (2)\\“').click();
  await row(page, 'Plaene (2)').waitFor();
  // Extract to …: the destination picker, by keyboard inside it.
  await row(page, 'Plaene.zip').click({ button: 'right' });
  await menuItem(/^Entpacken nach[^„]*$/).click();
  const picker = page.getByRole('dialog', { name: '„Plaene.zip“ entpacken nach' });
  await picker.waitFor();
  await picker.getByRole('treeitem', { name: /^Ziel/ }).click();
  await screenshot('extract-to-picker');
  await axe(page, 'extract picker');
  await picker.getByRole('button', { name: 'Extrahieren' }).click();
  await page.waitForSelector('.app-toast:has-text("entpackt nach „Ziel“")');
  const paths = await tree(['Plaene/a.txt', 'Plaene/Sub/b.txt', 'Plaene (2)/a.txt', 'Plaene (2)/Sub/b.txt', 'Ziel/Plaene/a.txt', 'Ziel/Plaene/Sub/b.txt']);
  expect(!paths.some((p) => p.endsWith('/x') || p === 'x'), 'the climbing member is never extracted');

  // Inside the archive: one entry to the archive's folder (its folder stripped), by the entry's menu.
  await row(page, 'Plaene.zip').dblclick();
  await row(page, 'Plaene').dblclick();
  await row(page, 'a.txt').click({ button: 'right' });
  await menuItem(/^Extrahieren nach „/).click();
  await page.waitForSelector('.app-toast:has-text("„a.txt“ entpackt nach")');
  // The entry lands at the archive's folder without its folder.
  await tree(['a.txt']);
  // The archive's own bar offers "Extract to …" too.
  await page.getByRole('button', { name: 'Entpacken nach …' }).waitFor();
});

test('Send to copies items onto a removable drive; a drive folder is kept as a place of its own and let go again', async ({ page, baseURL, screenshot }) => {
  const { root } = await openFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(fileNode(r, null, 'e2e-bericht', 'Bericht.txt', 'Bericht'));
  });
  await row(page, 'Bericht.txt').click({ button: 'right' });
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: 'Senden an' }).click();
  const drive = page.locator('.ui-menu [role^="menuitem"]', { hasText: 'AUSSENDIENST' });
  await drive.waitFor();
  await screenshot('send-to');
  expect(!(await page.locator('.ui-menu [role^="menuitem"]', { hasText: 'Daten (D:)' }).count()), 'only removable drives are offered');
  await drive.click();
  await page.waitForSelector('.app-toast:has-text("kopiert nach „AUSSENDIENST")');
  await settled(page, (s) => {
    const e = s.fileRoots.find((r) => r.drive?.volume === 'DEMO0E03');
    const copy = s.files.find((f) => f.rootId === e?.id && f.parentId === null && f.name === 'Bericht.txt');
    expect(copy && copy.content?.text === 'Bericht', 'a copy on the drive\'s top');
    expect(s.files.some((f) => f.id === 'e2e-bericht' && f.rootId === root), 'the original stays');
  });

  // On the drive, a folder is kept as a place of its own (by keyboard: Shift+F10 on the row).
  await page.goto(`${baseURL}#/personal/files`);
  await page.locator('.fv-nav-row', { hasText: 'Dieser PC' }).click();
  await page.locator('.fvd-card', { hasText: 'AUSSENDIENST' }).dblclick();
  await row(page, 'Fotos').click();
  await page.keyboard.press('Shift+F10');
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: 'Angeheftet lassen' }).click();
  await page.waitForSelector('.app-toast:has-text("„Fotos“ angeheftet")');
  const place = page.locator('.fv-nav-row[aria-level="1"]', { hasText: /^Fotos$/ });
  await place.waitFor();
  await settled(page, (st) => expect(st.fileRoots.some((r) => r.drive?.sub === 'Fotos' && r.drive.pinned && r.extra), 'the favourite folder is a pinned root of its own'));
  await place.click({ button: 'right' });
  await page.locator('.ui-menu [role^="menuitem"]', { hasText: 'Angeheftet lassen' }).click();
  await page.waitForSelector('.app-toast:has-text("nicht mehr angeheftet")');
  await place.waitFor({ state: 'detached' });
  await settled(page, (st) => expect(!st.fileRoots.some((r) => r.drive?.sub), 'unpinned, the favourite folder is gone'));
});

test('My files: presets are added with their samples, reordered and removed (with undo), by mouse and keyboard', async ({ page, baseURL, screenshot }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/personal/files`);
  await ready(page);
  await page.waitForSelector('.fv-items, .fv-empty');
  const navRoots = () => page.locator('.fv-nav-row[aria-level="1"]').allTextContents();
  const personal = (await navRoots())[2];
  const menuItem = (name) => page.locator('.ui-menu [role^="menuitem"]', { hasText: name });
  // By mouse: the personal root's menu adds Pictures.
  await page.locator('.fv-nav-row', { hasText: personal }).first().click({ button: 'right' });
  await menuItem('Ordner hinzufügen').click();
  await screenshot('myfiles-add-menu');
  await menuItem(/^Bilder$/).click();
  await page.waitForSelector('.app-toast:has-text("„Bilder“ zu Meine Dateien hinzugefügt")');
  await row(page, 'IMG_021.jpg').waitFor();
  // By keyboard: the background menu (Shift+F10 without a selection) adds Documents.
  await page.locator('.fv-main').click({ position: { x: 400, y: 500 } });
  await page.locator('.fv-main').click({ button: 'right', position: { x: 400, y: 500 } });
  await menuItem('Ordner hinzufügen').click();
  expect(!(await menuItem(/^Bilder$/).count()), 'a preset already there is not offered again');
  await menuItem(/^Dokumente$/).click();
  await row(page, 'Briefvorlage.docx').waitFor();
  const roots = await navRoots();
  expectEqual(roots.slice(roots.indexOf('Bilder'), roots.indexOf('Bilder') + 2), ['Bilder', 'Dokumente'], 'in the order added');
  // Dokumente moves up, by keyboard on its row.
  await page.locator('.fv-nav-row[aria-level="1"]', { hasText: /^Dokumente$/ }).focus();
  await page.keyboard.press('Shift+F10');
  await menuItem('Nach oben verschieben').click();
  await page.waitForFunction(() => {
    const r = [...document.querySelectorAll('.fv-nav-row[aria-level="1"]')].map((e) => e.textContent);
    return r.indexOf('Dokumente') >= 0 && r.indexOf('Dokumente') < r.indexOf('Bilder');
  });
  await screenshot('myfiles-nav');
  // Removing Bilder leaves the view there, keeps nothing of it, and Undo brings it back with its files.
  await page.locator('.fv-nav-row[aria-level="1"]', { hasText: /^Bilder$/ }).click();
  await row(page, 'IMG_021.jpg').waitFor();
  await page.locator('.fv-nav-row[aria-level="1"]', { hasText: /^Bilder$/ }).click({ button: 'right' });
  await menuItem('Aus Meine Dateien entfernen').click();
  const toast = page.locator('.app-toast', { hasText: '„Bilder“ aus Meine Dateien entfernt – der Ordner selbst bleibt' });
  await toast.waitFor();
  await page.locator('.fv-nav-row[aria-level="1"]', { hasText: /^Bilder$/ }).waitFor({ state: 'detached' });
  await settled(page, (st) => expect(!st.fileRoots.some((r) => r.extra?.preset === 'pictures'), 'the root is gone'));
  await toast.getByRole('button', { name: 'Rückgängig' }).click();
  await page.locator('.fv-nav-row[aria-level="1"]', { hasText: /^Bilder$/ }).waitFor();
  await settled(page, (st) => {
    const r = st.fileRoots.find((x) => x.extra?.preset === 'pictures');
    expect(r && st.files.filter((f) => f.rootId === r.id).length === 3, 'root and sample files are back');
  });
});

test('narrow layout by touch: a tap opens or toggles, a long press toggles or opens the menu, a swipe moves through quick look', async ({ browser, baseURL, screenshot: _unused, newContext }) => {
  const context = await newContext({ viewport: { width: 375, height: 800 }, hasTouch: true });
  const page = await context.newPage();
  const { screenshotter } = await import('./harness.mjs');
  const screenshot = await screenshotter(new URL('../../test-results/', import.meta.url).pathname, page, 'filesOps');
  try {
    await page.goto(`${baseURL}#/company/projects`);
    await ready(page);
    const s = await storedState(page);
    const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
    const r = `root:${project.id}`;
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-ziel', 'Ziel'), fileNode(r, null, 'e2e-a', 'a.txt', 'A'), fileNode(r, null, 'e2e-b', 'b.txt', 'B'), fileNode(r, null, 'e2e-c', 'c.txt', 'C'));
    await installTree(page, s);
    await page.goto(`${baseURL}#/project/${project.id}/files`);
    await page.waitForSelector('.fv.is-narrow .fv-items');
    const cdp = await context.newCDPSession(page);
    const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
    const centre = async (locator) => {
      const b = await locator.boundingBox();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    };
    const longPress = async (locator, drift = 0) => {
      const { x, y } = await centre(locator);
      await touch('touchStart', x, y);
      if (drift) await touch('touchMove', x + drift, y);
      await page.waitForTimeout(700);
      await touch('touchEnd');
      await page.waitForTimeout(100);
    };
    const tap = async (locator) => {
      const { x, y } = await centre(locator);
      await page.touchscreen.tap(x, y);
    };
    const selected = () => page.locator('.fv-row.is-selected .fv-label').allTextContents();

    // A long press on an unselected item selects it, without a menu.
    await longPress(row(page, 'a.txt'));
    await page.waitForSelector('.fv-selbar');
    expectEqual(await selected(), ['a.txt'], 'long press selects');
    expect(!(await page.locator('.ui-menu, .dv-sheet').count()), 'no menu for an unselected item');
    // While a selection exists a tap toggles.
    await tap(row(page, 'b.txt'));
    await page.waitForFunction(() => document.querySelector('.fv-selbar-count')?.textContent?.includes('2 ausgewählt'));
    await tap(row(page, 'a.txt'));
    await page.waitForFunction(() => document.querySelector('.fv-selbar-count')?.textContent?.includes('1 ausgewählt'));
    expectEqual(await selected(), ['b.txt'], 'a tap took a.txt out again');
    // A finger that moves while pressing is scrolling: nothing changes.
    await longPress(row(page, 'c.txt'), 30);
    expectEqual(await selected(), ['b.txt'], 'a moving press does not toggle');
    // A long press on a selected item opens its menu (a sheet in the narrow layout).
    await longPress(row(page, 'b.txt'));
    const menu = page.locator('.dv-sheet, .ui-menu');
    await menu.getByText('Umbenennen').first().waitFor();
    await useTheme(page, 'dark');
    await screenshot('touch-menu-dark');
    await page.keyboard.press('Escape');
    await menu.first().waitFor({ state: 'detached' });
    expectEqual(await selected(), ['b.txt'], 'the click after the long press was swallowed');

    // Without a selection a tap opens: a file in quick look, where a swipe moves to the next and back.
    await page.locator('.fv-selbar').getByRole('button', { name: 'Auswahl beenden' }).click();
    await useTheme(page, 'light');
    await tap(row(page, 'a.txt'));
    await page.waitForSelector('.fv-look textarea');
    expectEqual(await page.inputValue('.fv-look textarea'), 'A', 'quick look shows a.txt');
    const swipe = async (dx, dy) => {
      const b = await page.locator('.fv-look').boundingBox();
      const x = b.x + b.width / 2;
      const y = b.y + 60;
      await touch('touchStart', x, y);
      for (let i = 1; i <= 5; i++) await touch('touchMove', x + (dx * i) / 5, y + (dy * i) / 5);
      await touch('touchEnd');
      await page.waitForTimeout(150);
    };
    await swipe(-140, 10);
    await page.waitForFunction(() => document.querySelector('.fv-look textarea')?.value === 'B');
    // Its own bar: which file of how many, and what to do with it.
    expectEqual(await page.locator('.fv-look-count').textContent(), '2 von 3 · 1 B', 'place in the list and size');
    const bar = page.locator('.fv-look-narrow');
    for (const name of ['Teilen', 'Im Browser öffnen', 'Herunterladen', 'Info', 'Löschen']) expect(await bar.getByRole('button', { name }).count() === 1, `quick look offers ${name}`);
    await screenshot('touch-quicklook-light');
    await axe(page, 'quick look narrow');
    await swipe(140, -10);
    await page.waitForFunction(() => document.querySelector('.fv-look textarea')?.value === 'A');
    // Mostly downwards is no swipe.
    await swipe(-70, 60);
    expectEqual(await page.inputValue('.fv-look textarea'), 'A', 'a slanted move does not step');
    // Deleting from quick look closes it and takes the file out of the list.
    await page.locator('.fv-look-narrow').getByRole('button', { name: 'Löschen' }).click();
    await page.locator('.fv-look').waitFor({ state: 'detached' });
    await row(page, 'a.txt').waitFor({ state: 'detached' });
    // The item after the deleted one is selected, as after any delete.
    await page.locator('.fv-selbar').getByRole('button', { name: 'Auswahl beenden' }).click();
    await tap(row(page, 'Ziel'));
    await page.waitForSelector('.fv-empty');
    expect((await page.locator('.fv-npath-label').textContent()) === 'Ziel', 'a tap on a folder opens it');
  } finally {
    await context.close();
  }
  void browser;
});

test('a folder with content goes to the trash after its question, by mouse and by Delete; Undo brings it back once; 21 files ask first', async ({ page, baseURL, screenshot }) => {
  const { root } = await openFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-akten', 'Akten'));
    for (const n of ['a', 'b', 'c']) s.files.push(fileNode(r, 'e2e-akten', `e2e-akten-${n}`, `${n}.txt`, n));
    s.files.push(folderNode(r, null, 'e2e-viele', 'Viele'));
    for (let i = 0; i < 21; i++) s.files.push(fileNode(r, 'e2e-viele', `e2e-viele-${i}`, `Punkt ${String(i).padStart(2, '0')}.txt`, String(i)));
  });
  const ask = page.getByRole('dialog', { name: '„Akten“ mit Inhalt in den Papierkorb?' });
  const toast = page.locator('.app-toast', { hasText: '„Akten“ in den Papierkorb verschoben' });
  const trashedInState = (want) => settled(page, (s) => expectEqual(!!s.files.find((f) => f.id === 'e2e-akten')?.trashedAt, want, `Akten trashed: ${want}`));

  // By mouse: the item menu's Delete asks, the answer trashes, the toast offers Undo.
  await row(page, 'Akten').click({ button: 'right' });
  await page.getByRole('menuitem', { name: /^Löschen/ }).click();
  await ask.waitFor();
  await screenshot('trash-folder-ask');
  await ask.getByRole('button', { name: 'In den Papierkorb' }).click();
  await toast.waitFor();
  await row(page, 'Akten').waitFor({ state: 'detached' });
  await trashedInState(true);
  await toast.getByRole('button', { name: 'Rückgängig' }).click();
  await row(page, 'Akten').waitFor();
  expectEqual((await names(page)).filter((n) => n === 'Akten').length, 1, 'Akten back once');
  await trashedInState(false);

  // By the Delete key: the same question; cancelled, nothing happens.
  await row(page, 'Akten').click();
  await page.keyboard.press('Delete');
  await ask.waitFor();
  await ask.getByRole('button', { name: 'Abbrechen' }).click();
  await ask.waitFor({ state: 'detached' });
  expectEqual((await names(page)).includes('Akten'), true, 'a cancelled question leaves the folder');
  await page.keyboard.press('Delete');
  await ask.getByRole('button', { name: 'In den Papierkorb' }).click();
  await toast.last().waitFor();
  await row(page, 'Akten').waitFor({ state: 'detached' });
  await trashedInState(true);

  // 21 files: Delete asks first; 20 go at once.
  await row(page, 'Viele').dblclick();
  await row(page, 'Punkt 20.txt').waitFor();
  await row(page, 'Punkt 00.txt').click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  const many = page.getByRole('dialog', { name: '21 Elemente in den Papierkorb?' });
  await many.waitFor();
  await screenshot('trash-21-ask');
  await many.getByRole('button', { name: 'Abbrechen' }).click();
  await row(page, 'Punkt 20.txt').click();
  await page.keyboard.press('Delete');
  await page.locator('.app-toast', { hasText: '„Punkt 20.txt“ in den Papierkorb verschoben' }).waitFor();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.locator('.app-toast', { hasText: '20 Elemente in den Papierkorb verschoben' }).waitFor();
  await settled(page, (s) => expectEqual(s.files.filter((f) => f.rootId === root && f.parentId === 'e2e-viele' && !f.trashedAt).length, 0, 'all 21 trashed'));
});

test('undo of a folder copy takes the copy away; a replace merge leaves no source folder', async ({ page, baseURL }) => {
  const { root } = await openFiles(page, baseURL, (s, r) => {
    s.files = s.files.filter((f) => f.rootId !== r);
    s.files.push(folderNode(r, null, 'e2e-ziel', 'Ziel'), folderNode(r, 'e2e-ziel', 'e2e-ziel-akten', 'Akten'), fileNode(r, 'e2e-ziel-akten', 'e2e-alt', 'alt.txt', 'alt'));
    s.files.push(folderNode(r, null, 'e2e-akten', 'Akten'));
    for (const n of ['a', 'b', 'c']) s.files.push(fileNode(r, 'e2e-akten', `e2e-akten-${n}`, `${n}.txt`, n));
    s.files.push(folderNode(r, null, 'e2e-mappe', 'Mappe'), fileNode(r, 'e2e-mappe', 'e2e-mappe-x', 'x.txt', 'x'));
  });
  const dialog = page.getByRole('dialog', { name: 'Element mit gleichem Namen' });
  // Copy Mappe into Ziel, then Undo: the copy is gone, the original stays.
  await row(page, 'Mappe').click();
  await page.keyboard.press('Control+c');
  await row(page, 'Ziel').dblclick();
  await row(page, 'Akten').waitFor();
  await page.locator('.fv-main').click({ position: { x: 300, y: 600 } });
  await page.keyboard.press('Control+v');
  const copied = page.locator('.app-toast', { hasText: 'kopiert nach „Ziel“' });
  await copied.waitFor();
  await row(page, 'Mappe').waitFor();
  await copied.getByRole('button', { name: 'Rückgängig' }).click();
  await row(page, 'Mappe').waitFor({ state: 'detached' });
  await settled(page, (s) => {
    const mappen = s.files.filter((f) => f.rootId === root && f.name === 'Mappe');
    expectEqual(mappen.map((f) => f.id), ['e2e-mappe'], 'only the original Mappe is left');
    expectEqual(s.files.filter((f) => f.name === 'x.txt').map((f) => f.id), ['e2e-mappe-x'], 'the copied file went with its folder');
  });

  // Move the top Akten into Ziel, which holds an Akten: replace merges them.
  await page.keyboard.press('Alt+ArrowUp');
  await row(page, 'Mappe').waitFor();
  await page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: /^Akten$/ }) }).dragTo(row(page, 'Ziel'));
  await dialog.waitFor();
  await dialog.getByRole('button', { name: /ersetzen/i }).first().click();
  await page.waitForSelector('.app-toast:has-text("verschoben nach „Ziel“")');
  expectEqual((await names(page)).sort(), ['Mappe', 'Ziel'], 'no Akten left at the top');
  await settled(page, (s) => {
    expectEqual(s.files.some((f) => f.id === 'e2e-akten'), false, 'the merged source folder is gone');
    const inAkten = s.files.filter((f) => f.parentId === 'e2e-ziel-akten' && !f.trashedAt).map((f) => f.name).sort();
    expectEqual(inAkten, ['a.txt', 'alt.txt', 'b.txt', 'c.txt'], 'the contents are merged');
  });
  expectEqual(await page.locator('.app-toast', { hasText: 'nicht gelöscht' }).count(), 0, 'no held-back toast');
});
