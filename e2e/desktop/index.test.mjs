// The file index and folder watching through the bridge of the real executable, on generated
// trees: listing order, folded search and ranking, the listing cap, changes made by another
// process, the index file, files added while the program was closed, and a damaged index file.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tree(profile) {
  const root = join(profile.dirs.root, 'Firma');
  const put = (rel, content = '') => {
    mkdirSync(join(root, rel, '..'), { recursive: true });
    writeFileSync(join(root, rel), content);
  };
  for (const n of ['a01', 'a1', 'a2', 'a10', 'Straße.pdf', 'arger.txt', 'plan.pdf', '2024_plan.pdf', 'bauplan.pdf'])
    put(join('docs', n), 'x');
  for (let i = 0; i < 5001; i++) put(join('many', `f${i}.txt`));
  return root;
}

async function index(app, root) {
  const set = await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: root }] });
  assert.equal(set.ok, true, JSON.stringify(set));
  await app.waitFor(`return window.__drovantaShell.invoke('files_index_status').then((s) =>
      s.length === 1 && s[0].ready && !s[0].building);`, 30000);
}

const value = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
};

test('listing, search, cap and live changes through the bridge', async () => {
  const profile = freshProfile();
  const root = tree(profile);
  const app = await launch({ profile });
  try {
    await index(app, root);
    const page = await value(app.invoke('files_index_list', { rootId: 'root:company', rel: 'docs' }));
    const names = page.items.map((i) => i.name);
    assert.ok(names.indexOf('a01') < names.indexOf('a1'), names.join());
    assert.ok(names.indexOf('a2') < names.indexOf('a10'), names.join());

    const search = (query, extra = {}) => value(app.invoke('files_index_search', { query, ...extra }));
    assert.deepEqual((await search('strasse')).items.map((i) => i.name), ['Straße.pdf']);
    assert.deepEqual((await search('Ärger')).items.map((i) => i.name), ['arger.txt']);
    const plans = (await search('plan')).items.map((i) => i.name);
    assert.deepEqual(plans.filter((n) => n.endsWith('plan.pdf')), ['plan.pdf', '2024_plan.pdf', 'bauplan.pdf']);

    const capped = await value(app.invoke('files_index_list', { rootId: 'root:company', rel: 'many', limit: 10000 }));
    assert.equal(capped.total, 5001);
    assert.equal(capped.items.length, 5000);

    // Changes made by another process (this test runner) reach listings and "files-changed".
    await app.exec(`window.__changes = [];
      window.__drovantaShell.listen('files-changed', (p) => window.__changes.push(...p));`);
    const seen = (rel) => app.waitFor(`return window.__changes.some((c) => c.rootId === 'root:company' && c.rel === ${JSON.stringify(rel)});`, 3000);
    const listed = async (rel) =>
      (await value(app.invoke('files_index_list', { rootId: 'root:company', rel: 'docs' }))).items.map((i) => i.name).includes(rel);
    const t0 = Date.now();
    writeFileSync(join(root, 'docs', 'neu.txt'), 'neu');
    await seen('docs');
    const took = Date.now() - t0;
    assert.ok(await listed('neu.txt'));
    assert.ok(took < 1500, `files-changed after ${took} ms`);
    console.log(`files-changed ${took} ms after the file was written`);

    await app.exec('window.__changes = [];');
    renameSync(join(root, 'docs', 'neu.txt'), join(root, 'docs', 'umbenannt.txt'));
    await seen('docs');
    assert.ok(await listed('umbenannt.txt'));
    assert.ok(!(await listed('neu.txt')));

    await app.exec('window.__changes = [];');
    rmSync(join(root, 'docs', 'umbenannt.txt'));
    await seen('docs');
    assert.ok(!(await listed('umbenannt.txt')));

    // The saver writes the index file within about 15 s of a change.
    const file = join(profile.dirs.data, 'cache', 'file-index.bin');
    const end = Date.now() + 20000;
    let head = '';
    while (Date.now() < end) {
      try {
        head = readFileSync(file).subarray(0, 8).toString('latin1');
      } catch {}
      if (head === 'DVINDEX2') break;
      await sleep(500);
    }
    assert.equal(head, 'DVINDEX2');
  } finally {
    await app.close();
  }
});

