// Previews in the real program over real files: a PDF's first page in the pane and its pages in
// quick look, a DXF drawing, a LAS point cloud summarised by the host with its top view, a
// broken PDF that says there is no preview, bytes written for a preview and read back in slices,
// and tile pictures; in both themes.
// Run with: e2e/desktop/run.sh e2e/desktop/previews.test.mjs
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { lasFile } from './lasFile.mjs';
import { filesViewOn, freshProfile, launch } from './webdriver.mjs';

const fixtures = new URL('../../interface/files/preview/fixtures/', import.meta.url);

describe('previews over real files', () => {
  const profile = freshProfile();
  const firma = join(profile.dirs.home, 'Firma');
  let app;
  const helpers = `
    const rowOf = (name) => [...document.querySelectorAll('.fv-row')].find((r) => r.querySelector('.fv-label')?.textContent === name);
    const key = (k, mods = {}) => (document.activeElement && document.activeElement !== document.body ? document.activeElement : document.querySelector('.fv-items'))
      .dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods }));
    const inked = (sel, test) => {
      const cv = document.querySelector(sel);
      if (!cv || !cv.width) return 0;
      const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && test(d[i], d[i + 1], d[i + 2])) n++;
      return n;
    };
  `;
  const page = (body, ...args) => app.exec(`${helpers}; const args = arguments; ${body}`, ...args);
  const waitFor = async (body, timeout = 20000) => {
    try {
      return await app.waitFor(`${helpers}; ${body}`, timeout);
    } catch (e) {
      await app.screenshot('previews-failed');
      console.log(await app.exec('return (document.querySelector(".fvp") || document.body).outerHTML.slice(0, 3000)'));
      throw e;
    }
  };
  const click = (name) => page(`rowOf(args[0]).dispatchEvent(new MouseEvent('click', { bubbles: true })); return true;`, name);
  const press = (k) => page(`key(args[0]); return true;`, k);
  // The theme as the page's theme switch sets it (its classes on the root element).
  const theme = (light) =>
    app.exec(`const r = document.documentElement.classList; r.remove('hc-theme-dark', 'hc-theme-light'); r.add(arguments[0] ? 'hc-theme-light' : 'hc-theme-dark'); return true;`, light);

  before(async () => {
    mkdirSync(join(firma, 'Vorschau'), { recursive: true });
    copyFileSync(new URL('angebot.pdf', fixtures), join(firma, 'Vorschau', 'Angebot.pdf'));
    copyFileSync(new URL('lageplan.dxf', fixtures), join(firma, 'Vorschau', 'Lageplan.dxf'));
    writeFileSync(join(firma, 'Vorschau', 'Kaputt.pdf'), '%PDF-1.7\n1 0 obj << /Type /Catalog >>\n kaputt');
    writeFileSync(join(firma, 'Vorschau', 'Gelaende.las'), lasFile(200_000));
    app = await launch({ profile });
    await filesViewOn(app, firma);
    await waitFor('return !!rowOf("Vorschau")', 30000);
    await page(`rowOf('Vorschau').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;`);
    await waitFor('return !!rowOf("Gelaende.las")', 30000);
  });
  after(async () => {
    await app?.close();
  });

  test('PDF pages, a drawing, a point cloud from the host, and a broken PDF, in both themes', async () => {
    for (const light of [true, false]) {
      await theme(light);
      const suffix = light ? 'light' : 'dark';
      await click('Angebot.pdf');
      await waitFor(`return inked('.fvp .pv-pdf-stage canvas', (r, g, b) => r > 190 && g < 120 && b < 100) > 500`, 30000);
      assert.equal(await page(`return document.querySelector('.fvp .pv-caption').textContent`), 'Page 1 of 2');
      await app.screenshot(`previews-pdf-${suffix}`);

      await press(' ');
      await waitFor(`return document.querySelector('.fv-look .pv-pager span')?.textContent === 'Page 1 of 2'`);
      await page(`[...document.querySelectorAll('.fv-look .pv-pager button')].pop().click(); return true;`);
      await waitFor(`return document.querySelector('.fv-look .pv-pdf-stage canvas')?.getAttribute('aria-label')?.includes('Page 2 of 2')`);
      await app.screenshot(`previews-pdf-look-${suffix}`);
      await page(`document.querySelector('.fv-look').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;`);
      await waitFor(`return !document.querySelector('.fv-look')`);

      await click('Lageplan.dxf');
      await waitFor(`return inked('.fvp .pv-stage canvas', (r, g, b) => r > 200 && g < 80 && b < 80) > 50`);
      const info = await page(`return document.querySelector('.fvp .pv-info').textContent`);
      assert.ok(info.includes('AC1015') && info.includes('Unitsm'), info);
      await app.screenshot(`previews-dxf-${suffix}`);

      // The host reads the LAS file and draws its top view; the classes come with their shares.
      await click('Gelaende.las');
      await waitFor(`return document.querySelector('.fvp .pv-points img')?.naturalWidth > 0`, 30000);
      const rows = await page(`return Object.fromEntries([...document.querySelectorAll('.fvp .pv-info-row')].map((r) => [r.querySelector('dt').textContent, r.querySelector('dd').textContent]))`);
      assert.equal(rows.Format, 'LAS 1.2 · PDRF 0');
      assert.equal(rows.Points, '200,000');
      assert.equal(rows.Classes, 'ground 60 %, high vegetation 40 %');
      assert.equal(rows.Extent, '60.0 × 40.0 m');
      assert.equal(rows.Heights, '480.00 … 496.00');
      assert.ok(await page(`return [...document.querySelectorAll('.fvp .pv-points button')].some((b) => b.textContent === 'Open in program')`));
      await app.screenshot(`previews-las-${suffix}`);

      await click('Kaputt.pdf');
      await waitFor(`return document.querySelector('.fvp .pv-none')?.textContent.includes('No preview for PDF')`);
    }
  });

  test('bytes written for a preview land in a private folder and read back in slices', async () => {
    const got = await app.exec(
      `const body = new TextEncoder().encode('Vorschau-Inhalt').buffer;
       const headers = { 'x-drovanta-name': 'a%2Fb%3Ac%3F.txt' };
       return window.__drovantaShell.invoke('preview_temp_file', body, { headers }).then(async (path) => {
         const slice = await window.__drovantaShell.invoke('files_read_range', { path, offset: 9, length: 100000000 });
         const outside = await window.__drovantaShell.invoke('files_read_range', { path: '/etc/hosts', offset: 0, length: 10 }).then(() => 'read', (e) => String(e));
         return { path, slice: new TextDecoder().decode(slice), outside };
       }, (error) => ({ error: String(error) }));`,
    );
    assert.equal(got.error, undefined);
    assert.match(got.path, /\/drovanta-vorschau[^/]*\/\d+-\d+-[A-Za-z0-9]{6}\/b_c_\.txt$/);
    assert.equal(got.slice, 'Inhalt');
    assert.equal(got.outside, '/etc/hosts is outside the storage location.');
    const folder = got.path.split('/').slice(0, -2).join('/');
    assert.equal(statSync(folder).mode & 0o777, 0o700);
    assert.equal(statSync(got.path).mode & 0o777, 0o600);
  });

  test('tile pictures for the PDF, the drawing and the point cloud; the broken PDF keeps its icon', async () => {
    await app.exec('localStorage.setItem("files:prefs", JSON.stringify({ view: "tiles", preview: false })); location.hash = "#/company/projects"; return true;');
    await app.waitFor('return !document.querySelector(".fv")', 15000);
    await app.exec('location.hash = "#/company/files"; return true;');
    await waitFor('return !!rowOf("Vorschau")', 30000);
    await page(`rowOf('Vorschau').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;`);
    await waitFor(`return ['Angebot.pdf', 'Lageplan.dxf', 'Gelaende.las'].every((n) => rowOf(n)?.querySelector('.fv-thumb img')?.naturalWidth > 0)`, 30000);
    assert.equal(await page(`return !!rowOf('Kaputt.pdf').querySelector('.fv-thumb img')`), false);
    await app.screenshot('previews-tiles-dark');
    await theme(true);
    await app.screenshot('previews-tiles-light');
  });
});
