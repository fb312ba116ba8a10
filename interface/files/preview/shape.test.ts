import { describe, expect, it } from 'vitest';
import { MAX_POLYGON_PARTS, crsName, shapeModel } from './shape';

type Shape = { type: 1; x: number; y: number } | { type: 5; rings: [number, number][][] };

/** A .shp of points or polygons, written byte by byte as the format lays it out. */
function writeShp(shapes: Shape[]): Uint8Array {
  const bodies = shapes.map((s) => {
    if (s.type === 1) {
      const b = new DataView(new ArrayBuffer(20));
      b.setInt32(0, 1, true);
      b.setFloat64(4, s.x, true);
      b.setFloat64(12, s.y, true);
      return b;
    }
    const pts = s.rings.flat();
    const b = new DataView(new ArrayBuffer(44 + 4 * s.rings.length + 16 * pts.length));
    b.setInt32(0, 5, true);
    b.setInt32(36, s.rings.length, true);
    b.setInt32(40, pts.length, true);
    let start = 0;
    s.rings.forEach((r, i) => {
      b.setInt32(44 + 4 * i, start, true);
      start += r.length;
    });
    pts.forEach(([x, y], i) => {
      b.setFloat64(44 + 4 * s.rings.length + 16 * i, x, true);
      b.setFloat64(52 + 4 * s.rings.length + 16 * i, y, true);
    });
    return b;
  });
  const size = 100 + bodies.reduce((n, b) => n + 8 + b.byteLength, 0);
  const out = new Uint8Array(size);
  const v = new DataView(out.buffer);
  v.setInt32(0, 9994);
  v.setInt32(24, size / 2);
  v.setInt32(28, 1000, true);
  v.setInt32(32, shapes[0]?.type ?? 1, true);
  let at = 100;
  bodies.forEach((b, i) => {
    v.setInt32(at, i + 1);
    v.setInt32(at + 4, b.byteLength / 2);
    out.set(new Uint8Array(b.buffer), at + 8);
    at += 8 + b.byteLength;
  });
  return out;
}

/** A .dbf of text fields; the values are given as bytes so a test can choose the code page. */
function writeDbf(fields: string[], rows: number[][][], width = 20): Uint8Array {
  const header = 32 + 32 * fields.length + 1;
  const record = 1 + width * fields.length;
  const out = new Uint8Array(header + record * rows.length + 1);
  const v = new DataView(out.buffer);
  out[0] = 3;
  v.setUint32(4, rows.length, true);
  v.setUint16(8, header, true);
  v.setUint16(10, record, true);
  fields.forEach((f, i) => {
    out.set(new TextEncoder().encode(f), 32 + 32 * i);
    out[32 + 32 * i + 11] = 0x43; // C
    out[32 + 32 * i + 16] = width;
  });
  out[header - 1] = 0x0d;
  rows.forEach((row, r) => {
    const at = header + r * record;
    out[at] = 0x20;
    out.fill(0x20, at + 1, at + record);
    row.forEach((cell, c) => out.set(cell, at + 1 + c * width));
  });
  out[out.length - 1] = 0x1a;
  return out;
}

const latin1 = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
const UTM32 =
  'PROJCS["ETRS_1989_UTM_Zone_32N",GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",9.0],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]';

describe('shapefiles', () => {
  it('brings projected points to longitude/latitude, labels them from the attributes in the .cpg code page and names the coordinate system', () => {
    const shp = writeShp([
      { type: 1, x: 500000, y: 5540000 },
      { type: 1, x: 510000, y: 5541000 },
    ]);
    const dbf = writeDbf(['NAME', 'ART'], [[latin1('Müller'), latin1('Baum')], [latin1('Straße 4'), latin1('Mast')]]);
    const m = shapeModel(shp, { dbf, prj: UTM32, cpg: '1252' });
    expect(m.geographic).toBe(true);
    expect(m.points[0].x).toBeCloseTo(9, 6);
    expect(m.points[0].y).toBeGreaterThan(49.9);
    expect(m.points[0].y).toBeLessThan(50.1);
    expect(m.points.map((p) => p.label)).toEqual(['Müller', 'Straße 4']);
    expect(m.table).toMatchObject({ columns: ['NAME', 'ART'], total: 2 });
    expect(Object.fromEntries(m.info)).toMatchObject({ format: 'Shape', features: '2', crs: 'ETRS_1989_UTM_Zone_32N' });
  });

  it('draws polygons without any sibling file, in the file’s own coordinates', () => {
    const ring: [number, number][] = [[0, 0], [0, 10], [10, 10], [10, 0], [0, 0]];
    const hole: [number, number][] = [[2, 2], [4, 2], [4, 4], [2, 2]];
    const m = shapeModel(writeShp([{ type: 5, rings: [ring, hole] }]));
    expect(m.paths.map((p) => [m.layers[p.l].name, p.n, p.closed])).toEqual([
      ['polygon', 5, true],
      ['polygon', 4, true],
    ]);
    expect(Object.fromEntries(m.info).crs).toBeUndefined();
  });

  it('keeps the geometry when the .dbf is damaged or the .prj is not understood', () => {
    const shp = writeShp([{ type: 1, x: 3, y: 4 }]);
    const m = shapeModel(shp, { dbf: new Uint8Array([3, 1, 2]), prj: 'PROJCS["Unbekannt", nonsense' });
    expect(m.points).toMatchObject([{ x: 3, y: 4 }]);
  });

  it('leaves out a polygon of more parts than can be sorted in time, and keeps the others', () => {
    const tiny = (x: number): [number, number][] => [[x, 0], [x, 1], [x + 1, 1], [x, 0]];
    const many = Array.from({ length: MAX_POLYGON_PARTS + 1 }, (_, i) => tiny(i * 2));
    const m = shapeModel(writeShp([{ type: 5, rings: many }, { type: 5, rings: [tiny(0)] }]));
    expect(m.paths).toHaveLength(1);
    expect(Object.fromEntries(m.info).features).toBe('2');
  });

  it('reads only the records a .dbf holds when its header claims four billion', () => {
    const dbf = writeDbf(['NAME'], [[latin1('A')], [latin1('B')]]);
    new DataView(dbf.buffer).setUint32(4, 0xffffffff, true);
    const m = shapeModel(writeShp([{ type: 1, x: 1, y: 2 }, { type: 1, x: 3, y: 4 }, { type: 1, x: 5, y: 6 }]), { dbf });
    expect(m.points.map((p) => p.label ?? '')).toEqual(['A', 'B', '']);
    expect(m.table?.total).toBe(3);
  });

  it.each([
    ['no shapefile', new TextEncoder().encode('x'.repeat(200))],
    ['a header only', writeShp([]).slice(0, 60)],
  ])('fails with a clear error for %s', (_l, bytes) => {
    expect(() => shapeModel(bytes)).toThrow(/shapefile/);
  });

  it.each([
    [UTM32, 'ETRS_1989_UTM_Zone_32N'],
    ['GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984"]]', 'GCS_WGS_1984'],
    ['PROJCRS["ETRS89 / UTM zone 33N",BASEGEOGCRS["ETRS89"]]', 'ETRS89 / UTM zone 33N'],
    ['nothing here', null],
  ])('names the coordinate system of %s', (prj, name) => {
    expect(crsName(prj)).toBe(name);
  });
});
