// The DXF reader's front end, made for drawings of tens of megabytes: the text
// is walked once into group pairs, without splitting it into a list of lines
// first, and the group codes are read from the characters instead of through a
// string each; the pairs are kept in two lists instead of an array each. The
// sections then go to the reader's own section handlers (light polylines, the
// bulk of a large drawing, are read here the same way), so the parsed drawing
// is exactly what the reader's `parseString` gives. The top-level entities are
// not deep-copied on the way out (nothing changes them); only block insertions
// go through the reader's own expansion.
import * as headerMod from 'dxf/lib/handlers/header.js';
import * as tablesMod from 'dxf/lib/handlers/tables.js';
import * as blocksMod from 'dxf/lib/handlers/blocks.js';
import * as pointMod from 'dxf/lib/handlers/entity/point.js';
import * as lineMod from 'dxf/lib/handlers/entity/line.js';
import * as lwpolylineMod from 'dxf/lib/handlers/entity/lwpolyline.js';
import * as polylineMod from 'dxf/lib/handlers/entity/polyline.js';
import * as vertexMod from 'dxf/lib/handlers/entity/vertex.js';
import * as circleMod from 'dxf/lib/handlers/entity/circle.js';
import * as arcMod from 'dxf/lib/handlers/entity/arc.js';
import * as ellipseMod from 'dxf/lib/handlers/entity/ellipse.js';
import * as splineMod from 'dxf/lib/handlers/entity/spline.js';
import * as solidMod from 'dxf/lib/handlers/entity/solid.js';
import * as hatchMod from 'dxf/lib/handlers/entity/hatch.js';
import * as mtextMod from 'dxf/lib/handlers/entity/mtext.js';
import * as attdefMod from 'dxf/lib/handlers/entity/attdef.js';
import * as attribMod from 'dxf/lib/handlers/entity/attrib.js';
import * as textMod from 'dxf/lib/handlers/entity/text.js';
import * as insertMod from 'dxf/lib/handlers/entity/insert.js';
import * as dimensionMod from 'dxf/lib/handlers/entity/dimension.js';
import * as threeDFaceMod from 'dxf/lib/handlers/entity/threeDFace.js';
import * as viewportMod from 'dxf/lib/handlers/entity/viewport.js';
import * as ole2FrameMod from 'dxf/lib/handlers/entity/ole2Frame.js';
import * as objectsMod from 'dxf/lib/handlers/objects.js';
import * as denormMod from 'dxf/lib/denormalise.js';

// The reader is CommonJS: bundlers hand out its default export, Node the whole exports object.
function pick<T>(m: unknown): T {
  let v = m as { default?: unknown };
  while (v && typeof v !== 'function' && !Array.isArray(v) && 'default' in v) v = v.default as { default?: unknown };
  return v as T;
}
type Handler = (tuples: Tuple[]) => unknown;
const header = pick<Handler>(headerMod);
const tables = pick<Handler>(tablesMod);
const blocks = pick<Handler>(blocksMod);
type EntityHandler = { TYPE: string; process: (tuples: Tuple[]) => Record<string, unknown> & { type: string } };
// The reader's entity handlers by type, in a plain object as the reader keeps them.
const ENTITY_HANDLERS: Record<string, EntityHandler> = [pointMod, lineMod, lwpolylineMod, polylineMod, vertexMod, circleMod, arcMod, ellipseMod, splineMod, solidMod, hatchMod, mtextMod, attdefMod, attribMod, textMod, insertMod, dimensionMod, threeDFaceMod, viewportMod, ole2FrameMod].reduce<Record<string, EntityHandler>>((acc, m) => {
  const h = pick<EntityHandler>(m);
  acc[h.TYPE] = h;
  return acc;
}, {});
const objects = pick<Handler>(objectsMod);
const denormalise = pick<(parsed: unknown) => unknown[]>(denormMod);

export type Tuple = [number, string | number];

export interface ParsedDxf {
  header: Record<string, unknown>;
  blocks: unknown[];
  entities: (Record<string, unknown> & { type: string })[];
  objects: Record<string, unknown>;
  tables: Record<string, unknown>;
}

const CR = 13;
const LF = 10;

/**
 * A group code as `parseInt(line, 10)` reads it: blanks and tabs, an optional sign, digits up to
 * the first other character. Anything unusual (other white space, no digit, a long number) is
 * left to `parseInt` itself.
 */
