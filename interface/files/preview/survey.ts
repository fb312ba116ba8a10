// Surveying files as a vector model: Leica GSI, LandXML, Trimble JobXML and
// plain coordinate lists. Points go on one layer per code and into a table.
// Runs in the preview worker, which has no XML parser: the two XML formats
// are read by their few elements.
import { VectorModelBuilder, type VectorModel } from './vector';

export interface SurveyPoint {
  id: string;
  e?: number;
  n?: number;
  h?: number;
  code: string;
  extra?: Partial<Record<ExtraColumn, number>>;
}

type ExtraColumn = 'hz' | 'v' | 'sd' | 'hd' | 'th';
const EXTRA: [string, ExtraColumn, number][] = [
  ['21', 'hz', 5],
  ['22', 'v', 5],
  ['31', 'sd', 4],
  ['32', 'hd', 4],
  ['87', 'th', 3],
];
const TABLE_ROWS = 5000;

// Decimal units divide (so 1234567 mm is exactly 1234.567); the foot units multiply.
const DIVIDE: Record<string, number> = { '0': 1000, '6': 10_000, '8': 100_000, '2': 100_000, '3': 100_000 };
const FEET: Record<string, number> = { '1': 0.0003048, '7': 0.00003048 };

/** One GSI word's number: sign × value × the unit its information's last digit names. */
function gsiNumber(word: string): number | undefined {
  const sign = word[6] === '-' ? -1 : 1;
  const digits = word.slice(7);
  if (!/^\d+$/.test(digits)) return undefined;
  const unit = word[5];
  return FEET[unit] !== undefined ? sign * Number(digits) * FEET[unit] : (sign * Number(digits)) / (DIVIDE[unit] ?? 1000);
}

export function parseGsi(text: string): SurveyPoint[] {
  const points: SurveyPoint[] = [];
  let cur: SurveyPoint | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim().replace(/^\*/, '');
    for (const word of line.split(/\s+/)) {
      if (word.length < 8) continue;
      const index = word.slice(0, 2);
      if (index === '11') {
        cur = { id: word.slice(7).replace(/^0+(?=.)/, ''), code: '' };
        points.push(cur);
        continue;
      }
      if (!cur) continue;
      if (index === '71' || index === '41') {
        cur.code = word.slice(7).replace(/^0+(?=.)/, '');
        continue;
      }
      const value = gsiNumber(word);
      if (value === undefined) continue;
      if (index === '81') cur.e = value;
      else if (index === '82') cur.n = value;
      else if (index === '83') cur.h = value;
      else {
        const extra = EXTRA.find(([i]) => i === index);
        if (extra) (cur.extra ??= {})[extra[1]] = value;
      }
    }
  }
  return points;
}

