// Word documents as pages in a frame: rendered and cleaned on this page (the
// renderer needs a document), shown in a frame that runs no scripts, sends no
// referrer and may load nothing but data images, scaled so that the first page
// fits the frame's width.
import { useCallback, useEffect, useRef } from 'react';
import { docxDocument } from './docx';
import { usePreviewLoad } from './load';
import { memoPreview } from './source';
import { NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';

const MIN_ZOOM = 0.3;

/**
 * A complete HTML document in a sandboxed frame. Same origin is allowed, without
 * scripts, only so that this page can measure the first page and set the zoom.
 */
export function SandboxDoc({ html, title, full }: { html: string; title: string; full: boolean }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const fit = useCallback(() => {
    const el = frame.current;
    const doc = el?.contentDocument;
    // The first page; the renderer's wrapper is no page (it is as wide as the frame).
    const page = doc?.querySelector<HTMLElement>('section.docx') ?? (doc?.body?.firstElementChild as HTMLElement | null | undefined);
    if (!el || !doc || !page) return;
    if (!doc.body) return;
    doc.body.style.zoom = '';
    const width = page.offsetWidth;
    if (!width) return;
    const zoom = Math.max(MIN_ZOOM, Math.min(1, (el.clientWidth - 32) / width));
    doc.body.style.zoom = String(zoom);
  }, []);
  useEffect(() => {
    const el = frame.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(fit);
    ro.observe(el);
    return () => ro.disconnect();
  }, [fit]);
  return <iframe ref={frame} className={`pv-doc-frame${full ? ' is-full' : ''}`} title={title} sandbox="allow-same-origin" referrerPolicy="no-referrer" srcDoc={html} onLoad={fit} />;
}

export default function DocxView({ source, full, fail }: ViewerProps) {
  const load = usePreviewLoad(`docx|${source.key}`, () =>
    memoPreview(`docx|${source.key}`, async () => {
      const bytes = await source.bytes();
      return bytes ? docxDocument(bytes) : null;
    }),
  );
  useFailWhen(load.state === 'error', fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (load.state === 'loading') return <PreviewLoading />;
  return <SandboxDoc html={load.value} title={source.name} full={full} />;
}
