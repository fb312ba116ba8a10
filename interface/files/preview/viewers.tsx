// The viewers of the preview pane for PDF files, drawings and geodata, and
// point clouds. Each reads through its preview source, calls fail when the file
// cannot be shown (the pane then moves to its next stage), and never throws.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight, ExternalLink, FileWarning, Layers, Maximize, Table2 } from 'lucide-react';
import { formatNumber } from '../../state/core/format';
import { getPlatform } from '../../state/platform/platform';
import { t } from '../../shell/lang';
import { openLocal } from '../mirror';
import { previewExt, type PreviewKind } from './kinds';
import { SHAPE_SIBLINGS, headBytes, memoPreview, pathOf, type PreviewSource } from './source';
import { observeWidth, usePreviewLoad } from './load';
import { drawPdfPage, openPdf } from './pdf';
import { runInWorker } from './worker';
import { decodeDrawingText } from './text';
import type { VectorModel, VectorTable } from './vector';
import { fitCamera, pictureMoved, runSliced, vectorSteps, type Camera } from './drawVector';
import { pointCloudSummary, pointRows, type PointCloudInfo } from './points';
import './previews.css';

/** What every viewer receives from the preview pane. */
export interface ViewerProps {
  source: PreviewSource;
  kind: PreviewKind;
  full: boolean;
  /** Called once when the file cannot be shown: the pane moves to its next stage. */
  fail: () => void;
  /** The page to show first (a content hit's page in the full view). */
  page?: number;
  /** Shows a source found inside this one (an archive entry, an attachment of a mail file) in the pane. */
  nested?: (source: PreviewSource) => ReactNode;
}

export function NoPreview({ name }: { name: string }) {
  return (
    <div className="fvp-none pv-none" role="status">
      <FileWarning size={40} aria-hidden="true" />
      <p>{t('vorschau.noPreview', { ext: previewExt(name).toUpperCase() || name })}</p>
    </div>
  );
}

export function PreviewLoading() {
  return <div className="pv-loading" aria-busy="true" />;
}

/** Rows labelled by "vorschau.info." + key when that text exists, else by the key itself. */
export function InfoRows({ rows }: { rows: [string, string][] }) {
  if (!rows.length) return null;
  return (
    <dl className="pv-info">
      {rows.map(([k, v]) => {
        const label = t(`vorschau.info.${k}`);
        return (
          <div key={k} className="pv-info-row">
            <dt>{label === `vorschau.info.${k}` ? k : label}</dt>
            <dd>{v}</dd>
          </div>
        );
      })}
    </dl>
  );
}

/** Calls fail once when the condition turns true. */
export function useFailWhen(condition: boolean, fail: () => void): void {
  const done = useRef(false);
  useEffect(() => {
    if (condition && !done.current) {
      done.current = true;
      fail();
    }
  }, [condition, fail]);
}

// ---------------------------------------------------------------- PDF

