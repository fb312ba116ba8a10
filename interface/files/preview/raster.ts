// TIFF and GeoTIFF rasters, decoded in the preview worker to an RGBA picture of
// at most MAX_SIDE pixels on its longer side. Plain pictures go through the
// TIFF decoder; rasters with geo keys, floating-point or wide samples through
// the GeoTIFF reader, single bands coloured by the height ramp.

import { zlibFitsIn } from './inflate';

export const MAX_SIDE = 2400;
/** A directory declaring more pixels than this is refused before anything is decoded. */
export const MAX_PIXELS = 40_000_000;
/** The raw samples the GeoTIFF reader may hold for one image. */
const MAX_RAW_BYTES = 320_000_000;

export interface RasterGeo {
  epsg: number | null;
  bbox: number[] | null;
  bands: number;
  min: number;
  max: number;
  nodata: number | null;
  type: string;
}

export interface Raster {
  width: number;
  height: number;
  rgba: Uint8Array;
  pages: number;
  page: number;
  fullWidth: number;
  fullHeight: number;
  geo?: RasterGeo;
}

interface Ifd {
  [tag: string]: unknown;
}

const STOPS: [number, number, number, number][] = [
  [0, 44, 123, 182],
  [0.25, 0, 166, 140],
  [0.5, 166, 217, 106],
  [0.7, 253, 174, 97],
  [0.88, 166, 97, 26],
  [1, 245, 245, 245],
];

/** The height ramp: blue for low, through green and brown, to near white for high. */
export function ramp(t: number): [number, number, number] {
  if (!(t > 0)) return [STOPS[0][1], STOPS[0][2], STOPS[0][3]];
  for (let i = 1; i < STOPS.length; i++) {
    const [p, r, g, b] = STOPS[i];
    if (t <= p) {
      const [p0, r0, g0, b0] = STOPS[i - 1];
      const f = (t - p0) / (p - p0);
      return [Math.round(r0 + (r - r0) * f), Math.round(g0 + (g - g0) * f), Math.round(b0 + (b - b0) * f)];
    }
  }
  return [245, 245, 245];
}

const first = (v: unknown): number => (Array.isArray(v) || ArrayBuffer.isView(v) ? Number((v as ArrayLike<number>)[0] ?? 0) : typeof v === 'number' ? v : 0);
const values = (v: unknown): number[] => (Array.isArray(v) || ArrayBuffer.isView(v) ? Array.from(v as ArrayLike<number>, Number) : typeof v === 'number' ? [v] : []);

function checkSize(w: number, h: number) {
  if (!(w > 0 && h > 0)) throw new Error('TIFF without an image');
  if (w * h > MAX_PIXELS) throw new Error(`TIFF too large: ${w} × ${h} px`);
}

/** Every k-th pixel of every k-th row, so that the longer side is at most MAX_SIDE. */
function shrink(rgba: Uint8Array, w: number, h: number): { rgba: Uint8Array; width: number; height: number } {
  const k = Math.ceil(Math.max(w, h) / MAX_SIDE);
  if (k <= 1) return { rgba, width: w, height: h };
  const width = Math.ceil(w / k);
  const height = Math.ceil(h / k);
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const from = (y * k * w + x * k) * 4;
      const to = (y * width + x) * 4;
      out[to] = rgba[from];
      out[to + 1] = rgba[from + 1];
      out[to + 2] = rgba[from + 2];
      out[to + 3] = rgba[from + 3];
    }
  }
  return { rgba: out, width, height };
}

const TYPE_SIZE: Record<number, number> = { 3: 2, 8: 2, 4: 4, 9: 4, 11: 4, 13: 4, 5: 8, 10: 8, 12: 8, 16: 8, 17: 8, 18: 8 };
/** More directories than any real file has: beyond it the file is refused. */
const MAX_IFDS = 2000;

/** Where the parts of a directory lie: classic TIFF has 12-byte entries, BigTIFF 20-byte ones with 8-byte counts and offsets. */
interface Layout {
  b: Uint8Array;
  v: DataView;
  le: boolean;
  big: boolean;
}

const damaged = () => new Error('TIFF damaged');

/** An unsigned value of 2, 4 or 8 bytes; 8-byte values beyond what a number holds exactly count as damage. */
function uintAt(l: Layout, o: number, size: number): number {
  if (o < 0 || o + size > l.b.length) throw damaged();
  if (size === 2) return l.v.getUint16(o, l.le);
  if (size === 4) return l.v.getUint32(o, l.le);
  const n = l.v.getBigUint64(o, l.le);
  if (n > BigInt(Number.MAX_SAFE_INTEGER)) throw damaged();
  return Number(n);
}

