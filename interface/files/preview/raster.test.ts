import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zlibSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { MAX_SIDE, lzwFitsIn, packBitsFitsIn, ramp, rasterRows, tiffData } from './raster';

type Tag = [tag: number, type: 'short' | 'long' | 'ascii' | 'double', values: number[] | string];
interface Page {
  w: number;
  h: number;
  bits: number;
  samples?: number;
  format?: number;
  data: Uint8Array;
  tags?: Tag[];
}

/** A little-endian, uncompressed, one-strip-per-page TIFF, so tests can set the tags that matter. */
function writeTiff(pages: Page[]): Uint8Array {
  const parts: Uint8Array[] = [];
  let size = 8;
  const put = (b: Uint8Array) => {
    const at = size;
    parts.push(b);
    size += b.length + (b.length % 2);
    if (b.length % 2) parts.push(new Uint8Array(1));
    return at;
  };
  const header = new Uint8Array(8);
  const hv = new DataView(header.buffer);
  header.set([0x49, 0x49, 42, 0]);
  const ifdAt: number[] = [];
  const ifds: { bytes: Uint8Array; links: number }[] = [];
  for (const pg of pages) {
    const samples = pg.samples ?? 1;
    const strip = put(pg.data);
    const tags: Tag[] = [
      [256, 'long', [pg.w]],
      [257, 'long', [pg.h]],
      [258, 'short', Array(samples).fill(pg.bits)],
      [259, 'short', [1]],
      [262, 'short', [samples >= 3 ? 2 : 1]],
      [273, 'long', [strip]],
      [277, 'short', [samples]],
      [278, 'long', [pg.h]],
      [279, 'long', [pg.data.length]],
      [339, 'short', Array(samples).fill(pg.format ?? 1)],
    ].filter(([tag]) => !(pg.tags ?? []).some((t) => t[0] === tag)).concat(pg.tags ?? []).sort((a, b) => (a[0] as number) - (b[0] as number)) as Tag[];
    const entries = new Uint8Array(2 + tags.length * 12 + 4);
    const ev = new DataView(entries.buffer);
    ev.setUint16(0, tags.length, true);
    tags.forEach(([tag, type, vals], i) => {
      const o = 2 + i * 12;
      const code = { short: 3, long: 4, ascii: 2, double: 12 }[type];
      const unit = { short: 2, long: 4, ascii: 1, double: 8 }[type];
      const list = typeof vals === 'string' ? [...new TextEncoder().encode(vals + '\0')] : vals;
      const body = new Uint8Array(list.length * unit);
      const bv = new DataView(body.buffer);
      list.forEach((v, j) => (type === 'short' ? bv.setUint16(j * 2, v, true) : type === 'long' ? bv.setUint32(j * 4, v, true) : type === 'double' ? bv.setFloat64(j * 8, v, true) : bv.setUint8(j, v)));
      ev.setUint16(o, tag, true);
      ev.setUint16(o + 2, code, true);
      ev.setUint32(o + 4, list.length, true);
      if (body.length <= 4) entries.set(body, o + 8);
      else ev.setUint32(o + 8, put(body), true);
    });
    ifds.push({ bytes: entries, links: entries.length - 4 });
  }
  for (const ifd of ifds) ifdAt.push(put(ifd.bytes));
  ifds.forEach((ifd, i) => new DataView(ifd.bytes.buffer).setUint32(ifd.links, ifdAt[i + 1] ?? 0, true));
  hv.setUint32(4, ifdAt[0], true);
  const out = new Uint8Array(size);
  out.set(header);
  let at = 8;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const floats = (vals: number[]) => new Uint8Array(new Float32Array(vals).buffer);
const pixel = (r: { rgba: Uint8Array; width: number }, x: number, y: number) => [...r.rgba.subarray((y * r.width + x) * 4, (y * r.width + x) * 4 + 4)];

describe('plain TIFF', () => {
  it('pages only through the full-size images of a multi-page TIFF with reduced-resolution thumbnails', async () => {
    const grey = (v: number, w: number, h: number) => new Uint8Array(w * h).fill(v);
    const file = writeTiff([
      { w: 4, h: 2, bits: 8, data: grey(10, 4, 2) },
      { w: 2, h: 1, bits: 8, data: grey(200, 2, 1), tags: [[254, 'long', [1]]] },
      { w: 3, h: 3, bits: 8, data: grey(90, 3, 3) },
    ]);
    const one = await tiffData(file, 0);
    expect(one).toMatchObject({ pages: 2, page: 0, width: 4, height: 2, fullWidth: 4 });
    expect(pixel(one, 3, 1)).toEqual([10, 10, 10, 255]);
    const two = await tiffData(file, 1);
    expect(two).toMatchObject({ pages: 2, page: 1, width: 3, height: 3 });
    expect(pixel(two, 0, 0)).toEqual([90, 90, 90, 255]);
    // A page past the end shows the last one.
    expect((await tiffData(file, 9)).page).toBe(1);
  });

  it.each(['lzw', 'zip'])('reads what ImageMagick writes (%s, several pages) and cuts a wide page to the largest side', async (compress) => {
    const dir = mkdtempSync(join(tmpdir(), 'dv-tiff-'));
    const path = join(dir, 'pages.tif');
    execFileSync('convert', ['-size', '5000x60', 'xc:rgb(200,100,50)', '-size', '30x20', 'xc:rgb(0,0,255)', '-compress', compress, '-depth', '8', path]);
    const file = new Uint8Array(readFileSync(path));
    const wide = await tiffData(file, 0);
    expect(wide).toMatchObject({ pages: 2, fullWidth: 5000, fullHeight: 60, width: Math.ceil(5000 / 3), height: 20 });
    expect(Math.max(wide.width, wide.height)).toBeLessThanOrEqual(MAX_SIDE);
    expect(wide.rgba.length).toBe(wide.width * wide.height * 4);
    expect(pixel(wide, 100, 10)).toEqual([200, 100, 50, 255]);
    expect(pixel(await tiffData(file, 1), 5, 5)).toEqual([0, 0, 255, 255]);
  });

  it('reads a BigTIFF from ImageMagick', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'dv-tiff-'));
    execFileSync('convert', ['-size', '50x40', 'xc:rgb(10,200,30)', '-depth', '8', `TIFF64:${join(dir, 'big.tif')}`]);
    const r = await tiffData(new Uint8Array(readFileSync(join(dir, 'big.tif'))));
    expect(r).toMatchObject({ width: 50, height: 40, pages: 1 });
    expect(pixel(r, 20, 20)).toEqual([10, 200, 30, 255]);
  });

  const looped = () => {
    const file = writeTiff([{ w: 2, h: 2, bits: 8, data: new Uint8Array(4) }]);
    const v = new DataView(file.buffer);
    const ifd = v.getUint32(4, true);
    // The directory's next-directory offset points back at itself.
    v.setUint32(ifd + 2 + v.getUint16(ifd, true) * 12, ifd, true);
    return file;
  };
  const hugeCount = () => {
    const file = writeTiff([{ w: 2, h: 2, bits: 8, data: new Uint8Array(4), tags: [[305, 'short', [1, 2, 3]]] }]);
    const v = new DataView(file.buffer);
    const ifd = v.getUint32(4, true);
    for (let i = 0; i < v.getUint16(ifd, true); i++) if (v.getUint16(ifd + 2 + i * 12, true) === 305) v.setUint32(ifd + 2 + i * 12 + 4, 0xfffffff0, true);
    return file;
  };

  const bomb = () => {
    // One strip of a 4 × 4 grey picture whose deflated data inflate to 50 MB.
    const data = zlibSync(new Uint8Array(50_000_000), { level: 9 });
    return writeTiff([{ w: 4, h: 4, bits: 8, data, tags: [[259, 'short', [8]]] }]);
  };

  it.each([
    ['bytes that are no TIFF', new TextEncoder().encode('hello, not a picture at all')],
    ['a directory claiming a gigapixel picture', writeTiff([{ w: 100_000, h: 100_000, bits: 8, data: new Uint8Array(16) }])],
    ['a strip shorter than the picture', writeTiff([{ w: 400, h: 400, bits: 8, data: new Uint8Array(10) }]).slice(0, 40)],
    ['a directory chain that loops', looped()],
    ['a tag claiming four billion values', hugeCount()],
    ['a deflated strip that inflates far past the picture', bomb()],
  ])('fails with a clear error for %s', async (_l, bytes) => {
    await expect(tiffData(bytes)).rejects.toThrow(/TIFF/);
  });
});

