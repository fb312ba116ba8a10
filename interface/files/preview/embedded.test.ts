import { describe, expect, it, vi } from 'vitest';
import { zipSync } from 'fflate';
import { bmpFromDib, dwgThumbByRange, embeddedImage, largestJpeg, psdImage, wholeReader, zipThumbByRange, type RangeReader } from './embedded';

const png = (width = 48) => {
  const b = new Uint8Array(33 + 12);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, 32);
  b.set([0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82], 33);
  return b;
};

/** A minimal JPEG of this size: start, frame header, scan with stuffed bytes, end. */
function jpeg(width: number, height: number): Uint8Array {
  const sof = [0xff, 0xc0, 0, 11, 8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0];
  return new Uint8Array([0xff, 0xd8, ...sof, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0xd9]);
}

/** Counts the bytes asked for, to show that a tile reads only a little of the file. */
function counting(bytes: Uint8Array): { read: RangeReader; asked: () => number } {
  let asked = 0;
  const inner = wholeReader(bytes);
  return { read: async (o, n) => ((asked += n), inner(o, n)), asked: () => asked };
}

describe('zipThumbByRange', () => {
  const big = new Uint8Array(3_000_000).map((_, i) => (i * 7919) & 255);
  it.each([
    ['a Word document', { 'word/document.xml': big, 'docProps/thumbnail.jpeg': jpeg(100, 80) }, 'image/jpeg', 'office'],
    ['an office PNG before an OpenDocument one', { 'Thumbnails/thumbnail.png': png(), 'docProps/THUMBNAIL.PNG': png(64) }, 'image/png', 'office'],
    ['an OpenDocument file', { 'content.xml': big, 'Thumbnails/thumbnail.png': png() }, 'image/png', 'odf'],
    ['a Keynote file', { 'Index.zip': new Uint8Array([1]), 'QuickLook/Thumbnail.jpg': jpeg(100, 80) }, 'image/jpeg', 'iwork'],
  ])('finds the picture of %s reading little of it', async (_l, files, mime, from) => {
    const bytes = zipSync(files as Record<string, Uint8Array>, { level: 6 });
    const r = counting(bytes);
    const got = await zipThumbByRange(r.read, bytes.length);
    expect(got).toMatchObject({ mime, from });
    expect(got!.data.length).toBeGreaterThan(0);
    expect(r.asked()).toBeLessThan(100_000);
  });

  it('stores and deflates alike', async () => {
    const thumb = jpeg(100, 80);
    for (const level of [0, 9] as const) {
      const bytes = zipSync({ 'docProps/thumbnail.jpeg': thumb }, { level });
      expect((await zipThumbByRange(wholeReader(bytes), bytes.length))!.data).toEqual(thumb);
    }
  });

  it.each([
    ['no thumbnail', () => zipSync({ 'word/document.xml': new Uint8Array([1]) })],
    ['an empty thumbnail entry', () => zipSync({ 'docProps/thumbnail.jpeg': new Uint8Array() })],
    ['no ZIP at all', () => new TextEncoder().encode('PK nicht wirklich, aber lang genug für den Test')],
    ['22 bytes', () => new Uint8Array(22)],
    [
      'a ZIP64 directory offset',
      () => {
        const b = zipSync({ 'docProps/thumbnail.jpeg': jpeg(100, 80) });
        new DataView(b.buffer).setUint32(b.length - 22 + 16, 0xffffffff, true);
        return b;
      },
    ],
    [
      'a directory beyond the end',
      () => {
        const b = zipSync({ 'docProps/thumbnail.jpeg': jpeg(100, 80) });
        new DataView(b.buffer).setUint32(b.length - 22 + 12, 3_999_999, true);
        return b;
      },
    ],
  ])('gives nothing for %s', async (_l, make) => {
    const b = make();
    expect(await zipThumbByRange(wholeReader(b), b.length)).toBeNull();
  });

  it('refuses an entry that claims a small size but inflates to more', async () => {
    const b = zipSync({ 'docProps/thumbnail.jpeg': new Uint8Array(3_000_000) }, { level: 9 });
    // Patch the stated uncompressed size in the central directory to 1000 bytes.
    const dv = new DataView(b.buffer);
    const dir = dv.getUint32(b.length - 22 + 16, true);
    dv.setUint32(dir + 24, 1000, true);
    expect(await zipThumbByRange(wholeReader(b), b.length)).toBeNull();
  });
});

