// One vector model for every drawing the viewer shows: layers, polylines in one
// flat coordinate array, texts and points, with the box the view fits at first.
// Built in the preview worker; the coordinate array is handed over, not copied.
// The vertices are 32-bit offsets from the middle of the view: half the memory
// and transfer of 64-bit values, and still within a millimetre on a drawing
// twenty kilometres across (absolute survey coordinates in 32 bits would be
// off by half a metre).
import * as polyMod from 'dxf/lib/entityToPolyline.js';
import * as transformMod from 'dxf/lib/applyTransforms.js';
import * as colorMod from 'dxf/lib/util/colors.js';
import { flatEntities, parseDxf } from './dxfRead';

// The reader is CommonJS: bundlers hand out its default export, Node the whole exports object.
function pick<T>(m: unknown): T {
  let v = m as { default?: unknown };
  while (v && typeof v !== 'function' && !Array.isArray(v) && 'default' in v) v = v.default as { default?: unknown };
  return v as T;
}
type Pt = number[];
const entityToPolyline = pick<(e: unknown, options: unknown) => Pt[] | undefined>(polyMod);
const applyTransforms = pick<(pts: Pt[], transforms: unknown[]) => Pt[]>(transformMod);
const colors = pick<number[][]>(colorMod);

export interface VectorLayer {
  name: string;
  color: string | null;
  visible: boolean;
  count: number;
}
export interface VectorPath {
  l: number;
  c: number;
  closed: boolean;
  s: number;
  n: number;
}
export interface VectorText {
  x: number;
  y: number;
  h: number;
  r: number;
  t: string;
  l: number;
  c: string | null;
}
export interface VectorPoint {
  x: number;
  y: number;
  l: number;
  label?: string;
}
export type Box = [number, number, number, number];
export interface VectorModel {
  kind: 'cad' | 'geo' | 'survey';
  layers: VectorLayer[];
  colors: string[];
  paths: VectorPath[];
  /** x, y pairs of all path vertices, each less `origin`. */
  coords: Float32Array;
  /** The point the vertices are measured from. */
  origin: [number, number];
  texts: VectorText[];
  points: VectorPoint[];
  bounds: Box;
  view: Box;
  info: [string, string][];
  truncated: boolean;
  geographic?: boolean;
  /** Attributes of the first features, for formats that carry them. */
  table?: VectorTable;
}
export interface VectorTable {
  columns: string[];
  rows: string[][];
  total: number;
}

export const MAX_VERTICES = 6_000_000;
export const MAX_TEXTS = 20_000;

export class VectorModelBuilder {
  private layerList: VectorLayer[] = [];
  private layerIndex = new Map<string, number>();
  private colorList: string[] = [];
  private colorIndex = new Map<string, number>();
  private paths: VectorPath[] = [];
  private coords = new Float64Array(65_536);
  private used = 0;
  private texts: VectorText[] = [];
  private points: VectorPoint[] = [];
  private truncated = false;

  layer(name: string, color: string | null = null, visible = true): number {
    const known = this.layerIndex.get(name);
    if (known !== undefined) return known;
    this.layerList.push({ name, color, visible, count: 0 });
    this.layerIndex.set(name, this.layerList.length - 1);
    return this.layerList.length - 1;
  }

  color(hex: string | null | undefined): number {
    if (!hex) return -1;
    const known = this.colorIndex.get(hex);
    if (known !== undefined) return known;
    this.colorList.push(hex);
    this.colorIndex.set(hex, this.colorList.length - 1);
    return this.colorList.length - 1;
  }

  path(l: number, pts: readonly (readonly number[])[], closed = false, c = -1): void {
    if (pts.length < 2) return;
    if (this.used / 2 + pts.length > MAX_VERTICES) {
      this.truncated = true;
      return;
    }
    const s = this.used / 2;
    let n = 0;
    for (const p of pts) {
      const x = p[0];
      const y = p[1];
      if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
      if (this.used + 2 > this.coords.length) {
        const grown = new Float64Array(this.coords.length * 2);
        grown.set(this.coords);
        this.coords = grown;
      }
      this.coords[this.used++] = x;
      this.coords[this.used++] = y;
      n += 1;
    }
    if (n < 2) {
      this.used = s * 2;
      return;
    }
    this.paths.push({ l, c, closed, s, n });
    this.layerList[l].count += 1;
  }

  text(t: VectorText): void {
    if (!t.t.trim() || !Number.isFinite(t.x) || !Number.isFinite(t.y)) return;
    if (this.texts.length >= MAX_TEXTS) {
      this.truncated = true;
      return;
    }
    this.texts.push(t);
    this.layerList[t.l].count += 1;
  }

  point(p: VectorPoint): void {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
    this.points.push(p);
    this.layerList[p.l].count += 1;
  }

