// Previews of the files view on real files in the browser's blob store: a PDF's
// first page beside the list and its pages in quick look, a DXF drawing with
// its layers, broken files that say there is no preview, and tile pictures.
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { zipSync } from 'fflate';
import { fileURLToPath } from 'node:url';
import { test, expect, expectEqual, useTheme, axe, onEachLook, lookAt, screenshotter } from './harness.mjs';
import { storedState, saveTree, putBlobs } from './storedState.mjs';

const fixture = (name) => readFileSync(new URL(`../files/preview/fixtures/${name}`, import.meta.url));
const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });

/** A small one-colour PNG, as office programs store for a document's thumbnail. */
function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const x of buf) c = crcTable[(c ^ x) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head[8] = 8;
  head[9] = 2;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) rows.set([r, g, b], y * (width * 3 + 1) + 1 + x * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', head), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

/** How many pixels of the canvas are near the colour (each channel within 40). */
const pixelsNear = (page, selector, [r, g, b]) =>
  page.evaluate(
    ([sel, c]) => {
      const cv = document.querySelector(sel);
      if (!cv) return -1;
      const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && Math.abs(d[i] - c[0]) < 40 && Math.abs(d[i + 1] - c[1]) < 40 && Math.abs(d[i + 2] - c[2]) < 40) n++;
      return n;
    },
    [selector, [r, g, b]],
  );

const FILES = [
  ['e2e-pdf', 'Angebot.pdf', 'application/pdf', fixture('angebot.pdf')],
  ['e2e-dxf', 'Lageplan.dxf', 'image/vnd.dxf', fixture('lageplan.dxf')],
  ['e2e-badpdf', 'Kaputt.pdf', 'application/pdf', Buffer.from('%PDF-1.7\n1 0 obj << /Type /Catalog >>\n kaputt')],
  ['e2e-baddxf', 'Kaputt.dxf', 'image/vnd.dxf', Buffer.from('kein DXF\n0\nEOF\n')],
  ['e2e-docx', 'Bericht.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', Buffer.from(zipSync({ 'word/document.xml': new Uint8Array([60, 119, 47, 62]), 'docProps/thumbnail.png': png(48, 64, [40, 160, 90]) }))],
  ['e2e-las', 'Scan.las', 'application/vnd.las', Buffer.from('LASF kein Host im Browser')],
];

async function open(page, baseURL, view = 'details') {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = `root:${project.id}`;
  s.files = s.files.filter((f) => f.rootId !== root);
  for (const [id, name, mime, bytes] of FILES) {
    s.files.push({ id, rootId: root, parentId: null, name, kind: 'file', mime, size: bytes.length, modifiedAt: '2026-03-02T08:00:00.000Z', content: { type: 'blob', key: `blob-${id}` } });
  }
  s.files.push({ id: 'e2e-foto', rootId: root, parentId: null, name: 'Baustelle.jpg', kind: 'file', size: 1000, modifiedAt: '2026-03-02T08:00:00.000Z', content: { type: 'generated', preview: 'photo', seed: 3, title: 'Baustelle' } });
  await putBlobs(page, FILES.map(([id, , type, bytes]) => ({ key: `blob-${id}`, type, bytes })));
  await page.evaluate((v) => localStorage.setItem('files:prefs', JSON.stringify({ ...JSON.parse(localStorage.getItem('files:prefs') ?? '{}'), view: v, preview: true })), view);
  await saveTree(page, s);
  await ready(page);
  await page.goto(`${baseURL}#/project/${project.id}/files`);
  await page.waitForSelector('.fv-items', { timeout: 15000 });
}

