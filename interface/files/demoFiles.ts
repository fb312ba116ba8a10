// The demo data's generated files as real files of their type, for a
// download or the disk: a picture, a one-page PDF, a workbook, a Word
// document, a DXF drawing or a LAS point cloud, each made from the seed so
// the same node always gives the same content. Pictures are drawn from a
// small vector form by a renderer the caller hands in (a canvas on the page).
import { zipSync } from 'fflate';
import { buildDocx, DOCX_MIME } from '../content/docx';
import { mulberry32 } from '../content/demoKit';
import { extOf, splitName } from '../state/domain/files/fileKinds';

export type Preview = 'pdf' | 'plan' | 'photo' | 'sheet' | 'doc' | 'cad' | 'points';

export type Shape =
  | { t: 'rect'; x: number; y: number; w: number; h: number; fill?: string; stroke?: string }
  | { t: 'path'; pts: number[]; stroke?: string; fill?: string; width?: number; closed?: boolean }
  | { t: 'circle'; x: number; y: number; r: number; fill: string }
  | { t: 'text'; x: number; y: number; size: number; text: string; fill: string; bold?: boolean };

/** Shapes in a box 1000 units wide and 1000 / ratio high, drawn on white. */
export interface VectorForm {
  ratio: number;
  shapes: Shape[];
}

/** Draws a vector form `width` × `height` pixels and encodes it ("image/png" or "image/jpeg"). */
export type ImageRenderer = (form: VectorForm, width: number, height: number, type: 'image/png' | 'image/jpeg', quality?: number) => Promise<Uint8Array>;

// ------------------------------------------------------------ sample data

/** Draws seeded by the seed's FNV-1a hash, so a file's name gives the same contents every time. */
function random(seed: number | string): () => number {
  let h = 2166136261;
  for (const ch of String(seed)) h = Math.imul(h ^ ch.charCodeAt(0), 16777619);
  return mulberry32(h);
}

export interface SampleTable {
  title: string;
  head: string[];
  rows: (string | number)[][];
}

const ITEMS = {
  de: ['Vermessung', 'Planung', 'Abstimmung', 'Dokumentation', 'Material', 'Fahrtkosten', 'Gutachten', 'Nacharbeit'],
  en: ['Survey', 'Planning', 'Coordination', 'Documentation', 'Material', 'Travel', 'Expert report', 'Rework'],
};

export function sampleTable(seed: number | string, title: string, lang: 'de' | 'en'): SampleTable {
  const r = random(`${seed}|sheet`);
  const head = lang === 'de' ? ['Pos.', 'Leistung', 'Menge', 'Einzelpreis', 'Betrag'] : ['Item', 'Service', 'Quantity', 'Unit price', 'Amount'];
  const rows: (string | number)[][] = [];
  const count = 6 + Math.floor(r() * 8);
  for (let i = 0; i < count; i++) {
    const qty = 1 + Math.floor(r() * 20);
    const price = Math.round((20 + r() * 480) * 100) / 100;
    rows.push([i + 1, ITEMS[lang][Math.floor(r() * ITEMS[lang].length)], qty, price, Math.round(qty * price * 100) / 100]);
  }
  return { title, head, rows };
}

export interface SampleText {
  title: string;
  date?: string;
  paragraphs: string[];
}

const SENTENCES = {
  de: [
    'Die Unterlagen wurden vollständig geprüft.',
    'Die Abstimmung mit dem Auftraggeber erfolgt in der nächsten Woche.',
    'Offene Punkte sind in der Anlage zusammengefasst.',
    'Die Maße wurden vor Ort aufgenommen und übertragen.',
    'Bitte geben Sie den Entwurf bis Monatsende frei.',
    'Änderungen gegenüber dem letzten Stand sind markiert.',
  ],
  en: [
    'The documents have been checked in full.',
    'We will align with the client next week.',
    'Open points are summarised in the appendix.',
    'The measurements were taken on site and transferred.',
    'Please approve the draft by the end of the month.',
    'Changes since the last version are marked.',
  ],
};

export function sampleText(seed: number | string, title: string, lang: 'de' | 'en', date?: string): SampleText {
  const r = random(`${seed}|doc`);
  const paragraphs: string[] = [];
  const count = 3 + Math.floor(r() * 3);
  for (let i = 0; i < count; i++) {
    const n = 2 + Math.floor(r() * 3);
    const words: string[] = [];
    for (let k = 0; k < n; k++) words.push(SENTENCES[lang][Math.floor(r() * SENTENCES[lang].length)]);
    paragraphs.push(words.join(' '));
  }
  return { title, ...(date ? { date } : {}), paragraphs };
}

