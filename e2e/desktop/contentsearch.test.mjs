// The files view's content search over files this device has read: a PDF's text and scanned
// pages recognised by tesseract are found with page, line and the matched words, the recognised
// ones carry the text-recognition badge; a hit opens quick look with the find bar on the page
// text; the index is switched off by the command and on again through View › Search file
// contents. Looked at in both themes and both languages at 1440 × 900.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { contentsOf, fakeProc, fakeSys, searchFor } from './contentsPage.mjs';
import { companyRootAt } from './filesPage.mjs';
import { freshProfile, launch, startMirror } from './webdriver.mjs';

const fixtures = new URL('../../host/tests/fixtures/pdf/', import.meta.url).pathname;

const TEXTS = {
  de: {
    env: { LANGUAGE: 'de', LANG: 'de_DE.UTF-8', LC_ALL: 'de_DE.UTF-8' },
    local: 'Lokal', localTip: 'Auf diesem Gerät gelesen', ocr: 'Texterkennung', ocrTip: 'Aus der Texterkennung – kann Fehler enthalten',
    page: (n) => `S. ${n}`, line: (n) => `Z. ${n}`, of: '1 von 1', view: 'Ansicht', item: 'Suche in Dateiinhalten',
    off: 'Dateiinhalte werden auf diesem Gerät nicht gelesen. Einschalten: Ansicht › Suche in Dateiinhalten',
  },
  en: {
    env: { LANGUAGE: 'en', LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' },
    local: 'Local', localTip: 'Read on this device', ocr: 'Text recognition', ocrTip: 'From text recognition – may contain errors',
    page: (n) => `p. ${n}`, line: (n) => `line ${n}`, of: '1 of 1', view: 'View', item: 'Search file contents',
    off: 'File contents are not read on this device. Turn on: View › Search file contents',
  },
};

/** The program with a project folder holding a PDF, a scanned PDF and a scanned image, all read. */
async function readFolder(lang) {
  const profile = freshProfile();
  const root = join(profile.dirs.root, 'Firma');
  const folder = join(root, 'Projekt Dachausbau');
  mkdirSync(folder, { recursive: true });
  for (const name of ['bericht.pdf', 'scan-a4.pdf', 'scan.png']) copyFileSync(join(fixtures, name), join(folder, name));
  const proc = fakeProc(profile.dirs.root);
  const sys = fakeSys(profile.dirs.root);
  const app = await launch({ profile, env: { ...TEXTS[lang].env, DROVANTA_E2E_PROC: proc.dir, DROVANTA_E2E_SYS: sys.dir } });
  await startMirror(app);
  await companyRootAt(app, root);
  await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) =>
      s.documents === 3 && !s.running && s.ocrPending === 0);`, 180000);
  await app.call('POST', '/window/rect', { width: 1440, height: 900 }).catch(() => null);
  await app.exec('location.hash = "#/company/files"; return true;');
  await app.waitFor('return !!document.querySelector(".fv-search input")', 20000);
  return app;
}

const shownContents = (app, query, names, timeout = 30000) =>
  app.waitFor(`${contentsOf}; const c = contents();
    return c && !c.loading && c.hits.map((h) => h.name).sort().join('|') === ${JSON.stringify([...names].sort().join('|'))} ? c : null;`, timeout);

async function screenshots(app, name) {
  for (const theme of ['dark', 'light']) {
    await app.exec(`const r = document.documentElement.classList; r.remove('hc-theme-dark', 'hc-theme-light'); r.add('hc-theme-' + arguments[0]); return true;`, theme);
    await app.screenshot(`${name}-${theme}`);
  }
}

for (const lang of ['de', 'en']) {
  const tx = TEXTS[lang];
  describe(`content search (${lang})`, () => {
    test('PDF text and recognised pages are found with position, marks and badge; the find bar shows the page text', async () => {
      const app = await readFolder(lang);
      try {
        await searchFor(app, 'Euro');
        const c = await shownContents(app, 'Euro', ['bericht.pdf', 'scan-a4.pdf']);
        const pdf = c.hits.find((h) => h.name === 'bericht.pdf');
        const scan = c.hits.find((h) => h.name === 'scan-a4.pdf');
        assert.deepEqual([pdf.badge, pdf.badgeTip], [tx.local, tx.localTip]);
        assert.deepEqual([scan.badge, scan.badgeTip], [tx.ocr, tx.ocrTip]);
        assert.match(pdf.where, /Projekt Dachausbau/);
        assert.deepEqual(pdf.spots.map((s) => [s.pos, s.marks]), [[`${tx.page(1)} ${tx.line(2)}`, ['Euro']]]);
        assert.match(pdf.spots[0].text, /Kostenschätzung 1\.250,50 Euro/);
        assert.equal(scan.spots[0].pos.startsWith(tx.page(1)), true, JSON.stringify(scan.spots));
        assert.deepEqual(scan.spots[0].marks, ['Euro']);
        await screenshots(app, `contentsearch-${lang}`);

        // The recognised hit in quick look: the find bar reads the page text from the host.
        await app.exec(`[...document.querySelectorAll('.fvc-hit')].find((li) => li.querySelector('.fvc-name').textContent === 'scan-a4.pdf')
          .querySelector('.fvc-spot-open').click(); return true;`);
        const bar = await app.waitFor(`${contentsOf}; const f = findBar(); return f && f.context.length > 1 ? f : null;`, 20000);
        assert.equal(bar.of, tx.of);
        assert.equal(bar.badge, tx.ocr);
        assert.ok(bar.pos.startsWith(tx.page(1)), bar.pos);
        const line = bar.context.find((p) => p.marks.includes('Euro'));
        assert.match(line.text, /Rechnung/);
        assert.ok(bar.context.some((p) => /Statik/.test(p.text)), JSON.stringify(bar.context));
        // The page itself, drawn by the preview beside the bar.
        await app.waitFor('return !!document.querySelector(".fv-look canvas, .fv-look iframe, .fv-look img")', 10000).catch(() => null);
        await new Promise((r) => setTimeout(r, 1000));
        await screenshots(app, `contentsearch-findbar-${lang}`);
        await app.exec('document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');

        // A whole scanned image.
        await app.exec('location.hash = "#/company/files"; return true;');
        await app.waitFor('return !!document.querySelector(".fv-search input")', 20000);
        await searchFor(app, 'Dachstuhl');
        const image = await shownContents(app, 'Dachstuhl', ['scan.png']);
        assert.equal(image.hits[0].badge, tx.ocr);
        assert.deepEqual(image.hits[0].spots[0].marks, ['Dachstuhl']);
      } finally {
        await app.close();
      }
    });

    if (lang === 'de') {
      test('off through the command, on again through View › Search file contents', async () => {
        const app = await readFolder(lang);
        try {
          const off = await app.invoke('files_fulltext_set', { enabled: false });
          assert.equal(off.ok && off.value.enabled, false, JSON.stringify(off));
          await searchFor(app, 'Türen');
          const none = await app.waitFor(`${contentsOf}; const c = contents(); return c && !c.loading && c.empty ? c : null;`, 20000);
          assert.equal(none.empty, tx.off);
          assert.deepEqual(none.hits, []);
          await screenshots(app, 'contentsearch-off-de');

          // The toolbar's View menu, as a user opens it.
          await app.exec(`document.querySelector('.fv-bar button[aria-label="${tx.view}"]').click(); return true;`);
          const item = `[...document.querySelectorAll('.ui-menu [role^="menuitem"]')].find((m) => m.textContent.includes(${JSON.stringify(tx.item)}))`;
          await app.waitFor(`return !!${item};`, 5000).catch(async (e) => {
            throw new Error(`${e.message}; menus: ${await app.exec('return [...document.querySelectorAll(".ui-menu")].map((m) => m.textContent).join(" | ")')}`);
          });
          await app.exec(`${item}.click(); return true;`);
          await app.waitFor(`return window.__drovantaShell.invoke('files_fulltext_status').then((s) => s.enabled);`, 5000);
          // Read again from scratch; the search runs again after the commit.
          const back = await shownContents(app, 'Türen', ['bericht.pdf'], 120000);
          assert.equal(back.hits[0].badge, tx.local);
          assert.equal(back.hits[0].spots[0].pos, `${tx.page(1)} ${tx.line(1)}`);
        } finally {
          await app.close();
        }
      });
    }
  });
}