export function PdfView({ source, full, fail, page: shownPage }: ViewerProps) {
  const key = source.key;
  const load = usePreviewLoad(key, () => openPdf(key, () => pdfBytes(source)));
  const [page, setPage] = useState(shownPage ?? 1);
  // The find bar of a content hit shows the page of its spot.
  useEffect(() => {
    if (shownPage) setPage(shownPage);
  }, [shownPage]);
  const [width, setWidth] = useState(0);
  const [broken, setBroken] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const doc = load.state === 'ok' ? load.value : null;
  const pages = doc?.numPages ?? 0;
  useEffect(() => (box.current ? observeWidth(box.current, setWidth) : undefined), [load.state]);
  useEffect(() => {
    if (!doc || width < 40 || !stage.current) return;
    let live = true;
    // A fresh canvas per drawing: PDF.js refuses two drawings on one canvas at once.
    const canvas = document.createElement('canvas');
    const room = full ? Math.max(200, (box.current?.clientHeight ?? 600) - 16) : 420;
    drawPdfPage(doc, page, canvas, width - 24, room).then(
      (size) => {
        if (!live || !stage.current) return;
        canvas.style.width = `${Math.round(size.width)}px`;
        canvas.style.height = `${Math.round(size.height)}px`;
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', `${source.name}, ${t('vorschau.page', { page, pages })}`);
        stage.current.replaceChildren(canvas);
      },
      () => live && setBroken(true),
    );
    return () => {
      live = false;
    };
  }, [doc, page, width, full, source.name, pages]);
  useFailWhen(load.state === 'error' || broken, fail);
  if (load.state === 'error' || broken) return <NoPreview name={source.name} />;
  if (load.state === 'loading') return <PreviewLoading />;
  return (
    <div className={`pv-pdf${full ? ' is-full' : ''}`}>
      <div ref={box} className="pv-pdf-box">
        <div ref={stage} className="pv-pdf-stage" />
      </div>
      {full && pages > 1 && (
        // aria-disabled rather than disabled: a button that turns disabled under the focus would drop it out of quick look.
        <div className="pv-pager" role="group" aria-label={t('vorschau.page', { page, pages })}>
          <button type="button" className="fv-btn" aria-disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))} aria-label={t('common.previous')} title={t('common.previous')}>
            <ChevronLeft size={16} aria-hidden="true" />
          </button>
          <span aria-live="polite">{t('vorschau.page', { page, pages })}</span>
          <button type="button" className="fv-btn" aria-disabled={page >= pages} onClick={() => setPage((p) => Math.min(pages, p + 1))} aria-label={t('common.next2')} title={t('common.next2')}>
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        </div>
      )}
      {!full && pages > 1 && <p className="pv-caption">{t('vorschau.page', { page: 1, pages })}</p>}
    </div>
  );
}

// ---------------------------------------------------------------- drawings

/** A PDF-compatible Illustrator file shows as PDF only when it begins with "%PDF-". */
async function pdfBytes(source: PreviewSource): Promise<Uint8Array | null> {
  if (previewExt(source.name) === 'ai') {
    const head = await headBytes(source, 5);
    if (!head || new TextDecoder('latin1').decode(head) !== '%PDF-') return null;
  }
  return source.bytes();
}

async function drawingBytes(source: PreviewSource, kind: PreviewKind): Promise<Uint8Array | null> {
  if (kind !== 'dwg') return source.bytes();
  // A DWG only the host can read: it converts the file on disk to DXF text.
  const dwg = getPlatform()?.files?.preview?.dwgToDxf;
  const path = await pathOf(source);
  if (!dwg || !path) return null;
  return dwg(path);
}

/** The worker task of each drawing kind this viewer parses there. */
const VECTOR_TASK: Partial<Record<PreviewKind, string>> = { dxf: 'dxf', dwg: 'dxf', geojson: 'geojson', survey: 'survey', kml: 'xmlgeo', gpx: 'xmlgeo', shape: 'shape' };

/** A shapefile's attributes, projection and code page lie in files beside it; a missing one is left out. */
async function shapeSiblings(source: PreviewSource): Promise<{ dbf: Uint8Array | null; prj: string | null; cpg: string | null }> {
  const read = (ext: string) => source.sibling?.(ext).catch(() => null) ?? Promise.resolve(null);
  const [dbf, prj, cpg] = await Promise.all(SHAPE_SIBLINGS.map(read));
  return { dbf, prj: prj ? decodeDrawingText(prj) : null, cpg: cpg ? decodeDrawingText(cpg) : null };
}

export function vectorModelOf(source: PreviewSource, kind: PreviewKind): Promise<VectorModel | null> {
  const task = VECTOR_TASK[kind];
  if (!task) return Promise.resolve(null);
  return memoPreview(`vector|${kind}|${source.key}`, async () => {
    const bytes = await drawingBytes(source, kind);
    if (!bytes) return null;
    const siblings = kind === 'shape' ? await shapeSiblings(source) : {};
    const model = await runInWorker<VectorModel>({ task, label: kind === 'dwg' ? 'DWG' : 'DXF', ext: previewExt(source.name), ...siblings }, bytes);
    return model.paths.length || model.points.length || model.texts.length ? model : null;
  });
}