/** A one-strip picture written by ImageMagick; `big` for BigTIFF. */
function magick(args: string[], big = false): Uint8Array {
  const file = join(mkdtempSync(join(tmpdir(), 'dv-tiff-')), 'a.tif');
  execFileSync('convert', [...args, '-define', 'tiff:rows-per-strip=100000', `${big ? 'TIFF64' : 'TIFF'}:${file}`]);
  return new Uint8Array(readFileSync(file));
}

/** The first directory's place, entry reader and next-directory slot, for classic TIFF and BigTIFF alike. */
function firstDirectory(file: Uint8Array) {
  const v = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const big = v.getUint16(2, true) === 43;
  const word = big ? 8 : 4;
  const read = (o: number, size: number) => (size === 2 ? v.getUint16(o, true) : size === 4 ? v.getUint32(o, true) : Number(v.getBigUint64(o, true)));
  const at = read(big ? 8 : 4, word);
  const n = read(at, big ? 8 : 2);
  const entry = (tag: number) => {
    for (let i = 0; i < n; i++) {
      const e = at + (big ? 8 : 2) + i * (big ? 20 : 12);
      if (read(e, 2) !== tag) continue;
      const size = { 3: 2, 4: 4, 16: 8 }[read(e + 2, 2)]!;
      return read(e + 4 + word, size);
    }
    throw new Error(`no tag ${tag}`);
  };
  return { at, next: at + (big ? 8 : 2) + n * (big ? 20 : 12), big, entry };
}