function codeOf(text: string, from: number, to: number): number {
  let i = from;
  while (i < to) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) break;
    i++;
  }
  let sign = 1;
  const s = text.charCodeAt(i);
  if (s === 45 || s === 43) {
    if (s === 45) sign = -1;
    i++;
  }
  let n = 0;
  let digits = 0;
  while (i < to) {
    const d = text.charCodeAt(i) - 48;
    if (d < 0 || d > 9) break;
    n = n * 10 + d;
    digits++;
    i++;
  }
  if (digits === 0 || digits > 9) return parseInt(text.slice(from, to), 10);
  return sign * n;
}

const TENS = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22];

/**
 * A coordinate as `parseFloat` reads it. The common form (blanks, a sign, up to 15 digits with
 * one point, blanks) is read from the characters: digits below 2^53 over an exact power of ten
 * round the same as `parseFloat` does. Any other form goes to `parseFloat` itself.
 */
function floatOf(text: string, from: number, to: number): number {
  let i = from;
  while (i < to && (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9)) i++;
  let sign = 1;
  const s = text.charCodeAt(i);
  if (s === 45 || s === 43) {
    if (s === 45) sign = -1;
    i++;
  }
  let m = 0;
  let digits = 0;
  let scale = -1;
  for (; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 46 && scale < 0) {
      scale = 0;
      continue;
    }
    const d = c - 48;
    if (d < 0 || d > 9) break;
    m = m * 10 + d;
    digits++;
    if (scale >= 0) scale++;
  }
  while (i < to && (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9)) i++;
  if (i !== to || digits === 0 || digits > 15) return parseFloat(text.slice(from, to));
  return (sign * m) / TENS[scale < 0 ? 0 : scale];
}

/** The value of a group as the reader keeps it: floats for coordinates, integers for flags, else the text as it stands. */
function valueOf(code: number, text: string, from: number, to: number): string | number {
  if ((code >= 10 && code < 60) || (code >= 210 && code < 240)) return floatOf(text, from, to);
  const line = text.slice(from, to);
  if (code >= 60 && code < 100) return parseInt(line, 10);
  return line;
}

/** Group pairs in two lists side by side, so that a large section holds no array per pair. */
export interface Groups {
  codes: number[];
  values: (string | number)[];
}

/** Pairs `from` to `to` of the groups as the reader's handlers take them. */
function tuplesOf(g: Groups, from: number, to: number): Tuple[] {
  const out: Tuple[] = new Array(to - from);
  for (let i = from; i < to; i++) out[i - from] = [g.codes[i], g.values[i]];
  return out;
}

/** The sections of the text as group pairs, each from its "SECTION" to its "ENDSEC" (a section never closed is dropped). */
export function dxfSections(text: string): (Groups | undefined)[] {
  const sections: (Groups | undefined)[] = [];
  let current: Groups | undefined;
  const n = text.length;
  let at = 0;
  let code = 0;
  let onCode = true;
  // Lines end at CR LF, CR or LF; the text after the last break is a line too.
  for (;;) {
    let end = at;
    while (end < n) {
      const c = text.charCodeAt(end);
      if (c === LF || c === CR) break;
      end++;
    }
    if (onCode) code = codeOf(text, at, end);
    else {
      const value = valueOf(code, text, at, end);
      if (code === 0 && value === 'SECTION') current = { codes: [], values: [] };
      else if (code === 0 && value === 'ENDSEC') {
        sections.push(current);
        current = undefined;
      } else if (current !== undefined) {
        current.codes.push(code);
        current.values.push(value);
      }
    }
    onCode = !onCode;
    if (end >= n) break;
    at = end + (text.charCodeAt(end) === CR && text.charCodeAt(end + 1) === LF ? 2 : 1);
  }
  return sections;
}

type Entity = Record<string, unknown> & { type: string };

/** The keys the reader gives the codes every entity may carry. */
const COMMON: Record<number, string> = { 5: 'handle', 6: 'lineTypeName', 8: 'layer', 48: 'lineTypeScale', 62: 'colorNumber', 68: 'viewportOn', 69: 'viewport', 210: 'extrusionX', 220: 'extrusionY', 230: 'extrusionZ', 410: 'layout' };

