// The file mirror in the real program over real folders: changes of the file records reach the
// disk and come back through the watcher once; files made by another process appear; a large
// drop lands under numbered names; held-back deletions wait; a released project's folder stays;
// and nothing outside the roots changes.
// Run with: e2e/desktop/run.sh e2e/desktop/mirror.test.mjs
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { put } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** One digest over names, kinds and bytes of everything below `dir`. */
function treeHash(dir) {
  const h = createHash('sha256');
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name);
      const st = statSync(p);
      h.update(`${relative(dir, p)}\0${st.isDirectory() ? 'd' : 'f'}\0`);
      if (st.isDirectory()) walk(p);
      else h.update(readFileSync(p));
    }
  };
  walk(dir);
  return h.digest('hex');
}

describe('the file mirror over real folders', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const projekt = join(firma, 'Projekte', 'P1 Brücke');
  const decoy = join(home, 'Nebenan');
  const trashFiles = join(home, '.local/share/Trash/files');
  let app;
  let decoyBefore;

  // Runs a recipe body on the page's store; `d` is the draft, `args` the extra values.
  // Runs a recipe body on the page's store and waits until the mirror carried it out (a large
  // drop takes longer than one script may run, so the page flags the end).
  const mutate = async (body, ...args) => {
    await app.exec(`const args = arguments; const s = window.__drovantaTest.store;
      window.__mirrorDone = false;
      s.mutate('Test', (d) => { ${body} });
      window.__drovantaTest.mirror.settled().then(() => { window.__mirrorDone = true; });
      return true;`, ...args);
    await app.waitFor('return window.__mirrorDone === true', 120000);
  };
  const settled = () => app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
  const nodes = () => app.exec('return window.__drovantaTest.store.getState().files.map((f) => ({ id: f.id, name: f.name, parentId: f.parentId, rootId: f.rootId, trashedAt: f.trashedAt || null, key: f.content && f.content.key || null }))');
  const live = async (rootId = 'root:company') => (await nodes()).filter((n) => n.rootId === rootId && !n.trashedAt);
  const byName = async (name) => (await live()).find((n) => n.name === name);
  const list = (id) => app.exec('return window.__drovantaTest.mirror.ensureListed("root:company", arguments[0]).then(() => window.__drovantaTest.mirror.settled()).then(() => true)', id);

  before(async () => {
    put(join(firma, 'Bericht.txt'), 'Bericht');
    put(join(firma, 'Pläne', 'Lageplan.pdf'), 'PDF');
    put(join(firma, 'Archiv', 'alt', 'Brief.txt'), 'alt');
    for (let i = 0; i < 500; i++) put(join(firma, 'Eingang', `Dok ${i}.txt`), `alt ${i}`);
    put(join(projekt, 'Messung', 'Punkte.csv'), '1;2;3');
    put(join(decoy, 'geheim.txt'), 'nicht anfassen');
    put(join(decoy, 'Bericht.txt'), 'gleicher Name, anderer Ort');
    decoyBefore = treeHash(decoy);
    app = await launch({ profile });
    await startMirror(app);
    await app.exec(
      `const [firma, projekt] = arguments; const t = window.__drovantaTest; const dev = t.platform.info.deviceId;
       t.store.applyExternal((d) => {
         d.me = d.me || 'u1';
         d.projects = [{ id: 'p1', number: '1', name: 'P1 Brücke', icon: 'folder', createdAt: '2026-01-01T00:00:00Z', ownerId: d.me, memberIds: [d.me], archived: false,
           variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2026-01-01T00:00:00Z',
           links: { outlook: 'none', sharedMailbox: false, channel: false, notes: 'none' } }];
         d.fileRoots = [
           { id: 'root:company', kind: 'company', label: 'Firma', localPaths: { [dev]: firma } },
           { id: 'root:p1', kind: 'project', projectId: 'p1', label: 'P1 Brücke', localPaths: { [dev]: projekt } },
         ];
         d.files = [];
       });
       return t.mirror.settled().then(() => true);`,
      firma, projekt,
    );
    await app.waitFor('return window.__drovantaTest.store.getState().files.some((f) => f.name === "Bericht.txt")', 15000);
    await settled();
  });
  after(async () => {
    await app?.close();
  });

  test('the top folder is listed once, with local content keys', async () => {
    const top = (await live()).filter((n) => n.parentId === null).map((n) => n.name).sort();
    assert.deepEqual(top, ['Archiv', 'Bericht.txt', 'Eingang', 'Pläne', 'Projekte']);
    assert.match((await byName('Bericht.txt')).key, /^local:/);
  });

  test('rename, move, copy, trash and restore reach the disk and come back without duplicates', async () => {
    const file = await byName('Bericht.txt');
    const plaene = await byName('Pläne');
    await list(plaene.id);
    await mutate(`d.files.find((f) => f.id === args[0]).name = 'Bericht 2026.txt';`, file.id);
    assert.ok(!existsSync(join(firma, 'Bericht.txt')));
    assert.equal(readFileSync(join(firma, 'Bericht 2026.txt'), 'utf8'), 'Bericht');

    await mutate(`d.files.find((f) => f.id === args[0]).parentId = args[1];`, file.id, plaene.id);
    assert.equal(readFileSync(join(firma, 'Pläne', 'Bericht 2026.txt'), 'utf8'), 'Bericht');

    await mutate(
      `const src = d.files.find((f) => f.id === args[0]);
       d.files.push({ ...src, id: 'f-kopie', name: 'Bericht Kopie.txt' });`,
      file.id,
    );
    assert.equal(readFileSync(join(firma, 'Pläne', 'Bericht Kopie.txt'), 'utf8'), 'Bericht');

    await mutate(`d.files.find((f) => f.id === 'f-kopie').trashedAt = new Date().toISOString();`);
    assert.ok(!existsSync(join(firma, 'Pläne', 'Bericht Kopie.txt')));
    assert.ok(readdirSync(trashFiles).includes('Bericht Kopie.txt'));
    await mutate(`delete d.files.find((f) => f.id === 'f-kopie').trashedAt;`);
    assert.equal(readFileSync(join(firma, 'Pläne', 'Bericht Kopie.txt'), 'utf8'), 'Bericht');

    // The watcher's batches come back and are merged; nothing appears twice and ids stay.
    await sleep(1500);
    await settled();
    const inPlaene = (await live()).filter((n) => n.parentId === plaene.id).map((n) => n.name).sort();
    assert.deepEqual(inPlaene, ['Bericht 2026.txt', 'Bericht Kopie.txt', 'Lageplan.pdf']);
    assert.equal((await byName('Bericht 2026.txt')).id, file.id);
    assert.equal((await live()).filter((n) => n.name === 'Bericht.txt').length, 0);
  });

  test('a file made by another process appears within one watcher batch', async () => {
    const started = Date.now();
    writeFileSync(join(firma, 'Von außen.txt'), 'extern');
    await app.waitFor('return window.__drovantaTest.store.getState().files.some((f) => f.name === "Von außen.txt" && !f.trashedAt)', 5000);
    const ms = Date.now() - started;
    console.log(`file from another process in the records after ${ms} ms`);
    assert.ok(ms < 3000, `took ${ms} ms`);
  });

  test('1,000 files dropped at once land with numbered names where they clash', async () => {
    const eingang = await byName('Eingang');
    await mutate(
      `for (let i = 0; i < 1000; i++) d.files.push({ id: 'f-drop-' + i, rootId: 'root:company', parentId: args[0], name: 'Dok ' + i + '.txt', kind: 'file',
         content: { type: 'text', text: 'neu ' + i } });`,
      eingang.id,
    );
    const names = new Set(readdirSync(join(firma, 'Eingang')));
    assert.equal(names.size, 1500);
    for (let i = 0; i < 500; i++) {
      assert.equal(readFileSync(join(firma, 'Eingang', `Dok ${i}.txt`), 'utf8'), `alt ${i}`);
      assert.equal(readFileSync(join(firma, 'Eingang', `Dok ${i} (2).txt`), 'utf8'), `neu ${i}`);
    }
    for (let i = 500; i < 1000; i++) assert.equal(readFileSync(join(firma, 'Eingang', `Dok ${i}.txt`), 'utf8'), `neu ${i}`);
    const dropped = (await nodes()).filter((n) => n.id.startsWith('f-drop-'));
    assert.equal(dropped.find((n) => n.id === 'f-drop-7').name, 'Dok 7 (2).txt');
    assert.equal(dropped.find((n) => n.id === 'f-drop-700').name, 'Dok 700.txt');
  });

  test('a held-back deletion waits until it is confirmed', async () => {
    const archiv = await byName('Archiv');
    await mutate(`d.files.find((f) => f.id === args[0]).trashedAt = new Date().toISOString();`, archiv.id);
    assert.ok(existsSync(join(firma, 'Archiv', 'alt', 'Brief.txt')));
    assert.equal((await nodes()).find((n) => n.id === archiv.id).trashedAt, null);

    await app.exec('window.__drovantaTest.mirror.allowDeletes([arguments[0]]); return true;', archiv.id);
    await mutate(`d.files.find((f) => f.id === args[0]).trashedAt = new Date().toISOString();`, archiv.id);
    assert.ok(!existsSync(join(firma, 'Archiv')));
    assert.ok(readdirSync(trashFiles).includes('Archiv'));
  });

  test('releasing a project, then undo and redo, leaves its folder untouched', async () => {
    await app.waitFor('return window.__drovantaTest.store.getState().files.some((f) => f.rootId === "root:p1" && f.name === "Messung")', 10000);
    const before = treeHash(projekt);
    await app.exec('return window.__drovantaTest.release(["p1"]).then(() => window.__drovantaTest.mirror.settled()).then(() => true)');
    assert.equal((await nodes()).filter((n) => n.rootId === 'root:p1').length, 0);
    await app.exec('window.__drovantaTest.store.undo(); return window.__drovantaTest.mirror.settled().then(() => true)');
    await app.waitFor('return window.__drovantaTest.store.getState().files.some((f) => f.rootId === "root:p1" && f.name === "Messung")', 10000);
    await app.exec('window.__drovantaTest.store.redo(); return window.__drovantaTest.mirror.settled().then(() => true)');
    await sleep(1000);
    await settled();
    assert.equal(treeHash(projekt), before);
    assert.ok(existsSync(join(projekt, 'Messung', 'Punkte.csv')));
  });

  test('a copy of 20 files shows in the transfers panel, in both themes, wide and narrow', async () => {
    const plaene = await byName('Pläne');
    const eingang = await byName('Eingang');
    await list(eingang.id);
    await mutate(
      `const src = d.files.filter((f) => f.parentId === args[0] && f.kind === 'file').slice(0, 20);
       for (const f of src) d.files.push({ ...f, id: f.id + '-k', parentId: args[1] });`,
      eingang.id, plaene.id,
    );
    assert.equal(readdirSync(join(firma, 'Pläne')).filter((n) => n.startsWith('Dok ')).length, 20);
    await app.waitFor('return !!document.querySelector(".tr-panel .tr-row.is-done")', 5000);
    const text = await app.exec('return document.querySelector(".tr-panel").textContent');
    assert.match(text, /20 (Elemente|items)/);
    for (const [w, h] of [[1440, 900], [740, 900]]) {
      await app.call('POST', '/window/rect', { width: w, height: h }).catch(() => null);
      for (const theme of ['dark', 'light']) {
        await app.exec(`const r = document.documentElement.classList; r.remove('hc-theme-dark', 'hc-theme-light'); r.add('hc-theme-' + arguments[0]); return true;`, theme);
        await app.screenshot(`mirror-transfers-${theme}-${w}`);
      }
    }
    await app.call('POST', '/window/rect', { width: 1440, height: 900 }).catch(() => null);
    // Escape closes the panel; the button stays and takes the focus by keyboard.
    await app.exec('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })); return true;');
    await app.waitFor('return !document.querySelector(".tr-panel") && !!document.querySelector(".tr-button")', 3000);
  });

  test('nothing outside the roots changed', () => {
    assert.equal(treeHash(decoy), decoyBefore);
  });
});
