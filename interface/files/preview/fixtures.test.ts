// Previews of files written by other programs (LibreOffice, ImageMagick, GNU tar,
// gzip and bsdtar, Python's email package, GDAL, msgconvert), made by
// scripts/make-preview-fixtures.sh; a tool missing there fails the run by name.
import { beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { psdImage, wholeReader, zipThumbByRange } from './embedded';
import { tarListing } from './tar';
import { emlData, msgData, type MailRecord } from './mailfile';
import { decodeDrawingText } from './text';
import { dxfModel, vertexAt, type VectorModel } from './vector';
import { geoModel } from './geo';
import { shapeModel } from './shape';
import { xmlGeoModel } from './xmlgeo';
import { rasterRows, tiffData } from './raster';

let dir = '';
const file = (name: string) => new Uint8Array(readFileSync(join(dir, name)));
const textFile = (name: string) => readFileSync(join(dir, name), 'utf8');

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'dv-fixtures-'));
  execFileSync('bash', [join(__dirname, '../../../scripts/make-preview-fixtures.sh'), dir], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120_000 });
}, 150_000);

describe('office documents from LibreOffice', () => {
  it.each([
    ['bericht.odt', { mime: 'image/png', from: 'odf' }],
    ['tabelle.ods', { mime: 'image/png', from: 'odf' }],
    ['bericht-thumb.docx', { mime: 'image/jpeg', from: 'office' }],
    ['bericht.docx', null],
    // bsdtar's ZIP64 of a small file still holds the real offset in its classic end record.
    ['bericht-zip64.docx', { mime: 'image/jpeg', from: 'office' }],
    ['bericht-zip64-marked.docx', null],
  ])('%s gives %o', async (name, want) => {
    const bytes = file(name);
    const got = await zipThumbByRange(wholeReader(bytes), bytes.length);
    if (want === null) expect(got).toBeNull();
    else {
      expect(got).toMatchObject(want);
      // The picture is a real image of its type.
      expect([...got!.data.subarray(0, 2)]).toEqual(want.mime === 'image/png' ? [0x89, 0x50] : [0xff, 0xd8]);
    }
  });
});

describe('Photoshop files from ImageMagick', () => {
  it('decodes an RGB file at every second pixel and gives nothing for CMYK without a thumbnail', () => {
    const rgb = psdImage(file('rgb.psd'))!;
    expect([rgb.mime, rgb.width, rgb.height]).toEqual(['image/x-rgba', 1300, 650]);
    expect([...rgb.data.subarray(0, 4)]).toEqual([200, 100, 50, 255]);
    expect(psdImage(file('cmyk.psd'))).toBeNull();
  });
});

describe('archives from GNU tar, bsdtar and gzip', () => {
  it.each([
    ['archiv.tar', ['docs/a.txt', `${'langer-ordnername-'.repeat(8)}plan.txt`]],
    ['archiv.tgz', ['docs/a.txt', `${'langer-ordnername-'.repeat(8)}plan.txt`]],
    ['archiv-bsdtar.tar', ['docs/a.txt', `${'langer-ordnername-'.repeat(8)}plan.txt`]],
    ['archiv-bsdtar.tgz', ['docs/a.txt', `${'langer-ordnername-'.repeat(8)}plan.txt`]],
    ['bericht.txt.gz', ['bericht.txt']],
  ])('%s lists %o', (name, paths) => {
    expect(tarListing(file(name), name).entries.filter((e) => !e.folder).map((e) => e.path).sort()).toEqual([...paths].sort());
  });
});

describe('a mail from Python', () => {
  it('reads the group, the cid image and the attachment', async () => {
    const m = await emlData(file('mail.eml'));
    expect(m.to.map((p) => p.address)).toEqual(['ana@example.com', 'bo@example.com']);
    expect(m.attachments.map((a) => [a.name, a.cid ?? null, a.inline])).toEqual([
      ['1.png', 'plan@x', true],
      ['Angebot.pdf', null, false],
    ]);
  });
});

