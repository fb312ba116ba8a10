// Shapefiles as a vector model: the geometry of the .shp (brought to
// longitude/latitude when a .prj names its projection), the attributes of the
// .dbf in the code page of the .cpg, and the coordinate system's name.
import { combine, parseDbf, parseShp } from 'shpjs';
import { geoModel } from './geo';
import type { VectorModel } from './vector';

export interface ShapeSiblings {
  dbf?: Uint8Array | null;
  prj?: string | null;
  cpg?: string | null;
}

/** The name in quotes after the .prj text's first PROJCS, GEOGCS, PROJCRS or GEOGCRS. */
export function crsName(prj: string): string | null {
  return /\b(?:PROJCS|GEOGCS|PROJCRS|GEOGCRS)\s*\[\s*"([^"]*)"/.exec(prj)?.[1] ?? null;
}

const view = (b: Uint8Array) => new DataView(b.buffer, b.byteOffset, b.byteLength);

/**
 * The .dbf with its record count cut to the records the file holds and the
 * shapes need: the reader loops over the stated count, so four billion stated
 * records would hold the worker.
 */
function boundedDbf(dbf: Uint8Array, shapes: number): DataView | null {
  if (dbf.length < 32) return null;
  const v = view(dbf);
  const headerLen = v.getUint16(8, true);
  const recLen = v.getUint16(10, true);
  if (!recLen || headerLen < 33 || headerLen > dbf.length) return null;
  const records = Math.min(v.getUint32(4, true), Math.floor((dbf.length - headerLen) / recLen), shapes);
  const copy = dbf.slice();
  new DataView(copy.buffer).setUint32(4, records, true);
  return view(copy);
}

/** Parts of one polygon beyond which it is left out: the reader pairs every hole with every outer ring. */
export const MAX_POLYGON_PARTS = 50_000;

/** A copy in which polygons with more parts than the reader can sort in time are empty records. */
function boundedShp(bytes: Uint8Array): DataView {
  const v = view(bytes);
  let copy: DataView | null = null;
  for (let at = 100; at + 12 <= bytes.length; ) {
    const len = v.getInt32(at + 4) * 2;
    if (len < 4 || at + 8 + len > bytes.length) break;
    const type = v.getInt32(at + 8, true);
    if ((type === 5 || type === 15 || type === 25) && len >= 44 && v.getInt32(at + 8 + 36, true) > MAX_POLYGON_PARTS) {
      copy ??= view(bytes.slice());
      copy.setInt32(at + 8, 0, true);
    }
    at += 8 + len;
  }
  return copy ?? v;
}

export function shapeModel(bytes: Uint8Array, { dbf, prj, cpg }: ShapeSiblings = {}): VectorModel {
  if (bytes.length < 100 || view(bytes).getInt32(0) !== 9994) throw new Error('not a shapefile');
  let shapes: unknown[];
  try {
    shapes = parseShp(boundedShp(bytes), prj?.trim() || undefined) as unknown[];
  } catch {
    throw new Error('shapefile damaged');
  }
  let rows: unknown[] | undefined;
  const table = dbf ? boundedDbf(dbf, shapes.length) : null;
  if (table) {
    try {
      rows = parseDbf(table, cpg?.trim() || undefined) as unknown[];
    } catch {
      // Damaged attributes leave the table out; the geometry still shows.
      rows = undefined;
    }
  }
  const crs = prj ? crsName(prj) : null;
  return geoModel(combine([shapes, rows]), 'Shape', crs ? [['crs', crs]] : []);
}
