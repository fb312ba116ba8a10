// PDF pages drawn by PDF.js: the library and its worker load on the first PDF
// shown. Documents are kept per content key among the last few previews.
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { memoPreview } from './source';

type PdfLib = typeof import('pdfjs-dist');
let lib: Promise<PdfLib> | null = null;

function pdfjs(): Promise<PdfLib> {
  lib ??= import('pdfjs-dist').then((m) => {
    if (!m.GlobalWorkerOptions.workerPort) m.GlobalWorkerOptions.workerPort = new Worker(new URL('./pdfWorker.ts', import.meta.url), { type: 'module', name: 'pdf' });
    return m;
  });
  return lib;
}

/** Whether the bytes start like a PDF ("%PDF-"), which an Illustrator file must for the viewer to take it. */
export function looksLikePdf(head: Uint8Array): boolean {
  return head.length >= 5 && new TextDecoder('latin1').decode(head.subarray(0, 5)) === '%PDF-';
}

/** The parsed document for these bytes; a broken file rejects. */
export function openPdf(key: string, bytes: () => Promise<Uint8Array | null>): Promise<PDFDocumentProxy> {
  return memoPreview(`pdf|${key}`, async () => {
    const data = await bytes();
    if (!data || !looksLikePdf(data)) throw new Error('not a pdf');
    const m = await pdfjs();
    return m.getDocument({ data, enableXfa: false }).promise;
  });
}

/** Page `n` (from 1) on the canvas, `width` CSS pixels wide (and at most `maxHeight` high), sharp on dense screens. */
export async function drawPdfPage(doc: PDFDocumentProxy, n: number, canvas: HTMLCanvasElement | OffscreenCanvas, width: number, maxHeight = Infinity, ratio = globalThis.devicePixelRatio || 1): Promise<{ width: number; height: number }> {
  const page = await doc.getPage(n);
  const base = page.getViewport({ scale: 1 });
  const scale = Math.min(width / base.width, maxHeight / base.height);
  const viewport = page.getViewport({ scale: scale * ratio });
  canvas.width = Math.max(1, Math.floor(viewport.width));
  canvas.height = Math.max(1, Math.floor(viewport.height));
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | null;
  if (!ctx) throw new Error('no canvas');
  await page.render({ canvas: canvas as HTMLCanvasElement, canvasContext: ctx, viewport }).promise;
  return { width: base.width * scale, height: base.height * scale };
}
