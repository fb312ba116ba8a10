// Pictures that programs store inside their files: the thumbnail of office,
// OpenDocument and iWork files (ZIP containers), the preview of a DWG drawing,
// the thumbnail or merged image of a Photoshop file, the preview of an EPS,
// SketchUp or EPUB file, and the largest JPEG inside a camera raw file. The
// bytes are hostile: every reader checks its bounds and answers null instead
// of failing.
import { inflateCapped } from './inflate';

export interface EmbeddedImage {
  mime: 'image/png' | 'image/jpeg' | 'image/bmp' | 'image/tiff' | 'image/x-rgba';
  data: Uint8Array;
  width?: number;
  height?: number;
  from: 'office' | 'odf' | 'iwork' | 'dwg' | 'psd' | 'eps' | 'skp' | 'epub' | 'raw';
  title?: string;
  author?: string;
}

/** Reads length bytes at offset; fewer (or null) at the end or on failure. */
export type RangeReader = (offset: number, length: number) => Promise<Uint8Array | null>;

/** Largest thumbnail entry (compressed or not) read from a container. */
export const TILE_IMAGE_MAX = 4_000_000;
const ZIP_DIR_MAX = 4_000_000;
const EOCD_WINDOW = 65_557;
/** Largest entry unpacked from a whole file. */
const ENTRY_MAX = 30_000_000;

const u16 = (b: Uint8Array, o: number) => b[o] | (b[o + 1] << 8);
const u32 = (b: Uint8Array, o: number) => (b[o] | (b[o + 1] << 8) | (b[o + 2] << 16)) + b[o + 3] * 0x1000000;
const be16 = (b: Uint8Array, o: number) => (b[o] << 8) | b[o + 1];
const be32 = (b: Uint8Array, o: number) => b[o] * 0x1000000 + ((b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]);
const utf8 = new TextDecoder('utf-8');
const latin1 = new TextDecoder('latin1');

export function wholeReader(bytes: Uint8Array): RangeReader {
  return async (offset, length) => (offset < 0 || offset > bytes.length ? null : bytes.subarray(offset, offset + Math.max(0, length)));
}

// ---------------------------------------------------------------- ZIP

export interface ZipDirEntry {
  name: string;
  method: number;
  compressed: number;
  size: number;
  offset: number;
}

/** The central directory of a ZIP file of this size, or null (no ZIP, ZIP64, a directory too large). */
export async function zipDirectory(read: RangeReader, size: number): Promise<ZipDirEntry[] | null> {
  if (!(size > 22)) return null;
  const tailLen = Math.min(size, EOCD_WINDOW);
  const tail = await read(size - tailLen, tailLen);
  if (!tail || tail.length < 22) return null;
  let at = -1;
  for (let i = tail.length - 22; i >= 0; i--) {
    if (tail[i] === 0x50 && tail[i + 1] === 0x4b && tail[i + 2] === 0x05 && tail[i + 3] === 0x06) {
      at = i;
      break;
    }
  }
  if (at < 0) return null;
  const dirSize = u32(tail, at + 12);
  const dirOffset = u32(tail, at + 16);
  if (dirOffset === 0xffffffff || dirSize > ZIP_DIR_MAX || dirOffset + dirSize > size) return null;
  const dir = await read(dirOffset, dirSize);
  if (!dir || dir.length < dirSize) return null;
  const out: ZipDirEntry[] = [];
  let p = 0;
  while (p + 46 <= dir.length && u32(dir, p) === 0x02014b50) {
    const nameLen = u16(dir, p + 28);
    if (p + 46 + nameLen > dir.length) break;
    out.push({ name: utf8.decode(dir.subarray(p + 46, p + 46 + nameLen)), method: u16(dir, p + 10), compressed: u32(dir, p + 20), size: u32(dir, p + 24), offset: u32(dir, p + 42) });
    p += 46 + nameLen + u16(dir, p + 30) + u16(dir, p + 32);
  }
  return out;
}

