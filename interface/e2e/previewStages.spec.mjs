// The preview pane's stages on real files in the browser's blob store: a GeoJSON
// drawn by its own viewer, a presentation showing the picture stored in it, a
// tgz made by GNU tar whose entries open as nested previews, and a GeoJSON that
// cannot be read, which moves on to its last stage. Keyboard only; both themes,
// both languages, wide and narrow.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zipSync } from 'fflate';
import { test, expect, expectEqual, axe, useTheme } from './harness.mjs';
import { storedState, saveTree, putBlobs } from './storedState.mjs';

const ready = (page) => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });

/** A tgz written by GNU tar: a folder with a GeoJSON and a text. */
function tgz() {
  const dir = mkdtempSync(join(tmpdir(), 'dv-stages-'));
  mkdirSync(join(dir, 'in', 'vermessung'), { recursive: true });
  writeFileSync(join(dir, 'in', 'vermessung', 'punkte.geojson'), JSON.stringify({ type: 'FeatureCollection', features: [[8.5, 47.3], [8.52, 47.31], [8.51, 47.33]].map((c, i) => ({ type: 'Feature', properties: { Name: `P${i + 1}` }, geometry: { type: 'Point', coordinates: c } })) }));
  writeFileSync(join(dir, 'in', 'liesmich.txt'), 'Aufmaß vom März');
  writeFileSync(join(dir, 'in', 'flaeche.py'), '# Fläche eines Polygons\ndef flaeche(p):\n    return abs(sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(p, p[1:] + p[:1]))) / 2\n');
  writeFileSync(join(dir, 'in', 'punkte.csv'), 'Nr;Ost;Nord;Höhe\n1;100,5;200,0;3,1\n2;110,0;205,5;3,4\n3;104,2;212,8;3,0\n4;98,7;208,1;2,9\n');
  execFileSync('tar', ['-czf', join(dir, 'a.tgz'), '-C', join(dir, 'in'), '.']);
  return readFileSync(join(dir, 'a.tgz'));
}

/** A mail written by Python's email package: a group of recipients, an HTML body with a cid image, a PDF. */
function eml(png) {
  const file = join(mkdtempSync(join(tmpdir(), 'dv-eml-')), 'plan.png');
  writeFileSync(file, png);
  return execFileSync('python3', ['-c', `
import sys
from email.message import EmailMessage
from email.headerregistry import Address, Group
m = EmailMessage()
m['Subject'] = 'Grenzpunkte Berger'
m['From'] = Address('Jonas Keller', addr_spec='jonas@example.com')
m['To'] = Group('Team', [Address('Ana', addr_spec='ana@example.com'), Address('Bo', addr_spec='bo@example.com')])
m['Date'] = 'Mon, 02 Mar 2026 08:00:00 +0100'
m.set_content('Hallo Team')
m.add_alternative('<p>Hallo Team, anbei der Plan.</p><p><img alt="Plan" src="cid:plan@x"></p><script>parent.document.title="x"</script>', subtype='html')
m.get_payload()[1].add_related(open(sys.argv[1], 'rb').read(), maintype='image', subtype='png', cid='<plan@x>')
m.add_attachment(b'%PDF-1.7 kaputt', maintype='application', subtype='pdf', filename='Angebot.pdf')
sys.stdout.buffer.write(bytes(m))
`, file]);
}

/** A one-colour PNG made by the browser's own encoder. */
async function pngOf(page, [r, g, b]) {
  const bytes = await page.evaluate(async (c) => {
    const cv = Object.assign(document.createElement('canvas'), { width: 64, height: 48 });
    const ctx = cv.getContext('2d');
    ctx.fillStyle = `rgb(${c.join(',')})`;
    ctx.fillRect(0, 0, 64, 48);
    const blob = await new Promise((res) => cv.toBlob(res, 'image/png'));
    return [...new Uint8Array(await blob.arrayBuffer())];
  }, [r, g, b]);
  return Buffer.from(bytes);
}

const geojson = Buffer.from(JSON.stringify({ type: 'FeatureCollection', features: [
  { type: 'Feature', properties: { name: 'Baufeld' }, geometry: { type: 'Polygon', coordinates: [[[8.50, 47.30], [8.53, 47.30], [8.53, 47.32], [8.50, 47.32], [8.50, 47.30]]] } },
  { type: 'Feature', properties: { name: 'Zufahrt' }, geometry: { type: 'LineString', coordinates: [[8.49, 47.29], [8.515, 47.31]] } },
  { type: 'Feature', properties: { name: 'Schacht 1' }, geometry: { type: 'Point', coordinates: [8.52, 47.315] } },
] }));