const headSize = (l: Layout) => (l.big ? 8 : 2);
const entrySize = (l: Layout) => (l.big ? 20 : 12);
const wordSize = (l: Layout) => (l.big ? 8 : 4);

/** The values of one directory entry, read only when they are few and lie inside the file. */
function entryValues(l: Layout, e: number, limit: number): number[] {
  const size = TYPE_SIZE[l.v.getUint16(e + 2, l.le)] ?? 1;
  const count = uintAt(l, e + 4, wordSize(l));
  if (size !== 2 && size !== 4 && size !== 8) return [];
  const inline = count * size <= wordSize(l);
  const from = inline ? e + 4 + wordSize(l) : uintAt(l, e + 4 + wordSize(l), wordSize(l));
  if (from + count * size > l.b.length) throw damaged();
  const out: number[] = [];
  for (let k = 0; k < Math.min(count, limit); k++) out.push(uintAt(l, from + k * size, size));
  return out;
}

/**
 * Walks the directories of a TIFF or BigTIFF before a decoder does: the decoders
 * trust value counts and next-directory offsets, so a count of four billion
 * or a directory pointing back at itself would hold the worker for good.
 */
function checkStructure(b: Uint8Array, big: boolean): void {
  const l: Layout = { b, v: new DataView(b.buffer, b.byteOffset, b.byteLength), le: b[0] === 0x49, big };
  if (big && (uintAt(l, 4, 2) !== 8 || uintAt(l, 6, 2) !== 0)) throw damaged();
  const seen = new Set<number>();
  const todo: number[] = [uintAt(l, big ? 8 : 4, wordSize(l))];
  while (todo.length) {
    let at = todo.pop()!;
    while (at !== 0) {
      if (seen.has(at) || seen.size >= MAX_IFDS) throw damaged();
      seen.add(at);
      const n = uintAt(l, at, headSize(l));
      const next = at + headSize(l) + n * entrySize(l);
      if (next + wordSize(l) > b.length) throw damaged();
      const tags = new Map<number, number>();
      for (let i = 0; i < n; i++) {
        const e = at + headSize(l) + i * entrySize(l);
        const tag = l.v.getUint16(e, l.le);
        const count = uintAt(l, e + 4, wordSize(l));
        if (count * (TYPE_SIZE[l.v.getUint16(e + 2, l.le)] ?? 1) > b.length) throw damaged();
        tags.set(tag, e);
        if (tag === 330 || tag === 34665 || tag === 34853) todo.push(...entryValues(l, e, MAX_IFDS));
      }
      checkStrips(l, tags);
      at = uintAt(l, next, wordSize(l));
    }
  }
}

/**
 * Compressed strips and tiles may not unpack past the size their directory
 * gives them: the decoders unpack each one without a limit, so a small
 * compressed bomb would fill the memory.
 */
function checkStrips(l: Layout, entries: Map<number, number>): void {
  const tag = (t: number, limit = 1): number[] => {
    const e = entries.get(t);
    return e === undefined ? [] : entryValues(l, e, limit);
  };
  const compression = tag(259)[0] ?? 1;
  const fits = UNPACKS_WITHIN[compression];
  if (!fits) return;
  const w = tag(256)[0] ?? 0;
  const h = tag(257)[0] ?? 0;
  const samples = tag(277)[0] ?? 1;
  const bytesPerSample = Math.ceil(Math.max(1, ...(entries.has(258) ? tag(258, 16) : [8])) / 8);
  const tiled = entries.has(324);
  const rows = tiled ? (tag(323)[0] ?? 0) : Math.min(h, tag(278)[0] ?? h);
  const cols = tiled ? (tag(322)[0] ?? 0) : w;
  const max = cols * rows * samples * bytesPerSample + 1024;
  const offsets = tag(tiled ? 324 : 273, Infinity);
  const counts = tag(tiled ? 325 : 279, Infinity);
  offsets.forEach((o, i) => {
    if (!fits(l.b.subarray(o, o + (counts[i] ?? 0)), max)) throw new Error('TIFF damaged: a strip inflates past its size');
  });
}