/** One entry's bytes, stored or deflated, when both its sizes are at most max; else null. */
export async function zipEntryData(read: RangeReader, e: ZipDirEntry, max: number): Promise<Uint8Array | null> {
  if (!(e.compressed > 0) || e.compressed > max || e.size > max || (e.method !== 0 && e.method !== 8)) return null;
  const head = await read(e.offset, 30);
  if (!head || head.length < 30 || u32(head, 0) !== 0x04034b50) return null;
  const start = e.offset + 30 + u16(head, 26) + u16(head, 28);
  const data = await read(start, e.compressed);
  if (!data || data.length < e.compressed) return null;
  try {
    const out = e.method === 0 ? data : inflateCapped(data, e.size);
    return out.length ? out : null;
  } catch {
    return null;
  }
}

const THUMBS: [RegExp, EmbeddedImage['from']][] = [
  [/^docprops\/thumbnail\.(jpe?g|png)$/i, 'office'],
  [/^Thumbnails\/thumbnail\.png$/, 'odf'],
  [/^preview\.jpg$/, 'iwork'],
  [/^preview-web\.jpg$/, 'iwork'],
  [/^QuickLook\/Thumbnail\.jpg$/, 'iwork'],
  [/^QuickLook\/Preview\.jpg$/, 'iwork'],
];

/** The thumbnail an office, OpenDocument or iWork program stored in its ZIP container, read by ranges. */
export async function zipThumbByRange(read: RangeReader, size: number): Promise<EmbeddedImage | null> {
  const dir = await zipDirectory(read, size);
  if (!dir) return null;
  const kept = dir.filter((e) => THUMBS.some(([re]) => re.test(e.name)));
  for (const [re, from] of THUMBS) {
    for (const e of kept) {
      if (!re.test(e.name)) continue;
      const data = await zipEntryData(read, e, TILE_IMAGE_MAX);
      if (data) return { mime: /png$/i.test(e.name) ? 'image/png' : 'image/jpeg', data, from };
    }
  }
  return null;
}

// ---------------------------------------------------------------- DWG

/** The preview picture of a DWG drawing: its PNG, else its bitmap as a BMP file. */
export async function dwgThumbByRange(read: RangeReader): Promise<EmbeddedImage | null> {
  const head = await read(0, 32);
  if (!head || head.length < 32 || head[0] !== 0x41 || head[1] !== 0x43) return null;
  const at = u32(head, 13);
  if (!at) return null;
  const top = await read(at, 21);
  if (!top || top.length < 21) return null;
  const n = top[20];
  const all = await read(at, 21 + 9 * n);
  if (!all || all.length < 21 + 9 * n) return null;
  const entries = Array.from({ length: n }, (_, k) => ({ code: all[21 + 9 * k], start: u32(all, 22 + 9 * k), size: u32(all, 26 + 9 * k) })).filter((e) => e.size > 0 && e.size <= TILE_IMAGE_MAX);
  const png = entries.find((e) => e.code === 6);
  if (png) {
    const data = await read(png.start, png.size);
    return data && data.length === png.size ? { mime: 'image/png', data, from: 'dwg' } : null;
  }
  const dib = entries.find((e) => e.code === 2);
  if (!dib) return null;
  const bits = await read(dib.start, dib.size);
  if (!bits || bits.length < dib.size || bits.length < 40) return null;
  return { ...bmpFromDib(bits), mime: 'image/bmp', from: 'dwg' };
}

/** A device-independent bitmap with the 14-byte file header in front. */
export function bmpFromDib(dib: Uint8Array): { data: Uint8Array; width: number; height: number } {
  const headerSize = u32(dib, 0);
  const depth = u16(dib, 14);
  const palette = u32(dib, 32) || (depth <= 8 ? 2 ** depth : 0);
  const out = new Uint8Array(14 + dib.length);
  const view = new DataView(out.buffer);
  out[0] = 0x42;
  out[1] = 0x4d;
  view.setUint32(2, 14 + dib.length, true);
  view.setUint32(10, 14 + headerSize + 4 * palette, true);
  out.set(dib, 14);
  const height = new DataView(dib.buffer, dib.byteOffset, dib.byteLength).getInt32(8, true);
  return { data: out, width: u32(dib, 4), height: Math.abs(height) };
}