  build(kind: VectorModel['kind'], info: [string, string][], extra: Partial<VectorModel> = {}): VectorModel {
    const all = this.coords.subarray(0, this.used);
    const { bounds, view } = fitBox(all, this.points, this.texts);
    const origin: [number, number] = [(view[0] + view[2]) / 2, (view[1] + view[3]) / 2];
    const coords = new Float32Array(this.used);
    for (let i = 0; i < this.used; i += 2) {
      coords[i] = all[i] - origin[0];
      coords[i + 1] = all[i + 1] - origin[1];
    }
    return { kind, layers: this.layerList, colors: this.colorList, paths: this.paths, coords, origin, texts: this.texts, points: this.points, bounds, view, info, truncated: this.truncated, ...extra };
  }
}

/**
 * The whole extent, and the box to show first: a few stray elements far from
 * the drawing (a forgotten line at the origin) would shrink it to a dot, so
 * when the extent is much larger than where nearly all coordinates lie, the
 * view fits that inner part instead.
 */
export function fitBox(coords: ArrayLike<number>, points: readonly VectorPoint[], texts: readonly VectorText[]): { bounds: Box; view: Box } {
  const vertices = coords.length / 2;
  const k = Math.max(1, Math.floor(vertices / 200_000));
  const shown = texts.length < 5000 ? texts.length : 5000;
  const n = Math.ceil(vertices / k) + points.length + shown;
  if (!n) return { bounds: [0, 0, 1, 1], view: [0, 0, 1, 1] };
  // Typed arrays sort numerically in native code, many times faster than a compare function.
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  let m = 0;
  for (let i = 0; i < vertices; i += k) {
    xs[m] = coords[i * 2];
    ys[m++] = coords[i * 2 + 1];
  }
  for (const p of points) {
    xs[m] = p.x;
    ys[m++] = p.y;
  }
  for (let i = 0; i < shown; i++) {
    xs[m] = texts[i].x;
    ys[m++] = texts[i].y;
  }
  xs.sort();
  ys.sort();
  const at = (arr: Float64Array, q: number) => arr[Math.round(q * (n - 1))];
  const bounds: Box = [xs[0], ys[0], xs[n - 1], ys[n - 1]];
  const robust: Box = [at(xs, 0.005), at(ys, 0.005), at(xs, 0.995), at(ys, 0.995)];
  const rw = Math.max(1e-9, robust[2] - robust[0]);
  const rh = Math.max(1e-9, robust[3] - robust[1]);
  const big = Math.max(bounds[2] - bounds[0], bounds[3] - bounds[1]);
  let view: Box = bounds;
  if (big > 3 * Math.max(rw, rh)) view = [robust[0] - 0.05 * rw, robust[1] - 0.05 * rh, robust[2] + 0.05 * rw, robust[3] + 0.05 * rh];
  else view = [...bounds];
  if (view[2] - view[0] < 1e-9) view = [view[0] - 1, view[1], view[2] + 1, view[3]];
  if (view[3] - view[1] < 1e-9) view = [view[0], view[1] - 1, view[2], view[3] + 1];
  return { bounds, view };
}

/** Vertex i of a model in drawing coordinates. */
export function vertexAt(model: Pick<VectorModel, 'coords' | 'origin'>, i: number): [number, number] {
  return [model.coords[i * 2] + model.origin[0], model.coords[i * 2 + 1] + model.origin[1]];
}

