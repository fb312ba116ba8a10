// The pictures of the demo data's generated files: a cadastral sheet, the same
// on a dark drawing, a landscape photo, a point cloud, a price sheet and a
// letter page, each drawn as a small vector form from the content's seed and
// title and the demo set's vocabulary. The tile, the pane and the files saved
// from a demo file (their picture, their DXF, rows and paragraphs) all come
// from here, so a demo file looks the same wherever it shows.
import { demoProfile, type DemoProfile } from '../../content/profiles';
import { mulberry32 } from '../../content/demoKit';
import { filesViewDe } from '../view/messages.de';
import { filesViewEn } from '../view/messages.en';

export type GeneratedKind = 'pdf' | 'plan' | 'photo' | 'sheet' | 'doc' | 'cad' | 'points';

export interface GeneratedInput {
  preview: string;
  seed: number | string;
  title: string;
}

export type Shape =
  | { t: 'rect'; x: number; y: number; w: number; h: number; fill?: string; stroke?: string; width?: number }
  | { t: 'path'; pts: number[]; stroke?: string; fill?: string; width?: number; closed?: boolean; dash?: number[] }
  | { t: 'circle'; x: number; y: number; r: number; fill?: string; stroke?: string; width?: number }
  | { t: 'text'; x: number; y: number; size: number; text: string; fill: string; bold?: boolean; align?: 'start' | 'center' | 'end' };

/** Shapes in a box `width` × `height` units (the picture's own size), drawn on `paper`. */
export interface VectorForm {
  width: number;
  height: number;
  paper: string;
  shapes: Shape[];
}

/** Where the words of a picture come from: the demo set's profile, its language and the company. */
export interface PictureWords {
  profile: DemoProfile;
  lang: 'de' | 'en';
  company: string;
}

/** The words for a demo set; an unknown language draws the German standard set. */
export function pictureWords(flavor: string | null | undefined, lang: string | null | undefined, company: string | null | undefined): PictureWords {
  const profile = demoProfile(flavor ?? 'standard', lang ?? 'de') ?? demoProfile('standard', 'de')!;
  return { profile, lang: profile.locale.startsWith('en') ? 'en' : 'de', company: (company ?? '').trim() };
}

/** A text of the files' table in the picture's language (a demo set's words, not the page's). */
export function pictureText(key: string, lang: 'de' | 'en'): string {
  const v = (lang === 'en' ? filesViewEn : filesViewDe)[key];
  return typeof v === 'string' ? v : key;
}

// ------------------------------------------------------------ chance

/** The seed as a 32-bit number: numbers as they are, other texts by their FNV-1a hash. */
function seedNumber(seed: number | string): number {
  if (typeof seed === 'number' && Number.isFinite(seed)) return Math.trunc(seed);
  const n = Number(seed);
  if (String(seed).trim() !== '' && Number.isFinite(n)) return Math.trunc(n);
  let h = 2166136261;
  for (const ch of String(seed)) h = Math.imul(h ^ ch.charCodeAt(0), 16777619);
  return h >>> 0;
}

/** Mulberry32 starting at seed × 2654435761 modulo 2^32, 1 in place of 0. */
export function seededRandom(seed: number | string): () => number {
  const n = seedNumber(seed);
  // The product is formed in 32-bit halves, so large seeds keep every bit.
  const state = (Math.imul(n >>> 0, 2654435761) >>> 0) || 1;
  return mulberry32(state);
}

const pick = <T>(r: () => number, list: readonly T[]): T => list[Math.floor(r() * list.length) % list.length];
const between = (r: () => number, lo: number, hi: number) => lo + r() * (hi - lo);

// ------------------------------------------------------------ sizes

const SIZES: Record<GeneratedKind, [number, number]> = {
  plan: [420, 297],
  cad: [420, 297],
  photo: [400, 300],
  points: [400, 300],
  sheet: [300, 200],
  doc: [210, 297],
  pdf: [210, 297],
};

function kindOf(preview: string): GeneratedKind {
  return preview in SIZES ? (preview as GeneratedKind) : 'plan';
}