test('a PDF shows its first page in the pane and its pages in quick look; a drawing shows its layers; broken files say so', async ({ page, baseURL, screenshot }) => {
  await open(page, baseURL);
  await useTheme(page, 'light');

  // The PDF: page 1 drawn beside the list (the orange square of the fixture is there), "page 1 of 2" under it.
  await row(page, 'Angebot.pdf').click();
  await page.waitForSelector('.fvp .pv-pdf-stage canvas', { timeout: 20000 });
  expectEqual(await page.locator('.fvp .pv-caption').textContent(), 'Seite 1 von 2', 'caption of the pane');
  expect((await pixelsNear(page, '.fvp .pv-pdf-stage canvas', [230, 77, 51])) > 500, 'the page is drawn, with its orange square');
  await screenshot('previews-pdf-light');

  // Quick look by keyboard (Space on the row): page 1 of 2, the next page by its button, Escape closes.
  await row(page, 'Angebot.pdf').click();
  await page.keyboard.press('Space');
  await page.waitForSelector('.fv-look .pv-pager');
  await page.waitForSelector('.fv-look .pv-pdf-stage canvas');
  expectEqual(await page.locator('.fv-look .pv-pager span').textContent(), 'Seite 1 von 2', 'quick look starts on page 1');
  await page.locator('.fv-look').getByRole('button', { name: 'Nächste' }).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.fv-look .pv-pager span')?.textContent === 'Seite 2 von 2');
  await page.waitForFunction(() => document.querySelector('.fv-look .pv-pdf-stage canvas')?.getAttribute('aria-label')?.includes('Seite 2 von 2'));
  expectEqual(await page.locator('.fv-look').getByRole('button', { name: 'Nächste' }).getAttribute('aria-disabled'), 'true', 'no page after the last');
  await page.keyboard.press('Enter');
  expectEqual(await page.locator('.fv-look .pv-pager span').textContent(), 'Seite 2 von 2', 'stays on the last page');
  await screenshot('previews-pdf-look-light');
  await axe(page, 'quick look of a PDF', [['.fv'], ['.fv-look']]);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.fv-look', { state: 'detached' });

  // The drawing: lines in the layer colours, the header's version and units, a switched-off layer that starts unticked.
  await row(page, 'Lageplan.dxf').click();
  await page.waitForSelector('.fvp .pv-stage canvas');
  await page.waitForFunction(() => document.querySelector('.fvp .pv-info')?.textContent?.includes('AC1015'));
  const info = await page.locator('.fvp .pv-info').textContent();
  expect(info.includes('Einheitenm') && info.includes('EbenenDXF') === false && info.includes('Ebenen3'), `info rows: ${info}`);
  await page.waitForFunction(() => {
    const cv = document.querySelector('.fvp .pv-stage canvas');
    if (!cv || !cv.width) return false;
    const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0) return true;
    return false;
  });
  expect((await pixelsNear(page, '.fvp .pv-stage canvas', [255, 0, 0])) > 50, 'the parcel is drawn in its layer’s red');
  const greenBefore = await pixelsNear(page, '.fvp .pv-stage canvas', [0, 255, 0]);
  expectEqual(greenBefore, 0, 'the switched-off layer is not drawn');
  await page.locator('.fvp').getByRole('button', { name: 'Ebenen' }).click();
  const layers = page.locator('.fvp .pv-layers label');
  expectEqual(await layers.allTextContents(), ['GRENZE3', 'GEBAEUDE3', 'ENTWURF1'], 'layers with their element counts');
  expect(!(await layers.nth(2).locator('input').isChecked()), 'ENTWURF starts unticked');
  await layers.nth(2).locator('input').focus();
  await page.keyboard.press('Space');
  await page.waitForFunction(() => {
    const cv = document.querySelector('.fvp .pv-stage canvas');
    const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] < 60 && d[i + 1] > 120 && d[i + 2] < 60) return true;
    return false;
  });
  // Keys on the focused drawing zoom it; 0 fits it again.
  await page.locator('.fvp .pv-stage').focus();
  const before = await page.evaluate(() => document.querySelector('.fvp .pv-stage canvas').toDataURL());
  await page.keyboard.press('+');
  await page.waitForFunction((b) => document.querySelector('.fvp .pv-stage canvas').toDataURL() !== b, before);
  // A layer switched off and on again leaves the zoom as it was.
  await page.locator('.fvp .pv-stage[aria-busy="false"]').waitFor();
  const zoomed = await page.evaluate(() => document.querySelector('.fvp .pv-stage canvas').toDataURL());
  await layers.nth(2).locator('input').click();
  await layers.nth(2).locator('input').click();
  await page.waitForFunction((z) => document.querySelector('.fvp .pv-stage[aria-busy="false"] canvas')?.toDataURL() === z, zoomed, { timeout: 5000 });
  await page.locator('.fvp .pv-stage').focus();
  await page.keyboard.press('0');
  await page.waitForFunction((b) => document.querySelector('.fvp .pv-stage canvas').toDataURL() === b, before);
  await screenshot('previews-dxf-light');
  await axe(page, 'pane with a drawing', [['.fv'], ['.fv-look']]);

  // Broken files: the pane says there is no preview, and nothing breaks.
  for (const [name, text] of [
    ['Kaputt.pdf', 'Keine Vorschau für PDF'],
    ['Kaputt.dxf', 'Keine Vorschau für DXF'],
  ]) {
    await row(page, name).click();
    await page.waitForSelector(`.fvp .pv-none:has-text("${text}")`, { timeout: 15000 });
  }
  // A point cloud needs the host's reader: in the browser it has no preview stage and shows its icon and type.
  await row(page, 'Scan.las').click();
  await page.waitForSelector('.fvp .fvp-none:not(.pv-none)', { timeout: 15000 });
  expectEqual(await page.locator('.fvp .pv-stages').count(), 0, 'no stages for the point cloud without the host');
  await row(page, 'Kaputt.pdf').click();
  await page.keyboard.press('Space');
  await page.waitForSelector('.fv-look .pv-none:has-text("Keine Vorschau für PDF")');
  await page.keyboard.press('Escape');

  // The dark theme: the drawing keeps its colours on the dark stage, the page stays white.
  await useTheme(page, 'dark');
  await row(page, 'Lageplan.dxf').click();
  await page.waitForSelector('.fvp .pv-stage canvas');
  await page.waitForTimeout(300);
  await screenshot('previews-dxf-dark');
  await row(page, 'Angebot.pdf').click();
  await page.waitForSelector('.fvp .pv-pdf-stage canvas');
  await screenshot('previews-pdf-dark');
  await page.keyboard.press('Space');
  await page.waitForSelector('.fv-look .pv-pdf-stage canvas');
  await screenshot('previews-pdf-look-dark');
  await axe(page, 'quick look of a PDF, dark', [['.fv'], ['.fv-look']]);
  await page.keyboard.press('Escape');
  await row(page, 'Lageplan.dxf').click();
  await page.keyboard.press('Space');
  await page.waitForSelector('.fv-look .pv-stage canvas');
  await page.waitForTimeout(300);
  await screenshot('previews-dxf-look-dark');
  await page.keyboard.press('Escape');
});