/** Line segments of the sample drawing (x1, y1, x2, y2 in drawing units, 0…1000 × 0…707). */
export function sampleDrawing(seed: number | string): [number, number, number, number][] {
  const r = random(`${seed}|cad`);
  const lines: [number, number, number, number][] = [
    [20, 20, 980, 20],
    [980, 20, 980, 687],
    [980, 687, 20, 687],
    [20, 687, 20, 20],
  ];
  const cols = 3 + Math.floor(r() * 3);
  const rows = 2 + Math.floor(r() * 2);
  for (let c = 0; c < cols; c++)
    for (let w = 0; w < rows; w++) {
      const x = 80 + (c * 820) / cols + r() * 30;
      const y = 80 + (w * 520) / rows + r() * 30;
      const width = 820 / cols - 60 - r() * 40;
      const height = 520 / rows - 60 - r() * 40;
      lines.push([x, y, x + width, y], [x + width, y, x + width, y + height], [x + width, y + height, x, y + height], [x, y + height, x, y]);
    }
  return lines.map((l) => l.map((v) => Math.round(v * 100) / 100) as [number, number, number, number]);
}

export interface SamplePoint {
  x: number;
  y: number;
  z: number;
  /** 0…1 */
  height: number;
}

/** Points of a small terrain, coordinates between 0 and 1. */
export function samplePoints(seed: number | string, count = 20_000): SamplePoint[] {
  const r = random(`${seed}|points`);
  const a = 1 + r() * 3;
  const b = 1 + r() * 3;
  const out: SamplePoint[] = [];
  for (let i = 0; i < count; i++) {
    const x = r();
    const y = r();
    const height = Math.min(1, Math.max(0, 0.5 + 0.25 * Math.sin(a * x * Math.PI * 2) * Math.cos(b * y * Math.PI * 2) + (r() - 0.5) * 0.1));
    out.push({ x, y, z: height, height });
  }
  return out;
}

// ------------------------------------------------------------ vector forms

const INK = '#1f2a37';

export function vectorForm(preview: Preview, seed: number | string, title: string, lang: 'de' | 'en'): VectorForm {
  const r = random(`${seed}|${preview}`);
  const shapes: Shape[] = [];
  if (preview === 'photo') {
    const hue = Math.floor(r() * 360);
    shapes.push({ t: 'rect', x: 0, y: 0, w: 1000, h: 667, fill: `hsl(${hue}, 55%, 78%)` });
    shapes.push({ t: 'circle', x: 200 + r() * 600, y: 120 + r() * 100, r: 40 + r() * 30, fill: '#ffe9a8' });
    for (let layer = 0; layer < 3; layer++) {
      const pts: number[] = [0, 667];
      const base = 330 + layer * 90;
      for (let x = 0; x <= 1000; x += 50) pts.push(x, base + Math.sin((x / 1000) * Math.PI * (2 + layer) + r() * 2) * 40 + r() * 20);
      pts.push(1000, 667);
      shapes.push({ t: 'path', pts, fill: `hsl(${(hue + 120 + layer * 15) % 360}, 35%, ${45 - layer * 10}%)`, closed: true });
    }
    return { ratio: 1.5, shapes };
  }
  if (preview === 'plan' || preview === 'cad') {
    const dark = preview === 'cad';
    if (dark) shapes.push({ t: 'rect', x: 0, y: 0, w: 1000, h: 707, fill: '#101820' });
    for (const [x1, y1, x2, y2] of sampleDrawing(seed)) shapes.push({ t: 'path', pts: [x1, y1, x2, y2], stroke: dark ? '#7fd1ff' : INK, width: 2 });
    shapes.push({ t: 'rect', x: 700, y: 610, w: 270, h: 67, stroke: dark ? '#7fd1ff' : INK });
    shapes.push({ t: 'text', x: 712, y: 650, size: 22, text: title, fill: dark ? '#7fd1ff' : INK, bold: true });
    return { ratio: Math.SQRT2, shapes };
  }
  if (preview === 'sheet') {
    const table = sampleTable(seed, title, lang);
    const rowH = 36;
    shapes.push({ t: 'text', x: 30, y: 50, size: 26, text: table.title, fill: INK, bold: true });
    const widths = [80, 340, 140, 180, 200];
    const top = 80;
    const lines = [table.head, ...table.rows];
    lines.forEach((row, i) => {
      let x = 30;
      row.forEach((cell, c) => {
        shapes.push({ t: 'rect', x, y: top + i * rowH, w: widths[c], h: rowH, stroke: '#9aa5b1', ...(i === 0 ? { fill: '#e6ecf2' } : {}) });
        shapes.push({ t: 'text', x: x + 8, y: top + i * rowH + 24, size: 16, text: String(cell), fill: INK, bold: i === 0 });
        x += widths[c];
      });
    });
    return { ratio: 1000 / Math.max(500, top + lines.length * rowH + 40), shapes };
  }
  if (preview === 'points') {
    shapes.push({ t: 'rect', x: 0, y: 0, w: 1000, h: 667, fill: '#0b1220' });
    for (const p of samplePoints(seed, 1500)) shapes.push({ t: 'circle', x: p.x * 1000, y: p.y * 667, r: 2.5, fill: `hsl(${Math.round(240 - p.height * 200)}, 80%, 55%)` });
    return { ratio: 1.5, shapes };
  }
  // doc and pdf: a page of text.
  const text = sampleText(seed, title, lang);
  shapes.push({ t: 'text', x: 80, y: 120, size: 36, text: text.title, fill: INK, bold: true });
  let y = 200;
  for (const p of text.paragraphs) {
    const lines = Math.max(1, Math.ceil(p.length / 70));
    for (let i = 0; i < lines; i++) {
      shapes.push({ t: 'rect', x: 80, y, w: i === lines - 1 ? 300 + r() * 500 : 840, h: 12, fill: '#c5ccd3' });
      y += 26;
    }
    y += 26;
  }
  return { ratio: 1000 / 1414, shapes };
}