/** Width to height of a generated picture: doc and pdf 210:297, sheet 3:2, photo and points 4:3, others 420:297. */
export function generatedAspect(content: { preview: string }): number {
  const [w, h] = SIZES[kindOf(content.preview)];
  return w / h;
}

/** Pixel size of a picture of this content whose long side is `size`. */
export function generatedPixels(content: { preview: string }, size: number): { width: number; height: number } {
  const a = generatedAspect(content);
  return a >= 1 ? { width: size, height: Math.max(1, Math.round(size / a)) } : { width: Math.max(1, Math.round(size * a)), height: size };
}

// ------------------------------------------------------------ the plan's geometry

export interface Lot {
  corners: [number, number][];
  centre: [number, number];
  number: string;
}

export interface PlanGeometry {
  lots: Lot[];
  target: number;
  /** Buildings as closed corner lists. */
  buildings: [number, number][][];
  road: { top: number; bottom: number; street: string };
  trees: [number, number, number][];
  area: string;
  scale: number;
}

const ROAD_TOP = 137;
const ROAD_BOTTOM = 157;

/** A block of cols × rows lots between x0..x1 and y0..y1; corners inside the block are moved a little. */
function block(r: () => number, x0: number, y0: number, x1: number, y1: number, cols: number, rows: number): [number, number][][] {
  const grid: [number, number][][] = [];
  for (let j = 0; j <= rows; j++) {
    const line: [number, number][] = [];
    for (let i = 0; i <= cols; i++) {
      let x = x0 + ((x1 - x0) * i) / cols;
      let y = y0 + ((y1 - y0) * j) / rows;
      // The block's outline stays straight: edge corners move along their edge only.
      if (i > 0 && i < cols) x += between(r, -6, 6);
      if (j > 0 && j < rows) y += between(r, -5, 5);
      line.push([x, y]);
    }
    grid.push(line);
  }
  const lots: [number, number][][] = [];
  for (let j = 0; j < rows; j++) for (let i = 0; i < cols; i++) lots.push([grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i]]);
  return lots;
}

const round3 = (v: number) => Math.round(v * 1000) / 1000;

/** The cadastral sheet of a seed: 5 × 2 lots above the road, 4 × 1 below it. */
export function planGeometry(seed: number | string, words: PictureWords): PlanGeometry {
  const r = seededRandom(seed);
  const quads = [...block(r, 20, 22, 380, ROAD_TOP, 5, 2), ...block(r, 20, ROAD_BOTTOM, 280, 262, 4, 1)];
  const start = 1100 + Math.floor(r() * 600);
  const lots: Lot[] = quads.map((corners, k) => {
    const cx = corners.reduce((s, p) => s + p[0], 0) / 4;
    const cy = corners.reduce((s, p) => s + p[1], 0) / 4;
    const split = r() < 0.25 ? `/${1 + Math.floor(r() * 6)}` : '';
    return { corners: corners.map(([x, y]) => [round3(x), round3(y)] as [number, number]), centre: [round3(cx), round3(cy)], number: `${start + 3 * k}${split}` };
  });
  const target = Math.floor(r() * lots.length);
  const buildings: [number, number][][] = [];
  lots.forEach((lot, k) => {
    if (k === target || r() < 0.25) return;
    const xs = lot.corners.map((p) => p[0]);
    const ys = lot.corners.map((p) => p[1]);
    // Inside the lot whatever its corners did: the inner box of the jittered quad, less a margin.
    const left = Math.max(xs[0], xs[3]) + 6;
    const right = Math.min(xs[1], xs[2]) - 6;
    const top = Math.max(ys[0], ys[1]) + 6;
    const bottom = Math.min(ys[2], ys[3]) - 6;
    const w = Math.min(right - left, between(r, 24, 40));
    const h = Math.min((bottom - top) / 2 - 3, between(r, 12, 20));
    if (w < 8 || h < 6) return;
    const x = left + r() * (right - left - w);
    // The row beside the road above it builds at the road, the others at their top edge; the
    // middle of the lot stays free for its number.
    const y = lot.centre[1] > (22 + ROAD_TOP) / 2 && lot.centre[1] < ROAD_TOP ? bottom - h : top;
    buildings.push([
      [round3(x), round3(y)],
      [round3(x + w), round3(y)],
      [round3(x + w), round3(y + h)],
      [round3(x), round3(y + h)],
    ]);
  });
  const trees: [number, number, number][] = [];
  const count = 5 + Math.floor(r() * 5);
  for (let i = 0; i < count; i++) trees.push([round3(between(r, 295, 405)), round3(between(r, 165, 222)), round3(between(r, 3, 6))]);
  return {
    lots,
    target,
    buildings,
    road: { top: ROAD_TOP, bottom: ROAD_BOTTOM, street: pick(r, words.profile.plan.streets) },
    trees,
    area: pick(r, words.profile.plan.areas),
    scale: pick(r, [250, 500, 1000]),
  };
}