/** A group of an entity's common codes onto it, as the reader's common handler does. */
function common(entity: Entity, code: number, value: string | number): void {
  if (code === 60) entity.visible = value === 0;
  else if (code === 67) {
    if (value !== 0) entity.paperSpace = value;
  } else {
    const key = COMMON[code];
    if (key !== undefined) entity[key] = value;
  }
}

/**
 * A light polyline from groups `from` to `to`, as the reader's handler builds it; most of a
 * large drawing is these, so they skip the reader's per-group copies.
 */
function lwpolyline(g: Groups, from: number, to: number): Entity {
  const entity: Entity & { vertices: Record<string, unknown>[] } = { type: 'LWPOLYLINE', vertices: [] };
  let vertex: Record<string, unknown> | undefined;
  for (let i = from; i < to; i++) {
    const code = g.codes[i];
    const value = g.values[i];
    switch (code) {
      case 70:
        entity.closed = ((value as number) & 1) === 1;
        break;
      case 10:
        vertex = { x: value, y: 0 };
        entity.vertices.push(vertex);
        break;
      case 20:
        // A y before any x fails, as in the reader.
        (vertex as Record<string, unknown>).y = value;
        break;
      case 39:
        entity.thickness = value;
        break;
      case 42:
        (vertex as Record<string, unknown>).bulge = value;
        break;
      default:
        common(entity, code, value);
    }
  }
  return entity;
}

/** The ENTITIES section (after its name) as the reader's handler reads it: one entity per code-0 group, a POLYLINE collecting the VERTEX entities after it. */
function entities(g: Groups, from: number): Entity[] {
  const out: Entity[] = [];
  const n = g.codes.length;
  // Groups before the first entity fail, as in the reader.
  if (from < n && g.codes[from] !== 0) throw new TypeError('DXF: entity groups before the first entity');
  let polyline: (Entity & { vertices: unknown[] }) | undefined;
  for (let start = from; start < n; ) {
    let end = start + 1;
    while (end < n && g.codes[end] !== 0) end++;
    const type = g.values[start] as string;
    if (type === 'LWPOLYLINE') out.push(lwpolyline(g, start + 1, end));
    else {
      const handler = ENTITY_HANDLERS[type];
      if (handler !== undefined) {
        const e = handler.process(tuplesOf(g, start + 1, end));
        if (type === 'POLYLINE') {
          polyline = e as Entity & { vertices: unknown[] };
          out.push(e);
        } else if (type === 'VERTEX') {
          if (polyline) polyline.vertices.push(e);
        } else out.push(e);
      }
    }
    start = end;
  }
  return out;
}

/** The text as the reader's parse result: header, tables, blocks, entities and objects. */
export function parseDxf(text: string): ParsedDxf {
  const out: ParsedDxf = { header: {}, blocks: [], entities: [], objects: { layouts: [] }, tables: { layers: {}, styles: {}, ltypes: {} } };
  for (const section of dxfSections(text)) {
    // An "ENDSEC" without its "SECTION", or a section without a name, is no drawing: it fails as the reader does.
    if (!section || !section.codes.length) throw new TypeError('DXF: section without a name');
    const content = () => tuplesOf(section, 1, section.codes.length);
    switch (section.values[0]) {
      case 'HEADER':
        out.header = header(content()) as ParsedDxf['header'];
        break;
      case 'TABLES':
        out.tables = tables(content()) as ParsedDxf['tables'];
        break;
      case 'BLOCKS':
        out.blocks = blocks(content()) as ParsedDxf['blocks'];
        break;
      case 'ENTITIES':
        out.entities = entities(section, 1);
        break;
      case 'OBJECTS':
        out.objects = objects(content()) as ParsedDxf['objects'];
        break;
      default:
      // Other sections carry nothing the drawing shows.
    }
  }
  return out;
}

/**
 * The entities to draw, block insertions expanded, each with its `transforms`: as the reader's
 * `denormalise`, but a top-level entity is a shallow copy instead of a deep one.
 */
export function flatEntities(parsed: ParsedDxf): (Record<string, unknown> & { type: string; transforms: unknown[] })[] {
  const out: (Record<string, unknown> & { type: string; transforms: unknown[] })[] = [];
  for (const e of parsed.entities) {
    if (e.type === 'INSERT') {
      for (const inner of denormalise({ blocks: parsed.blocks, entities: [e] })) out.push(inner as (typeof out)[number]);
    } else out.push({ ...e, transforms: [] });
  }
  return out;
}
