// The guide for IT as a PDF, written here without a PDF library: each page is
// drawn on an A4-shaped canvas (150 pixels per inch), stored as a JPEG and
// wrapped in a small PDF 1.4 file. The code lines are laid over the picture
// a second time as invisible Courier text, so IT can select and copy them,
// and the consent link is a clickable link annotation.
import { currentLang, t } from '../shell/lang';
import type { ItGuide } from './itGuide';
import { joinBytes } from '../state/platform/bytes';

export const PAGE_W = 1240;
export const PAGE_H = 1754;
const MARGIN = 96;
const BOTTOM = PAGE_H - MARGIN - 40;
const PT = 595.28 / PAGE_W;
const CODE_SIZE = 17;
const JPEG_QUALITY = 0.82;

const DARK = '#1c1b19';
const BODY = '#4b4945';
const MUTED = '#6b6964';
const RULE = '#e3e1dc';
const LINK = '#2b62b8';
const LINK_BOX = '#f1f5fc';
const CODE_BOX = '#f3f2ef';
const MONO = 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace';

export interface PdfLink {
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
  url: string;
}

export interface PdfCodeLine {
  page: number;
  x: number;
  /** Top of the drawn line, in pixels. */
  y: number;
  size: number;
  /** Drawn width in pixels. */
  width: number;
  text: string;
}

export interface PdfPage {
  jpeg: Uint8Array;
  width: number;
  height: number;
}

/** Cuts text into lines that fit the width; a word wider than the width is cut into the longest prefixes that fit. */
export function wrapText(measure: (s: string) => number, text: string, width: number): string[] {
  const out: string[] = [];
  for (const paragraph of text.split('\n')) {
    const words = paragraph.match(/\S+\s*|\s+/g) ?? [''];
    const start = out.length;
    let line = '';
    for (const word of words) {
      if (measure(line + word.trimEnd()) <= width) {
        line += word;
        continue;
      }
      if (line.trim()) out.push(line.trimEnd());
      let rest = word.trimStart();
      // A word longer than the whole width: cut into pieces of at least one character.
      while (rest && measure(rest.trimEnd()) > width) {
        let n = 1;
        while (n < rest.length && measure(rest.slice(0, n + 1)) <= width) n++;
        out.push(rest.slice(0, n));
        rest = rest.slice(n);
      }
      line = rest;
    }
    if (line.trim() || out.length === start) out.push(line.trimEnd());
  }
  return out;
}

/** Text for a PDF string: printable ASCII only, backslash and parentheses escaped. */
export function pdfString(text: string): string {
  return text.replace(/[^\x20-\x7e]/g, '?').replace(/[\\()]/g, (c) => `\\${c}`);
}

const num = (v: number) => v.toFixed(2);

function codeRun(c: PdfCodeLine): string {
  const size = c.size * PT;
  const width = c.width * PT;
  const chars = Math.max(1, c.text.length);
  const scale = (width / (chars * 0.6 * size)) * 100;
  const y = (PAGE_H - c.y - 0.8 * c.size) * PT;
  return `BT 3 Tr /F1 ${num(size)} Tf ${scale.toFixed(1)} Tz 1 0 0 1 ${num(c.x * PT)} ${num(y)} Tm (${pdfString(c.text)}) Tj ET`;
}

function linkRect(l: PdfLink): string {
  return [l.x * PT, (PAGE_H - (l.y + l.h)) * PT, (l.x + l.w) * PT, (PAGE_H - l.y) * PT].map(num).join(' ');
}