/** Parallel lines at 45° every `gap` units, cut to the polygon (even-odd, so any simple polygon). */
export function hatch(poly: readonly [number, number][], gap: number): [number, number, number, number][] {
  if (poly.length < 3 || !(gap > 0)) return [];
  // Lines x − y = c; along each, cross every edge and pair the crossings.
  const cs = poly.map(([x, y]) => x - y);
  const lo = Math.min(...cs);
  const hi = Math.max(...cs);
  const out: [number, number, number, number][] = [];
  for (let c = Math.ceil(lo / gap) * gap; c <= hi; c += gap) {
    const ts: number[] = [];
    for (let i = 0; i < poly.length; i++) {
      const [ax, ay] = poly[i];
      const [bx, by] = poly[(i + 1) % poly.length];
      const da = ax - ay - c;
      const db = bx - by - c;
      if ((da < 0) === (db < 0)) continue;
      const k = da / (da - db);
      ts.push(ax + k * (bx - ax));
    }
    ts.sort((a, b) => a - b);
    for (let i = 0; i + 1 < ts.length; i += 2) if (ts[i + 1] - ts[i] > 1e-9) out.push([ts[i], ts[i] - c, ts[i + 1], ts[i + 1] - c]);
  }
  return out;
}

// ------------------------------------------------------------ the forms

const INK = '#1f2a37';
const PAPER = '#ffffff';

const flat = (pts: readonly [number, number][]) => pts.flatMap((p) => p);