/** A DWG head pointing at a preview with these entries (code, data). */
function dwg(entries: [number, Uint8Array][]): Uint8Array {
  const at = 64;
  const head = 21 + 9 * entries.length;
  let data = at + head;
  const out = new Uint8Array(data + entries.reduce((n, [, d]) => n + d.length, 0));
  out.set(new TextEncoder().encode('AC1032'));
  const dv = new DataView(out.buffer);
  dv.setUint32(13, at, true);
  out[at + 20] = entries.length;
  entries.forEach(([code, d], k) => {
    out[at + 21 + 9 * k] = code;
    dv.setUint32(at + 22 + 9 * k, data, true);
    dv.setUint32(at + 26 + 9 * k, d.length, true);
    out.set(d, data);
    data += d.length;
  });
  return out;
}

/** A 4 × 2 pixel, 8-bit bitmap with a 256-colour palette left at its default. */
function dib(): Uint8Array {
  const b = new Uint8Array(40 + 1024 + 8);
  const dv = new DataView(b.buffer);
  dv.setUint32(0, 40, true);
  dv.setUint32(4, 4, true);
  dv.setInt32(8, -2, true);
  dv.setUint16(12, 1, true);
  dv.setUint16(14, 8, true);
  return b;
}

describe('dwgThumbByRange', () => {
  it('prefers the PNG when the preview holds a bitmap and a PNG', async () => {
    const got = await dwgThumbByRange(wholeReader(dwg([[2, dib()], [6, png()]])));
    expect(got).toMatchObject({ mime: 'image/png', from: 'dwg' });
    expect(got!.data).toEqual(png());
  });

  it('turns a bitmap into a BMP file with the pixel offset after its palette', async () => {
    const got = (await dwgThumbByRange(wholeReader(dwg([[2, dib()]]))))!;
    expect(got.mime).toBe('image/bmp');
    const dv = new DataView(got.data.buffer, got.data.byteOffset);
    expect(String.fromCharCode(got.data[0], got.data[1])).toBe('BM');
    expect(dv.getUint32(2, true)).toBe(14 + dib().length);
    expect(dv.getUint32(10, true)).toBe(14 + 40 + 4 * 256);
    expect([got.width, got.height]).toEqual([4, 2]);
    expect(bmpFromDib(dib()).height).toBe(2);
  });

  it.each([
    ['no "AC" at the start', () => new Uint8Array(64)],
    ['no preview address', () => Object.assign(new Uint8Array(64), { 0: 0x41, 1: 0x43 })],
    ['a short read of the entries', () => dwg([[6, png()]]).slice(0, 70)],
    ['a short picture', () => dwg([[6, png()]]).slice(0, -5)],
    ['only other codes', () => dwg([[3, png()]])],
  ])('gives nothing for %s', async (_l, make) => {
    expect(await dwgThumbByRange(wholeReader(make()))).toBeNull();
  });
});