/** Builds the PDF file's bytes; every offset is counted on the bytes themselves. */
export function assemblePdf(pages: readonly PdfPage[], links: readonly PdfLink[], code: readonly PdfCodeLine[]): Uint8Array {
  const enc = new TextEncoder();
  const chunks: Uint8Array[] = [];
  let length = 0;
  const put = (part: string | Uint8Array) => {
    const bytes = typeof part === 'string' ? enc.encode(part) : part;
    chunks.push(bytes);
    length += bytes.length;
  };
  const offsets: number[] = [];
  const object = (n: number, body: () => void) => {
    offsets[n] = length;
    put(`${n} 0 obj\n`);
    body();
    put('\nendobj\n');
  };

  const linkBase = 3 + 3 * pages.length;
  const fontId = linkBase + links.length;
  const size = fontId + 1;

  put('%PDF-1.4\n%');
  // High bytes in the comment mark the file as binary for tools that guess.
  put(new Uint8Array([0xe2, 0xe3, 0xcf, 0xd3]));
  put('\n');
  object(1, () => put('<< /Type /Catalog /Pages 2 0 R >>'));
  object(2, () => put(`<< /Type /Pages /Kids [${pages.map((_, k) => `${3 + 3 * k} 0 R`).join(' ')}] /Count ${pages.length} >>`));
  pages.forEach((page, k) => {
    const annots = links.map((l, i) => ({ l, id: linkBase + i })).filter((x) => x.l.page === k);
    object(3 + 3 * k, () =>
      put(
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 842.03] /Resources << /XObject << /Im0 ${4 + 3 * k} 0 R >> /Font << /F1 ${fontId} 0 R >> >> /Contents ${5 + 3 * k} 0 R` +
          (annots.length ? ` /Annots [${annots.map((a) => `${a.id} 0 R`).join(' ')}]` : '') +
          ' >>',
      ),
    );
    object(4 + 3 * k, () => {
      put(`<< /Type /XObject /Subtype /Image /Width ${page.width} /Height ${page.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${page.jpeg.length} >>\nstream\n`);
      put(page.jpeg);
      put('\nendstream');
    });
    const content = ['q 595.28 0 0 842.03 0 0 cm /Im0 Do Q', ...code.filter((c) => c.page === k).map(codeRun)].join('\n');
    object(5 + 3 * k, () => put(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`));
  });
  links.forEach((l, i) =>
    object(linkBase + i, () => put(`<< /Type /Annot /Subtype /Link /Rect [${linkRect(l)}] /Border [0 0 0] /A << /S /URI /URI (${pdfString(l.url)}) >> >>`)),
  );
  object(fontId, () => put('<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>'));

  const xref = length;
  let table = `xref\n0 ${size}\n0000000000 65535 f \n`;
  for (let n = 1; n < size; n++) table += `${String(offsets[n]).padStart(10, '0')} 00000 n \n`;
  put(table);
  put(`trailer\n<< /Size ${size} /Root 1 0 R /Info << /Title (drov:anta) >> >>\nstartxref\n${xref}\n%%EOF\n`);

  return joinBytes(chunks, length);
}

function loadImage(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

function toJpeg(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => {
        if (!blob) reject(new Error('PDF-Seite nicht gespeichert'));
        else void blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
      },
      'image/jpeg',
      JPEG_QUALITY,
    );
  });
}

/** The tour's picture of the access page, for a guide that needs no registration. */
function screenshotUrl(): string {
  return `./tour/${currentLang() === 'en' ? 'en' : 'de'}/guide-access.jpg`;
}