test('files added while the program was closed come back as one batch; a damaged index file is rebuilt', async () => {
  const profile = freshProfile();
  const root = tree(profile);
  const file = join(profile.dirs.data, 'cache', 'file-index.bin');
  let app = await launch({ profile });
  try {
    await index(app, root);
    // The saver writes a changed index every 15 s; on a busy machine the first save can come late.
    const end = Date.now() + 60000;
    let saved = false;
    while (!saved && Date.now() < end) {
      try {
        saved = statSync(file).size > 12;
      } catch {}
      if (!saved) await sleep(500);
    }
    assert.ok(saved, 'the index file was saved while the program ran');
  } finally {
    await app.close();
  }

  writeFileSync(join(root, 'docs', 'while-closed.pdf'), 'x');
  mkdirSync(join(root, 'new'), { recursive: true });
  writeFileSync(join(root, 'new', 'also.docx'), 'x');
  writeFileSync(join(root, 'new', 'setup.exe'), 'x');

  app = await launch({ profile });
  try {
    await app.exec(`window.__added = [];
      window.__drovantaShell.listen('files-added', (b) => window.__added.push(b));`);
    await index(app, root);
    const taken = await value(app.invoke('files_added_take'));
    assert.equal(taken.length, 1, JSON.stringify(taken));
    assert.equal(taken[0].rootId, 'root:company');
    assert.deepEqual([...taken[0].rels].sort(), ['docs/while-closed.pdf', 'new/also.docx']);
    assert.deepEqual(await value(app.invoke('files_added_take')), []);
  } finally {
    await app.close();
  }

  truncateSync(file, Math.floor(statSync(file).size / 2));
  app = await launch({ profile });
  try {
    await index(app, root);
    const page = await value(app.invoke('files_index_list', { rootId: 'root:company', rel: 'new' }));
    assert.deepEqual(page.items.map((i) => i.name), ['also.docx', 'setup.exe']);
    assert.deepEqual(await value(app.invoke('files_added_take')), []);
  } finally {
    await app.close();
  }
});

test('a watched root folder deleted and made again is watched again', async () => {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Firma');
  mkdirSync(join(root, 'docs'), { recursive: true });
  writeFileSync(join(root, 'docs', 'a.txt'), 'a');
  const app = await launch({ profile });
  try {
    await index(app, root);
    await app.exec(`window.__changes = [];
      window.__drovantaShell.listen('files-changed', (p) => window.__changes.push(...p));`);
    rmSync(root, { recursive: true, force: true });
    await app.waitFor(`return window.__changes.some((c) => c.rootId === 'root:company' && c.rel === null);`, 5000);
    await sleep(500);
    await app.exec('window.__changes = [];');
    mkdirSync(root);
    // The folder coming back is seen by the watch of the folder above it: the whole root is new.
    await app.waitFor(`return window.__changes.some((c) => c.rootId === 'root:company' && c.rel === null);`, 5000);
    await app.waitFor(`return window.__drovantaShell.invoke('files_index_status').then((s) =>
        s.length === 1 && s[0].ready && !s[0].building);`, 10000);
    await app.exec('window.__changes = [];');
    writeFileSync(join(root, 'neu.txt'), 'neu');
    await app.waitFor(`return window.__changes.some((c) => c.rootId === 'root:company' && c.rel === '');`, 5000);
    const scanned = await value(app.invoke('files_scan', { root }));
    assert.ok(scanned.some((e) => e.rel === 'neu.txt'), JSON.stringify(scanned));
    const listed = await value(app.invoke('files_index_list', { rootId: 'root:company', rel: '' }));
    assert.ok(listed.items.some((e) => e.name === 'neu.txt'), JSON.stringify(listed));
  } finally {
    await app.close();
  }
});
