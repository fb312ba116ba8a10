// Files and documents in the real program over real folders: a project's files browsed by
// location, items renamed, copied, moved and deleted by mouse and by keyboard (checked on disk),
// a pasted local path and SharePoint address, a ZIP whose climbing member is neither shown nor
// written anywhere, a text file edited and saved to disk, and a Word document made from a
// template with its placeholders filled in the file on disk.
// Run with: e2e/desktop/run.sh e2e/desktop/filesdocs.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';

import { put } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';

// Every file and folder below `dir`, as paths relative to it.
function walk(dir, base = dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    return e.isDirectory() ? [relative(base, path) + '/', ...walk(path, base)] : [relative(base, path)];
  });
}

// A Word template whose placeholders Word split over several runs, as it often does.
function wordTemplate() {
  const w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const document = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="${w}"><w:body>
<w:p><w:r><w:t xml:space="preserve">Projekt f{projekt.</w:t></w:r><w:r><w:t>nummer} – f</w:t></w:r><w:r><w:t>{projekt.name}</w:t></w:r></w:p>
<w:p><w:r><w:t>Literal \\f{projekt.name}</w:t></w:r></w:p>
</w:body></w:document>`;
  return zipSync({
    '[Content_Types].xml': strToU8(`<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"/></Types>`),
    '_rels/.rels': strToU8(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`),
    'word/document.xml': strToU8(document),
  });
}

describe('files and documents over real folders', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const projekt = join(firma, 'Projekte', 'P1');
  const trashFiles = join(home, '.local/share/Trash/files');
  let app;
  let project;

  const settled = () => app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
  const helpers = `
    const rowOf = (name) => [...document.querySelectorAll('.fv-row')].find((r) => r.querySelector('.fv-label')?.textContent === name);
    const menuItem = (text) => [...document.querySelectorAll('.ui-menu [role^="menuitem"]')].find((e) => e.textContent.trim().startsWith(text));
    const focused = () => (document.activeElement && document.activeElement !== document.body ? document.activeElement : document.querySelector('.fv-items') || document.querySelector('.fv-scroll'));
    const key = (k, mods = {}, at = focused()) => at.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods }));
    const typeInto = (el, value) => {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const names = () => [...document.querySelectorAll('.fv-row .fv-label')].map((l) => l.textContent);
  `;
  const page = (body, ...args) => app.exec(`${helpers}; const args = arguments; ${body}`, ...args);
  // On a timeout the error names what the view shows instead.
  const waitRow = (name, timeout = 15000) => app.waitFor(`${helpers}; return !!rowOf(${JSON.stringify(name)})`, timeout).catch(async () => {
    const shown = await page(`return { at: [...document.querySelectorAll('.fv-crumb')].map((c) => c.textContent), rows: names() };`);
    throw new Error(`no row ${name}: ${JSON.stringify(shown)}`);
  });
  const waitGone = (name, timeout = 15000) => app.waitFor(`${helpers}; return !rowOf(${JSON.stringify(name)})`, timeout);
  const click = (name, mods = {}) => page(`rowOf(args[0]).dispatchEvent(new MouseEvent('click', { bubbles: true, ...args[1] })); return true;`, name, mods);
  const open = (name) => page(`rowOf(args[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;`, name);
  const press = (k, mods) => page(`document.querySelector('.fv-items')?.focus(); key(args[0], args[1] || {}); return true;`, k, mods);
  // A right click on a row (or on the list's empty area), then a click on the menu entry.
  const menu = async (name, entry) => {
    await page(
      `const el = args[0] ? rowOf(args[0]) : document.querySelector('.fv-scroll'); const b = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.x + 30, clientY: args[0] ? b.y + 10 : b.bottom - 10 })); return true;`,
      name,
    );
    await app.waitFor(`${helpers}; return !!menuItem(${JSON.stringify(entry)})`, 10000);
    await page(`menuItem(args[0]).click(); return true;`, entry);
  };
  const waitDisk = async (what, check, timeout = 20000) => {
    const end = Date.now() + timeout;
    while (!check()) {
      if (Date.now() > end) throw new Error(`on disk: ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  // F4 opens the path field and a blur closes it again. Opening, typing and Enter run in one
  // script, so a focus change between two driver calls (the window losing the X focus on a
  // busy machine) cannot close the field halfway; a try that found no field is repeated.
  const goTo = async (text) => {
    const end = Date.now() + 20000;
    for (;;) {
      const typed = await page(
        `document.querySelector('.fv-items')?.focus();
         if (!document.querySelector('input.fv-path')) key('F4');
         const f = document.querySelector('input.fv-path');
         if (!f) return document.activeElement?.className || document.activeElement?.tagName || 'nothing';
         typeInto(f, args[0]); key('Enter', {}, f); return true;`,
        text,
      );
      if (typed === true) return;
      if (Date.now() > end) throw new Error(`F4 opened no path field (focus on ${typed})`);
      await new Promise((r) => setTimeout(r, 250));
    }
  };

  before(async () => {
    put(join(firma, 'Vorlagen', 'Anschreiben.dotx'), wordTemplate());
    put(join(projekt, 'Notizen.txt'), 'erste Zeile\r\nzweite Zeile');
    put(join(projekt, 'Angebot.txt'), 'Angebot');
    put(join(projekt, 'Pläne', 'Lageplan.txt'), 'Lageplan');
    put(join(projekt, 'Unterlagen', 'Entwurf 2', 'Skizze.txt'), 'Skizze');
    put(join(projekt, 'Lieferung.zip'), zipSync({ 'Pakete/Plan.txt': strToU8('Plan A'), 'Pakete/Leer/': new Uint8Array(0), '../../x': strToU8('draussen'), '..\\..\\y': strToU8('draussen') }));
    app = await launch({ profile });
    await startMirror(app);
    project = await app.exec(
      `const [firma, projekt] = arguments; const t = window.__drovantaTest; const dev = t.platform.info.deviceId;
       let p;
       t.store.applyExternal((d) => {
         d.me = d.me || 'u1';
         const found = d.projects.find((x) => !x.archived && x.number && x.name);
         p = { id: found.id, number: found.number, name: found.name };
         d.fileRoots = [
           { id: 'root:company', kind: 'company', label: 'Firma', location: firma, localPaths: { [dev]: firma } },
           { id: 'root:' + p.id, kind: 'project', projectId: p.id, label: p.name, location: projekt, localPaths: { [dev]: projekt }, storage: { kind: 'sharepoint', site: 'Projekte', library: 'Dokumente', path: 'P1', url: 'https://firma.sharepoint.com/sites/Projekte/Freigegebene Dokumente' } },
         ];
         d.files = [];
         d.setup = { ...(d.setup || {}), docTemplatesFolder: 'Vorlagen' };
       });
       return t.mirror.settled().then(() => p);`,
      firma, projekt,
    );
    await app.exec(`location.hash = '#/project/' + arguments[0] + '/files'; return true;`, project.id);
    await waitRow('Notizen.txt', 30000);
  });
  after(async () => {
    await app?.close();
  });

  test('browsing by location: folders first, sorted by name, into a folder, up and back', async () => {
    assert.deepEqual(await page('return names();'), ['Pläne', 'Unterlagen', 'Angebot.txt', 'Lieferung.zip', 'Notizen.txt']);
    // A click on the name column's head sorts descending; folders stay first.
    await page(`[...document.querySelectorAll('.fv-head .fv-th button')].find((b) => b.textContent.trim().startsWith('Name')).click(); return true;`);
    await app.waitFor(`${helpers}; return names()[0] === 'Unterlagen'`, 5000);
    assert.deepEqual(await page('return names();'), ['Unterlagen', 'Pläne', 'Notizen.txt', 'Lieferung.zip', 'Angebot.txt']);
    await page(`[...document.querySelectorAll('.fv-head .fv-th button')].find((b) => b.textContent.trim().startsWith('Name')).click(); return true;`);
    await app.waitFor(`${helpers}; return names()[0] === 'Pläne'`, 5000);
    await open('Unterlagen');
    await waitRow('Entwurf 2');
    // The list's cursor stands on its first row, so Enter opens that folder.
    await press('Enter');
    await waitRow('Skizze.txt');
    assert.deepEqual(await page(`return [...document.querySelectorAll('.fv-crumb')].slice(1).map((c) => c.textContent);`), ['Unterlagen', 'Entwurf 2']);
    await press('ArrowUp', { altKey: true });
    await waitRow('Entwurf 2');
    assert.equal(await page(`return document.querySelector('.fv-row.is-selected .fv-label')?.textContent;`), 'Entwurf 2', 'the folder just left is selected');
    await press('ArrowLeft', { altKey: true });
    await waitRow('Skizze.txt');
    await press('ArrowUp', { altKey: true });
    await press('ArrowUp', { altKey: true });
    await waitRow('Notizen.txt');
  });

  test('a pasted local path and a pasted SharePoint address land on their place', async () => {
    await goTo(join(projekt, 'Unterlagen', 'Entwurf 2', 'Skizze.txt'));
    await app.waitFor(`return document.querySelector('.fv-row.is-selected .fv-label')?.textContent === 'Skizze.txt'`, 10000);
    assert.equal(await page(`return [...document.querySelectorAll('.fv-crumb')].pop().textContent;`), 'Entwurf 2');
    await goTo(projekt);
    await waitRow('Notizen.txt');
    await goTo('https://firma.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente/P1/Unterlagen/Entwurf%202');
    await waitRow('Skizze.txt');
    assert.deepEqual(await page(`return [...document.querySelectorAll('.fv-crumb')].slice(1).map((c) => c.textContent);`), ['Unterlagen', 'Entwurf 2']);
    await goTo(projekt);
    await waitRow('Notizen.txt');
  });

  test('by mouse: rename, copy and paste, cut and paste, delete through the item menus', async () => {
    await menu('Angebot.txt', 'Rename');
    await app.waitFor('return !!document.querySelector(".fv-rename")').catch(async (e) => {
      await app.screenshot('debug-rename');
      throw new Error(`${e.message}: ${await page('return JSON.stringify({ active: document.activeElement?.className, menu: !!document.querySelector(".ui-menu"), sel: [...document.querySelectorAll(".fv-row.is-selected .fv-label")].map((l) => l.textContent), rows: names() });')}`);
    });
    await page(`const f = document.querySelector('.fv-rename'); typeInto(f, 'Angebot 2026.txt'); key('Enter', {}, f); return true;`);
    await waitRow('Angebot 2026.txt');
    await settled();
    await waitDisk('renamed', () => existsSync(join(projekt, 'Angebot 2026.txt')) && !existsSync(join(projekt, 'Angebot.txt')));
    assert.equal(readFileSync(join(projekt, 'Angebot 2026.txt'), 'utf8'), 'Angebot');

    await menu('Angebot 2026.txt', 'Copy');
    await open('Pläne');
    await waitRow('Lageplan.txt');
    await menu(null, 'Paste');
    await waitRow('Angebot 2026.txt');
    await settled();
    await waitDisk('copied', () => existsSync(join(projekt, 'Pläne', 'Angebot 2026.txt')));
    assert.ok(existsSync(join(projekt, 'Angebot 2026.txt')), 'the original stays');

    // Two files at once: Ctrl+click adds to the selection; cut moves both into Unterlagen.
    await click('Lageplan.txt');
    await click('Angebot 2026.txt', { ctrlKey: true });
    await menu('Lageplan.txt', 'Cut');
    await page(`document.querySelector('.fv-crumb').click(); return true;`);
    await waitRow('Unterlagen');
    await open('Unterlagen');
    await waitRow('Entwurf 2');
    await menu(null, 'Paste');
    await waitRow('Lageplan.txt');
    await waitRow('Angebot 2026.txt');
    await settled();
    await waitDisk('moved', () => existsSync(join(projekt, 'Unterlagen', 'Lageplan.txt')) && existsSync(join(projekt, 'Unterlagen', 'Angebot 2026.txt')));
    assert.deepEqual(readdirSync(join(projekt, 'Pläne')), [], 'both left Pläne');

    await click('Lageplan.txt');
    await menu('Lageplan.txt', 'Delete');
    await waitGone('Lageplan.txt');
    await settled();
    await waitDisk('trashed', () => !existsSync(join(projekt, 'Unterlagen', 'Lageplan.txt')));
    assert.ok(readdirSync(trashFiles).includes('Lageplan.txt'), 'in the desktop trash');
  });

  test('by keyboard: rename, copy and paste, delete, select', async () => {
    await waitRow('Angebot 2026.txt');
    await click('Angebot 2026.txt');
    await press('F2');
    await app.waitFor('return !!document.querySelector(".fv-rename")');
    await page(`const f = document.querySelector('.fv-rename'); typeInto(f, 'Angebot final.txt'); key('Enter', {}, f); return true;`);
    await waitRow('Angebot final.txt');
    await settled();
    await waitDisk('renamed by keyboard', () => existsSync(join(projekt, 'Unterlagen', 'Angebot final.txt')));
    await press('c', { ctrlKey: true });
    await press('ArrowUp', { altKey: true });
    await waitRow('Notizen.txt');
    await press('v', { ctrlKey: true });
    await waitRow('Angebot final.txt');
    await settled();
    await waitDisk('pasted by keyboard', () => existsSync(join(projekt, 'Angebot final.txt')));
    await press('Delete');
    await waitGone('Angebot final.txt');
    await settled();
    await waitDisk('deleted by keyboard', () => !existsSync(join(projekt, 'Angebot final.txt')));
    assert.ok(existsSync(join(projekt, 'Unterlagen', 'Angebot final.txt')), 'the copy was deleted, not the original');

    // Selecting by keyboard: End takes the last item, Shift+Up adds the one above, Escape clears.
    await press('End');
    await press('ArrowUp', { shiftKey: true });
    const selected = () => page(`return [...document.querySelectorAll('.fv-row.is-selected .fv-label')].map((l) => l.textContent);`);
    await app.waitFor(`return document.querySelectorAll('.fv-row.is-selected').length === 2`, 5000);
    assert.deepEqual(await selected(), ['Lieferung.zip', 'Notizen.txt']);
    await press('Escape');
    await app.waitFor(`return !document.querySelector('.fv-row.is-selected')`, 5000);
  });

  test('a ZIP opens without its climbing members, and extracting it writes only inside its folder', async () => {
    const before = walk(profile.dirs.root).filter((p) => !p.startsWith('home/.') && !p.startsWith('data/'));
    await waitRow('Lieferung.zip');
    await open('Lieferung.zip');
    await waitRow('Pakete');
    assert.deepEqual(await page('return names();'), ['Pakete'], 'the archive top holds only Pakete');
    await open('Pakete');
    await waitRow('Plan.txt');
    assert.deepEqual((await page('return names();')).sort(), ['Leer', 'Plan.txt']);
    await app.screenshot('filesdocs-archive');
    await page(`[...document.querySelectorAll('.fv button')].find((b) => b.textContent.trim() === 'Extract all').click(); return true;`);
    // The toast quotes the name as English does.
    await app.waitFor(`return [...document.querySelectorAll('.app-toast')].some((t) => t.textContent.includes('“Plan.txt” extracted to “Lieferung”'))`, 10000);
    await settled();
    await waitDisk('extracted', () => existsSync(join(projekt, 'Lieferung', 'Pakete', 'Plan.txt')));
    await settled();
    assert.equal(readFileSync(join(projekt, 'Lieferung', 'Pakete', 'Plan.txt'), 'utf8'), 'Plan A');
    const now = walk(profile.dirs.root).filter((p) => !p.startsWith('home/.') && !p.startsWith('data/'));
    const added = now.filter((p) => !before.includes(p)).sort();
    const inside = relative(profile.dirs.root, join(projekt, 'Lieferung'));
    assert.deepEqual(added, [`${inside}/`, `${inside}/Pakete/`, `${inside}/Pakete/Leer/`, `${inside}/Pakete/Plan.txt`], 'nothing written outside the target folder');
  });

  test('a text file is edited in the preview pane and saved to disk with its line ends', async () => {
    await page(`document.querySelector('.fv-crumb').click(); return true;`);
    await waitRow('Notizen.txt');
    await click('Notizen.txt');
    await app.waitFor('return !!document.querySelector(".fvp textarea")', 15000).catch(async (e) => { await app.screenshot('debug-text'); throw e; });
    await app.waitFor('return document.querySelector(".fvp textarea").value === "erste Zeile\\nzweite Zeile"', 15000);
    await page(`const ta = document.querySelector('.fvp textarea'); typeInto(ta, 'erste Zeile\\nzweite Zeile\\ndritte Zeile'); key('s', { ctrlKey: true }, ta); return true;`);
    await settled();
    await waitDisk('saved', () => readFileSync(join(projekt, 'Notizen.txt'), 'utf8').includes('dritte'));
    assert.equal(readFileSync(join(projekt, 'Notizen.txt'), 'utf8'), 'erste Zeile\r\nzweite Zeile\r\ndritte Zeile', 'saved with CRLF as the file had');
    await app.screenshot('filesdocs-text');
  });

  test('a Word document made from a template has its placeholders filled in the file on disk', async () => {
    await page(`document.querySelector('.fv-crumb').click(); return true;`);
    await waitRow('Notizen.txt');
    await page(`document.querySelector('.fv-row.is-selected') && key('Escape'); document.querySelector('button[aria-label="More actions"], button[title="More actions"]').click(); return true;`);
    await app.waitFor(`${helpers}; return !!menuItem('New')`, 5000);
    await page(`menuItem('New').click(); return true;`);
    await app.waitFor(`${helpers}; return !!menuItem('New from template')`, 5000);
    await page(`menuItem('New from template').click(); return true;`);
    await app.waitFor(`return [...document.querySelectorAll('.ft-dialog [role="option"]')].some((o) => o.textContent.includes('Anschreiben.dotx'))`, 15000).catch(async (e) => { await app.screenshot('debug-template'); throw e; });
    await page(`[...document.querySelectorAll('.ft-dialog [role="option"]')].find((o) => o.textContent.includes('Anschreiben.dotx')).click(); return true;`);
    await app.waitFor('return !!document.querySelector(".ft-token")', 15000);
    await app.screenshot('filesdocs-from-template');
    await page(`[...document.querySelectorAll('.ft-dialog button')].find((b) => b.textContent.trim() === 'Create').click(); return true;`);
    await app.waitFor('return !document.querySelector(".ft-dialog")', 15000);
    await waitRow('Anschreiben.docx');
    await settled();
    const file = join(projekt, 'Anschreiben.docx');
    await waitDisk('the document', () => existsSync(file));
    const xml = execFileSync('unzip', ['-p', file, 'word/document.xml'], { encoding: 'utf8' });
    const text = xml.replace(/<[^>]+>/g, '');
    assert.ok(text.includes(`Projekt ${project.number} – ${project.name}`), `number and name filled though split over runs: ${text}`);
    assert.ok(text.includes('Literal f{projekt.name}'), `the escaped placeholder stays literal: ${text}`);
    const types = strFromU8(unzipSync(readFileSync(file))['[Content_Types].xml']);
    assert.ok(types.includes('wordprocessingml.document.main+xml') && !types.includes('template.main'), 'the template became a document');
  });
  // The main window keeps a minimum width above the narrow layout's, so the narrow layout is the
  // browser harness's to show.
  test('dark and light: the list with the preview and an empty folder lay out whole', async () => {
    await page(`document.querySelector('.fv-crumb').click(); return true;`);
    await waitRow('Lieferung');
    for (const [name, folder] of [['top', null], ['empty', 'Leer']]) {
      if (folder) {
        await open('Lieferung');
        await waitRow('Pakete');
        await open('Pakete');
        await waitRow(folder);
        await open(folder);
        await app.waitFor('return !!document.querySelector(".fv-empty")', 10000);
      } else {
        await click('Notizen.txt');
        await app.waitFor('return !!document.querySelector(".fvp")', 10000);
      }
      for (const theme of ['dark', 'light']) {
        await app.exec(`const r = document.documentElement.classList; r.remove('hc-theme-dark', 'hc-theme-light'); r.add('hc-theme-' + arguments[0]); return true;`, theme);
        await app.screenshot(`filesdocs-${name}-${theme}`);
      }
      // No row's text runs out of its row, and no row reaches past the list.
      const overflow = await page(`const list = document.querySelector('.fv-scroll').getBoundingClientRect();
        return [...document.querySelectorAll('.fv-row')].filter((r) => r.getBoundingClientRect().right > list.right + 1 || r.scrollWidth > r.clientWidth + 1).map((r) => r.textContent);`);
      assert.deepEqual(overflow, [], 'rows overflow');
      await page(`document.querySelector('.fv-crumb').click(); return true;`);
      await waitRow('Notizen.txt');
    }
  });
});