/** The guide as a PDF file. */
export async function guidePdf(guide: ItGuide): Promise<File> {
  await document.fonts?.ready;
  const bodyFamily = (typeof getComputedStyle === 'function' && document.body ? getComputedStyle(document.body).fontFamily : '') || 'sans-serif';
  const shot = guide.register ? null : await loadImage(screenshotUrl());

  const canvases: HTMLCanvasElement[] = [];
  const links: PdfLink[] = [];
  const code: PdfCodeLine[] = [];
  let ctx!: CanvasRenderingContext2D;
  let y = MARGIN;

  const newPage = () => {
    const canvas = document.createElement('canvas');
    canvas.width = PAGE_W;
    canvas.height = PAGE_H;
    const c = canvas.getContext('2d');
    if (!c) throw new Error('Keine Zeichenfläche für das PDF');
    c.fillStyle = '#ffffff';
    c.fillRect(0, 0, PAGE_W, PAGE_H);
    c.textBaseline = 'top';
    canvases.push(canvas);
    ctx = c;
    y = MARGIN;
  };
  const page = () => canvases.length - 1;
  const ensure = (h: number) => {
    if (y + h > BOTTOM) newPage();
  };
  const font = (size: number, weight: number, family = bodyFamily) => {
    ctx.font = `${weight} ${size}px ${family}`;
  };
  const wrap = (text: string, width: number) => wrapText((s) => ctx.measureText(s).width, text, width);
  const block = (text: string, x: number, width: number, size: number, colour: string, weight = 400, lineHeight = 1.45, family = bodyFamily) => {
    font(size, weight, family);
    for (const line of wrap(text, width)) {
      ensure(size * lineHeight);
      font(size, weight, family);
      ctx.fillStyle = colour;
      ctx.fillText(line, x, y);
      y += size * lineHeight;
    }
  };

  newPage();
  font(20, 600);
  ctx.fillStyle = MUTED;
  ctx.fillText('drov:anta Zivevuve', MARGIN, y);
  y += 44;
  block(guide.title, MARGIN, PAGE_W - 2 * MARGIN, 38, DARK, 700, 1.2);
  y += 12;
  block(guide.intro, MARGIN, PAGE_W - 2 * MARGIN, 20, BODY);
  y += 22;

  guide.sections.forEach((section, i) => {
    ensure(120);
    ctx.fillStyle = DARK;
    ctx.beginPath();
    ctx.arc(114, y + 16, 18, 0, Math.PI * 2);
    ctx.fill();
    font(20, 700);
    ctx.fillStyle = '#ffffff';
    ctx.textAlign = 'center';
    ctx.fillText(String(i + 1), 114, y + 5);
    ctx.textAlign = 'left';
    block(section.title, 152, 992, 24, DARK, 650, 1.3);
    y += 4;
    section.lines.forEach((line, k) => {
      ensure(19 * 1.4);
      ctx.fillStyle = MUTED;
      ctx.fillRect(156, y + 11, 6, 6);
      block(line, 174, 970, 19, BODY, 400, 1.4);
      y += 4;
      if (k === 0 && section.link) {
        font(19, 500, MONO);
        const lines = wrap(section.link, 948);
        const h = lines.length * 28 + 24;
        ensure(h + 8);
        ctx.fillStyle = LINK_BOX;
        ctx.fillRect(174, y, 970, h);
        font(19, 500, MONO);
        lines.forEach((l, n) => {
          const ly = y + 12 + n * 28;
          ctx.fillStyle = LINK;
          ctx.fillText(l, 186, ly);
          ctx.fillRect(186, ly + 23, ctx.measureText(l).width, 1.5);
        });
        links.push({ page: page(), x: 174, y, w: 970, h, url: section.link });
        y += h + 12;
      }
    });
    if (section.code?.length) {
      font(17, 400, MONO);
      const lines = section.code.flatMap((c) => wrap(c, 948));
      const h = lines.length * 26 + 20;
      ensure(h + 8);
      ctx.fillStyle = CODE_BOX;
      ctx.fillRect(174, y, 970, h);
      font(17, 400, MONO);
      lines.forEach((l, n) => {
        const ly = y + 10 + n * 26;
        ctx.fillStyle = DARK;
        ctx.fillText(l, 186, ly);
        code.push({ page: page(), x: 186, y: ly, size: CODE_SIZE, width: ctx.measureText(l).width, text: l });
      });
      y += h + 8;
    }
    y += 16;
  });

  const shotW = 430;
  const shotH = shot ? Math.min(360, Math.round((shot.naturalHeight / shot.naturalWidth) * shotW)) : 0;
  if (guide.scopes.length || shot) {
    const colW = shot ? PAGE_W - 2 * MARGIN - 470 : PAGE_W - 2 * MARGIN;
    ensure(Math.max(guide.scopes.length ? 44 + 34 * guide.scopes.length : 0, shot ? shotH + 30 : 0));
    const top = y;
    if (guide.scopes.length) {
      block(t('itGuide.pdfScopes'), MARGIN, colW, 21, DARK, 650, 1.45);
      y += 4;
      for (const s of guide.scopes) {
        ctx.fillStyle = RULE;
        ctx.fillRect(MARGIN, y, colW, 1);
        y += 8;
        font(16, 500, MONO);
        ctx.fillStyle = DARK;
        ctx.fillText(s.scope, MARGIN, y);
        font(17, 400);
        ctx.fillStyle = BODY;
        ctx.fillText(s.why, 386, y);
        y += 26;
      }
    }
    let bottom = y;
    if (shot) {
      const x = PAGE_W - MARGIN - shotW;
      font(16, 600);
      ctx.fillStyle = MUTED;
      ctx.fillText(t('itGuide.screenshot'), x, top);
      const imgTop = top + 28;
      const srcH = (shotH / shotW) * shot.naturalWidth;
      ctx.drawImage(shot, 0, 0, shot.naturalWidth, srcH, x, imgTop, shotW, shotH);
      ctx.strokeStyle = RULE;
      ctx.lineWidth = 2;
      ctx.strokeRect(x, imgTop, shotW, shotH);
      bottom = Math.max(bottom, imgTop + shotH);
    }
    y = bottom + 20;
  }

  for (const canvas of canvases) {
    const c = canvas.getContext('2d')!;
    c.font = `400 17px ${bodyFamily}`;
    c.fillStyle = MUTED;
    c.textBaseline = 'top';
    c.fillText(guide.footer, MARGIN, PAGE_H - MARGIN + 20);
  }

  const pages: PdfPage[] = [];
  for (const canvas of canvases) pages.push({ jpeg: await toJpeg(canvas), width: PAGE_W, height: PAGE_H });
  const bytes = assemblePdf(pages, links, code);
  return new File([bytes as BlobPart], guide.fileName, { type: 'application/pdf' });
}