// ---------------------------------------------------------------- Photoshop

const PSD_PIXELS_MAX = 200_000_000;
const PSD_SIDE = 2048;

/** Decodes one PackBits row into out (of its width); false when the data run out or overflow. */
function packBits(src: Uint8Array, from: number, to: number, out: Uint8Array): boolean {
  let p = from;
  let o = 0;
  while (p < to && o < out.length) {
    const n = src[p++];
    if (n < 128) {
      const len = n + 1;
      if (p + len > to || o + len > out.length) return false;
      out.set(src.subarray(p, p + len), o);
      p += len;
      o += len;
    } else if (n > 128) {
      const len = 257 - n;
      if (p >= to || o + len > out.length) return false;
      out.fill(src[p++], o, o + len);
      o += len;
    }
  }
  return o === out.length;
}

/** A Photoshop file's merged image (RGB or grey, 8 bits) at most 2048 pixels long, else its JPEG thumbnail. */
export function psdImage(b: Uint8Array): EmbeddedImage | null {
  if (b.length < 30 || latin1.decode(b.subarray(0, 4)) !== '8BPS') return null;
  const large = be16(b, 4) === 2;
  const channels = be16(b, 12);
  const height = be32(b, 14);
  const width = be32(b, 18);
  const depth = be16(b, 22);
  const mode = be16(b, 24);
  let p = 26;
  p += 4 + be32(b, p);
  if (p + 4 > b.length) return null;
  const resEnd = p + 4 + be32(b, p);
  p += 4;
  let thumb: EmbeddedImage | null = null;
  while (p + 12 <= resEnd && p + 12 <= b.length && latin1.decode(b.subarray(p, p + 4)) === '8BIM') {
    const id = be16(b, p + 4);
    const nameLen = b[p + 6];
    let q = p + 6 + ((nameLen + 2) & ~1);
    if (q + 4 > b.length) break;
    const len = be32(b, q);
    q += 4;
    if (id === 1036 && len > 28 && q + len <= b.length) thumb = { mime: 'image/jpeg', data: b.slice(q + 28, q + len), width: be32(b, q + 4), height: be32(b, q + 8), from: 'psd' };
    p = q + len + (len & 1);
  }
  const merged = (() => {
    if (depth !== 8 || (mode !== 3 && mode !== 1) || !(width > 0) || !(height > 0) || width * height > PSD_PIXELS_MAX) return null;
    let at = resEnd;
    if (at + (large ? 8 : 4) > b.length) return null;
    const layers = large ? be32(b, at) * 0x100000000 + be32(b, at + 4) : be32(b, at);
    at += (large ? 8 : 4) + layers;
    if (at + 2 > b.length) return null;
    const compression = be16(b, at);
    at += 2;
    const used = mode === 1 ? 1 : Math.min(channels, 3);
    if (used < 1 || (mode === 3 && used < 3)) return null;
    const g = Math.max(1, Math.ceil(Math.max(width, height) / PSD_SIDE));
    const ow = Math.ceil(width / g);
    const oh = Math.ceil(height / g);
    const rgba = new Uint8Array(ow * oh * 4);
    for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
    const row = new Uint8Array(width);
    const put = (c: number, y: number) => {
      const base = (y / g) * ow * 4;
      for (let x = 0, o = base; x < width; x += g, o += 4) {
        if (mode === 1) rgba[o] = rgba[o + 1] = rgba[o + 2] = row[x];
        else rgba[o + c] = row[x];
      }
    };
    if (compression === 0) {
      if (at + used * width * height > b.length) return null;
      for (let c = 0; c < used; c++) {
        for (let y = 0; y < height; y += g) {
          const from = at + c * width * height + y * width;
          row.set(b.subarray(from, from + width));
          put(c, y);
        }
      }
    } else if (compression === 1) {
      const entry = large ? 4 : 2;
      const table = at;
      if (table + channels * height * entry > b.length) return null;
      let data = table + channels * height * entry;
      for (let c = 0; c < used; c++) {
        for (let y = 0; y < height; y++) {
          const k = table + (c * height + y) * entry;
          const count = large ? be32(b, k) : be16(b, k);
          if (data + count > b.length) return null;
          if (y % g === 0) {
            if (!packBits(b, data, data + count, row)) return null;
            put(c, y);
          }
          data += count;
        }
      }
    } else return null;
    return { mime: 'image/x-rgba' as const, data: rgba, width: ow, height: oh, from: 'psd' as const };
  })();
  return merged ?? thumb;
}