function planForm(input: GeneratedInput, words: PictureWords, dark: boolean): VectorForm {
  const g = planGeometry(input.seed, words);
  const ink = dark ? '#d7e3ee' : INK;
  const c = dark
    ? { lot: '#f2d45c', building: '#ff7a6b', text: '#7ee0a1', road: '#5f7386', tree: '#6fbf73', hatch: '#f2d45c' }
    : { lot: INK, building: '#8a3b2e', text: INK, road: '#7b8794', tree: '#3f7d4a', hatch: '#c0392b' };
  const shapes: Shape[] = [];
  shapes.push({ t: 'rect', x: 8, y: 8, w: 404, h: 281, stroke: ink, width: 0.8 });
  shapes.push({ t: 'rect', x: 10, y: g.road.top, w: 400, h: g.road.bottom - g.road.top, fill: dark ? '#1b2733' : '#eef1f4' });
  shapes.push({ t: 'path', pts: [10, g.road.top, 410, g.road.top], stroke: c.road, width: 0.6 });
  shapes.push({ t: 'path', pts: [10, g.road.bottom, 410, g.road.bottom], stroke: c.road, width: 0.6 });
  shapes.push({ t: 'path', pts: [10, (g.road.top + g.road.bottom) / 2, 410, (g.road.top + g.road.bottom) / 2], stroke: c.road, width: 0.4, dash: [6, 4] });
  shapes.push({ t: 'text', x: 330, y: (g.road.top + g.road.bottom) / 2 + 2.5, size: 7, text: g.road.street, fill: c.road, align: 'center' });
  for (const [x1, y1, x2, y2] of hatch(g.lots[g.target].corners, 3.5)) shapes.push({ t: 'path', pts: [x1, y1, x2, y2], stroke: c.hatch, width: 0.4 });
  for (const lot of g.lots) shapes.push({ t: 'path', pts: flat(lot.corners), closed: true, stroke: c.lot, width: 0.9 });
  for (const b of g.buildings) shapes.push({ t: 'path', pts: flat(b), closed: true, fill: dark ? 'rgba(255,122,107,0.18)' : '#e9d3cc', stroke: c.building, width: 0.7 });
  for (const lot of g.lots) shapes.push({ t: 'text', x: lot.centre[0], y: lot.centre[1] + 2.5, size: 7, text: lot.number, fill: c.text, bold: lot === g.lots[g.target], align: 'center' });
  for (const [x, y, rr] of g.trees) shapes.push({ t: 'circle', x, y, r: rr, stroke: c.tree, width: 0.6, fill: dark ? 'rgba(111,191,115,0.15)' : '#e3f0e4' });
  // North arrow.
  shapes.push({ t: 'path', pts: [396, 50, 401, 32, 406, 50, 401, 45], closed: true, fill: ink });
  shapes.push({ t: 'text', x: 401, y: 28, size: 7, text: 'N', fill: ink, bold: true, align: 'center' });
  // Scale bar "0" to "30 m", in three steps.
  for (let i = 0; i < 3; i++) shapes.push({ t: 'rect', x: 296 + i * 30, y: 228, w: 30, h: 3, fill: i % 2 ? PAPER : ink, stroke: ink, width: 0.4 });
  shapes.push({ t: 'text', x: 296, y: 225, size: 5, text: '0', fill: ink, align: 'center' });
  shapes.push({ t: 'text', x: 386, y: 225, size: 5, text: '30 m', fill: ink, align: 'center' });
  // Title block.
  const title = input.title.trim() || words.profile.plan.title;
  shapes.push({ t: 'rect', x: 292, y: 237, w: 116, h: 48, stroke: ink, width: 0.8, fill: dark ? '#0f1720' : PAPER });
  shapes.push({ t: 'path', pts: [292, 252, 408, 252], stroke: ink, width: 0.4 });
  shapes.push({ t: 'path', pts: [292, 264, 408, 264], stroke: ink, width: 0.4 });
  shapes.push({ t: 'path', pts: [292, 275, 408, 275], stroke: ink, width: 0.4 });
  shapes.push({ t: 'text', x: 296, y: 248, size: 8, text: title, fill: ink, bold: true });
  shapes.push({ t: 'text', x: 296, y: 261, size: 6, text: `${words.profile.plan.areaLabel} ${g.area}`, fill: ink });
  shapes.push({ t: 'text', x: 296, y: 272, size: 6, text: `${pictureText('files.scale', words.lang)} 1:${g.scale}`, fill: ink });
  shapes.push({ t: 'text', x: 296, y: 283, size: 6, text: words.company, fill: ink, bold: true });
  return { width: 420, height: 297, paper: dark ? '#101820' : PAPER, shapes };
}

const PALETTES = [
  { sky: ['#8ec5fc', '#e0f0ff'], sun: '#fff3b0', hills: ['#6a9c5b', '#4f7f45', '#335f32'] },
  { sky: ['#f6a66b', '#fde2c0'], sun: '#fff1d6', hills: ['#9c6b4f', '#7a4f3a', '#52352a'] },
  { sky: ['#b7c6d6', '#e9eef3'], sun: '#ffffff', hills: ['#8a9aa8', '#6b7c8b', '#4a5a68'] },
  { sky: ['#2f3f73', '#9aa9d8'], sun: '#f5f1c8', hills: ['#3f5a4a', '#2c4437', '#1b2c24'] },
] as const;

