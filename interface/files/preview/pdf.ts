// PDF pages drawn by PDF.js: the library and its worker load on the first PDF
// shown. Documents are kept per content key among the last few previews.
import type { PDFDocumentProxy } from 'pdfjs-dist';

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

async function load(bytes: () => Promise<Uint8Array | null>): Promise<PDFDocumentProxy> {
  const data = await bytes();
  if (!data || !looksLikePdf(data)) throw new Error('not a pdf');
  const m = await pdfjs();
  return m.getDocument({ data, enableXfa: false }).promise;
}

// The documents the viewers show (the pane and quick look share one); a document that leaves
// is destroyed, which frees its pages in the worker too.
const KEEP = 4;
const open = new Map<string, Promise<PDFDocumentProxy>>();

/** The parsed document for these bytes, shared while it is among the last few; a broken file rejects. */
export function openPdf(key: string, bytes: () => Promise<Uint8Array | null>): Promise<PDFDocumentProxy> {
  const hit = open.get(key);
  if (hit) {
    open.delete(key);
    open.set(key, hit);
    return hit;
  }
  const made = load(bytes);
  open.set(key, made);
  made.catch(() => open.get(key) === made && open.delete(key));
  while (open.size > KEEP) {
    const [oldKey, old] = open.entries().next().value as [string, Promise<PDFDocumentProxy>];
    open.delete(oldKey);
    void old.then((d) => d.loadingTask.destroy(), () => undefined);
  }
  return made;
}

/** Runs `work` on a document of its own, destroyed afterwards (tiles: many files, each drawn once). */
export async function withPdf<T>(bytes: () => Promise<Uint8Array | null>, work: (doc: PDFDocumentProxy) => Promise<T>): Promise<T> {
  const doc = await load(bytes);
  try {
    return await work(doc);
  } finally {
    void doc.loadingTask.destroy();
  }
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
