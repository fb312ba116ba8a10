// TIFF and GeoTIFF rasters: the worker decodes one page at a time to RGBA,
// drawn on a canvas; several pages get a pager, GeoTIFFs their info rows.
import { useEffect, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { t } from '../../shell/lang';
import { usePreviewLoad } from './load';
import { memoPreview, type PreviewSource } from './source';
import { rasterRows, type Raster } from './raster';
import { runInWorker } from './worker';
import { InfoRows, NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';

function rasterOf(source: PreviewSource, page: number, signal: AbortSignal): Promise<Raster | null> {
  return memoPreview(`tiff|${source.key}|${page}`, async () => {
    const bytes = await source.bytes();
    return bytes ? runInWorker<Raster>({ task: 'tiff', page }, bytes, signal) : null;
  });
}

/** Puts an RGBA picture on a canvas of its own size; the page scales it down to fit. */
export function RgbaCanvas({ raster, label }: { raster: Pick<Raster, 'width' | 'height' | 'rgba'>; label: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    canvas.width = raster.width;
    canvas.height = raster.height;
    const pixels = new Uint8ClampedArray(raster.rgba.buffer as ArrayBuffer, raster.rgba.byteOffset, raster.width * raster.height * 4);
    ctx.putImageData(new ImageData(pixels, raster.width, raster.height), 0, 0);
  }, [raster]);
  return <canvas ref={ref} role="img" aria-label={label} />;
}

export default function TiffView({ source, full, fail, page: shownPage }: ViewerProps) {
  const [page, setPage] = useState(Math.max(0, (shownPage ?? 1) - 1));
  const load = usePreviewLoad(`tiff|${source.key}|${page}`, (signal) => rasterOf(source, page, signal));
  // The last raster stays on screen while the next page is decoded, so the pager keeps its place and focus.
  const [shown, setShown] = useState<Raster | null>(null);
  useEffect(() => {
    if (load.state === 'ok') setShown(load.value);
  }, [load]);
  const failed = load.state === 'error' && !shown;
  useFailWhen(failed, fail);
  if (failed) return <NoPreview name={source.name} />;
  if (!shown) return <PreviewLoading />;
  const pages = shown.pages;
  const at = shown.page + 1;
  return (
    <div className={`pv-raster${full ? ' is-full' : ''}`}>
      <div className="pv-picture pv-raster-stage">
        <RgbaCanvas raster={shown} label={pages > 1 ? `${source.name}, ${t('vorschau.page', { page: at, pages })}` : source.name} />
      </div>
      {pages > 1 && (
        <div className="pv-pager" role="group" aria-label={t('vorschau.page', { page: at, pages })}>
          <button type="button" className="fv-btn" aria-disabled={at <= 1} onClick={() => setPage(Math.max(0, shown.page - 1))} aria-label={t('common.previous')} title={t('common.previous')}>
            <ChevronLeft size={16} aria-hidden="true" />
          </button>
          <span aria-live="polite">{t('vorschau.page', { page: at, pages })}</span>
          <button type="button" className="fv-btn" aria-disabled={at >= pages} onClick={() => setPage(Math.min(pages - 1, shown.page + 1))} aria-label={t('common.next2')} title={t('common.next2')}>
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        </div>
      )}
      <InfoRows rows={rasterRows(shown)} />
    </div>
  );
}