function photoForm(input: GeneratedInput): VectorForm {
  const r = seededRandom(input.seed);
  const p = pick(r, PALETTES);
  const shapes: Shape[] = [];
  // The sky in bands from its top colour to its horizon colour.
  const mix = (a: string, b: string, k: number) => {
    const ca = [1, 3, 5].map((i) => parseInt(a.slice(i, i + 2), 16));
    const cb = [1, 3, 5].map((i) => parseInt(b.slice(i, i + 2), 16));
    return `rgb(${ca.map((v, i) => Math.round(v + (cb[i] - v) * k)).join(',')})`;
  };
  for (let i = 0; i < 12; i++) shapes.push({ t: 'rect', x: 0, y: i * 15, w: 400, h: 16, fill: mix(p.sky[0], p.sky[1], i / 11) });
  shapes.push({ t: 'circle', x: between(r, 60, 340), y: between(r, 40, 90), r: between(r, 14, 24), fill: p.sun });
  p.hills.forEach((fill, layer) => {
    const base = 150 + layer * 40;
    const phase = r() * Math.PI * 2;
    const waves = 1.5 + r() * 2;
    const pts: number[] = [0, 300];
    for (let x = 0; x <= 400; x += 10) pts.push(x, round3(base + Math.sin((x / 400) * Math.PI * waves + phase) * (18 - layer * 3) + r() * 4));
    pts.push(400, 300);
    shapes.push({ t: 'path', pts, closed: true, fill });
  });
  return { width: 400, height: 300, paper: p.sky[1], shapes };
}

/** The five steps of the height ramp, low to high. */
export const HEIGHT_RAMP = ['#2b83ba', '#abdda4', '#ffffbf', '#fdae61', '#d7191c'] as const;

function pointsForm(input: GeneratedInput, words: PictureWords): VectorForm {
  const r = seededRandom(input.seed);
  const a = 1 + r() * 2.5;
  const b = 1 + r() * 2.5;
  const phase = r() * Math.PI * 2;
  const pts: { sx: number; sy: number; depth: number; h: number }[] = [];
  for (let i = 0; i < 1400; i++) {
    const u = r();
    const v = r();
    const h = Math.min(1, Math.max(0, 0.5 + 0.3 * Math.sin(a * u * Math.PI + phase) * Math.cos(b * v * Math.PI) + (r() - 0.5) * 0.12));
    // Isometric: the ground square turned by 45° and squashed, heights lifted.
    const gx = (u - v) * 150;
    const gy = (u + v) * 75;
    pts.push({ sx: 200 + gx, sy: 80 + gy - h * 70 + 40, depth: u + v, h });
  }
  // Far points first, so nearer ones cover them.
  pts.sort((p, q) => p.depth - q.depth);
  const shapes: Shape[] = pts.map((p) => ({ t: 'circle', x: round3(p.sx), y: round3(p.sy), r: 1.6, fill: HEIGHT_RAMP[Math.min(4, Math.floor(p.h * 5))] }));
  // Legend 480 m to 512 m.
  HEIGHT_RAMP.forEach((fill, i) => shapes.push({ t: 'rect', x: 366, y: 250 - i * 12, w: 10, h: 12, fill }));
  shapes.push({ t: 'rect', x: 366, y: 202, w: 10, h: 60, stroke: '#cbd5e1', width: 0.5 });
  shapes.push({ t: 'text', x: 380, y: 262, size: 7, text: '480 m', fill: '#e2e8f0' });
  shapes.push({ t: 'text', x: 380, y: 207, size: 7, text: '512 m', fill: '#e2e8f0' });
  shapes.push({ t: 'text', x: 12, y: 20, size: 8, text: input.title.trim() || words.profile.plan.title, fill: '#e2e8f0', bold: true });
  return { width: 400, height: 300, paper: '#0b1220', shapes };
}

export interface SheetRows {
  title: string;
  head: string[];
  rows: [string, number, string, number, number][];
  net: number;
}