const stripOf = (file: Uint8Array) => {
  const d = firstDirectory(file);
  return file.subarray(d.entry(273), d.entry(273) + d.entry(279));
};

describe('compressed strips', () => {
  // The counters must agree with a real encoder to the byte, or they would refuse good files or pass bombs.
  it.each([
    ['LZW', 'lzw', lzwFitsIn],
    ['PackBits', 'rle', packBitsFitsIn],
  ] as const)('count %s data to exactly the size the picture has', (_l, compress, fits) => {
    for (const big of [false, true]) {
      const file = magick(['-size', '300x200', 'gradient:black-white', '(', '-size', '300x200', 'xc:gray50', '+noise', 'Uniform', ')', '-compose', 'over', '-composite', '-colorspace', 'gray', '-depth', '8', '-compress', compress], big);
      const strip = stripOf(file);
      expect(fits(strip, 300 * 200), `${compress} big=${big}`).toBe(true);
      expect(fits(strip, 300 * 200 - 1), `${compress} big=${big}`).toBe(false);
    }
  });

  const lzwBomb = () => writeTiff([{ w: 4, h: 4, bits: 8, data: stripOf(magick(['-size', '4000x4000', 'xc:black', '-colorspace', 'gray', '-depth', '8', '-compress', 'lzw'])), tags: [[259, 'short', [5]]] }]);
  const packBitsBomb = () => writeTiff([{ w: 4, h: 4, bits: 8, data: new Uint8Array(20_000).map((_, i) => (i % 2 ? 0 : 0x81)), tags: [[259, 'short', [32773]]] }]);
  const bigLooped = () => {
    const file = magick(['-size', '8x8', 'xc:red', '-depth', '8'], true);
    const d = firstDirectory(file);
    new DataView(file.buffer).setBigUint64(d.next, BigInt(d.at), true);
    return file;
  };
  const bigHugeCount = () => {
    const file = magick(['-size', '8x8', 'xc:red', '-depth', '8'], true);
    // The width entry is the first; its count becomes 2^40.
    new DataView(file.buffer).setBigUint64(firstDirectory(file).at + 8 + 4, 1n << 40n, true);
    return file;
  };

  it.each([
    ['an LZW strip that unpacks to 16 MB for a 4 × 4 picture', lzwBomb, /inflates past its size/],
    ['a PackBits strip that unpacks to 1.28 MB for a 4 × 4 picture', packBitsBomb, /inflates past its size/],
    ['a BigTIFF whose directory chain loops', bigLooped, /TIFF damaged/],
    ['a BigTIFF tag claiming 2^40 values', bigHugeCount, /TIFF damaged/],
  ])('refuses %s', async (_l, make, error) => {
    await expect(tiffData(make())).rejects.toThrow(error);
  });
});

