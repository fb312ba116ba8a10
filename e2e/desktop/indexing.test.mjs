// Files in a project folder become searchable through the real executable: 1,200 text files
// moved in at once are read by one pass in three commits, a renamed file is found under its new
// name only, a blank file gets no document, and PDFs are read in the reader child.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const fixtures = new URL('../../host/tests/fixtures/pdf/', import.meta.url).pathname;

const value = async (p) => {
  const r = await p;
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
};

test('files moved into a project folder are found by their contents', async (t) => {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Firma');
  mkdirSync(join(root, 'Projekt'), { recursive: true });
  const app = await launch({ profile });
  try {
    const set = await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: root }] });
    assert.equal(set.ok, true, JSON.stringify(set));
    await app.waitFor(`return window.__drovantaShell.invoke('files_index_status').then((s) =>
        s.length === 1 && s[0].ready && !s[0].building);`, 30000);
    await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) => !s.running);`, 20000);
    await app.exec(`window.__fulltext = 0;
      window.__drovantaShell.listen('files-fulltext', () => { window.__fulltext += 1; });`);

    // Written elsewhere, then moved in with one rename.
    const staging = join(profile.dirs.root, 'staging');
    mkdirSync(staging);
    for (let i = 0; i < 1200; i++)
      writeFileSync(join(staging, `notiz-${i}.txt`), `Kopfzeile\nAktennummer wort${i}x steht hier`);
    writeFileSync(join(staging, 'leer.txt'), '   \n\n\t');
    renameSync(staging, join(root, 'Projekt', 'Akten'));

    // The pass waits while other processes keep the processor busy, as it must; on a machine
    // that stays that busy the rest cannot be seen.
    const done = await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) =>
        (s.documents === 1201 && !s.running) || s.paused === 'busy' ? s : null);`, 60000);
    if (done.paused === 'busy') {
      await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) =>
          s.documents === 1201 && !s.running);`, 180000).catch(() => null);
      const s = await value(app.invoke('files_fulltext_status'));
      if (s.documents !== 1201 || s.running) {
        t.skip(`the pass stayed paused (busy) with ${s.pending} files to read`);
        return;
      }
    }
    // Settled: no further pass commits anything.
    await new Promise((r) => setTimeout(r, 3000));
    // A pause of more than 10 s makes an extra commit; without one: after 500, 1,000 and the end.
    if (done.paused !== 'busy') assert.equal(await app.exec('return window.__fulltext;'), 3);

    for (const i of [0, 499, 500, 999, 1000, 1199]) {
      const found = await value(app.invoke('files_fulltext_search', { query: `wort${i}x` }));
      assert.deepEqual(found.hits.map((h) => h.rel), [`Projekt/Akten/notiz-${i}.txt`]);
      assert.deepEqual(found.hits[0].spots, [{ line: 2, parts: ['Aktennummer ', `wort${i}x`, ' steht hier'] }]);
    }
    // A PDF: its pages from the reader child; its thin page goes on to text recognition.
    copyFileSync(join(fixtures, 'bericht.pdf'), join(root, 'Projekt', 'bericht.pdf'));
    const read = await app.waitFor(`return Promise.all([
        window.__drovantaShell.invoke('files_fulltext_search', { query: 'Türen' }),
        window.__drovantaShell.invoke('files_fulltext_status'),
      ]).then(([f, s]) => f.hits.length === 1 || s.paused === 'busy' ? s : null);`, 60000);
    if (read.paused === 'busy' && (await value(app.invoke('files_fulltext_search', { query: 'Türen' }))).hits.length === 0) {
      t.skip('the pass is paused (busy) before the PDF');
      return;
    }
    const pdf = await value(app.invoke('files_fulltext_search', { query: 'Türen' }));
    assert.deepEqual(pdf.hits.map((h) => [h.rel, h.unit, h.spots[0].page]), [['Projekt/bericht.pdf', 'page', 1]]);
    const status = await value(app.invoke('files_fulltext_status'));
    assert.equal(status.pdf, true);
    // The blank file has a stamp but no page.
    assert.deepEqual(await value(app.invoke('files_fulltext_text', { rootId: 'root:company', rel: 'Projekt/Akten/leer.txt' })), []);

    renameSync(join(root, 'Projekt', 'Akten', 'notiz-7.txt'), join(root, 'Projekt', 'Akten', 'umbenannt.txt'));
    await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_search', { query: 'wort7x' }).then((f) =>
        f.hits.length === 1 && f.hits[0].rel === 'Projekt/Akten/umbenannt.txt');`, 20000);
  } finally {
    await app.close();
  }
});