/** The rows of a generated sheet: 6 to 10 positions with quantity, unit, price and total, and their net total. */
export function sheetRows(input: GeneratedInput, words: PictureWords): SheetRows {
  const r = seededRandom(input.seed);
  const count = 6 + Math.floor(r() * 5);
  // Each position once, in an order of the seed; every trade has more positions than a sheet has rows.
  const order = words.profile.positions.map((p, i) => [r(), i, p] as const).sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((e) => e[2]);
  const rows: SheetRows['rows'] = [];
  for (let i = 0; i < count; i++) {
    const position = order[i % order.length];
    const unit = pick(r, words.profile.units);
    const qty = 1 + Math.floor(r() * 24);
    const price = Math.round(between(r, 15, 480) * 100) / 100;
    rows.push([position, qty, unit, price, Math.round(qty * price * 100) / 100]);
  }
  const net = Math.round(rows.reduce((s, row) => s + row[4], 0) * 100) / 100;
  return { title: input.title.trim() || words.profile.positions[0], head: [...words.profile.sheetHead], rows, net };
}

function sheetForm(input: GeneratedInput, words: PictureWords): VectorForm {
  const s = sheetRows(input, words);
  const money = new Intl.NumberFormat(words.profile.locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const number = new Intl.NumberFormat(words.profile.locale);
  const shapes: Shape[] = [{ t: 'text', x: 10, y: 18, size: 10, text: s.title, fill: INK, bold: true }];
  const cols = [10, 130, 168, 206, 248, 290];
  const top = 26;
  const rowH = Math.min(14, (200 - top - 10) / (s.rows.length + 2));
  const cell = (row: number, texts: string[], head = false) => {
    const y = top + row * rowH;
    shapes.push({ t: 'rect', x: 10, y, w: 280, h: rowH, fill: head ? '#e6ecf2' : row % 2 ? PAPER : '#f7f9fb', stroke: '#c5ced8', width: 0.4 });
    texts.forEach((text, c) => {
      const right = c > 0;
      shapes.push({ t: 'text', x: right ? cols[c + 1] - 3 : cols[c] + 3, y: y + rowH * 0.68, size: Math.min(7, rowH * 0.55), text, fill: INK, bold: head, align: right ? 'end' : 'start' });
    });
  };
  cell(0, s.head, true);
  s.rows.forEach((row, i) => cell(i + 1, [row[0], number.format(row[1]), row[2], money.format(row[3]), money.format(row[4])]));
  const y = top + (s.rows.length + 1) * rowH;
  shapes.push({ t: 'path', pts: [206, y + 1, 290, y + 1], stroke: INK, width: 0.8 });
  shapes.push({ t: 'text', x: 204, y: y + rowH * 0.75, size: Math.min(7, rowH * 0.55), text: pictureText('files.netTotal', words.lang), fill: INK, bold: true, align: 'end' });
  shapes.push({ t: 'text', x: 287, y: y + rowH * 0.75, size: Math.min(7, rowH * 0.55), text: money.format(s.net), fill: INK, bold: true, align: 'end' });
  return { width: 300, height: 200, paper: PAPER, shapes };
}

export interface DocText {
  title: string;
  date: string;
  paragraphs: string[];
  /** Head and four rows, when the page has a table. */
  table: string[][] | null;
}

/** The words of a generated page: title, a date of the seed, 3 to 5 paragraphs of the trade and sometimes a table. */
export function docText(input: GeneratedInput, words: PictureWords): DocText {
  const r = seededRandom(input.seed);
  const n = seedNumber(input.seed);
  const count = 3 + Math.floor(r() * 3);
  const paragraphs: string[] = [];
  for (let i = 0; i < count; i++) {
    const k = 2 + Math.floor(r() * 3);
    const sentences: string[] = [];
    for (let j = 0; j < k; j++) sentences.push(pick(r, words.profile.sentences));
    paragraphs.push(sentences.join(' '));
  }
  // A date of the seed, not of today, so the page never changes.
  const day = new Date(Date.UTC(2026, 0, 5) + Math.floor(r() * 300) * 86_400_000);
  const date = day.toLocaleDateString(words.profile.locale, { timeZone: 'UTC' });
  const table = r() < 0.5 ? [words.profile.docTable.head(), ...[1, 2, 3, 4].map((t) => words.profile.docTable.row(n, t))] : null;
  return { title: input.title.trim() || words.profile.plan.title, date, paragraphs, table };
}

/** Words into lines of at most `chars` characters; a longer word stands alone. */
export function wrap(text: string, chars: number): string[] {
  const lines: string[] = [];
  let line = '';
  for (const w of text.split(/\s+/).filter(Boolean)) {
    if (line && line.length + 1 + w.length > chars) {
      lines.push(line);
      line = w;
    } else line = line ? `${line} ${w}` : w;
  }
  if (line) lines.push(line);
  return lines;
}

function pageForm(input: GeneratedInput, words: PictureWords, pdf: boolean): VectorForm {
  const d = docText(input, words);
  const shapes: Shape[] = [];
  const left = pdf ? 40 : 20;
  if (pdf) {
    const initial = (words.company || d.title).trim().charAt(0).toUpperCase() || '•';
    shapes.push({ t: 'rect', x: 20, y: 16, w: 14, h: 14, fill: '#2563eb' });
    shapes.push({ t: 'text', x: 27, y: 26, size: 9, text: initial, fill: PAPER, bold: true, align: 'center' });
  }
  shapes.push({ t: 'text', x: left, y: 22, size: 7, text: words.company, fill: INK, bold: true });
  shapes.push({ t: 'text', x: left, y: 29, size: 5, text: words.profile.tagline, fill: '#52606d' });
  shapes.push({ t: 'path', pts: [20, 35, 190, 35], stroke: '#c5ced8', width: 0.5 });
  shapes.push({ t: 'text', x: 190, y: 46, size: 5, text: d.date, fill: '#52606d', align: 'end' });
  shapes.push({ t: 'text', x: 20, y: 58, size: 10, text: d.title, fill: INK, bold: true });
  let y = 70;
  for (const p of d.paragraphs) {
    for (const line of wrap(p, 62)) {
      if (y > 250) break;
      shapes.push({ t: 'text', x: 20, y, size: 4.6, text: line, fill: '#323f4b' });
      y += 6.2;
    }
    y += 4;
  }
  if (d.table && y < 220) {
    const rowH = 6.5;
    const colW = 170 / 4;
    d.table.forEach((row, i) => {
      shapes.push({ t: 'rect', x: 20, y, w: 170, h: rowH, fill: i === 0 ? '#e6ecf2' : PAPER, stroke: '#c5ced8', width: 0.3 });
      row.forEach((cell, c) => shapes.push({ t: 'text', x: 22 + c * colW, y: y + 4.5, size: 4.2, text: cell, fill: INK, bold: i === 0 }));
      y += rowH;
    });
  }
  if (pdf) {
    shapes.push({ t: 'path', pts: [20, 268, 100, 268], stroke: '#52606d', width: 0.4 });
    shapes.push({ t: 'text', x: 20, y: 274, size: 4.2, text: pictureText('files.placeDateSignature', words.lang), fill: '#52606d' });
    shapes.push({ t: 'text', x: 190, y: 288, size: 4.2, text: pictureText('files.page1Of1', words.lang), fill: '#52606d', align: 'end' });
  }
  return { width: 210, height: 297, paper: PAPER, shapes };
}

/** The vector form of a generated content, in its own size (see `generatedAspect`). */
export function generatedForm(input: GeneratedInput, words: PictureWords): VectorForm {
  const kind = kindOf(input.preview);
  if (kind === 'photo') return photoForm(input);
  if (kind === 'points') return pointsForm(input, words);
  if (kind === 'sheet') return sheetForm(input, words);
  if (kind === 'doc' || kind === 'pdf') return pageForm(input, words, kind === 'pdf');
  return planForm(input, words, kind === 'cad');
}

// ------------------------------------------------------------ the plan as DXF

const east = (x: number) => (32500 + 0.36 * x).toFixed(3);
const north = (y: number) => (97000 + 0.36 * (297 - y)).toFixed(3);

/** The plan as DXF text: lot edges on "GRENZE", lot numbers on "TEXT", buildings on "GEBAEUDE"; lines end in CR LF. */
export function planDxf(seed: number | string, words: PictureWords): string {
  const g = planGeometry(seed, words);
  const out = ['0', 'SECTION', '2', 'ENTITIES'];
  const line = (layer: string, [x1, y1]: [number, number], [x2, y2]: [number, number]) =>
    out.push('0', 'LINE', '8', layer, '10', east(x1), '20', north(y1), '30', '0.000', '11', east(x2), '21', north(y2), '31', '0.000');
  // Neighbouring lots share an edge: it is written once.
  const seen = new Set<string>();
  for (const lot of g.lots) {
    lot.corners.forEach((a, i) => {
      const b = lot.corners[(i + 1) % lot.corners.length];
      const ka = `${a[0]},${a[1]}`;
      const kb = `${b[0]},${b[1]}`;
      const key = ka < kb ? `${ka}|${kb}` : `${kb}|${ka}`;
      if (seen.has(key)) return;
      seen.add(key);
      line('GRENZE', a, b);
    });
  }
  for (const lot of g.lots) out.push('0', 'TEXT', '8', 'TEXT', '10', east(lot.centre[0]), '20', north(lot.centre[1]), '30', '0.000', '40', '1.5', '1', lot.number);
  for (const b of g.buildings) b.forEach((a, i) => line('GEBAEUDE', a, b[(i + 1) % b.length]));
  out.push('0', 'ENDSEC', '0', 'EOF');
  return out.join('\r\n');
}

// ------------------------------------------------------------ drawing

type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Fills and strokes the current path as the shape asks; a dash holds for this stroke only. */
function paintPath(ctx: Ctx2D, fill: string | undefined, stroke: string | undefined, width: number | undefined, dash?: number[]): void {
  if (fill) {
    ctx.fillStyle = fill;
    ctx.fill();
  }
  if (stroke) {
    ctx.strokeStyle = stroke;
    ctx.lineWidth = width ?? 1;
    if (dash) ctx.setLineDash(dash);
    ctx.stroke();
    if (dash) ctx.setLineDash([]);
  }
}

/** Draws the form into the context at `k` pixels per unit, from the origin. */
export function drawForm(ctx: Ctx2D, form: VectorForm, k: number): void {
  ctx.save();
  ctx.fillStyle = form.paper;
  ctx.fillRect(0, 0, form.width * k, form.height * k);
  ctx.scale(k, k);
  ctx.lineJoin = 'round';
  for (const s of form.shapes) {
    if (s.t === 'rect') {
      if (s.fill) {
        ctx.fillStyle = s.fill;
        ctx.fillRect(s.x, s.y, s.w, s.h);
      }
      if (s.stroke) {
        ctx.strokeStyle = s.stroke;
        ctx.lineWidth = s.width ?? 1;
        ctx.strokeRect(s.x, s.y, s.w, s.h);
      }
    } else if (s.t === 'path') {
      if (s.pts.length < 4) continue;
      ctx.beginPath();
      ctx.moveTo(s.pts[0], s.pts[1]);
      for (let i = 2; i + 1 < s.pts.length; i += 2) ctx.lineTo(s.pts[i], s.pts[i + 1]);
      if (s.closed) ctx.closePath();
      paintPath(ctx, s.fill, s.stroke, s.width, s.dash);
    } else if (s.t === 'circle') {
      ctx.beginPath();
      ctx.arc(s.x, s.y, s.r, 0, Math.PI * 2);
      paintPath(ctx, s.fill, s.stroke, s.width);
    } else {
      if (!s.text) continue;
      ctx.fillStyle = s.fill;
      ctx.font = `${s.bold ? '700 ' : ''}${s.size}px sans-serif`;
      ctx.textAlign = s.align === 'center' ? 'center' : s.align === 'end' ? 'right' : 'left';
      ctx.fillText(s.text, s.x, s.y);
    }
  }
  ctx.restore();
}