test('tile pictures: a PDF’s first page, a drawing, a stored document thumbnail and a sample photo; broken files keep their icon', async ({ page, baseURL, screenshot }) => {
  await open(page, baseURL, 'tiles');
  for (const theme of ['light', 'dark']) {
    await useTheme(page, theme);
    await page.waitForFunction(() => document.querySelectorAll('.fv-row .fv-thumb :is(img, canvas)').length >= 4, null, { timeout: 20000 });
    const withPicture = await page.locator('.fv-row:has(.fv-thumb :is(img, canvas)) .fv-label').allTextContents();
    expectEqual(withPicture.sort(), ['Angebot.pdf', 'Baustelle.jpg', 'Bericht.docx', 'Lageplan.dxf'], `tiles with a picture (${theme})`);
    for (const name of ['Kaputt.pdf', 'Kaputt.dxf', 'Scan.las']) expectEqual(await row(page, name).locator('.fv-thumb :is(img, canvas)').count(), 0, `${name} keeps its icon`);
    // The pictures are really drawn: none of them is an empty image.
    const sizes = await page.locator('.fv-row .fv-thumb :is(img, canvas)').evaluateAll((els) => els.map((i) => (i instanceof HTMLCanvasElement ? i.width : i.naturalWidth)));
    expect(sizes.every((w) => w > 0), `drawn tiles: ${sizes}`);
    await screenshot(`previews-tiles-${theme}`);
  }
  await axe(page, 'tile view', [['.fv'], ['.fv-look']]);
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForTimeout(300);
  await screenshot('previews-tiles-narrow-dark');
  await useTheme(page, 'light');
  await screenshot('previews-tiles-narrow-light');
  // In the narrow layout there is no pane: a tap opens the PDF in quick look.
  await row(page, 'Angebot.pdf').click();
  await page.waitForSelector('.fv-look .pv-pdf-stage canvas');
  await screenshot('previews-pdf-look-narrow-light');
  await page.keyboard.press('Escape');
});

