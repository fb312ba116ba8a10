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

const TYPE_SIZE: Record<number, number> = { 3: 2, 8: 2, 4: 4, 9: 4, 11: 4, 13: 4, 5: 8, 10: 8, 12: 8 };
/** More directories than any real file has: beyond it the file is refused. */
const MAX_IFDS = 2000;

/**
 * Walks the directories of a classic TIFF before the decoder does: the decoder
 * trusts value counts and next-directory offsets, so a count of four billion
 * or a directory pointing back at itself would hold the worker for good.
 */
function checkStructure(b: Uint8Array): void {
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const le = b[0] === 0x49;
  const u16 = (o: number) => v.getUint16(o, le);
  const u32 = (o: number) => v.getUint32(o, le);
  const seen = new Set<number>();
  const todo: number[] = [u32(4)];
  while (todo.length) {
    let at = todo.pop()!;
    while (at !== 0) {
      if (seen.has(at) || seen.size >= MAX_IFDS || at + 2 > b.length) throw new Error('TIFF damaged');
      seen.add(at);
      const n = u16(at);
      if (at + 2 + n * 12 + 4 > b.length) throw new Error('TIFF damaged');
      for (let i = 0; i < n; i++) {
        const e = at + 2 + i * 12;
        const tag = u16(e);
        const count = u32(e + 4);
        const bytes = count * (TYPE_SIZE[u16(e + 2)] ?? 1);
        if (bytes > b.length) throw new Error('TIFF damaged');
        if (tag === 330 || tag === 34665 || tag === 34853) {
          const from = bytes <= 4 ? e + 8 : u32(e + 8);
          if (from + 4 * count > b.length) throw new Error('TIFF damaged');
          for (let k = 0; k < Math.min(count, MAX_IFDS); k++) todo.push(u32(from + 4 * k));
        }
      }
      checkInflation(b, v, le, at, n);
      at = u32(at + 2 + n * 12);
    }
  }
}

/**
 * Deflated strips and tiles may not inflate past the size their directory
 * gives them: the decoders inflate each one without a limit, so a small
 * compressed bomb would fill the memory.
 */
function checkInflation(b: Uint8Array, v: DataView, le: boolean, at: number, n: number): void {
  const tags = new Map<number, number[]>();
  for (let i = 0; i < n; i++) {
    const e = at + 2 + i * 12;
    const tag = u16of(v, e, le);
    if (![256, 257, 258, 259, 273, 277, 278, 279, 322, 323, 324, 325].includes(tag)) continue;
    const type = u16of(v, e + 2, le);
    const count = v.getUint32(e + 4, le);
    const size = type === 3 ? 2 : 4;
    const from = count * size <= 4 ? e + 8 : v.getUint32(e + 8, le);
    const list: number[] = [];
    for (let k = 0; k < count && from + (k + 1) * size <= b.length; k++) list.push(size === 2 ? u16of(v, from + 2 * k, le) : v.getUint32(from + 4 * k, le));
    tags.set(tag, list);
  }
  const compression = tags.get(259)?.[0] ?? 1;
  if (compression !== 8 && compression !== 32946) return;
  const w = tags.get(256)?.[0] ?? 0;
  const h = tags.get(257)?.[0] ?? 0;
  const samples = tags.get(277)?.[0] ?? 1;
  const bytesPerSample = Math.ceil(Math.max(1, ...(tags.get(258) ?? [8])) / 8);
  const tiled = tags.has(324);
  const rows = tiled ? (tags.get(323)?.[0] ?? 0) : Math.min(h, tags.get(278)?.[0] ?? h);
  const cols = tiled ? (tags.get(322)?.[0] ?? 0) : w;
  const max = cols * rows * samples * bytesPerSample + 1024;
  const offsets = tags.get(tiled ? 324 : 273) ?? [];
  const counts = tags.get(tiled ? 325 : 279) ?? [];
  offsets.forEach((o, i) => {
    const data = b.subarray(o, o + (counts[i] ?? 0));
    if (!zlibFitsIn(data, max)) throw new Error('TIFF damaged: a strip inflates past its size');
  });
}

const u16of = (v: DataView, o: number, le: boolean) => v.getUint16(o, le);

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
  // The decoder reads classic TIFF only; BigTIFF goes to the GeoTIFF reader, which reads both.
  if (magic === 43) return bigTiff(buffer, page);
  if (magic !== 42) throw new Error('not a TIFF');
  checkStructure(bytes);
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
