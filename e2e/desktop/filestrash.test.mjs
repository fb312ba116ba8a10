// Deleting and undoing in the files view over real folders: a folder with content goes to the
// desktop's trash after its question, by mouse and by Delete, and its Undo brings it back once;
// 21 files ask first; the undo of a folder copy takes the copy off the disk; a replace merge
// leaves no source folder.
// Run with: e2e/desktop/run.sh e2e/desktop/filestrash.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { companyRootAt, filesList, put } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';

describe('deleting and undoing in the files view over real folders', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const trash = join(home, '.local/share/Trash');
  let app;

  const list = filesList(() => app, `
    const rowsOf = (name) => [...document.querySelectorAll('.fv-row')].filter((r) => r.querySelector('.fv-label')?.textContent === name).length;
    const buttonIn = (sel, texts) => [...document.querySelectorAll(sel + ' button, ' + sel + ' [role^="menuitem"]')].find((b) => texts.some((t) => b.textContent.trim().startsWith(t)));
    const dialogTitle = () => [...document.querySelectorAll('[role="dialog"]')].map((d) => d.textContent).join(' | ');
  `);
  const { helpers, page, settled, waitRow, click, open, press } = list;
  const waitNoRow = (name, timeout = 15000) => app.waitFor(`${helpers}; return !rowOf(${JSON.stringify(name)})`, timeout);
  const rows = (name) => page('return rowsOf(args[0]);', name);
  // The dialog's or menu's button whose text starts with one of these (German or English).
  const pressButton = async (sel, texts) => {
    await app.waitFor(`${helpers}; return !!buttonIn(${JSON.stringify(sel)}, ${JSON.stringify(texts)})`, 15000);
    return page(`buttonIn(args[0], args[1]).click(); return true;`, sel, texts);
  };
  const waitDialog = (texts) => app.waitFor(`${helpers}; const t = dialogTitle(); return ${JSON.stringify(texts)}.some((x) => t.includes(x))`, 15000);
  const waitToast = (texts) => app.waitFor(`return [...document.querySelectorAll('.app-toast')].some((e) => ${JSON.stringify(texts)}.some((x) => e.textContent.includes(x)))`, 15000);
  const undoToast = (texts) => page(`const t = [...document.querySelectorAll('.app-toast')].filter((e) => args[0].some((x) => e.textContent.includes(x))).pop(); [...t.querySelectorAll('button')].find((b) => /Rückgängig|Undo/.test(b.textContent)).click(); return true;`, texts);
  const confirmTrash = () => pressButton('[role="dialog"]', ['In den Papierkorb', 'Move to trash']);
  const trashed = () => (existsSync(join(trash, 'files')) ? readdirSync(join(trash, 'files')) : []);
  // F5 rescans the shown folder from the disk. The store tells the list of what the rescan found
  // on the next frame, so the rows are counted two frames on, not from the list drawn before.
  const rescan = async () => {
    await press('F5');
    await settled();
    await page('return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn(true))));');
  };

  before(async () => {
    for (const n of ['a', 'b', 'c']) put(join(firma, 'Akten', `${n}.txt`), n);
    for (let i = 0; i < 21; i++) put(join(firma, 'Viele', `Punkt ${String(i).padStart(2, '0')}.txt`), String(i));
    put(join(firma, 'Mappe', 'x.txt'), 'x');
    put(join(firma, 'Ziel', 'Ordner', 'alt.txt'), 'alt');
    put(join(firma, 'Ordner', 'neu.txt'), 'neu');
    put(join(firma, 'Ordner', 'Sub', 'tief.txt'), 'tief');
    app = await launch({ profile });
    await startMirror(app);
    await companyRootAt(app, firma);
    await app.exec('location.hash = "#/company/files"; return true;');
    await waitRow('Akten', 30000);
  });
  after(async () => {
    await app?.close();
  });

  test('a folder with 3 files goes to the desktop trash by mouse, comes back once by Undo, and goes again by Delete', async () => {
    // By mouse: the item menu's Delete, the question, its answer.
    await page(`const r = rowOf('Akten'); const b = r.getBoundingClientRect(); r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.left + 20, clientY: b.top + 5, button: 2 })); return true;`);
    await pressButton('.ui-menu', ['Löschen', 'Delete']);
    await waitDialog(['„Akten“ mit Inhalt in den Papierkorb?', 'Move “Akten” and its contents to the trash?']);
    await app.screenshot('filestrash-ask');
    await confirmTrash();
    await waitToast(['„Akten“ in den Papierkorb verschoben', '“Akten” moved to trash']);
    await settled();
    assert.ok(!existsSync(join(firma, 'Akten')), 'the folder left its place');
    assert.ok(trashed().includes('Akten'), `the folder is in the desktop trash: ${trashed()}`);
    assert.deepEqual(readdirSync(join(trash, 'files', 'Akten')).sort(), ['a.txt', 'b.txt', 'c.txt']);
    assert.ok(readFileSync(join(trash, 'info', 'Akten.trashinfo'), 'utf8').includes('Path='));
    await rescan();
    assert.equal(await rows('Akten'), 0, 'gone from the view after a rescan');
    assert.equal(await page(`return [...document.querySelectorAll('.app-toast')].filter((e) => /nicht gelöscht|not deleted/.test(e.textContent)).length;`), 0, 'nothing held back');

    // Undo brings it back, once, from the trash.
    await undoToast(['„Akten“ in den Papierkorb verschoben', '“Akten” moved to trash']);
    await waitRow('Akten');
    await settled();
    assert.deepEqual(readdirSync(join(firma, 'Akten')).sort(), ['a.txt', 'b.txt', 'c.txt']);
    assert.ok(!trashed().includes('Akten'), 'taken out of the desktop trash');
    await rescan();
    assert.equal(await rows('Akten'), 1, 'back once after a rescan');
    await open('Akten');
    await waitRow('a.txt');
    assert.equal(await rows('a.txt'), 1);
    await press('ArrowUp', { altKey: true });
    await waitRow('Akten');

    // By the Delete key.
    await click('Akten');
    await press('Delete');
    await waitDialog(['„Akten“ mit Inhalt in den Papierkorb?', 'Move “Akten” and its contents to the trash?']);
    await confirmTrash();
    await waitNoRow('Akten');
    await settled();
    assert.ok(!existsSync(join(firma, 'Akten')));
    assert.ok(trashed().includes('Akten'));
    await rescan();
    assert.equal(await rows('Akten'), 0);
  });

  test('21 files selected and Delete ask first', async () => {
    await open('Viele');
    await waitRow('Punkt 20.txt');
    await click('Punkt 00.txt');
    await press('a', { ctrlKey: true });
    await press('Delete');
    await waitDialog(['21 Elemente in den Papierkorb?', 'Move 21 items to the trash?']);
    await app.screenshot('filestrash-21');
    await pressButton('[role="dialog"]', ['Abbrechen', 'Cancel']);
    await settled();
    assert.equal(readdirSync(join(firma, 'Viele')).length, 21, 'nothing deleted after cancelling');
    await press('ArrowUp', { altKey: true });
    await waitRow('Mappe');
  });

  test('a copied folder, undone, is gone from the disk after a rescan', async () => {
    await click('Mappe');
    await press('c', { ctrlKey: true });
    await open('Ziel');
    await waitRow('Ordner');
    await press('v', { ctrlKey: true });
    await waitRow('Mappe');
    await settled();
    assert.equal(readFileSync(join(firma, 'Ziel', 'Mappe', 'x.txt'), 'utf8'), 'x');
    await undoToast(['kopiert nach „Ziel“', 'copied to “Ziel”']);
    await waitNoRow('Mappe');
    await settled();
    assert.ok(!existsSync(join(firma, 'Ziel', 'Mappe')), 'the copy left the disk');
    assert.ok(existsSync(join(firma, 'Mappe', 'x.txt')), 'the original stays');
    await rescan();
    assert.equal(await rows('Mappe'), 0, 'the copy does not come back with a rescan');
    await press('ArrowUp', { altKey: true });
    await waitRow('Ordner');
  });

  test('a replace merge leaves no source folder', async () => {
    await click('Ordner');
    await press('x', { ctrlKey: true });
    await open('Ziel');
    await waitRow('Ordner');
    await press('v', { ctrlKey: true });
    await pressButton('[role="dialog"]', ['Ersetzen', 'Replace', 'Im Ziel ersetzen', 'Datei im Ziel ersetzen', 'Elemente im Ziel ersetzen']).catch(async (e) => {
      throw new Error(`${e.message}: ${await page('return dialogTitle();')}`);
    });
    await waitToast(['verschoben nach „Ziel“', 'moved to “Ziel”']);
    await settled();
    assert.ok(!existsSync(join(firma, 'Ordner')), `no source folder: ${readdirSync(firma)}`);
    assert.deepEqual(readdirSync(join(firma, 'Ziel', 'Ordner')).sort(), ['Sub', 'alt.txt', 'neu.txt']);
    assert.equal(readFileSync(join(firma, 'Ziel', 'Ordner', 'Sub', 'tief.txt'), 'utf8'), 'tief');
    assert.equal(await page(`return [...document.querySelectorAll('.app-toast')].filter((e) => /nicht gelöscht|not deleted/.test(e.textContent)).length;`), 0, 'no held-back toast');
    await press('ArrowUp', { altKey: true });
    await waitRow('Ziel');
    await rescan();
    assert.equal(await rows('Ordner'), 0, 'no source folder after a rescan');
    await app.screenshot('filestrash-after-merge');
  });
});