// ---------------------------------------------------------------- JPEG scan, EPS, SketchUp

const SOF = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

/** The JPEG starting at start: its end and size, or null when it does not end. */
function jpegAt(b: Uint8Array, start: number): { end: number; width: number; height: number } | null {
  let p = start + 2;
  let width = 0;
  let height = 0;
  while (p + 1 < b.length) {
    if (b[p] !== 0xff) return null;
    const m = b[p + 1];
    if (m === 0xd9) return { end: p + 2, width, height };
    if (m === 0xff) {
      p += 1;
      continue;
    }
    if (m === 0x01 || (m >= 0xd0 && m <= 0xd8)) {
      p += 2;
      continue;
    }
    if (p + 4 > b.length) return null;
    const len = be16(b, p + 2);
    if (len < 2) return null;
    if (SOF.has(m) && p + 9 <= b.length) {
      height = be16(b, p + 5);
      width = be16(b, p + 7);
    }
    p += 2 + len;
    if (m === 0xda) {
      // Entropy-coded data run to the next marker that is not a stuffed byte or a restart.
      while (p + 1 < b.length && !(b[p] === 0xff && b[p + 1] !== 0 && !(b[p + 1] >= 0xd0 && b[p + 1] <= 0xd7))) p++;
    }
  }
  return null;
}

/** The largest of up to 64 embedded JPEGs, when it is at least 64 pixels wide. */
export function largestJpeg(b: Uint8Array, from: EmbeddedImage['from'] = 'raw'): EmbeddedImage | null {
  let best: { start: number; end: number; width: number; height: number } | null = null;
  let found = 0;
  for (let i = 0; i + 2 < b.length && found < 64; i++) {
    if (b[i] !== 0xff || b[i + 1] !== 0xd8 || b[i + 2] !== 0xff) continue;
    found += 1;
    const j = jpegAt(b, i);
    if (!j) continue;
    if (!best || j.width * j.height > best.width * best.height) best = { start: i, ...j };
    i = j.end - 1;
  }
  if (!best || best.width < 64) return null;
  return { mime: 'image/jpeg', data: b.slice(best.start, best.end), width: best.width, height: best.height, from };
}

function epsImage(b: Uint8Array): EmbeddedImage | null {
  if (b.length >= 30 && b[0] === 0xc5 && b[1] === 0xd0 && b[2] === 0xd3 && b[3] === 0xc6) {
    const at = u32(b, 20);
    const len = u32(b, 24);
    if (at > 0 && len > 0 && at + len <= b.length) return { mime: 'image/tiff', data: b.slice(at, at + len), from: 'eps' };
  }
  return largestJpeg(b, 'eps');
}

const PNG_SIG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function skpImage(b: Uint8Array): EmbeddedImage | null {
  for (let i = 0; i + 24 <= b.length; i++) {
    if (!PNG_SIG.every((v, k) => b[i + k] === v)) continue;
    const width = be32(b, i + 16);
    if (width < 32) continue;
    for (let j = i + 8; j + 8 <= b.length; j++) {
      if (b[j] === 0x49 && b[j + 1] === 0x45 && b[j + 2] === 0x4e && b[j + 3] === 0x44) return { mime: 'image/png', data: b.slice(i, j + 8), width, height: be32(b, i + 20), from: 'skp' };
    }
    return null;
  }
  return null;
}

// ---------------------------------------------------------------- EPUB

function attr(tag: string, name: string): string | null {
  const m = new RegExp(`\\s${name}\\s*=\\s*("([^"]*)"|'([^']*)')`, 'i').exec(tag);
  return m ? (m[2] ?? m[3] ?? '') : null;
}

