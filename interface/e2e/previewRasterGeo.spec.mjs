// Rasters and geodata in the preview pane, on files in the browser's blob store:
// a two-page TIFF from ImageMagick paged by keyboard, a floating-point raster
// coloured by the height ramp, a KML, a GPX and a shapefile with its attribute,
// projection and code page files beside it. Both themes, both languages.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, expect, expectEqual, axe, useTheme } from './harness.mjs';
import { projectWithBlobFiles } from './storedState.mjs';

const row = (page, name) => page.locator('.fv-row', { has: page.locator('.fv-label', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });

function magick(name, args) {
  const file = join(mkdtempSync(join(tmpdir(), 'dv-raster-')), name);
  execFileSync('convert', [...args, file]);
  return readFileSync(file);
}

const kml = Buffer.from(`<?xml version="1.0" encoding="UTF-8"?><kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>Grenzstein 17</name><Point><coordinates>11.52,48.12</coordinates></Point></Placemark>
<Placemark><name>Weg</name><LineString><coordinates>11.5,48.1 11.56,48.14 11.6,48.12</coordinates></LineString></Placemark>
<Placemark><name>Flurstück 12/3</name><Polygon><outerBoundaryIs><LinearRing><coordinates>11.5,48.1 11.55,48.1 11.55,48.13 11.5,48.13 11.5,48.1</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document></kml>`);
const gpx = Buffer.from(`<?xml version="1.0"?><gpx version="1.1" creator="e2e" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="47.42" lon="10.98"><name>Gipfel</name></wpt>
<trk><name>Aufstieg</name><trkseg>${Array.from({ length: 40 }, (_, i) => `<trkpt lat="${(47.38 + i * 0.001).toFixed(4)}" lon="${(10.95 + Math.sin(i / 5) * 0.01 + i * 0.0008).toFixed(4)}"/>`).join('')}</trkseg></trk>
</gpx>`);

/** A point shapefile in UTM zone 32N with a name per point in windows-1252. */
function shapefile() {
  const pts = [[500000, 5540000, 'Müller'], [500400, 5540300, 'Straße 4'], [499700, 5540500, 'Brücke']];
  const shp = Buffer.alloc(100 + pts.length * 28);
  shp.writeInt32BE(9994, 0);
  shp.writeInt32BE(shp.length / 2, 24);
  shp.writeInt32LE(1000, 28);
  shp.writeInt32LE(1, 32);
  pts.forEach(([x, y], i) => {
    const at = 100 + i * 28;
    shp.writeInt32BE(i + 1, at);
    shp.writeInt32BE(10, at + 4);
    shp.writeInt32LE(1, at + 8);
    shp.writeDoubleLE(x, at + 12);
    shp.writeDoubleLE(y, at + 20);
  });
  const width = 16;
  const header = 32 + 32 + 1;
  const dbf = Buffer.alloc(header + pts.length * (1 + width) + 1, 0x20);
  dbf.fill(0, 0, header);
  dbf[0] = 3;
  dbf.writeUInt32LE(pts.length, 4);
  dbf.writeUInt16LE(header, 8);
  dbf.writeUInt16LE(1 + width, 10);
  dbf.write('NAME', 32, 'latin1');
  dbf[43] = 0x43;
  dbf[48] = width;
  dbf[header - 1] = 0x0d;
  pts.forEach(([, , name], i) => dbf.write(name, header + i * (1 + width) + 1, 'latin1'));
  dbf[dbf.length - 1] = 0x1a;
  const prj = Buffer.from('PROJCS["ETRS_1989_UTM_Zone_32N",GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",9.0],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]');
  return { shp, dbf, prj, cpg: Buffer.from('1252') };
}

async function open(page, baseURL) {
  const shape = shapefile();
  const files = [
    ['e2e-tif', 'Scan.tif', 'image/tiff', magick('pages.tif', ['-size', '640x420', 'gradient:#2c7bb6-#fdae61', '-size', '300x300', 'plasma:fractal', '-seed', '4', '-compress', 'lzw', '-depth', '8'])],
    ['e2e-dgm', 'Gelaende.tif', 'image/tiff', magick('dgm.tif', ['-size', '400x300', 'radial-gradient:white-black', '-colorspace', 'gray', '-depth', '32', '-define', 'quantum:format=floating-point', '-compress', 'zip'])],
    ['e2e-kml', 'Flurstueck.kml', 'application/vnd.google-earth.kml+xml', kml],
    ['e2e-gpx', 'Tour.gpx', 'application/gpx+xml', gpx],
    ['e2e-shp', 'Baeume.shp', 'application/octet-stream', shape.shp],
    ['e2e-dbf', 'Baeume.dbf', 'application/octet-stream', shape.dbf],
    ['e2e-prj', 'Baeume.prj', 'text/plain', shape.prj],
    ['e2e-cpg', 'Baeume.cpg', 'text/plain', shape.cpg],
  ];
  return projectWithBlobFiles(page, baseURL, files);
}

test('rasters and geodata: a paged TIFF, a coloured elevation raster, KML, GPX and a shapefile with its siblings', async ({ page, baseURL, screenshot }) => {
  const projectId = await open(page, baseURL);
  const T = {
    de: { page: (p, n) => `Seite ${p} von ${n}`, next: 'Nächste', crs: 'Koordinatensystem' },
    en: { page: (p, n) => `Page ${p} of ${n}`, next: 'Next', crs: 'Coordinate system' },
  };
  for (const lang of ['de', 'en']) {
    await page.goto(`${baseURL}${lang === 'en' ? '?lang=en' : ''}#/project/${projectId}/files`);
    await page.waitForSelector('.fv-items', { timeout: 15000 });
    const w = T[lang];
    for (const look of ['light', 'dark']) {
      await useTheme(page, look, lang);
      await page.setViewportSize({ width: 1440, height: 900 });

      // The TIFF: first page, then the second by keyboard; the focus stays on the pager.
      await row(page, 'Scan.tif').click();
      await page.waitForSelector('.fvp .pv-raster canvas', { timeout: 20000 });
      expectEqual(await page.locator('.fvp .pv-pager span').textContent(), w.page(1, 2), 'first page');
      expectEqual(await page.locator('.fvp .pv-raster canvas').evaluate((c) => [c.width, c.height]), [640, 420], 'size of the first page');
      await screenshot(`raster-tiff-${lang}-${look}`);
      await axe(page, `TIFF ${lang} ${look}`, [['.fv']]);
      await page.locator('.fvp .pv-pager').getByRole('button', { name: new RegExp(`^${w.next}`) }).focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction((t) => document.querySelector('.fvp .pv-pager span')?.textContent === t, w.page(2, 2));
      expectEqual(await page.locator('.fvp .pv-raster canvas').evaluate((c) => [c.width, c.height]), [300, 300], 'size of the second page');
      expect((await page.evaluate(() => document.activeElement?.closest('.pv-pager') !== null)), 'the focus stays on the pager');

      // The floating-point raster: coloured by the ramp, with its value range.
      await row(page, 'Gelaende.tif').click();
      await page.waitForFunction(() => document.querySelector('.fvp .pv-raster .pv-info')?.textContent?.includes('float32'), null, { timeout: 20000 });
      const corner = await page.locator('.fvp .pv-raster canvas').evaluate((c) => [...c.getContext('2d').getImageData(0, 0, 1, 1).data]);
      const middle = await page.locator('.fvp .pv-raster canvas').evaluate((c) => [...c.getContext('2d').getImageData(200, 150, 1, 1).data]);
      expectEqual(corner, [44, 123, 182, 255], 'the lowest values blue');
      expectEqual(middle, [245, 245, 245, 255], 'the highest values near white');
      await screenshot(`raster-float-${lang}-${look}`);
      await axe(page, `float raster ${lang} ${look}`, [['.fv']]);

      // KML and GPX: drawn as geodata with their format.
      for (const [name, format] of [['Flurstueck.kml', 'KML'], ['Tour.gpx', 'GPX']]) {
        await row(page, name).click();
        await page.waitForSelector('.fvp .pv-stage canvas', { timeout: 20000 });
        await page.waitForFunction((f) => document.querySelector('.fvp .pv-info')?.textContent?.includes(f), format, { timeout: 20000 });
        await page.waitForTimeout(200);
        await screenshot(`geo-${format.toLowerCase()}-${lang}-${look}`);
        await axe(page, `${format} ${lang} ${look}`, [['.fv']]);
      }

      // The shapefile: projected to longitude/latitude, named by its .prj, its table in the .cpg code page.
      await row(page, 'Baeume.shp').click();
      await page.waitForFunction((c) => document.querySelector('.fvp .pv-info')?.textContent?.includes(c), w.crs, { timeout: 20000 });
      const info = await page.locator('.fvp .pv-info').textContent();
      expect(info.includes('ETRS_1989_UTM_Zone_32N') && info.includes('Shape'), `info rows: ${info}`);
      await page.locator('.fvp').getByRole('button', { name: lang === 'de' ? 'Tabelle' : 'Table' }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-table');
      expectEqual(await page.locator('.fvp .pv-table tbody td').allTextContents(), ['Müller', 'Straße 4', 'Brücke'], 'names in the code page of the .cpg');
      await screenshot(`geo-shape-table-${lang}-${look}`);
      await axe(page, `shapefile ${lang} ${look}`, [['.fv']]);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.fvp .pv-table', { state: 'detached' });
      await screenshot(`geo-shape-${lang}-${look}`);
    }
  }
  // Narrow: quick look shows the raster in full.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(300);
  await page.keyboard.press('Escape');
  await row(page, 'Scan.tif').click();
  await page.waitForSelector('.fv-look .pv-raster canvas', { timeout: 15000 });
  await screenshot('raster-tiff-narrow');
  await axe(page, 'narrow TIFF', [['.fv']]);
});
