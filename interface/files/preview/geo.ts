// GeoJSON (and what is turned into it: shapefiles, KML, GPX) as a vector model:
// polygons, lines and points on three layers, points labelled by a name-like
// property, and the first features' attributes as a table.
import { MAX_VERTICES, VectorModelBuilder, type VectorModel } from './vector';

type Json = unknown;
interface Geometry {
  type?: unknown;
  coordinates?: unknown;
  geometries?: unknown;
}
interface Feature {
  geometry: Geometry | null;
  properties: Record<string, unknown> | null;
}

const LABEL_KEYS = ['name', 'bezeichnung', 'label', 'title', 'id', 'nr', 'flurst', 'pnr'];
const TABLE_ROWS = 500;
const MAX_KEYS = 40;
/** Geometry collections inside collections: deeper nesting is not drawn. */
const MAX_DEPTH = 16;

function isObj(v: Json): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

/** The features of a FeatureCollection, a Feature, a bare geometry or arrays of them. */
function featuresOf(value: Json, out: Feature[] = [], depth = 0): Feature[] {
  if (depth > MAX_DEPTH) return out;
  if (Array.isArray(value)) {
    for (const v of value) featuresOf(v, out, depth + 1);
    return out;
  }
  if (!isObj(value)) return out;
  if (value.type === 'FeatureCollection' && Array.isArray(value.features)) {
    for (const f of value.features) featuresOf(f, out, depth + 1);
  } else if (value.type === 'Feature') {
    out.push({ geometry: isObj(value.geometry) ? (value.geometry as Geometry) : null, properties: isObj(value.properties) ? value.properties : null });
  } else if (typeof value.type === 'string' && ('coordinates' in value || 'geometries' in value)) {
    out.push({ geometry: value as Geometry, properties: null });
  }
  return out;
}

const pos = (p: unknown): p is number[] => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number';
const line = (l: unknown): number[][] => (Array.isArray(l) ? l.filter(pos) : []);
const rings = (r: unknown): number[][][] => (Array.isArray(r) ? r.map(line) : []);

function cell(v: unknown): string {
  if (v == null) return '';
  if (typeof v === 'object') {
    try {
      return JSON.stringify(v);
    } catch {
      return '';
    }
  }
  return String(v);
}

const coord = (v: number) => v.toFixed(Math.abs(v) >= 1000 ? 1 : 5);
const extentText = (min: number, max: number) => `${coord(min)} … ${coord(max)}`;

/** The vector model of a GeoJSON value; format names the file's format, extra rows follow it in the info. */
export function geoModel(value: Json, format = 'GeoJSON', extra: [string, string][] = []): VectorModel {
  const features = featuresOf(value);
  const b = new VectorModelBuilder();
  const polygon = b.layer('polygon');
  const lineLayer = b.layer('line');
  const point = b.layer('point');
  const keys: string[] = [];
  for (const f of features.slice(0, TABLE_ROWS)) {
    for (const k of Object.keys(f.properties ?? {})) {
      if (keys.length >= MAX_KEYS) break;
      if (!keys.includes(k)) keys.push(k);
    }
  }
  const labelKey = LABEL_KEYS.map((want) => keys.find((k) => k.toLowerCase() === want)).find((k) => k !== undefined);
  const types = new Map<string, number>();
  let geographic = true;
  let points = 0;
  const note = (p: number[]) => {
    if (Math.abs(p[0]) > 180.0001 || Math.abs(p[1]) > 90.0001) geographic = false;
  };
  const addPoint = (p: unknown, label: string | undefined) => {
    if (!pos(p) || points >= MAX_VERTICES) return;
    points += 1;
    note(p);
    b.point({ x: p[0], y: p[1], l: point, ...(label ? { label } : {}) });
  };
  const addPath = (l: number, pts: number[][], closed: boolean) => {
    for (const p of pts) note(p);
    b.path(l, pts, closed);
  };
  const draw = (g: Geometry | null, label: string | undefined, depth: number) => {
    if (!g || depth > MAX_DEPTH || typeof g.type !== 'string') return;
    types.set(g.type, (types.get(g.type) ?? 0) + 1);
    const c = g.coordinates;
    switch (g.type) {
      case 'Point':
        addPoint(c, label);
        break;
      case 'MultiPoint':
        if (Array.isArray(c)) for (const p of c) addPoint(p, label);
        break;
      case 'LineString':
        addPath(lineLayer, line(c), false);
        break;
      case 'MultiLineString':
        if (Array.isArray(c)) for (const l of c) addPath(lineLayer, line(l), false);
        break;
      case 'Polygon':
        for (const r of rings(c)) addPath(polygon, r, true);
        break;
      case 'MultiPolygon':
        if (Array.isArray(c)) for (const p of c) for (const r of rings(p)) addPath(polygon, r, true);
        break;
      case 'GeometryCollection':
        if (Array.isArray(g.geometries)) for (const sub of g.geometries) draw(isObj(sub) ? (sub as Geometry) : null, label, depth + 1);
        break;
    }
  };
  for (const f of features) {
    const raw = labelKey ? f.properties?.[labelKey] : undefined;
    draw(f.geometry, raw == null || raw === '' ? undefined : cell(raw), 0);
  }
  const model = b.build('geo', [], {
    geographic,
    table: { columns: keys, rows: features.slice(0, TABLE_ROWS).map((f) => keys.map((k) => cell(f.properties?.[k]))), total: features.length },
  });
  const info: [string, string][] = [['format', format], ['features', String(features.length)], ...extra];
  if (types.size) info.push(['types', [...types].map(([k, n]) => `${k} ${n}`).join(', ')]);
  const [x0, y0, x1, y1] = model.bounds;
  if (model.paths.length || model.points.length) info.push(['extent', `${extentText(x0, x1)} × ${extentText(y0, y1)}`]);
  model.info = info;
  return model;
}
