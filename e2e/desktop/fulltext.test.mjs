// The full-text commands through the bridge of the real executable, on an index that the test
// hook fills at start (DROVANTA_E2E_FULLTEXT): search with spots and roots, the page text, the
// idle status, and switching full text off and on.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const value = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
};

test('search, page text, status and switching off through the bridge', async () => {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Firma');
  mkdirSync(join(root, 'Projekt', 'Pläne'), { recursive: true });
  const place = realpathSync(root);
  const pagesFile = join(profile.dirs.root, 'fulltext-pages.json');
  writeFileSync(pagesFile, JSON.stringify({
    pages: [
      { place, rel: 'Projekt/Pläne/Baubeschreibung.pdf', page: 2, unit: 1, text: 'Zweite Seite: Häuser am Hang' },
      { place, rel: 'Projekt/Pläne/Baubeschreibung.pdf', page: 1, unit: 1, text: 'Erste Seite\nDas Haus kostet 1.000,50 Euro' },
      { place, rel: 'Notizen.txt', text: 'Kein Treffer hier' },
    ],
  }));
  const app = await launch({ profile, env: { DROVANTA_E2E_FULLTEXT: pagesFile } });
  try {
    const set = await app.invoke('files_set_roots', {
      roots: [{ id: 'root:company', path: root }, { id: 'root:projekt', path: join(root, 'Projekt') }],
    });
    assert.equal(set.ok, true, JSON.stringify(set));

    const status = await value(app.invoke('files_fulltext_status'));
    assert.deepEqual(Object.keys(status).sort(),
      ['bytes', 'documents', 'enabled', 'ocrPending', 'pdf', 'pending', 'running']);
    assert.equal(status.enabled, true);
    assert.equal(status.documents, 2);
    assert.ok(status.bytes > 0, JSON.stringify(status));

    // The nearer root owns the file; spots come in page order.
    const found = await value(app.invoke('files_fulltext_search', { query: 'Haus' }));
    assert.equal(found.total, 1);
    assert.equal(found.capped, false);
    const [hit] = found.hits;
    assert.equal(hit.rootId, 'root:projekt');
    assert.equal(hit.rel, 'Pläne/Baubeschreibung.pdf');
    assert.equal(hit.unit, 'page');
    assert.deepEqual(hit.spots, [
      { page: 1, line: 2, parts: ['Das ', 'Haus', ' kostet 1.000,50 Euro'] },
      { page: 2, line: 1, parts: ['Zweite Seite: ', 'Häuser', ' am Hang'] },
    ]);
    const inCompany = await value(app.invoke('files_fulltext_search', { query: '1.000,5', roots: ['root:company'] }));
    assert.deepEqual(inCompany.hits.map((h) => [h.rootId, h.rel]), [['root:company', 'Projekt/Pläne/Baubeschreibung.pdf']]);

    const pages = await value(app.invoke('files_fulltext_text', { rootId: 'root:projekt', rel: 'Pläne/Baubeschreibung.pdf' }));
    assert.deepEqual(pages.map((p) => p.page), [1, 2]);
    assert.equal(pages[0].text, 'Erste Seite\nDas Haus kostet 1.000,50 Euro');
    const bad = await app.invoke('files_fulltext_search', { query: 5 });
    assert.equal(bad.ok, false);

    const folder = join(profile.dirs.data, 'cache', 'fulltext');
    assert.ok(existsSync(join(folder, 'index')) && existsSync(join(folder, 'stamps.json')));
    const off = await value(app.invoke('files_fulltext_set', { enabled: false }));
    assert.equal(off.enabled, false);
    assert.equal(off.bytes, 0);
    assert.equal(off.documents, 0);
    assert.ok(!existsSync(join(folder, 'index')) && !existsSync(join(folder, 'stamps.json')));
    assert.equal(readFileSync(join(folder, 'version'), 'utf8'), '2');
    assert.ok(existsSync(join(folder, 'aus')));
    const nothing = await value(app.invoke('files_fulltext_search', { query: 'Haus' }));
    assert.deepEqual(nothing, { hits: [], total: 0, capped: false, micros: 0 });
    assert.deepEqual(await value(app.invoke('files_fulltext_text', { rootId: 'root:projekt', rel: 'Pläne/Baubeschreibung.pdf' })), []);

    const on = await value(app.invoke('files_fulltext_set', { enabled: true }));
    assert.equal(on.enabled, true);
    assert.ok(!existsSync(join(folder, 'aus')));
  } finally {
    await app.close();
  }
});