// Demo files of every generated kind: their pictures in the tiles and the pane, drawn in the
// words of the demo set's language, in both themes, languages and widths.
const GENERATED = [
  ['gen-plan', 'Lageplan Entwurf.pdf', 'application/pdf', 'plan', 324],
  ['gen-cad', 'Bestand.dwg', 'image/vnd.dwg', 'cad', 330],
  ['gen-photo', 'Baustelle Nord.jpg', 'image/jpeg', 'photo', 326],
  ['gen-points', 'Gelände.laz', 'application/vnd.laszip', 'points', 331],
  ['gen-sheet', 'Aufmaß Stunden.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'sheet', 322],
  ['gen-doc', 'Grundbuchauszug.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'doc', 327],
  ['gen-pdf', 'Preisliste 2026.pdf', 'application/pdf', 'pdf', 323],
];
const resultsDir = fileURLToPath(new URL('../../test-results/previews/', import.meta.url));

async function openGenerated(page, baseURL, lang) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}?lang=${lang}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = `root:${project.id}`;
  s.files = s.files.filter((f) => f.rootId !== root);
  for (const [id, name, mime, preview, seed] of GENERATED) {
    s.files.push({ id, rootId: root, parentId: null, name, kind: 'file', mime, size: 20_000, modifiedAt: '2026-03-02T08:00:00.000Z', content: { type: 'generated', preview, seed, title: name.replace(/\.[^.]+$/, '') } });
  }
  s.demoLang = lang;
  s.company = { ...s.company, name: lang === 'de' ? 'Vermessung Talbach' : 'Talbach Surveying' };
  await page.evaluate(() => localStorage.setItem('files:prefs', JSON.stringify({ ...JSON.parse(localStorage.getItem('files:prefs') ?? '{}'), view: 'tiles', preview: true })));
  await saveTree(page, s);
  await page.goto(`${baseURL}?lang=${lang}#/project/${project.id}/files`);
  await ready(page);
  await page.waitForSelector('.fv-items', { timeout: 15000 });
  await page.evaluate(() => document.fonts.ready);
}

/** How many colours a canvas shows (in steps of 16 per channel): a blank one shows one. */
const coloursOf = (locator) =>
  locator.evaluate((cv) => {
    const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4) seen.add(((d[i] >> 4) << 8) | ((d[i + 1] >> 4) << 4) | (d[i + 2] >> 4));
    return seen.size;
  });

test('generated pictures of every kind in tiles and the pane, in both languages, themes and widths', async ({ baseURL, newContext }) => {
  for (const lang of ['de', 'en']) {
    const context = await newContext();
    const page = await context.newPage();
    try {
      await openGenerated(page, baseURL, lang);
      const screenshot = await screenshotter(resultsDir, page, 'generated');
      await page.waitForFunction((n) => document.querySelectorAll('.fv-row .fv-thumb canvas.dv-generated').length >= n, GENERATED.length, { timeout: 20000 });
      for (const [, name, , preview] of GENERATED) {
        const tile = row(page, name).locator('.fv-thumb canvas.dv-generated');
        expectEqual(await tile.getAttribute('data-generated'), preview, `${name} tile kind`);
        const box = await tile.boundingBox();
        expect(box && box.width <= 96.5 && box.height <= 96.5 && Math.max(box.width, box.height) > 95, `${name} tile fits its 96 px box: ${JSON.stringify(box)}`);
        const colours = await coloursOf(tile);
        expect(colours > 4, `${name} tile is drawn (${colours} colours)`);
      }
      // The pane shows the same picture, larger, with the demo set's words in it.
      await row(page, 'Lageplan Entwurf.pdf').click();
      const pane = page.locator('.fvp-picture canvas.dv-generated');
      await pane.waitFor({ timeout: 10000 });
      expectEqual(await pane.getAttribute('aria-label'), 'Lageplan Entwurf', 'pane picture named by its title');
      const paneBox = await pane.boundingBox();
      expect(paneBox.width > 200, `pane picture is large: ${paneBox.width}`);
      for (const [, name, , preview] of GENERATED) {
        await row(page, name).click();
        await page.waitForSelector(`.fvp-picture canvas.dv-generated[data-generated="${preview}"]`, { timeout: 10000 });
        await screenshot(`pane-${preview}-${lang}`);
      }
      await row(page, 'Lageplan Entwurf.pdf').click();
      await onEachLook(page, lang, async (look) => {
        await page.waitForTimeout(200);
        await lookAt(page, screenshot, 'tiles', look, [['.fv']]);
        if (look.width < 760) {
          // No tiles and no pane on a phone: a tap (with nothing selected) opens quick look, which shows the picture.
          if (await page.locator('.fv-row[aria-selected="true"]').count()) await page.keyboard.press('Escape');
          await row(page, 'Lageplan Entwurf.pdf').click();
          await page.waitForSelector('.fv-look canvas.dv-generated', { timeout: 10000 });
          await page.waitForTimeout(300);
          await lookAt(page, screenshot, 'look', look, [['.fv-look']]);
          await page.keyboard.press('Escape');
          await page.waitForSelector('.fv-look', { state: 'detached' });
        }
      });
    } finally {
      await context.close();
    }
  }
});