function xmlText(xml: string, tag: string): string | undefined {
  const m = new RegExp(`<${tag}[^>]*>([^<]*)</${tag}>`, 'i').exec(xml);
  const v = m?.[1].trim();
  return v ? v.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;|&apos;/g, "'") : undefined;
}

/** An address inside the package, resolved against its folder, percent-decoded, "../" steps applied. */
function resolveIn(folder: string, href: string): string {
  let path = href.split('#')[0];
  try {
    path = decodeURIComponent(path);
  } catch {
    // Left as written.
  }
  const parts = (folder ? `${folder}/${path}` : path).split('/');
  const out: string[] = [];
  for (const part of parts) {
    if (part === '..') out.pop();
    else if (part && part !== '.') out.push(part);
  }
  return out.join('/');
}

async function epubImage(bytes: Uint8Array): Promise<EmbeddedImage | null> {
  const read = wholeReader(bytes);
  const dir = await zipDirectory(read, bytes.length);
  if (!dir) return null;
  const text = async (name: string) => {
    const e = dir.find((d) => d.name === name);
    const data = e ? await zipEntryData(read, e, ENTRY_MAX) : null;
    return data ? utf8.decode(data) : null;
  };
  const container = await text('META-INF/container.xml');
  const rootfile = container ? /<rootfile\b[^>]*>/i.exec(container)?.[0] : undefined;
  const opfName = (rootfile && attr(rootfile, 'full-path')) || dir.find((d) => d.name.toLowerCase().endsWith('.opf'))?.name;
  const opf = opfName ? await text(opfName) : null;
  if (!opf || !opfName) return null;
  const items = [...opf.matchAll(/<item\b[^>]*>/gi)].map((m) => m[0]);
  const metaCover = [...opf.matchAll(/<meta\b[^>]*>/gi)].map((m) => m[0]).find((m) => attr(m, 'name') === 'cover');
  const coverId = metaCover ? attr(metaCover, 'content') : null;
  const item =
    items.find((i) => (attr(i, 'properties') ?? '').split(/\s+/).includes('cover-image')) ??
    (coverId ? items.find((i) => attr(i, 'id') === coverId) : undefined) ??
    items.find((i) => (attr(i, 'media-type') ?? '').startsWith('image/') && /cover/i.test(attr(i, 'href') ?? ''));
  const title = xmlText(opf, 'dc:title');
  const author = xmlText(opf, 'dc:creator');
  const href = item ? attr(item, 'href') : null;
  if (!href) return null;
  const folder = opfName.includes('/') ? opfName.slice(0, opfName.lastIndexOf('/')) : '';
  const path = resolveIn(folder, href);
  const e = dir.find((d) => d.name === path);
  const data = e ? await zipEntryData(read, e, ENTRY_MAX) : null;
  if (!data) return null;
  const type = attr(item!, 'media-type') ?? '';
  const mime = /png/i.test(type) || /\.png$/i.test(path) ? 'image/png' : 'image/jpeg';
  return { mime, data, from: 'epub', ...(title ? { title } : {}), ...(author ? { author } : {}) };
}

// ---------------------------------------------------------------- by extension

const isZip = (b: Uint8Array) => b[0] === 0x50 && b[1] === 0x4b && b[2] === 0x03 && b[3] === 0x04;

/** The picture stored in a whole file of this extension, or null. */
export async function embeddedImage(ext: string, bytes: Uint8Array): Promise<EmbeddedImage | null> {
  try {
    switch (ext) {
      case 'dwg':
        return await dwgThumbByRange(wholeReader(bytes));
      case 'psd':
      case 'psb':
        return psdImage(bytes);
      case 'eps':
        return epsImage(bytes);
      case 'skp':
        return skpImage(bytes);
      case 'epub':
        return await epubImage(bytes);
    }
    if (isZip(bytes)) return await zipThumbByRange(wholeReader(bytes), bytes.length);
    return largestJpeg(bytes);
  } catch {
    return null;
  }
}