/** MTEXT with its formatting codes taken out, as the words a reader sees. */
export function plainMtext(s: string): string {
  return s
    .replace(/\\\\/g, '\u0000')
    .replace(/\\P/g, '\n')
    .replace(/\\[ACcFfHhQqTtWw][^;]*;/g, '')
    .replace(/\\[LlOoKk]/g, '')
    .replace(/\\S([^;^#/]*)[\^#/]([^;]*);/g, '$1/$2')
    .replace(/\\~/g, ' ')
    .replace(/[{}]/g, '')
    .replace(/%%[cC]/g, '⌀')
    .replace(/%%[dD]/g, '°')
    .replace(/%%[pP]/g, '±')
    .replace(/%%[uUoO]/g, '')
    .replace(/\u0000/g, '\\');
}

const UNITS: Record<number, string> = { 1: 'in', 2: 'ft', 3: 'mi', 4: 'mm', 5: 'cm', 6: 'm', 7: 'km' };

function aciHex(n: unknown): string | null {
  if (typeof n !== 'number' || n === 0 || n === 7 || n === 256 || n < 0) return null;
  const rgb = (colors as number[][])[n];
  if (!rgb) return null;
  return `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

interface Transform {
  scaleX?: number;
  scaleY?: number;
  rotation?: number;
  x?: number;
  y?: number;
}

/** The header's drawing version (its $ACADVER value), when it has one. */
function acadVersion(text: string): string | null {
  const m = /\$ACADVER\s*\r?\n\s*1\s*\r?\n\s*([^\r\n]+)/.exec(text.slice(0, 20_000));
  return m ? m[1].trim() : null;
}

type Entity = Record<string, unknown> & { type: string; layer?: string; colorNumber?: number; transforms?: Transform[] };

/** A DXF drawing (a DWG's conversion too, labelled so) as a vector model. */
export function dxfModel(text: string, label = 'DXF'): VectorModel {
  const parsed = parseDxf(text) as unknown as { header: { insUnits?: number }; tables?: { layers?: Record<string, { name: string; colorNumber?: number; flags?: number }> }; entities: Entity[]; blocks: unknown[] };
  const b = new VectorModelBuilder();
  for (const layer of Object.values(parsed.tables?.layers ?? {})) {
    const off = typeof layer.colorNumber === 'number' && layer.colorNumber < 0;
    const frozen = ((layer.flags ?? 0) & 1) === 1;
    b.layer(layer.name, aciHex(Math.abs(layer.colorNumber ?? 0)), !off && !frozen);
  }
  const entities = flatEntities(parsed as unknown as Parameters<typeof flatEntities>[0]) as Entity[];
  const types = new Map<string, number>();
  for (const e of entities) {
    types.set(e.type, (types.get(e.type) ?? 0) + 1);
    try {
      addEntity(b, e);
    } catch {
      // A single entity the reader cannot turn into lines is left out.
    }
  }
  const info: [string, string][] = [
    ['format', label],
    ['objects', String(entities.length)],
    ['layers', String(Object.keys(parsed.tables?.layers ?? {}).length)],
  ];
  const version = acadVersion(text);
  if (version) info.push(['version', version]);
  const units = UNITS[parsed.header.insUnits ?? 0];
  if (units) info.push(['units', units]);
  const top = [...types].sort((a, b2) => b2[1] - a[1]).slice(0, 6);
  info.push(['types', top.map(([t, n]) => `${t} ${n}`).join(', ')]);
  return b.build('cad', info);
}

function addEntity(b: VectorModelBuilder, e: Entity): void {
  const l = b.layer(e.layer ?? '0');
  const c = e.colorNumber === 256 || e.colorNumber === undefined ? -1 : b.color(aciHex(e.colorNumber));
  const transforms = e.transforms ?? [];
  const place = (x: number, y: number): [number, number] => applyTransforms([[x, y]], transforms)[0] as [number, number];
  switch (e.type) {
    case 'LINE':
    case 'LWPOLYLINE':
    case 'POLYLINE':
    case 'CIRCLE':
    case 'ELLIPSE':
    case 'ARC':
    case 'SPLINE': {
      const line = entityToPolyline(e, { interpolationsPerSplineSegment: 16 }) as number[][] | undefined;
      if (!line) return;
      const closed = e.type === 'CIRCLE' || !!e.closed;
      b.path(l, applyTransforms(line, transforms) as number[][], closed, c);
      return;
    }
    case 'TEXT':
    case 'MTEXT':
    case 'ATTRIB': {
      const scaleY = transforms.reduce((k, t) => k * Math.abs(t.scaleY ?? 1), 1);
      const turn = transforms.reduce((k, t) => k + (t.rotation ?? 0), 0);
      const h = ((e.textHeight as number) || (e.nominalTextHeight as number) || 1) * scaleY;
      let r = (e.rotation as number) ?? 0;
      if (e.type === 'MTEXT' && typeof e.xAxisX === 'number' && typeof e.xAxisY === 'number') r = (Math.atan2(e.xAxisY, e.xAxisX) * 180) / Math.PI;
      const aligned = e.type !== 'MTEXT' && ((e.hAlign as number) || (e.vAlign as number)) && typeof e.x2 === 'number';
      const [x, y] = aligned ? place(e.x2 as number, e.y2 as number) : place(e.x as number, e.y as number);
      const str = String(e.string ?? e.text ?? '');
      b.text({ x, y, h, r: r + turn, t: plainMtext(str), l, c: c >= 0 ? (aciHex(e.colorNumber) ?? null) : null });
      return;
    }
    case 'POINT': {
      const [x, y] = place(e.x as number, e.y as number);
      b.point({ x, y, l });
      return;
    }
    case 'SOLID':
    case '3DFACE': {
      const corners = ((e.corners as { x?: number; y?: number }[]) ?? []).filter((p) => typeof p.x === 'number' && typeof p.y === 'number');
      if (corners.length < 3) return;
      b.path(l, applyTransforms(corners.map((p) => [p.x!, p.y!]), transforms) as number[][], true, c);
      return;
    }
    case 'HATCH': {
      const loops = ((e.boundary as { loops?: { entities?: Entity[] }[] })?.loops ?? []) as { entities?: (Entity & { points?: { x: number; y: number }[] })[] }[];
      for (const loop of loops) {
        const pts: number[][] = [];
        for (const part of loop.entities ?? []) {
          if (part.points?.length) for (const p of part.points) pts.push([p.x, p.y]);
          else {
            const line = entityToPolyline(part, {}) as number[][] | undefined;
            if (line) pts.push(...line);
          }
        }
        b.path(l, applyTransforms(pts, transforms) as number[][], true, c);
      }
      return;
    }
    default:
  }
}
