// The files view in the real program over real folders: browsing by location, renaming by
// keyboard, copying and moving through the view's clipboard, deleting to the desktop's trash,
// and a folder of 10,000 entries paged from the host's index.
// Run with: e2e/desktop/run.sh e2e/desktop/filesview.test.mjs
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { companyRootAt, filesList, put } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';

describe('the files view over real folders', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const trashFiles = join(home, '.local/share/Trash/files');
  let app;

  const { helpers, page, settled, waitRow, click, open, press } = filesList(() => app);

  before(async () => {
    put(join(firma, 'Bericht.txt'), 'Bericht');
    put(join(firma, 'Pläne', 'Lageplan.pdf'), 'PDF');
    put(join(firma, 'Archiv', 'alt.txt'), 'alt');
    for (let i = 0; i < 10000; i++) put(join(firma, 'Messpunkte', `Punkt ${i}.txt`), `${i}`);
    app = await launch({ profile });
    await startMirror(app);
    await companyRootAt(app, firma);
    await app.waitFor('return window.__drovantaTest.store.getState().files.some((f) => f.name === "Bericht.txt")', 20000);
    await app.exec('location.hash = "#/company/files"; return true;');
    await waitRow('Bericht.txt', 30000);
  });
  after(async () => {
    await app?.close();
  });

  test('rename by keyboard, copy and move through the clipboard, delete to the trash', async () => {
    await click('Bericht.txt');
    await press('F2');
    await app.waitFor('return !!document.querySelector(".fv-rename")');
    await page(`const f = document.querySelector('.fv-rename'); f.value = 'Bericht 2026.txt'; f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;`);
    await waitRow('Bericht 2026.txt');
    await settled();
    assert.ok(!existsSync(join(firma, 'Bericht.txt')));
    assert.equal(readFileSync(join(firma, 'Bericht 2026.txt'), 'utf8'), 'Bericht');

    // Copy into Pläne with Ctrl+C and Ctrl+V.
    await click('Bericht 2026.txt');
    await press('c', { ctrlKey: true });
    await open('Pläne');
    await waitRow('Lageplan.pdf');
    await press('v', { ctrlKey: true });
    await waitRow('Bericht 2026.txt');
    await settled();
    assert.equal(readFileSync(join(firma, 'Pläne', 'Bericht 2026.txt'), 'utf8'), 'Bericht');
    assert.ok(existsSync(join(firma, 'Bericht 2026.txt')));

    // Move the original into Archiv with Ctrl+X and Ctrl+V.
    await press('ArrowUp', { altKey: true });
    await waitRow('Archiv');
    await click('Bericht 2026.txt');
    await press('x', { ctrlKey: true });
    await open('Archiv');
    await waitRow('alt.txt');
    await press('v', { ctrlKey: true });
    await waitRow('Bericht 2026.txt');
    await settled();
    assert.ok(!existsSync(join(firma, 'Bericht 2026.txt')));
    assert.equal(readFileSync(join(firma, 'Archiv', 'Bericht 2026.txt'), 'utf8'), 'Bericht');

    // Delete the moved file: it goes to the desktop's trash, and the view's trash lists it.
    await click('Bericht 2026.txt');
    await press('Delete');
    await app.waitFor(`${helpers}; return !rowOf('Bericht 2026.txt')`);
    await settled();
    assert.ok(!existsSync(join(firma, 'Archiv', 'Bericht 2026.txt')));
    assert.ok(readdirSync(trashFiles).includes('Bericht 2026.txt'));
    await page(`[...document.querySelectorAll('.fv-nav-row')].find((r) => r.textContent.includes('Papierkorb') || r.textContent.includes('Trash')).click(); return true;`);
    await waitRow('Bericht 2026.txt');
    await app.screenshot('filesview-trash');
  });

  test('a folder of 10,000 entries is paged from the index, sorted by the host', async () => {
    // The third row of the pane is the company root (after quick access and recent).
    await page(`document.querySelectorAll('.fv-nav-row')[2].click(); return true;`);
    await waitRow('Messpunkte');
    await open('Messpunkte');
    await app.waitFor(`return /10[.,\\u202f ]?000/.test(document.querySelector('.fv-status')?.textContent || '')`, 60000);
    await waitRow('Punkt 0.txt', 30000);
    const drawn = await app.exec('return document.querySelectorAll(".fv-row").length');
    assert.ok(drawn < 120, `rows drawn: ${drawn}`);
    // Scrolled far down, a later page is fetched and shows its names in natural order; scrolled
    // to the very end, the last page is fetched and the last name is drawn.
    await app.exec('const s = document.querySelector(".fv-scroll"); s.scrollTop = s.scrollHeight / 2; s.dispatchEvent(new Event("scroll")); return true;');
    await app.waitFor(`${helpers}; return [...document.querySelectorAll('.fv-label')].some((l) => /^Punkt 49\\d\\d\\.txt$/.test(l.textContent))`, 30000);
    await app.exec('const s = document.querySelector(".fv-scroll"); s.scrollTop = s.scrollHeight; s.dispatchEvent(new Event("scroll")); return true;');
    const diag = () => app.exec(`const s = document.querySelector('.fv-scroll'); const rows = [...document.querySelectorAll('.fv-row')];
      return JSON.stringify({ top: s.scrollTop, client: s.clientHeight, scroll: s.scrollHeight, rows: rows.length, first: rows[0]?.textContent.slice(0, 20), last: rows[rows.length - 1]?.textContent.slice(0, 20), pad: document.querySelector('.fv-items')?.style.cssText, win: [innerWidth, innerHeight] });`);
    try {
      await waitRow('Punkt 9999.txt', 30000);
    } catch (e) {
      throw new Error(`the end of the list is not drawn: ${await diag()}`);
    }
    const lastShown = await app.exec(`const s = document.querySelector('.fv-scroll').getBoundingClientRect(); const r = [...document.querySelectorAll('.fv-row')].pop().getBoundingClientRect(); return r.bottom <= s.bottom + 1 && r.top >= s.top;`);
    assert.ok(lastShown, `the last row lies in the box: ${await diag()}`);
    assert.equal(await app.exec('return window.__drovantaTest.store.getState().files.filter((f) => f.name.startsWith("Punkt ")).length'), 0, 'a big folder is not copied into the state');
    await app.screenshot('filesview-big-folder');
  });

  test('a name search in the big folder shows the index hit as a node; a clicked row becomes a node', async () => {
    await page(`document.querySelectorAll('.fv-nav-row')[2].click(); return true;`);
    await waitRow('Messpunkte');
    await open('Messpunkte');
    await app.waitFor(`return /10[.,\\u202f ]?000/.test(document.querySelector('.fv-status')?.textContent || '')`, 60000);
    await waitRow('Punkt 0.txt', 30000);
    await click('Punkt 1.txt');
    await app.waitFor('return window.__drovantaTest.store.getState().files.some((f) => f.name === "Punkt 1.txt")', 20000);
    const selected = await app.exec('return document.querySelector(".fv-row.is-selected .fv-label")?.textContent || ""');
    assert.equal(selected, 'Punkt 1.txt', 'the clicked row stays selected');
    await page(`const i = document.querySelector('.fv-search input'); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(i, 'Punkt 4242'); i.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
    await waitRow('Punkt 4242.txt', 30000);
    const names = await app.exec('return [...document.querySelectorAll(".fv-row .fv-label")].map((l) => l.textContent)');
    assert.deepEqual(names, ['Punkt 4242.txt'], 'the index hit alone');
    assert.ok(await app.exec('return window.__drovantaTest.store.getState().files.some((f) => f.name === "Punkt 4242.txt")'), 'made into a node');
    await app.screenshot('filesview-index-search');
    await page(`const i = document.querySelector('.fv-search input'); const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set; set.call(i, ''); i.dispatchEvent(new Event('input', { bubbles: true })); return true;`);
    // The search is over: the hit nobody took up goes from the state again, the clicked row stays.
    await app.waitFor('return !window.__drovantaTest.store.getState().files.some((f) => f.name === "Punkt 4242.txt")', 20000);
    assert.ok(await app.exec('return window.__drovantaTest.store.getState().files.some((f) => f.name === "Punkt 1.txt")'), 'the clicked row stays a node');
    assert.ok(existsSync(join(firma, 'Messpunkte', 'Punkt 4242.txt')), 'the file itself stays on disk');
  });

  test('a Shift range in the big folder fetches the rows not loaded yet and makes all of them nodes', async () => {
    await page(`document.querySelectorAll('.fv-nav-row')[2].click(); return true;`);
    await waitRow('Messpunkte');
    await open('Messpunkte');
    await app.waitFor(`return /10[.,\\u202f ]?000/.test(document.querySelector('.fv-status')?.textContent || '')`, 60000);
    await waitRow('Punkt 0.txt', 30000);
    await click('Punkt 0.txt');
    await app.exec('const s = document.querySelector(".fv-scroll"); s.scrollTop = s.scrollHeight / 2; s.dispatchEvent(new Event("scroll")); return true;');
    await app.waitFor(`${helpers}; return [...document.querySelectorAll('.fv-label')].some((l) => /^Punkt 49\\d\\d\\.txt$/.test(l.textContent))`, 30000);
    const end = await page(`const l = [...document.querySelectorAll('.fv-label')].find((x) => /^Punkt 49\\d\\d\\.txt$/.test(x.textContent)); return l.textContent;`);
    await click(end, { shiftKey: true });
    const last = Number(end.match(/\d+/)[0]);
    await app.waitFor(`return window.__drovantaTest.store.getState().files.filter((f) => /^Punkt \\d+\\.txt$/.test(f.name)).length >= ${last + 1}`, 60000);
    const made = await app.exec(`const names = new Set(window.__drovantaTest.store.getState().files.map((f) => f.name)); const missing = []; for (let i = 0; i <= ${last}; i++) if (!names.has('Punkt ' + i + '.txt')) missing.push(i); return missing.slice(0, 5);`);
    assert.deepEqual(made, [], 'every row of the range is a node');
    await app.waitFor(`return (document.querySelector('.fv-status')?.textContent || '').includes('${last + 1} ')`, 20000);
    await app.screenshot('filesview-big-range');
    await press('Escape');
  });
});