/** Whether PackBits data unpack to at most `max` bytes (counted, not unpacked). */
export function packBitsFitsIn(data: Uint8Array, max: number): boolean {
  let out = 0;
  for (let i = 0; i < data.length && out <= max; ) {
    const n = data[i] > 127 ? data[i] - 256 : data[i];
    if (n >= 0) {
      out += n + 1;
      i += n + 2;
    } else if (n !== -128) {
      out += 1 - n;
      i += 2;
    } else i += 1;
  }
  return out <= max;
}

/**
 * Whether TIFF's LZW data unpack to at most `max` bytes. Only the length of each
 * table entry is kept, so a strip that would unpack to gigabytes is counted in
 * the time its codes take to read.
 */
export function lzwFitsIn(data: Uint8Array, max: number): boolean {
  const lengths = new Uint32Array(4096);
  lengths.fill(1, 0, 256);
  let next = 258;
  let width = 9;
  let prev = -1;
  let out = 0;
  let bits = 0;
  let acc = 0;
  for (let i = 0; i < data.length; ) {
    while (bits < width && i < data.length) {
      acc = ((acc << 8) | data[i++]) >>> 0;
      bits += 8;
    }
    if (bits < width) break;
    const code = (acc >>> (bits - width)) & ((1 << width) - 1);
    bits -= width;
    acc &= (1 << bits) - 1;
    if (code === 257) break;
    if (code === 256) {
      next = 258;
      width = 9;
      prev = -1;
      continue;
    }
    let len: number;
    if (code < next && (code < 256 || code >= 258)) len = lengths[code];
    else if (code === next && prev >= 0) len = lengths[prev] + 1;
    else break; // A code the table does not hold: the decoder stops there too.
    out += len;
    if (out > max) return false;
    if (prev >= 0 && next < 4096) lengths[next++] = lengths[prev] + 1;
    prev = code;
    // TIFF widens one code early.
    if (next + 1 >= 1 << width && width < 12) width++;
  }
  return true;
}

/** The size checks by compression: deflate (8 and the old 32946), LZW and PackBits. */
const UNPACKS_WITHIN: Record<number, (data: Uint8Array, max: number) => boolean> = {
  5: lzwFitsIn,
  8: zlibFitsIn,
  32946: zlibFitsIn,
  32773: packBitsFitsIn,
};

function ownCopy(bytes: Uint8Array): ArrayBuffer {
  return bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer ? bytes.buffer : (bytes.slice().buffer as ArrayBuffer);
}

/** Decodes one page of a TIFF; reduced-resolution directories are no pages unless nothing else is there. */
export async function tiffData(bytes: Uint8Array, page = 0): Promise<Raster> {
  const mod = (await import('utif2')) as unknown as { default?: typeof import('utif2') } & typeof import('utif2');
  const UTIF = mod.default ?? mod;
  const buffer = ownCopy(bytes);
  const order = bytes.length >= 8 ? String.fromCharCode(bytes[0], bytes[1]) : '';
  const le = order === 'II';
  if ((order !== 'II' && order !== 'MM') || new DataView(buffer).getUint16(2, le) === 0) throw new Error('not a TIFF');
  const magic = new DataView(buffer).getUint16(2, le);
  if (magic !== 42 && magic !== 43) throw new Error('not a TIFF');
  checkStructure(bytes, magic === 43);
  // The decoder reads classic TIFF only; BigTIFF goes to the GeoTIFF reader, which reads both.
  if (magic === 43) return bigTiff(buffer, page);
  let all: Ifd[];
  try {
    // Maker notes are a camera's own structures: not needed for the picture, and more untrusted offsets.
    all = (UTIF.decode as unknown as (b: ArrayBuffer, prm: object) => Ifd[])(buffer, { parseMN: false, debug: false });
  } catch {
    throw new Error('not a TIFF');
  }
  if (!all.length) throw new Error('not a TIFF');
  const full = all.filter((d) => (first(d.t254) & 1) === 0);
  const used = full.length ? full : all;
  const p = Math.max(0, Math.min(used.length - 1, Math.floor(page) || 0));
  const ifd = used[p];
  const w = first(ifd.t256);
  const h = first(ifd.t257);
  checkSize(w, h);
  const geo = ifd.t34735 !== undefined || values(ifd.t339).includes(3) || Math.max(0, ...values(ifd.t258)) > 16;
  if (geo) return { ...(await geoRaster(buffer, all.indexOf(ifd))), pages: used.length, page: p };
  UTIF.decodeImage(buffer, ifd as never);
  const rgba = UTIF.toRGBA8(ifd as never);
  if (rgba.length < w * h * 4) throw new Error('TIFF image incomplete');
  return { ...shrink(rgba, w, h), pages: used.length, page: p, fullWidth: w, fullHeight: h };
}