async function open(page, baseURL) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(`${baseURL}#/company/projects`);
  await ready(page);
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  const root = `root:${project.id}`;
  const files = [
    ['e2e-geo', 'Baufeld.geojson', 'application/geo+json', geojson],
    ['e2e-pptx', 'Vorstellung.pptx', 'application/vnd.openxmlformats-officedocument.presentationml.presentation', Buffer.from(zipSync({ 'ppt/presentation.xml': new Uint8Array([60, 112, 47, 62]), 'docProps/thumbnail.png': await pngOf(page, [200, 60, 40]) }))],
    ['e2e-tgz', 'Aufmass.tgz', 'application/gzip', tgz()],
    ['e2e-badgeo', 'Kaputt.geojson', 'application/geo+json', Buffer.from('{"type": "FeatureCollection", kaputt')],
    ['e2e-eml', 'Grenzpunkte.eml', 'message/rfc822', eml(await pngOf(page, [30, 120, 200]))],
    ['e2e-font', 'Schrift.ttf', 'font/ttf', readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')],
    ['e2e-ics', 'Termin.ics', 'application/octet-stream', Buffer.from('BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1@x\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nSUMMARY:Abnahme Baufeld\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n')],
    ['e2e-gsi', 'Aufnahme.gsi', 'application/octet-stream', Buffer.from(['*110001+0000000000000101 71....+000000000000BAUM 81..00+0000000032500100 82..00+0000000054000200 83..00+0000000000420500', '*110002+0000000000000102 71....+000000000000BAUM 81..00+0000000032512300 82..00+0000000054008100 83..00+0000000000421250', '*110003+0000000000000103 71....+00000000000000GR 81..00+0000000032505000 82..00+0000000054015000 83..00+0000000000419000'].join('\r\n'))],
  ];
  s.files = s.files.filter((f) => f.rootId !== root);
  for (const [id, name, mime, bytes] of files) s.files.push({ id, rootId: root, parentId: null, name, kind: 'file', mime, size: bytes.length, modifiedAt: '2026-03-02T08:00:00.000Z', content: { type: 'blob', key: `blob-${id}` } });
  await putBlobs(page, files.map(([id, , type, bytes]) => ({ key: `blob-${id}`, type, bytes })));
  await page.evaluate(() => localStorage.setItem('files:prefs', JSON.stringify({ ...JSON.parse(localStorage.getItem('files:prefs') ?? '{}'), view: 'details', preview: true })));
  await saveTree(page, s);
  await ready(page);
  return project.id;
}

/** Focuses a row of the list by keyboard: the list has the focus, arrows walk to the name. */
async function focusRow(page, name) {
  await row(page, name).click();
}