/** Foreground colour and whether the background is light, read from the element's theme. */
function themeOf(el: HTMLElement): { foreground: string; lightBackground: boolean } {
  const cs = getComputedStyle(el);
  const rgb = (cs.backgroundColor.match(/[\d.]+/g) ?? ['255', '255', '255']).map(Number);
  const lum = (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) / 255;
  return { foreground: cs.color, lightBackground: lum > 0.5 };
}

export function VectorView({ source, kind, full, fail }: ViewerProps) {
  const load = usePreviewLoad(`${kind}|${source.key}`, () => vectorModelOf(source, kind));
  const model = load.state === 'ok' ? load.value : null;
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const cam = useRef<Camera | null>(null);
  const frame = useRef(0);
  // The picture drawn last and the camera it was drawn with: while the camera moves it stands
  // in, moved and scaled, and the drawing itself is redrawn in short slices when the move ends.
  const shown = useRef<{ cam: Camera; bitmap: HTMLCanvasElement } | null>(null);
  const stopDrawing = useRef<() => void>(() => {});
  const stageWidth = useRef(-1);
  const [hidden, setHidden] = useState<ReadonlySet<number>>(new Set());
  const [layersOpen, setLayersOpen] = useState(false);
  const [showTable, setShowTable] = useState(false);

  const view = useMemo(() => {
    /** The stage's size in pixels, the canvas sized to it (which clears it when it changes). */
    const sized = () => {
      const el = stage.current;
      const cv = canvas.current;
      if (!el || !cv) return null;
      const w = el.clientWidth;
      const h = el.clientHeight;
      const ratio = window.devicePixelRatio || 1;
      if (cv.width !== Math.round(w * ratio) || cv.height !== Math.round(h * ratio)) {
        cv.width = Math.round(w * ratio);
        cv.height = Math.round(h * ratio);
      }
      return { el, cv, w, h, ratio };
    };
    /** Shows the last picture where the current camera puts it. */
    const present = () => {
      const at = sized();
      const pic = shown.current;
      const ctx = at?.cv.getContext('2d');
      if (!at || !ctx || !cam.current) return;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, at.cv.width, at.cv.height);
      if (!pic || pic.bitmap.width !== at.cv.width || pic.bitmap.height !== at.cv.height) return;
      const m = pictureMoved(pic.cam, cam.current, at.w, at.h, model?.geographic);
      ctx.setTransform(at.ratio, 0, 0, at.ratio, 0, 0);
      ctx.drawImage(pic.bitmap, m.x, m.y, m.w, m.h);
    };
    const presentSoon = () => {
      cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(present);
    };
    /** Draws the model under the current camera into a picture of its own, slice by slice, then shows it. */
    const redraw = () => {
      stopDrawing.current();
      const at = sized();
      if (!at || !model) return;
      cam.current ??= fitCamera(model.view, at.w, at.h, model.geographic);
      const back = document.createElement('canvas');
      back.width = at.cv.width;
      back.height = at.cv.height;
      const ctx = back.getContext('2d');
      if (!ctx) return;
      ctx.setTransform(at.ratio, 0, 0, at.ratio, 0, 0);
      const drawnWith = { ...cam.current };
      // Busy while slices are still to come; set on the element itself, since a render per slice would cost more than the slice.
      at.el.setAttribute('aria-busy', 'true');
      stopDrawing.current = runSliced(vectorSteps(ctx, model, drawnWith, at.w, at.h, { ...themeOf(at.el), hidden }), () => {
        at.el.setAttribute('aria-busy', 'false');
        shown.current = { cam: drawnWith, bitmap: back };
        cancelAnimationFrame(frame.current);
        present();
      });
    };
    /** After a change of the camera: the picture moves at once, the drawing follows. */
    const moved = () => {
      presentSoon();
      redraw();
    };
    return { present, presentSoon, redraw, moved };
  }, [model, hidden]);
  const fit = () => {
    cam.current = null;
    view.redraw();
  };
  // Another drawing starts from its own fit, without the last one's picture standing in.
  useEffect(() => {
    shown.current = null;
    cam.current = null;
    stageWidth.current = -1;
  }, [model]);
  // A new width fits the drawing again; a layer switched on or off keeps the user's pan and zoom.
  useEffect(() => {
    if (!stage.current) return;
    return observeWidth(stage.current, (w) => {
      if (w !== stageWidth.current) cam.current = null;
      stageWidth.current = w;
      view.redraw();
    });
  }, [view]);
  useEffect(() => view.redraw(), [view]);
  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      stopDrawing.current();
    },
    [],
  );
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    // Not a React handler: the wheel must be able to stop the pane from scrolling.
    const onWheel = (e: WheelEvent) => {
      if (!cam.current) return;
      e.preventDefault();
      const r = el.getBoundingClientRect();
      zoomAt(cam.current, Math.exp(-0.0015 * e.deltaY), e.clientX - r.left - r.width / 2, e.clientY - r.top - r.height / 2);
      view.moved();
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [view, model]);

  useFailWhen(load.state === 'error', fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (load.state === 'loading' || !model) return <PreviewLoading />;
  const withElements = model.layers.map((l, i) => [l, i] as const).filter(([l]) => l.count > 0);
  const pan = (dx: number, dy: number) => {
    if (!cam.current) return;
    cam.current.cx -= dx / cam.current.scale;
    cam.current.cy += dy / cam.current.scale;
    view.moved();
  };
  return (
    <div className={`pv-vector${full ? ' is-full' : ''}`}>
      <div className="pv-tools" role="toolbar" aria-label={t('vorschau.drawing')}>
        {model.table && model.table.columns.length > 0 && (
          <button type="button" className="fv-btn" aria-pressed={showTable} onClick={() => setShowTable((v) => !v)}>
            <Table2 size={14} aria-hidden="true" />
            <span>{t('common.table')}</span>
          </button>
        )}
        {withElements.length > 1 && (
          <button type="button" className="fv-btn" aria-expanded={layersOpen} onClick={() => setLayersOpen((o) => !o)}>
            <Layers size={14} aria-hidden="true" />
            <span>{t('vorschau.layers')}</span>
          </button>
        )}
        <button type="button" className="fv-btn" onClick={fit}>
          <Maximize size={14} aria-hidden="true" />
          <span>{t('vorschau.fit')}</span>
        </button>
      </div>
      {layersOpen && (
        <ul className="pv-layers" aria-label={t('vorschau.layers')}>
          {withElements.map(([l, i]) => {
            const on = l.visible !== hidden.has(i);
            return (
              <li key={l.name}>
                <label>
                  <input
                    type="checkbox"
                    checked={on}
                    onChange={() =>
                      setHidden((h) => {
                        const next = new Set(h);
                        if (next.has(i)) next.delete(i);
                        else next.add(i);
                        return next;
                      })
                    }
                  />
                  <span className="pv-swatch" style={{ background: l.color ?? 'currentColor' }} aria-hidden="true" />
                  <span className="pv-layer-name">{model.kind === 'geo' ? t(`vorschau.layer.${l.name}`) : l.name}</span>
                  <span className="pv-layer-count">{formatNumber(l.count)}</span>
                </label>
              </li>
            );
          })}
        </ul>
      )}
      {showTable && model.table && <AttributeTable table={model.table} />}
      <div
        ref={stage}
        hidden={showTable}
        className="pv-stage"
        tabIndex={0}
        role="img"
        aria-label={`${t('vorschau.drawing')}: ${source.name}`}
        title={model.truncated ? t('vorschau.truncated') : undefined}
        onDoubleClick={fit}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          const el = e.currentTarget;
          el.setPointerCapture(e.pointerId);
          const startX = e.clientX;
          const startY = e.clientY;
          const start = cam.current ? { ...cam.current } : null;
          // While the pointer moves, the picture drawn last is moved; the drawing is redrawn when it is let go.
          stopDrawing.current();
          let dx = 0;
          let dy = 0;
          const move = (ev: PointerEvent) => {
            dx = ev.clientX - startX;
            dy = ev.clientY - startY;
            if (!start || !cam.current) return;
            cam.current.cx = start.cx - dx / start.scale;
            cam.current.cy = start.cy + dy / start.scale;
            view.presentSoon();
          };
          const up = () => {
            el.removeEventListener('pointermove', move);
            el.removeEventListener('pointerup', up);
            el.removeEventListener('pointercancel', up);
            view.redraw();
          };
          el.addEventListener('pointermove', move);
          el.addEventListener('pointerup', up);
          el.addEventListener('pointercancel', up);
        }}
        onKeyDown={(e) => {
          const step = 40;
          const keys: Record<string, () => void> = {
            '+': () => cam.current && (zoomAt(cam.current, 1.25, 0, 0), view.moved()),
            '=': () => cam.current && (zoomAt(cam.current, 1.25, 0, 0), view.moved()),
            '-': () => cam.current && (zoomAt(cam.current, 0.8, 0, 0), view.moved()),
            '0': fit,
            ArrowLeft: () => pan(step, 0),
            ArrowRight: () => pan(-step, 0),
            ArrowUp: () => pan(0, step),
            ArrowDown: () => pan(0, -step),
          };
          const run = keys[e.key];
          if (!run || e.ctrlKey || e.metaKey || e.altKey) return;
          e.preventDefault();
          e.stopPropagation();
          run();
        }}
      >
        <canvas ref={canvas} aria-hidden="true" />
      </div>
      <InfoRows rows={model.info.map(([k, v]) => [k, k === 'objects' || k === 'layers' ? formatNumber(Number(v)) : v])} />
    </div>
  );
}