/** A Photoshop file: header, colour-mode data, resources (with an optional thumbnail), no layers, RLE or raw image data. */
function psd({ width, height, mode = 3, channels = 3, thumb, rle = true, depth = 8 }: { width: number; height: number; mode?: number; channels?: number; thumb?: Uint8Array; rle?: boolean; depth?: number }): Uint8Array {
  const parts: number[][] = [];
  const be = (n: number, bytes: number) => Array.from({ length: bytes }, (_, i) => (n / 256 ** (bytes - 1 - i)) & 255);
  parts.push([...new TextEncoder().encode('8BPS'), ...be(1, 2), 0, 0, 0, 0, 0, 0, ...be(channels, 2), ...be(height, 4), ...be(width, 4), ...be(depth, 2), ...be(mode, 2)]);
  parts.push(be(0, 4));
  const res: number[] = [];
  if (thumb) {
    const data = [...be(1, 4), ...be(160, 4), ...be(120, 4), ...new Array(16).fill(0), ...thumb];
    res.push(...new TextEncoder().encode('8BIM'), ...be(1036, 2), 0, 0, ...be(data.length, 4), ...data);
    if (data.length & 1) res.push(0);
  }
  parts.push([...be(res.length, 4), ...res]);
  parts.push(be(0, 4));
  const head = parts.flat();
  if (!rle) {
    const out = new Uint8Array(head.length + 2 + channels * width * height);
    out.set(head);
    for (let c = 0; c < channels; c++) out.fill([200, 100, 50, 10][c] ?? 0, head.length + 2 + c * width * height, head.length + 2 + (c + 1) * width * height);
    return out;
  }
  // Each row: runs of 128 equal bytes as PackBits, one value per channel.
  const rowFor = (v: number) => {
    const row: number[] = [];
    for (let left = width; left > 0; left -= 128) row.push(257 - Math.min(128, left), v);
    return row;
  };
  const rows = Array.from({ length: channels }, (_, c) => rowFor([200, 100, 50, 10][c] ?? 0));
  const table = channels * height * 2;
  const total = head.length + 2 + table + rows.reduce((n, r) => n + r.length * height, 0);
  const out = new Uint8Array(total);
  out.set(head);
  const dv = new DataView(out.buffer);
  dv.setUint16(head.length, 1);
  let p = head.length + 2 + table;
  for (let c = 0; c < channels; c++) {
    for (let y = 0; y < height; y++) {
      dv.setUint16(head.length + 2 + (c * height + y) * 2, rows[c].length);
      out.set(rows[c], p);
      p += rows[c].length;
    }
  }
  return out;
}

describe('psdImage', () => {
  it('decodes a 10,000 × 5,000 RGB image at every fifth pixel to 2000 × 1000', () => {
    const got = psdImage(psd({ width: 10_000, height: 5000 }))!;
    expect([got.mime, got.width, got.height]).toEqual(['image/x-rgba', 2000, 1000]);
    expect([...got.data.subarray(0, 4)]).toEqual([200, 100, 50, 255]);
    expect([...got.data.subarray(got.data.length - 4)]).toEqual([200, 100, 50, 255]);
  });

  it.each([
    ['raw RGB', { width: 30, height: 20, rle: false }, [200, 100, 50, 255]],
    ['grey', { width: 30, height: 20, mode: 1, channels: 1 }, [200, 200, 200, 255]],
    ['RGB with alpha, of which three channels are read', { width: 30, height: 20, channels: 4 }, [200, 100, 50, 255]],
  ])('decodes %s', (_l, options, pixel) => {
    const got = psdImage(psd(options))!;
    expect([got.width, got.height]).toEqual([30, 20]);
    expect([...got.data.subarray(0, 4)]).toEqual(pixel);
  });

  it.each([
    ['CMYK', { mode: 4, channels: 4 }],
    ['16 bits', { depth: 16 }],
  ])('shows the JPEG thumbnail of a %s file', (_l, options) => {
    const thumb = jpeg(160, 120);
    const got = psdImage(psd({ width: 30, height: 20, thumb, ...options }))!;
    expect(got).toMatchObject({ mime: 'image/jpeg', width: 160, height: 120, from: 'psd' });
    expect(got.data).toEqual(thumb);
  });

  it('gives nothing for a damaged file without a thumbnail', () => {
    expect(psdImage(psd({ width: 30, height: 20 }).slice(0, 80))).toBeNull();
    expect(psdImage(psd({ width: 30, height: 20, mode: 4, channels: 4 }))).toBeNull();
    expect(psdImage(new TextEncoder().encode('8BPS'))).toBeNull();
  });
});