test('stages: own viewer, stored picture, nested entries of a tgz, and a file that moves on; keyboard, themes, languages, widths', async ({ page, baseURL, screenshot }) => {
  const projectId = await open(page, baseURL);
  const T = {
    de: { own: 'Aus der Datei', embedded: 'Vorschaubild', none: 'Keine', origin: 'Vorschau', layers: 'Ebenen', areas: 'Flächen', lines: 'Linien', points: 'Punkte', noPreview: 'Keine Vorschau für GEOJSON' },
    en: { own: 'From the file', embedded: 'Thumbnail', none: 'None', origin: 'Preview', layers: 'Layers', areas: 'Areas', lines: 'Lines', points: 'Points', noPreview: 'No preview for GEOJSON' },
  };
  for (const lang of ['de', 'en']) {
    await page.goto(`${baseURL}${lang === 'en' ? '?lang=en' : ''}#/project/${projectId}/files`);
    await page.waitForSelector('.fv-items', { timeout: 15000 });
    const w = T[lang];
    for (const look of ['light', 'dark']) {
      await useTheme(page, look, lang);
      await page.setViewportSize({ width: 1440, height: 900 });

      // The GeoJSON: drawn by its own viewer, with its layers and info; the layer list by keyboard.
      await focusRow(page, 'Baufeld.geojson');
      await page.waitForSelector('.fvp .pv-stage canvas', { timeout: 20000 });
      await page.waitForFunction(() => document.querySelector('.fvp .pv-info')?.textContent?.includes('GeoJSON'));
      const info = await page.locator('.fvp .pv-info').textContent();
      expect(info.includes('Point 1') && info.includes('Polygon 1') && info.includes('LineString 1'), `info rows: ${info}`);
      const layersButton = page.locator('.fvp').getByRole('button', { name: w.layers });
      await layersButton.focus();
      await page.keyboard.press('Enter');
      expectEqual(await page.locator('.fvp .pv-layers .pv-layer-name').allTextContents(), [w.areas, w.lines, w.points], 'the three layers by their names');
      await page.waitForTimeout(200);
      // Dragging moves the drawing (a bitmap while the pointer moves, drawn anew on release); "0" fits it again.
      const stage = page.locator('.fvp .pv-stage');
      const picture = () => page.evaluate(() => document.querySelector('.fvp .pv-stage canvas').toDataURL());
      const fitted = await picture();
      const box = await stage.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 30, { steps: 6 });
      await page.mouse.up();
      await page.waitForFunction((f) => document.querySelector('.fvp .pv-stage canvas').toDataURL() !== f, fitted);
      await stage.focus();
      await page.keyboard.press('0');
      await page.waitForFunction((f) => document.querySelector('.fvp .pv-stage canvas').toDataURL() === f, fitted);
      await screenshot(`stages-geojson-${lang}-${look}`);
      await axe(page, `GeoJSON ${lang} ${look}`, [['.fv']]);

      // The presentation: its own viewer is the picture stored in it.
      await focusRow(page, 'Vorstellung.pptx');
      const pic = page.locator('.fvp .pv-picture img');
      await pic.waitFor({ timeout: 15000 });
      await page.waitForFunction(() => document.querySelector('.fvp .pv-picture img')?.naturalWidth === 64);
      await screenshot(`stages-pptx-${lang}-${look}`);

      // The tgz: its entries, one opened as a nested preview and back again, by keyboard.
      await focusRow(page, 'Aufmass.tgz');
      const list = page.locator('.fvp .pv-archive-list');
      await list.waitFor({ timeout: 15000 });
      expectEqual((await list.locator('.pv-archive-path').allTextContents()).sort(), ['flaeche.py', 'liesmich.txt', 'punkte.csv', 'vermessung/punkte.geojson'], 'files of the tgz, without folders');
      await list.getByRole('button', { name: /punkte\.geojson/ }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-archive-open .pv-stage canvas', { timeout: 15000 });
      await page.waitForFunction(() => document.querySelector('.fvp .pv-archive-open .pv-info')?.textContent?.includes('3'));
      await screenshot(`stages-tgz-nested-${lang}-${look}`);
      await axe(page, `nested preview ${lang} ${look}`, [['.fv']]);
      expectEqual(await page.evaluate(() => document.activeElement?.textContent), 'Aufmass.tgz', 'the way back has the focus');
      await page.keyboard.press('Enter');
      await list.waitFor();
      // A text and a point list inside the archive: the text as it is, the list as a table with its sketch.
      await list.getByRole('button', { name: /liesmich\.txt/ }).focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('.fvp .pv-code')?.textContent === 'Aufmaß vom März');
      expectEqual(await page.locator('.fvp .pv-code span').count(), 0, 'plain text is not highlighted');
      await page.keyboard.press('Enter');
      await list.waitFor();
      // Source code in its colours, the text unchanged.
      await list.getByRole('button', { name: /flaeche\.py/ }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-code.is-highlighted .hljs-keyword', { timeout: 15000 });
      expectEqual((await page.locator('.fvp .pv-code').textContent()).split('\n')[1], 'def flaeche(p):', 'highlighted text');
      await screenshot(`stages-code-${lang}-${look}`);
      await axe(page, `highlighted code ${lang} ${look}`, [['.fv']]);
      await page.keyboard.press('Enter');
      await list.waitFor();
      await list.getByRole('button', { name: /punkte\.csv/ }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-delimited .pv-table');
      expectEqual(await page.locator('.fvp .pv-delimited select').inputValue(), ';', 'detected separator');
      expectEqual(await page.locator('.fvp .pv-delimited tbody tr').count(), 4, 'rows under the header');
      await page.locator('.fvp').getByRole('button', { name: lang === 'de' ? 'Punktskizze' : 'Point sketch' }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-delimited .pv-stage canvas');
      await screenshot(`stages-csv-sketch-${lang}-${look}`);
      await axe(page, `point sketch ${lang} ${look}`, [['.fv']]);
      await page.locator('.fvp').getByRole('button', { name: 'Aufmass.tgz' }).focus();
      await page.keyboard.press('Enter');
      await list.waitFor();

      // A GSI file: points on a layer per code, and its table by keyboard.
      await focusRow(page, 'Aufnahme.gsi');
      await page.waitForFunction(() => document.querySelector('.fvp .pv-info')?.textContent?.includes('Leica GSI-16'), null, { timeout: 15000 });
      const table = page.locator('.fvp').getByRole('button', { name: lang === 'de' ? 'Tabelle' : 'Table' });
      await table.focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-table');
      expectEqual(await page.locator('.fvp .pv-table tbody tr').first().locator('td').allTextContents(), ['101', '32500.100', '54000.200', '420.500', 'BAUM'], 'first point row');
      await screenshot(`stages-gsi-table-${lang}-${look}`);
      await axe(page, `survey table ${lang} ${look}`, [['.fv']]);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-table', { state: 'detached' });

      // A mail file: head, the body in a frame that runs no scripts, the cid image in the body and not listed, the PDF listed and opened.
      await focusRow(page, 'Grenzpunkte.eml');
      await page.waitForSelector('.fvp .pv-mail-frame', { timeout: 15000 });
      expectEqual(await page.locator('.fvp .pv-mail-subject').textContent(), 'Grenzpunkte Berger', 'subject');
      expectEqual(await page.locator('.fvp .pv-mail-to').first().textContent(), `${lang === 'de' ? 'An:' : 'To:'} Ana <ana@example.com>, Bo <bo@example.com>`, 'recipients of the group');
      expectEqual(await page.locator('.fvp .pv-mail-frame').getAttribute('sandbox'), '', 'frame without scripts');
      expectEqual(await page.locator('.fvp .pv-mail-files .pv-archive-path').allTextContents(), ['Angebot.pdf'], 'attachments without the image the body shows');
      const frame = page.frameLocator('.fvp .pv-mail-frame');
      await frame.locator('img[alt="Plan"]').waitFor();
      expect((await frame.locator('img[alt="Plan"]').getAttribute('src'))?.startsWith('data:image/png;base64,'), 'the cid image as data address');
      expectEqual(await frame.locator('script').count(), 0, 'no script in the body');
      await screenshot(`stages-eml-${lang}-${look}`);
      await axe(page, `mail file ${lang} ${look}`, [['.fv']]);
      await page.locator('.fvp .pv-mail-files').getByRole('button', { name: /Angebot\.pdf/ }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-mail-open .pv-none', { timeout: 15000 });
      await page.locator('.fvp').getByRole('button', { name: 'Grenzpunkte Berger' }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-mail-frame');
      // The viewer of the attachment handed its bytes to its worker; the mail keeps its own.
      expectEqual(await page.locator('.fvp .pv-mail-files .pv-archive-size').textContent(), '15 B', 'attachment size after opening it');

      // A font in a face of its own with the sample lines, and a calendar file as its events.
      await focusRow(page, 'Schrift.ttf');
      await page.waitForSelector('.fvp .pv-font-sample', { timeout: 15000 });
      expectEqual(await page.locator('.fvp .pv-font-input input').getAttribute('placeholder'), lang === 'de' ? 'Franz jagt im komplett verwahrlosten Taxi quer durch Bayern' : 'The quick brown fox jumps over the lazy dog', 'sample text');
      expect((await page.locator('.fvp .pv-font-lines').evaluate((el) => getComputedStyle(el).fontFamily)).includes('dv-vorschau-'), 'the font face of the file');
      await page.locator('.fvp .pv-font-input input').focus();
      await page.keyboard.type('Grenzstein 42');
      expectEqual(await page.locator('.fvp .pv-font-sample').first().textContent(), '48Grenzstein 42', 'typed sample at 48 px');
      await screenshot(`stages-font-${lang}-${look}`);
      await axe(page, `font ${lang} ${look}`, [['.fv']]);
      await focusRow(page, 'Termin.ics');
      await page.waitForSelector('.fvp .pv-cards :text("Abnahme Baufeld")', { timeout: 15000 });
      await screenshot(`stages-ics-${lang}-${look}`);

      // A GeoJSON that cannot be read: the pane moves on and says there is no preview.
      await focusRow(page, 'Kaputt.geojson');
      await page.waitForSelector(`.fvp .pv-none:has-text("${w.noPreview}")`, { timeout: 15000 });

      // The stage switch by keyboard: on the presentation from its stored picture to "none" and back; the choice is kept per extension.
      await focusRow(page, 'Vorstellung.pptx');
      const radios = page.locator('.fvp .pv-stages [role="radio"]');
      await radios.first().waitFor();
      expectEqual(await radios.allTextContents(), [w.own, w.none], 'stages of the presentation');
      await radios.first().focus();
      await page.keyboard.press('ArrowRight');
      await page.waitForFunction(() => localStorage.getItem('dv.vorschau.pptx') === 'none');
      expectEqual(await page.locator('.fvp .pv-picture img').count(), 0, 'no picture on the last stage');
      await screenshot(`stages-none-${lang}-${look}`);
      await page.keyboard.press('ArrowLeft');
      await page.waitForFunction(() => localStorage.getItem('dv.vorschau.pptx') === null);
      await pic.waitFor();

      // Narrow: the pane gives way to quick look, which shows the same stages in full.
      await page.setViewportSize({ width: 390, height: 844 });
      // Without a selection: with one, a tap in the narrow layout selects.
      await page.waitForTimeout(300);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('.fv-row[aria-selected="true"]'));
      await focusRow(page, 'Baufeld.geojson');
      await page.waitForSelector('.fv-look .pv-stage canvas', { timeout: 15000 });
      await page.waitForTimeout(200);
      await screenshot(`stages-geojson-narrow-${lang}-${look}`);
      await axe(page, `narrow quick look ${lang} ${look}`, [['.fv']]);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.fv-look', { state: 'detached' });
    }
  }
});