const NAMED_COLUMNS = new Set(['id', 'e', 'n', 'h', 'code', 'hz', 'v', 'sd', 'hd', 'th']);
const NUMERIC = /^[+-]?\d+(\.\d+)?$/;

/** The attributes or points of a model, the first rows of many. */
function AttributeTable({ table }: { table: VectorTable }) {
  const more = table.rows.length < table.total;
  return (
    <div className="pv-table-box" tabIndex={0} role="region" aria-label={t('common.table')} title={more ? t('vorschau.firstRows', { count: formatNumber(table.rows.length), total: formatNumber(table.total) }) : undefined}>
      <table className="pv-table">
        <thead>
          <tr>
            {table.columns.map((c) => (
              <th key={c} scope="col">
                {NAMED_COLUMNS.has(c) ? t(`vorschau.col.${c}`) : c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {table.rows.map((r, i) => (
            <tr key={i}>
              {r.map((v, j) => (
                <td key={j} className={NUMERIC.test(v) ? 'is-num' : undefined}>
                  {v}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** Zooms by `factor` keeping the drawing point under the screen offset (from the stage's centre) in place. */
function zoomAt(cam: Camera, factor: number, ox: number, oy: number) {
  const x = cam.cx + ox / cam.scale;
  const y = cam.cy - oy / cam.scale;
  cam.scale *= factor;
  cam.cx = x - ox / cam.scale;
  cam.cy = y + oy / cam.scale;
}

// ---------------------------------------------------------------- point clouds

export function PointCloudView({ source, fail }: ViewerProps) {
  const load = usePreviewLoad<PointCloudInfo>(`points|${source.key}`, () => pointCloudSummary(source));
  useFailWhen(load.state === 'error', fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (load.state === 'loading') return <PreviewLoading />;
  const info = load.value;
  const tip = t(info.partial ? 'vorschau.samplePartial' : 'vorschau.sampleInfo', { count: formatNumber(info.sampled) });
  return (
    <div className="pv-points">
      {info.png && (
        <div className="pv-points-pic">
          {/* Decoded off the page's thread: a 1024-pixel picture would otherwise hold the frame it arrives in. */}
          <img decoding="async" src={`data:image/png;base64,${info.png}`} alt={`${t('vorschau.topView')}: ${source.name}`} title={tip} width={info.width} height={info.height} />
        </div>
      )}
      <InfoRows rows={pointRows(info, (k, v) => t(k, v))} />
      {getPlatform()?.files && source.node && source.localPath && (
        <div className="pv-tools">
          <button type="button" className="fv-btn" onClick={() => void openLocal(source.node!)}>
            <ExternalLink size={14} aria-hidden="true" />
            <span>{t('vorschau.openInProgram')}</span>
          </button>
        </div>
      )}
    </div>
  );
}