describe('drawings and maps from GDAL', () => {
  // As the worker jobs read them: DXF and GeoJSON text decoded first, the shapefile with its siblings.
  const shape = (siblings: { prj?: boolean; cpg?: boolean } = { prj: true, cpg: true }) =>
    shapeModel(file('gebaeude.shp'), { dbf: file('gebaeude.dbf'), prj: siblings.prj ? textFile('gebaeude.prj') : null, cpg: siblings.cpg ? textFile('gebaeude.cpg') : null });
  const read: Record<string, () => VectorModel> = {
    'plan.dxf': () => dxfModel(decodeDrawingText(file('plan.dxf'))),
    'plan.geojson': () => geoModel(JSON.parse(decodeDrawingText(file('plan.geojson')))),
    'plan.kml': () => xmlGeoModel(file('plan.kml'), 'kml'),
    'plan.gpx': () => xmlGeoModel(file('plan.gpx'), 'gpx'),
    'gebaeude.shp': () => shape(),
  };
  // The layer list shows the layers that hold something, with their counts.
  const layers = (m: VectorModel) => m.layers.filter((l) => l.count > 0).map((l) => [l.name, l.count]);
  const geoLayers = (polygons: number) => [...(polygons ? [['polygon', polygons]] : []), ['line', 1], ['point', 2]];
  const stones: (string | null)[] = ['Grenzstein Süd', 'Grenzstein Nord'];

  it.each([
    ['plan.dxf', [['format', 'DXF'], ['objects', '4'], ['layers', '4'], ['version', 'AC1018'], ['units', 'in'], ['types', 'POINT 2, LWPOLYLINE 1, HATCH 1']], [['Grenzpunkte', 2], ['Flurgrenze', 1], ['Gebäude', 1]], [null, null]],
    // GeoJSON keeps the projected metres; the file names its crs, which the info list does not show.
    ['plan.geojson', [['format', 'GeoJSON'], ['features', '4'], ['types', 'Point 2, LineString 1, Polygon 1'], ['extent', '565000.0 … 565100.0 × 5934000.0 … 5934080.0']], geoLayers(1), stones],
    ['plan.kml', [['format', 'KML'], ['features', '4'], ['types', 'Point 2, LineString 1, Polygon 1'], ['extent', '9.98110 … 9.98263 × 53.55085 … 53.55157']], geoLayers(1), stones],
    ['plan.gpx', [['format', 'GPX'], ['features', '3'], ['types', 'LineString 1, Point 2'], ['extent', '9.98110 … 9.98263 × 53.55085 … 53.55157']], geoLayers(0), stones],
    ['gebaeude.shp', [['format', 'Shape'], ['features', '1'], ['crs', 'ETRS_1989_UTM_Zone_32N'], ['types', 'Polygon 1'], ['extent', '9.98141 … 9.98202 × 53.55104 … 53.55131']], [['polygon', 1]], []],
  ])('%s shows its info rows, layers and point labels', (name, info, layerList, labels) => {
    const m = read[name]();
    expect(m.info).toEqual(info);
    expect(layers(m)).toEqual(layerList);
    expect(m.points.map((p) => p.label ?? null)).toEqual(labels);
    expect(m.truncated).toBe(false);
  });

  it('reprojects the shapefile by its .prj to where GDAL put the same building in the KML, and reads its names by the .cpg', () => {
    const kml = read['plan.kml']();
    const shp = shape();
    const corner = (m: VectorModel) => vertexAt(m, m.paths.find((p) => p.closed)!.s);
    const [[x0, y0], [x1, y1]] = [corner(kml), corner(shp)];
    expect(Math.abs(x0 - x1)).toBeLessThan(1e-6);
    expect(Math.abs(y0 - y1)).toBeLessThan(1e-6);
    expect(shp.table?.rows).toEqual([['Gebäude', 'Wohnhaus Größe']]);
    // Without the siblings the umlauts are not windows-1252 any more, and the metres stay metres.
    const bare = shape({});
    expect(bare.table?.rows[0][1]).not.toBe('Wohnhaus Größe');
    expect([bare.geographic, bare.info.some(([k]) => k === 'crs'), corner(bare)]).toEqual([false, false, [565020, 5934020]]);
  });

  it('shows the no-data cells of a GeoTIFF transparent and skips the reduced pages gdaladdo added', async () => {
    const bytes = file('dgm.tif');
    const r = await tiffData(bytes);
    expect(r).toMatchObject({ pages: 1, page: 0, width: 16, height: 8, fullWidth: 16, fullHeight: 8 });
    const alpha = (x: number, y: number) => r.rgba[(y * r.width + x) * 4 + 3];
    for (let y = 0; y < 8; y++) for (let x = 0; x < 16; x++) expect([x, y, alpha(x, y)]).toEqual([x, y, x < 2 && y < 2 ? 0 : 255]);
    expect(rasterRows(r)).toEqual([
      ['size', '16 × 8 px'],
      ['bands', '1 (float32)'],
      ['crs', 'EPSG:25832'],
      ['range', '12.00 … 27.50'],
      ['extent', '565000.0, 5934000.0, 565080.0, 5934040.0'],
    ]);
    // Asking for a later page still gives the full one.
    expect(await tiffData(bytes, 1)).toMatchObject({ pages: 1, page: 0, width: 16 });
  });
});

describe('an Outlook message from our writer, and msgconvert\'s MIME of it', () => {
  // Only white space is made alike: the .msg body has CR LF, msgconvert's LF and a final line feed.
  const words = (s: string | undefined) => (s ?? '').replace(/\s+/g, ' ').trim();
  const seen = (m: MailRecord) => ({ subject: words(m.subject), from: m.from, text: words(m.text) });

  it('gives the same subject, sender and body text read either way', async () => {
    const msg = await msgData(file('gruss.msg'));
    const eml = await emlData(file('gruss.eml'));
    expect([msg.format, eml.format]).toEqual(['msg', 'eml']);
    expect(seen(eml)).toEqual(seen(msg));
    expect(seen(msg)).toEqual({
      subject: 'Grüße zur Grenzmessung Berger, Punkt 7',
      from: { name: 'Jonas Keller', address: 'jonas@example.com' },
      text: 'Hallo Ana, der Plan für Grenzpunkt 7 liegt bei. Viele Grüße Jonas',
    });
  });
});