describe('camera raw, EPS, SketchUp and EPUB', () => {
  const pad = (n: number) => new Uint8Array(n).fill(0x11);
  const join = (...parts: Uint8Array[]) => {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  };

  it('takes the largest embedded JPEG of a raw file, and none when it is under 64 pixels wide', async () => {
    const got = (await embeddedImage('nef', join(pad(100), jpeg(160, 120), pad(50), jpeg(1600, 1200), pad(7), jpeg(64, 48))))!;
    expect([got.mime, got.width, got.height, got.from]).toEqual(['image/jpeg', 1600, 1200, 'raw']);
    expect(got.data).toEqual(jpeg(1600, 1200));
    expect(await embeddedImage('cr2', join(pad(10), jpeg(60, 40), pad(10)))).toBeNull();
    expect(largestJpeg(join(pad(10), jpeg(100, 100).slice(0, 20)))).toBeNull();
  });

  it('gives the TIFF preview of a binary EPS, else its largest JPEG', async () => {
    const tiff = new Uint8Array([0x49, 0x49, 42, 0, 8, 0, 0, 0]);
    const eps = new Uint8Array(30 + tiff.length);
    eps.set([0xc5, 0xd0, 0xd3, 0xc6]);
    new DataView(eps.buffer).setUint32(20, 30, true);
    new DataView(eps.buffer).setUint32(24, tiff.length, true);
    eps.set(tiff, 30);
    expect(await embeddedImage('eps', eps)).toMatchObject({ mime: 'image/tiff', data: tiff, from: 'eps' });
    expect(await embeddedImage('eps', join(new TextEncoder().encode('%!PS-Adobe-3.0 EPSF-3.0\n'), jpeg(200, 100)))).toMatchObject({ mime: 'image/jpeg', from: 'eps' });
  });

  it('cuts the first PNG of at least 32 pixels out of a SketchUp file after its end chunk', async () => {
    const got = (await embeddedImage('skp', join(pad(40), png(16), pad(5), png(128), pad(30))))!;
    expect([got.mime, got.width, got.from]).toEqual(['image/png', 128, 'skp']);
    expect(got.data).toEqual(png(128));
  });

  it.each([
    [
      'the cover-image property',
      '<item id="c" href="Bilder/Titel%20Bild.png" media-type="image/png" properties="cover-image"/>',
      '',
      'OEBPS/Bilder/Titel Bild.png',
    ],
    ['the cover meta', '<item id="bild1" href="../cover.jpg" media-type="image/jpeg"/>', '<meta name="cover" content="bild1"/>', 'cover.jpg'],
    ['an image named cover', '<item id="x" href="img/my-cover.jpg" media-type="image/jpeg"/>', '', 'OEBPS/img/my-cover.jpg'],
  ])('finds the cover of an EPUB by %s, with title and author', async (_l, item, meta, path) => {
    const opf = `<?xml version="1.0"?><package><metadata><dc:title>Vermessung &amp; Recht</dc:title><dc:creator>A. Müller</dc:creator>${meta}</metadata><manifest>${item}</manifest></package>`;
    const cover = path.endsWith('png') ? png() : jpeg(300, 400);
    const bytes = zipSync({
      mimetype: new TextEncoder().encode('application/epub+zip'),
      'META-INF/container.xml': new TextEncoder().encode('<container><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'),
      'OEBPS/content.opf': new TextEncoder().encode(opf),
      [path]: cover,
    });
    const got = (await embeddedImage('epub', bytes))!;
    expect(got).toMatchObject({ from: 'epub', title: 'Vermessung & Recht', author: 'A. Müller' });
    expect(got.data).toEqual(cover);
  });

  it('never throws on hostile bytes', async () => {
    const noise = new Uint8Array(20_000).map((_, i) => (i * 2654435761) >>> 24);
    noise.set([0xff, 0xd8, 0xff, 0xc0, 0, 1], 100);
    for (const ext of ['dwg', 'psd', 'eps', 'skp', 'epub', 'pptx', 'nef']) {
      const warn = vi.fn();
      await expect(embeddedImage(ext, noise).catch(warn)).resolves.toBeDefined();
      expect(warn).not.toHaveBeenCalled();
    }
  });
});