async function bigTiff(buffer: ArrayBuffer, page: number): Promise<Raster> {
  const { fromArrayBuffer } = await import('geotiff');
  const pages = await (await fromArrayBuffer(buffer)).getImageCount();
  const p = Math.max(0, Math.min(pages - 1, Math.floor(page) || 0));
  return { ...(await geoRaster(buffer, p)), pages, page: p };
}

async function geoRaster(buffer: ArrayBuffer, index: number): Promise<Omit<Raster, 'pages' | 'page'>> {
  const { fromArrayBuffer } = await import('geotiff');
  const tiff = await fromArrayBuffer(buffer);
  const image = await tiff.getImage(Math.max(0, index));
  const fw = image.getWidth();
  const fh = image.getHeight();
  checkSize(fw, fh);
  const bands = image.getSamplesPerPixel();
  const bits = image.getBitsPerSample(0);
  if (fw * fh * bands * Math.ceil(bits / 8) > MAX_RAW_BYTES) throw new Error(`TIFF too large: ${fw} × ${fh} px`);
  const format = image.getSampleFormat(0);
  const scale = Math.min(1, MAX_SIDE / Math.max(fw, fh));
  const width = Math.max(1, Math.round(fw * scale));
  const height = Math.max(1, Math.round(fh * scale));
  const rasters = (await image.readRasters({ width, height, resampleMethod: 'nearest' })) as unknown as ArrayLike<number>[];
  const n = width * height;
  const rgba = new Uint8Array(n * 4);
  const nodata = image.getGDALNoData();
  const type = `${format === 3 ? 'float' : format === 2 ? 'int' : 'uint'}${bits}`;
  let min = 0;
  let max = 1;
  if (bands >= 3 && bits <= 8 && rasters.length >= 3) {
    const [r, g, b, a] = rasters;
    for (let i = 0; i < n; i++) {
      rgba[i * 4] = r[i];
      rgba[i * 4 + 1] = g[i];
      rgba[i * 4 + 2] = b[i];
      rgba[i * 4 + 3] = a ? a[i] : 255;
    }
  } else {
    const band = rasters[0];
    const valid = (v: number) => Number.isFinite(v) && v !== nodata && v > -1e30;
    const k = Math.max(1, Math.floor(n / 50_000));
    const sample: number[] = [];
    for (let i = 0; i < n; i += k) if (valid(band[i])) sample.push(band[i]);
    sample.sort((x, y) => x - y);
    if (sample.length) {
      min = sample[Math.round(0.02 * (sample.length - 1))];
      max = sample[Math.round(0.98 * (sample.length - 1))];
    }
    const span = max - min || 1;
    for (let i = 0; i < n; i++) {
      const v = band[i];
      if (!valid(v)) continue;
      const [r, g, b] = ramp(Math.min(1, Math.max(0, (v - min) / span)));
      rgba[i * 4] = r;
      rgba[i * 4 + 1] = g;
      rgba[i * 4 + 2] = b;
      rgba[i * 4 + 3] = 255;
    }
  }
  const keys = image.getGeoKeys() ?? {};
  const epsg = Number(keys.ProjectedCSTypeGeoKey ?? keys.GeographicTypeGeoKey) || null;
  let bbox: number[] | null = null;
  try {
    bbox = image.getBoundingBox();
  } catch {
    bbox = null;
  }
  return { width, height, rgba, fullWidth: fw, fullHeight: fh, geo: { epsg, bbox, bands, min, max, nodata, type } };
}

const extentPart = (v: number) => (Math.abs(v) > 1000 ? v.toFixed(1) : v.toFixed(5));

/** The info rows of a GeoTIFF: size, bands, coordinate system, value range and extent. */
export function rasterRows(r: Raster): [string, string][] {
  if (!r.geo) return [];
  const g = r.geo;
  const rows: [string, string][] = [['size', `${r.fullWidth} × ${r.fullHeight} px`], ['bands', `${g.bands} (${g.type})`]];
  if (g.epsg) rows.push(['crs', `EPSG:${g.epsg}`]);
  rows.push(['range', `${g.min.toFixed(2)} … ${g.max.toFixed(2)}`]);
  if (g.bbox?.length) rows.push(['extent', g.bbox.map(extentPart).join(', ')]);
  return rows;
}