function num(field: string | undefined): number | undefined {
  if (field === undefined) return undefined;
  const t = field.trim();
  if (!/^[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?$/.test(t)) return undefined;
  const v = Number(t.replace(',', '.'));
  return Number.isFinite(v) ? v : undefined;
}

function coordLine(line: string): SurveyPoint | null {
  const t = line.trim();
  if (!t || /^[#;!*]/.test(t)) return null;
  const fields = (t.includes(';') ? t.split(';') : t.includes('\t') ? t.split('\t') : t.split(/\s+|,(?=\s*[+-]?\d)/)).map((f) => f.trim());
  if (fields.length < 3) return null;
  const e = num(fields[1]);
  const n = num(fields[2]);
  if (e === undefined || n === undefined) return null;
  return { id: fields[0], e, n, h: num(fields[3]), code: fields.slice(4).filter(Boolean).join(' ') };
}

export function parseCoordList(text: string): SurveyPoint[] {
  const out: SurveyPoint[] = [];
  for (const line of text.split(/\r?\n/)) {
    const p = coordLine(line);
    if (p) out.push(p);
  }
  return out;
}

/** Whether at least 80 % of the first 50 non-empty lines (at least 3) are coordinate lines. */
export function looksLikeCoordList(text: string): boolean {
  const lines = text.split(/\r?\n/).filter((l) => l.trim()).slice(0, 50);
  if (lines.length < 3) return false;
  return lines.filter((l) => coordLine(l)).length >= 0.8 * lines.length;
}

function attr(tag: string, name: string): string | undefined {
  const m = new RegExp(`\\s${name}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(tag);
  return m ? (m[2] ?? m[3]) : undefined;
}

function child(xml: string, tag: string): string | undefined {
  const m = new RegExp(`<${tag}\\b[^>]*>([\\s\\S]*?)</${tag}>`).exec(xml);
  return m?.[1].trim();
}

export function parseLandXml(xml: string): { points: SurveyPoint[]; surfaces: number; faces: number } {
  const points: SurveyPoint[] = [];
  let k = 0;
  for (const m of xml.matchAll(/<CgPoint\b([^>]*?)(\/>|>([^<]*)<\/CgPoint>)/g)) {
    k += 1;
    const [n, e, h] = (m[3] ?? '').trim().split(/\s+/).map((v) => num(v));
    points.push({ id: attr(m[1], 'name') ?? attr(m[1], 'oID') ?? attr(m[1], 'pntRef') ?? String(k), code: attr(m[1], 'code') ?? '', n, e, h });
  }
  return { points, surfaces: (xml.match(/<Surface\b/g) ?? []).length, faces: (xml.match(/<F\b[\s>/]/g) ?? []).length };
}

export function parseJobXml(xml: string): SurveyPoint[] {
  const byName = new Map<string, SurveyPoint>();
  for (const m of xml.matchAll(/<PointRecord\b[^>]*>([\s\S]*?)<\/PointRecord>/g)) {
    const body = m[1];
    if (/^true$/i.test(child(body, 'Deleted') ?? '')) continue;
    const name = child(body, 'Name') ?? '';
    const grid = child(body, 'Grid') ?? child(body, 'ComputedGrid');
    const p: SurveyPoint = { id: name, code: child(body, 'Code') ?? '' };
    if (grid && num(child(grid, 'North')) !== undefined) {
      p.n = num(child(grid, 'North'));
      p.e = num(child(grid, 'East'));
      p.h = num(child(grid, 'Elevation'));
    } else {
      const wgs = child(body, 'WGS84');
      if (wgs) {
        p.n = num(child(wgs, 'Latitude'));
        p.e = num(child(wgs, 'Longitude'));
        p.h = num(child(wgs, 'Height'));
      }
    }
    byName.delete(name);
    byName.set(name, p);
  }
  return [...byName.values()];
}

/** The name of the document's first element, after the declaration, comments and doctype. */
function rootName(text: string): string | null {
  const m = /<([A-Za-z_][\w:.-]*)/.exec(text.replace(/<\?[\s\S]*?\?>|<!--[\s\S]*?-->|<![^>]*>/g, ''));
  return m ? (m[1].split(':').pop() ?? null) : null;
}

const fixed = (v: number | undefined, digits: number) => (v === undefined ? '' : v.toFixed(digits));

/** The vector model of a surveying file with this extension. */
export function surveyModel(text: string, ext: string): VectorModel {
  const e = ext.toLowerCase();
  if ((e === 'jxl' || e === 'landxml') && !text.slice(0, 200).trimStart().startsWith('<')) throw new Error('kein XML');
  const root = text.trimStart().startsWith('<') ? rootName(text.slice(0, 100_000)) : null;
  let format: string;
  let points: SurveyPoint[];
  const extraInfo: [string, string][] = [];
  if (root === 'LandXML') {
    const got = parseLandXml(text);
    format = 'LandXML';
    points = got.points;
    if (got.surfaces) extraInfo.push(['surfaces', String(got.surfaces)], ['faces', String(got.faces)]);
  } else if (root === 'JOBFile') {
    format = 'Trimble JobXML';
    points = parseJobXml(text);
  } else if (e === 'gsi' || /^\*?11/m.test(text.slice(0, 100_000).replace(/^[ \t]+/gm, ''))) {
    format = /^\s*\*/m.test(text) ? 'Leica GSI-16' : 'Leica GSI-8';
    points = parseGsi(text);
  } else {
    format = e ? e.toUpperCase() : 'TXT';
    points = parseCoordList(text);
  }
  const b = new VectorModelBuilder();
  for (const p of points) {
    if (p.e === undefined || p.n === undefined) continue;
    b.point({ x: p.e, y: p.n, l: b.layer(p.code || 'points'), label: p.id });
  }
  const extras = EXTRA.filter(([, col]) => points.some((p) => p.extra?.[col] !== undefined));
  const columns = ['id', 'e', 'n', 'h', 'code', ...extras.map(([, col]) => col)];
  const rows = points.slice(0, TABLE_ROWS).map((p) => [p.id, fixed(p.e, 3), fixed(p.n, 3), fixed(p.h, 3), p.code, ...extras.map(([, col, d]) => fixed(p.extra?.[col], d))]);
  const withCoords = points.filter((p) => p.e !== undefined && p.n !== undefined).length;
  const info: [string, string][] = [['format', format], ['points', String(points.length)], ...extraInfo];
  if (withCoords < points.length) info.push(['withCoords', String(withCoords)]);
  return b.build('survey', info, { table: { columns, rows, total: points.length } });
}
