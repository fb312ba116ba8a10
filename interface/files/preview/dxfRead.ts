// The DXF reader's front end, made for drawings of tens of megabytes: the text
// is walked once into group pairs, without splitting it into a list of lines
// first, and the group codes are read from the characters instead of through a
// string each; the sections then go to the reader's own section handlers, so
// the parsed drawing is exactly what the reader's `parseString` gives. The
// top-level entities are not deep-copied on the way out (nothing changes
// them); only block insertions go through the reader's own expansion.
import * as headerMod from 'dxf/lib/handlers/header.js';
import * as tablesMod from 'dxf/lib/handlers/tables.js';
import * as blocksMod from 'dxf/lib/handlers/blocks.js';
import * as entitiesMod from 'dxf/lib/handlers/entities.js';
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
const entities = pick<Handler>(entitiesMod);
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

/** The value of a group as the reader keeps it: floats for coordinates, integers for flags, else the text as it stands. */
function valueOf(code: number, line: string): string | number {
  if ((code >= 10 && code < 60) || (code >= 210 && code < 240)) return parseFloat(line);
  if (code >= 60 && code < 100) return parseInt(line, 10);
  return line;
}

/** The sections of the text as group pairs, each from its "SECTION" to its "ENDSEC" (a section never closed is dropped). */
export function dxfSections(text: string): (Tuple[] | undefined)[] {
  const sections: (Tuple[] | undefined)[] = [];
  let current: Tuple[] | undefined;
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
      const value = valueOf(code, text.slice(at, end));
      if (code === 0 && value === 'SECTION') current = [];
      else if (code === 0 && value === 'ENDSEC') {
        sections.push(current);
        current = undefined;
      } else if (current !== undefined) current.push([code, value]);
    }
    onCode = !onCode;
    if (end >= n) break;
    at = end + (text.charCodeAt(end) === CR && text.charCodeAt(end + 1) === LF ? 2 : 1);
  }
  return sections;
}

/** The text as the reader's parse result: header, tables, blocks, entities and objects. */
export function parseDxf(text: string): ParsedDxf {
  const out: ParsedDxf = { header: {}, blocks: [], entities: [], objects: { layouts: [] }, tables: { layers: {}, styles: {}, ltypes: {} } };
  for (const section of dxfSections(text)) {
    // An "ENDSEC" without its "SECTION", or a section without a name, is no drawing: it fails as the reader does.
    if (!section || !section.length) throw new TypeError('DXF: section without a name');
    const content = section.slice(1);
    switch (section[0][1]) {
      case 'HEADER':
        out.header = header(content) as ParsedDxf['header'];
        break;
      case 'TABLES':
        out.tables = tables(content) as ParsedDxf['tables'];
        break;
      case 'BLOCKS':
        out.blocks = blocks(content) as ParsedDxf['blocks'];
        break;
      case 'ENTITIES':
        out.entities = entities(content) as ParsedDxf['entities'];
        break;
      case 'OBJECTS':
        out.objects = objects(content) as ParsedDxf['objects'];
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