describe('GeoTIFF', () => {
  const geoTags: Tag[] = [
    [33550, 'double', [10, 10, 0]],
    [33922, 'double', [0, 0, 0, 500000, 5400000, 0]],
    [34735, 'short', [1, 1, 0, 1, 3072, 0, 1, 25832]],
    [42113, 'ascii', '-9999'],
  ];

  it('colours an elevation band from blue to near white and leaves no-data transparent', async () => {
    const heights = Array.from({ length: 100 }, (_, i) => (i % 10 < 2 ? -9999 : 100 + i));
    const r = await tiffData(writeTiff([{ w: 10, h: 10, bits: 32, format: 3, data: floats(heights), tags: geoTags }]));
    expect(r).toMatchObject({ width: 10, height: 10, pages: 1 });
    expect(pixel(r, 0, 0)[3]).toBe(0);
    expect(pixel(r, 1, 5)[3]).toBe(0);
    // The lowest valid value is blue, the highest near white.
    expect(pixel(r, 2, 0)).toEqual([...ramp(0), 255]);
    expect(pixel(r, 9, 9)).toEqual([245, 245, 245, 255]);
    expect(r.geo).toMatchObject({ epsg: 25832, bands: 1, nodata: -9999, type: 'float32' });
    expect(r.geo!.min).toBeGreaterThanOrEqual(102);
    expect(r.geo!.max).toBeLessThanOrEqual(199);
    expect(Object.fromEntries(rasterRows(r))).toEqual({
      size: '10 × 10 px',
      bands: '1 (float32)',
      crs: 'EPSG:25832',
      range: `${r.geo!.min.toFixed(2)} … ${r.geo!.max.toFixed(2)}`,
      extent: '500000.0, 5399900.0, 500100.0, 5400000.0',
    });
  });

  it('shrinks a large raster with nearest neighbours to the largest side', async () => {
    const w = 4800;
    const vals = Array.from({ length: w * 2 }, (_, i) => i % w);
    const r = await tiffData(writeTiff([{ w, h: 2, bits: 32, format: 3, data: floats(vals) }]));
    expect(r).toMatchObject({ width: 2400, height: 1, fullWidth: 4800 });
  });

  it('follows the height ramp through its stops', () => {
    expect([0, 0.25, 0.5, 0.7, 0.88, 1, 2].map(ramp)).toEqual([
      [44, 123, 182],
      [0, 166, 140],
      [166, 217, 106],
      [253, 174, 97],
      [166, 97, 26],
      [245, 245, 245],
      [245, 245, 245],
    ]);
    expect(ramp(0.125)).toEqual([22, 145, 161]);
  });
});