/** Pixel size of a form at `size` on its long side. */
export function pixelSize(form: VectorForm, size: number): { width: number; height: number } {
  return form.ratio >= 1 ? { width: size, height: Math.round(size / form.ratio) } : { width: Math.round(size * form.ratio), height: size };
}

// ------------------------------------------------------------ file formats

const ascii = (text: string) => new TextEncoder().encode(text);

function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** A PDF 1.4 of one A4 page (upright for a tall image) that shows the JPEG over the whole page. */
export function onePagePdf(jpeg: Uint8Array, width: number, height: number): Uint8Array {
  const [pw, ph] = height > width ? ['595.28', '841.89'] : ['841.89', '595.28'];
  const content = `q ${pw} 0 0 ${ph} 0 0 cm /Im0 Do Q`;
  const parts: Uint8Array[] = [];
  const offsets: number[] = [];
  let at = 0;
  const add = (p: Uint8Array) => {
    parts.push(p);
    at += p.length;
  };
  add(ascii('%PDF-1.4\n'));
  const object = (n: number, body: string | [string, Uint8Array, string]) => {
    offsets[n] = at;
    if (typeof body === 'string') add(ascii(`${n} 0 obj\n${body}\nendobj\n`));
    else {
      add(ascii(`${n} 0 obj\n${body[0]}`));
      add(body[1]);
      add(ascii(`${body[2]}\nendobj\n`));
    }
  };
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  object(3, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pw} ${ph}] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>`);
  object(4, [`<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`, jpeg, '\nendstream']);
  object(5, `<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  const xref = at;
  const rows = offsets.slice(1).map((o) => `${String(o).padStart(10, '0')} 00000 n \n`);
  add(ascii(`xref\n0 6\n0000000000 65535 f \n${rows.join('')}trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`));
  return concat(parts);
}

export const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

