// The demo data's generated files as real files of their type, for a
// download or the disk: a picture, a one-page PDF, a workbook, a Word
// document, a DXF drawing or a LAS point cloud, each made from the seed so
// the same node always gives the same content. Pictures, the drawing, the
// sheet's rows and the page's words come from the generated pictures
// (preview/generated.ts); a renderer the caller hands in (a canvas on the
// page) turns a picture's vector form into image bytes.
import { zipSync } from 'fflate';
import { buildDocx, DOCX_MIME } from '../content/docx';
import { mulberry32 } from '../content/demoKit';
import { extOf, splitName } from '../state/domain/files/fileKinds';
import { docText, drawForm, generatedForm, generatedPixels, pictureText, pictureWords, planDxf, sheetRows, type GeneratedInput, type PictureWords, type SheetRows, type VectorForm } from './preview/generated';

export type { VectorForm } from './preview/generated';

/** Draws a vector form `width` × `height` pixels and encodes it ("image/png" or "image/jpeg"). */
export type ImageRenderer = (form: VectorForm, width: number, height: number, type: 'image/png' | 'image/jpeg', quality?: number) => Promise<Uint8Array>;

// ------------------------------------------------------------ sample points

/** Draws seeded by the seed's FNV-1a hash, so a file's name gives the same contents every time. */
function random(seed: number | string): () => number {
  let h = 2166136261;
  for (const ch of String(seed)) h = Math.imul(h ^ ch.charCodeAt(0), 16777619);
  return mulberry32(h);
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

/** A workbook of one sheet: title row, head row, rows and the net total; numbers as numbers, everything else as inline strings. */
export function workbook(table: SheetRows, sheetName: string, netLabel: string): Uint8Array {
  const rows: (string | number)[][] = [[table.title], table.head, ...table.rows, ['', '', '', netLabel, table.net]];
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
  /** The demo set's words; they also give the file's language. */
  words: PictureWords;
  render: ImageRenderer;
  now?: Date;
  /** The date line of a document, when the node has one. */
  date?: string;
}

/** The context a node's file is rendered in: the demo set's words, the renderer, and the date line from the node's change time. */
export function demoContextFor(node: { modifiedAt?: string | null }, words: PictureWords, render: ImageRenderer): DemoContext {
  const date = node.modifiedAt ? new Date(node.modifiedAt).toLocaleDateString(words.profile.locale) : undefined;
  return { words, render, ...(date ? { date } : {}) };
}

/** The words of the demo set a state holds (its flavour, language and company). */
export function wordsOf(state: { demoFlavor?: string; demoLang?: string; company?: { name?: string } }): PictureWords {
  return pictureWords(state.demoFlavor, state.demoLang, state.company?.name);
}

/** A generated node's bytes as a file of its type, named by `demoFileName`. */
export async function renderDemoFile(node: { name: string; content: GeneratedInput }, ctx: DemoContext): Promise<DemoFile> {
  const { seed } = node.content;
  const name = demoFileName(node.name);
  const ext = extOf(name);
  const lang = ctx.words.lang;
  const picture = async (size: number, type: 'image/png' | 'image/jpeg', quality?: number) => {
    const { width, height } = generatedPixels(node.content, size);
    return { bytes: await ctx.render(generatedForm(node.content, ctx.words), width, height, type, quality), width, height };
  };
  if (ext === 'jpg' || ext === 'jpeg') return { bytes: (await picture(2000, 'image/jpeg', 0.9)).bytes, mime: 'image/jpeg', name };
  if (ext === 'pdf') {
    const p = await picture(2400, 'image/jpeg', 0.88);
    return { bytes: onePagePdf(p.bytes, p.width, p.height), mime: 'application/pdf', name };
  }
  if (ext === 'xlsx') return { bytes: workbook(sheetRows(node.content, ctx.words), lang === 'de' ? 'Tabelle1' : 'Sheet1', pictureText('files.netTotal', lang)), mime: XLSX_MIME, name };
  if (ext === 'docx') {
    const text = docText(node.content, ctx.words);
    const date = ctx.date ?? text.date;
    const paragraphs = [{ runs: [text.title], bold: true, size: 16 }, date, ...text.paragraphs];
    return { bytes: buildDocx(paragraphs), mime: DOCX_MIME, name };
  }
  if (ext === 'dxf') return { bytes: new TextEncoder().encode(planDxf(seed, ctx.words)), mime: 'image/vnd.dxf', name };
  if (ext === 'las') return { bytes: lasFile(samplePoints(seed), ctx.now ?? new Date()), mime: 'application/vnd.las', name };
  return { bytes: (await picture(2000, 'image/png')).bytes, mime: 'image/png', name };
}

// ------------------------------------------------------------ drawing on a canvas

/** The page's renderer: the form on a canvas of the asked size, encoded by the browser. */
export const canvasRenderer: ImageRenderer = async (form, width, height, type, quality) => {
  // A web view with an offscreen canvas that cannot encode draws on a canvas element instead.
  const offscreen = typeof OffscreenCanvas !== 'undefined' && 'convertToBlob' in OffscreenCanvas.prototype;
  const canvas: OffscreenCanvas | HTMLCanvasElement = offscreen ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  if (!ctx) throw new Error('no canvas');
  drawForm(ctx, form, width / form.width);
  const blob = 'convertToBlob' in canvas ? await canvas.convertToBlob({ type, quality }) : await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('no image'))), type, quality));
  return new Uint8Array(await blob.arrayBuffer());
};