const xml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** Column letters from A: 0 → A, 25 → Z, 26 → AA. */
export function columnName(index: number): string {
  let n = index + 1;
  let out = '';
  while (n > 0) {
    const m = (n - 1) % 26;
    out = String.fromCharCode(65 + m) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

/** A workbook of one sheet: title row, head row, rows; numbers as numbers, everything else as inline strings. */
export function workbook(table: SampleTable, sheetName: string): Uint8Array {
  const rows = [[table.title], table.head, ...table.rows];
  const cells = rows
    .map((row, r) => {
      const cs = row
        .map((v, c) => {
          const ref = `${columnName(c)}${r + 1}`;
          return typeof v === 'number' ? `<c r="${ref}"><v>${v}</v></c>` : `<c r="${ref}" t="inlineStr"><is><t>${xml(v)}</t></is></c>`;
        })
        .join('');
      return `<row r="${r + 1}">${cs}</row>`;
    })
    .join('');
  const head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const files: Record<string, Uint8Array> = {
    '[Content_Types].xml': ascii(
      `${head}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`,
    ),
    '_rels/.rels': ascii(
      `${head}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    ),
    'xl/workbook.xml': new TextEncoder().encode(
      `${head}<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="${xml(sheetName)}" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ),
    'xl/_rels/workbook.xml.rels': ascii(
      `${head}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
    ),
    'xl/worksheets/sheet1.xml': new TextEncoder().encode(`${head}<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${cells}</sheetData></worksheet>`),
  };
  return zipSync(files, { level: 6 });
}

/** The drawing's lines as DXF text (entities section only, which every reader takes). */
export function dxfText(lines: readonly [number, number, number, number][]): string {
  const out = ['0', 'SECTION', '2', 'ENTITIES'];
  for (const [x1, y1, x2, y2] of lines) out.push('0', 'LINE', '8', '0', '10', String(x1), '20', String(y1), '30', '0', '11', String(x2), '21', String(y2), '31', '0');
  out.push('0', 'ENDSEC', '0', 'EOF');
  return `${out.join('\n')}\n`;
}

const LAS_HEADER = 227;
const LAS_SCALE = 0.001;
const LAS_OFFSET = [32500, 97000, 480] as const;
const LAS_SPAN = [60, 40, 32] as const;

/** A LAS 1.2 point cloud, point format 0, every point a first-of-one ground return. */
export function lasFile(points: readonly SamplePoint[], when: Date): Uint8Array {
  const out = new Uint8Array(LAS_HEADER + points.length * 20);
  const v = new DataView(out.buffer);
  out.set(ascii('LASF'), 0);
  v.setUint8(24, 1);
  v.setUint8(25, 2);
  out.set(ascii('drov:anta Zivevuve'), 58);
  const start = Date.UTC(when.getUTCFullYear(), 0, 1);
  v.setUint16(90, Math.floor((when.getTime() - start) / 86_400_000) + 1, true);
  v.setUint16(92, when.getUTCFullYear(), true);
  v.setUint16(94, LAS_HEADER, true);
  v.setUint32(96, LAS_HEADER, true);
  v.setUint32(100, 0, true);
  v.setUint8(104, 0);
  v.setUint16(105, 20, true);
  v.setUint32(107, points.length, true);
  v.setUint32(111, points.length, true);
  for (let k = 0; k < 3; k++) {
    v.setFloat64(131 + k * 8, LAS_SCALE, true);
    v.setFloat64(155 + k * 8, LAS_OFFSET[k], true);
  }
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  points.forEach((p, i) => {
    const at = LAS_HEADER + i * 20;
    [p.x, p.y, p.z].forEach((c, k) => {
      const n = Math.round((c * LAS_SPAN[k]) / LAS_SCALE);
      v.setInt32(at + k * 4, n, true);
      const real = n * LAS_SCALE + LAS_OFFSET[k];
      if (real < min[k]) min[k] = real;
      if (real > max[k]) max[k] = real;
    });
    v.setUint16(at + 12, Math.round(200 + 800 * p.height), true);
    v.setUint8(at + 14, 9);
    v.setUint8(at + 15, 2);
  });
  if (!points.length) for (let k = 0; k < 3; k++) min[k] = max[k] = LAS_OFFSET[k];
  for (let k = 0; k < 3; k++) {
    v.setFloat64(179 + k * 16, max[k], true);
    v.setFloat64(187 + k * 16, min[k], true);
  }
  return out;
}

// ------------------------------------------------------------ a node's file

export interface DemoFile {
  bytes: Uint8Array;
  mime: string;
  name: string;
}

const stemOf = (name: string) => splitName(name).stem;

/** The name a generated file is saved under (its type may change the extension). */
export function demoFileName(name: string): string {
  const ext = extOf(name);
  const stem = stemOf(name);
  if (ext === 'jpg' || ext === 'jpeg' || ext === 'pdf' || ext === 'xlsx' || ext === 'docx' || ext === 'dxf' || ext === 'las') return name;
  if (['png', 'gif', 'webp', 'tif', 'tiff', 'heic'].includes(ext)) return `${stem}.png`;
  if (ext === 'xls') return `${stem}.xlsx`;
  if (ext === 'doc') return `${stem}.docx`;
  if (ext === 'dwg') return `${stem}.dxf`;
  if (ext === 'laz') return `${stem}.las`;
  return `${name}.png`;
}

export interface DemoContext {
  lang: 'de' | 'en';
  render: ImageRenderer;
  now?: Date;
  /** The date line of a document, when the node has one. */
  date?: string;
}

/** The context a node's file is rendered in: the language, the renderer, and the date line from the node's change time. */
export function demoContextFor(node: { modifiedAt?: string | null }, lang: 'de' | 'en', render: ImageRenderer): DemoContext {
  const date = node.modifiedAt ? new Date(node.modifiedAt).toLocaleDateString(lang === 'de' ? 'de-DE' : 'en-GB') : undefined;
  return { lang, render, ...(date ? { date } : {}) };
}

/** A generated node's bytes as a file of its type, named by `demoFileName`. */
export async function renderDemoFile(node: { name: string; content: { preview: string; seed: number | string; title: string } }, ctx: DemoContext): Promise<DemoFile> {
  const { preview, seed, title } = node.content;
  const name = demoFileName(node.name);
  const ext = extOf(name);
  const form = () => vectorForm(preview as Preview, seed, title, ctx.lang);
  const picture = async (size: number, type: 'image/png' | 'image/jpeg', quality?: number) => {
    const f = form();
    const { width, height } = pixelSize(f, size);
    return { bytes: await ctx.render(f, width, height, type, quality), width, height };
  };
  if (ext === 'jpg' || ext === 'jpeg') return { bytes: (await picture(2000, 'image/jpeg', 0.9)).bytes, mime: 'image/jpeg', name };
  if (ext === 'pdf') {
    const p = await picture(2400, 'image/jpeg', 0.88);
    return { bytes: onePagePdf(p.bytes, p.width, p.height), mime: 'application/pdf', name };
  }
  if (ext === 'xlsx') return { bytes: workbook(sampleTable(seed, title, ctx.lang), ctx.lang === 'de' ? 'Tabelle1' : 'Sheet1'), mime: XLSX_MIME, name };
  if (ext === 'docx') {
    const text = sampleText(seed, title, ctx.lang, ctx.date);
    const paragraphs = [{ runs: [text.title], bold: true, size: 16 }, ...(text.date ? [text.date] : []), ...text.paragraphs];
    return { bytes: buildDocx(paragraphs), mime: DOCX_MIME, name };
  }
  if (ext === 'dxf') return { bytes: new TextEncoder().encode(dxfText(sampleDrawing(seed))), mime: 'image/vnd.dxf', name };
  if (ext === 'las') return { bytes: lasFile(samplePoints(seed), ctx.now ?? new Date()), mime: 'application/vnd.las', name };
  return { bytes: (await picture(2000, 'image/png')).bytes, mime: 'image/png', name };
}

// ------------------------------------------------------------ drawing on a canvas

/** The page's renderer: the form on a white canvas, encoded by the browser. */
export const canvasRenderer: ImageRenderer = async (form, width, height, type, quality) => {
  // A web view with an offscreen canvas that cannot encode draws on a canvas element instead.
  const offscreen = typeof OffscreenCanvas !== 'undefined' && 'convertToBlob' in OffscreenCanvas.prototype;
  const canvas: OffscreenCanvas | HTMLCanvasElement = offscreen ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!ctx) throw new Error('no canvas');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, width, height);
  const k = width / 1000;
  ctx.scale(k, k);
  for (const s of form.shapes) {
    if (s.t === 'rect') {
      if (s.fill) {
        ctx.fillStyle = s.fill;
        ctx.fillRect(s.x, s.y, s.w, s.h);
      }
      if (s.stroke) {
        ctx.strokeStyle = s.stroke;
        ctx.lineWidth = 1;
        ctx.strokeRect(s.x, s.y, s.w, s.h);
      }
    } else if (s.t === 'path') {
      ctx.beginPath();
      ctx.moveTo(s.pts[0], s.pts[1]);
      for (let i = 2; i < s.pts.length; i += 2) ctx.lineTo(s.pts[i], s.pts[i + 1]);
      if (s.closed) ctx.closePath();
      if (s.fill) {
        ctx.fillStyle = s.fill;
        ctx.fill();
      }
      if (s.stroke) {
        ctx.strokeStyle = s.stroke;
        ctx.lineWidth = s.width ?? 1;
        ctx.stroke();
      }
    } else if (s.t === 'circle') {
      ctx.beginPath();
      ctx.arc(s.x, s.y, s.r, 0, Math.PI * 2);
      ctx.fillStyle = s.fill;
      ctx.fill();
    } else {
      ctx.fillStyle = s.fill;
      ctx.font = `${s.bold ? '700 ' : ''}${s.size}px sans-serif`;
      ctx.fillText(s.text, s.x, s.y);
    }
  }
  const blob = 'convertToBlob' in canvas ? await canvas.convertToBlob({ type, quality }) : await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('no image'))), type, quality));
  return new Uint8Array(await blob.arrayBuffer());
};
