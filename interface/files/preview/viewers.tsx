// The viewers the files view shows beside and over its list for PDF files,
// CAD drawings and point clouds. Each reads through the node's content, shows
// "No preview for …" when the file cannot be read, and never throws.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight, ExternalLink, FileWarning, Layers, Maximize } from 'lucide-react';
import type { FileNode } from '../../state/core/records';
import { formatNumber } from '../../state/core/format';
import { getPlatform } from '../../state/platform/platform';
import { t } from '../../shell/lang';
import { localPathOf, openLocal } from '../mirror';
import { kindOf, previewExt, withinLimit, type PreviewKind } from './kinds';
import { memoPreview, nodeBytes, sourceKey } from './source';
import { observeWidth, usePreviewLoad } from './load';
import { drawPdfPage, openPdf } from './pdf';
import { runInWorker } from './worker';
import type { VectorModel } from './vector';
import { drawVector, fitCamera, type Camera } from './drawVector';
import { pointCloudSummary, pointRows, type PointCloudInfo } from './points';
import './previews.css';

/** The kinds these viewers take. */
const OWN: ReadonlySet<PreviewKind> = new Set(['pdf', 'dxf', 'dwg', 'pointcloud']);

/** Whether one of these viewers takes the file (stored or on disk, within its kind's size limit). */
export function ownPreviewKind(node: FileNode): PreviewKind | null {
  if (node.kind !== 'file' || node.content?.type === 'generated') return null;
  const kind = kindOf(node.name, node.mime);
  return kind && OWN.has(kind) && withinLimit(kind, node.size) ? kind : null;
}

export function NoPreview({ node }: { node: FileNode }) {
  return (
    <div className="fvp-none pv-none" role="status">
      <FileWarning size={40} aria-hidden="true" />
      <p>{t('vorschau.noPreview', { ext: previewExt(node.name).toUpperCase() || node.name })}</p>
    </div>
  );
}

function Loading() {
  return <div className="pv-loading" aria-busy="true" />;
}

function InfoRows({ rows }: { rows: [string, string][] }) {
  if (!rows.length) return null;
  return (
    <dl className="pv-info">
      {rows.map(([k, v]) => (
        <div key={k} className="pv-info-row">
          <dt>{t(`vorschau.info.${k}`)}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

/** The viewer for the node's kind, or null when none of these takes it. */
export function KindPreview({ node, full = false, shownPage }: { node: FileNode; full?: boolean; shownPage?: number }): ReactNode {
  const kind = ownPreviewKind(node);
  if (kind === 'pdf') return <PdfView key={sourceKey(node)} node={node} full={full} shownPage={shownPage} />;
  if (kind === 'dxf' || kind === 'dwg') return <VectorView key={sourceKey(node)} node={node} kind={kind} full={full} />;
  if (kind === 'pointcloud') return <PointCloudView key={sourceKey(node)} node={node} />;
  return null;
}

// ---------------------------------------------------------------- PDF

function PdfView({ node, full, shownPage }: { node: FileNode; full: boolean; shownPage?: number }) {
  const key = sourceKey(node);
  const load = usePreviewLoad(key, () => openPdf(key, () => nodeBytes(node)));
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
        canvas.setAttribute('aria-label', `${node.name}, ${t('vorschau.page', { page, pages })}`);
        stage.current.replaceChildren(canvas);
      },
      () => live && setBroken(true),
    );
    return () => {
      live = false;
    };
  }, [doc, page, width, full, node.name, pages]);
  if (load.state === 'error' || broken) return <NoPreview node={node} />;
  if (load.state === 'loading') return <Loading />;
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

async function drawingBytes(node: FileNode, kind: PreviewKind): Promise<Uint8Array | null> {
  if (kind !== 'dwg') return nodeBytes(node);
  // A DWG only the host can read: it converts the file on disk to DXF text.
  const dwg = getPlatform()?.files?.preview?.dwgToDxf;
  const path = localPathOf(node);
  if (!dwg || !path || node.cloud === 'online') return null;
  return dwg(path);
}

export function vectorModelOf(node: FileNode, kind: PreviewKind): Promise<VectorModel | null> {
  return memoPreview(`vector|${kind}|${sourceKey(node)}`, async () => {
    const bytes = await drawingBytes(node, kind);
    if (!bytes) return null;
    const model = await runInWorker<VectorModel>({ task: 'dxf', label: kind === 'dwg' ? 'DWG' : 'DXF' }, bytes);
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

function VectorView({ node, kind, full }: { node: FileNode; kind: PreviewKind; full: boolean }) {
  const load = usePreviewLoad(`${kind}|${sourceKey(node)}`, () => vectorModelOf(node, kind));
  const model = load.state === 'ok' ? load.value : null;
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const cam = useRef<Camera | null>(null);
  const frame = useRef(0);
  const [hidden, setHidden] = useState<ReadonlySet<number>>(new Set());
  const [layersOpen, setLayersOpen] = useState(false);

  const draw = useMemo(
    () => () => {
      cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => {
        const el = stage.current;
        const cv = canvas.current;
        if (!el || !cv || !model) return;
        const w = el.clientWidth;
        const h = el.clientHeight;
        const ratio = window.devicePixelRatio || 1;
        if (cv.width !== Math.round(w * ratio) || cv.height !== Math.round(h * ratio)) {
          cv.width = Math.round(w * ratio);
          cv.height = Math.round(h * ratio);
        }
        cam.current ??= fitCamera(model.view, w, h, model.geographic);
        const ctx = cv.getContext('2d');
        if (!ctx) return;
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
        ctx.clearRect(0, 0, w, h);
        drawVector(ctx, model, cam.current, w, h, { ...themeOf(el), hidden });
      });
    },
    [model, hidden],
  );
  const fit = () => {
    cam.current = null;
    draw();
  };
  useEffect(() => {
    if (!stage.current) return;
    return observeWidth(stage.current, () => {
      cam.current = null;
      draw();
    });
  }, [draw]);
  useEffect(draw, [draw]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    // Not a React handler: the wheel must be able to stop the pane from scrolling.
    const onWheel = (e: WheelEvent) => {
      if (!cam.current) return;
      e.preventDefault();
      const r = el.getBoundingClientRect();
      zoomAt(cam.current, Math.exp(-0.0015 * e.deltaY), e.clientX - r.left - r.width / 2, e.clientY - r.top - r.height / 2);
      draw();
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [draw, model]);

  if (load.state === 'error') return <NoPreview node={node} />;
  if (load.state === 'loading' || !model) return <Loading />;
  const withElements = model.layers.map((l, i) => [l, i] as const).filter(([l]) => l.count > 0);
  const pan = (dx: number, dy: number) => {
    if (!cam.current) return;
    cam.current.cx -= dx / cam.current.scale;
    cam.current.cy += dy / cam.current.scale;
    draw();
  };
  return (
    <div className={`pv-vector${full ? ' is-full' : ''}`}>
      <div className="pv-tools" role="toolbar" aria-label={t('vorschau.drawing')}>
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
                  <span className="pv-layer-name">{l.name}</span>
                  <span className="pv-layer-count">{formatNumber(l.count)}</span>
                </label>
              </li>
            );
          })}
        </ul>
      )}
      <div
        ref={stage}
        className="pv-stage"
        tabIndex={0}
        role="img"
        aria-label={`${t('vorschau.drawing')}: ${node.name}`}
        title={model.truncated ? t('vorschau.truncated') : undefined}
        onDoubleClick={fit}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          const el = e.currentTarget;
          el.setPointerCapture(e.pointerId);
          let x = e.clientX;
          let y = e.clientY;
          const move = (ev: PointerEvent) => {
            pan(ev.clientX - x, ev.clientY - y);
            x = ev.clientX;
            y = ev.clientY;
          };
          const up = () => {
            el.removeEventListener('pointermove', move);
            el.removeEventListener('pointerup', up);
            el.removeEventListener('pointercancel', up);
          };
          el.addEventListener('pointermove', move);
          el.addEventListener('pointerup', up);
          el.addEventListener('pointercancel', up);
        }}
        onKeyDown={(e) => {
          const step = 40;
          const keys: Record<string, () => void> = {
            '+': () => cam.current && (zoomAt(cam.current, 1.25, 0, 0), draw()),
            '=': () => cam.current && (zoomAt(cam.current, 1.25, 0, 0), draw()),
            '-': () => cam.current && (zoomAt(cam.current, 0.8, 0, 0), draw()),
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

/** Zooms by `factor` keeping the drawing point under the screen offset (from the stage's centre) in place. */
function zoomAt(cam: Camera, factor: number, ox: number, oy: number) {
  const x = cam.cx + ox / cam.scale;
  const y = cam.cy - oy / cam.scale;
  cam.scale *= factor;
  cam.cx = x - ox / cam.scale;
  cam.cy = y + oy / cam.scale;
}

// ---------------------------------------------------------------- point clouds

function PointCloudView({ node }: { node: FileNode }) {
  const load = usePreviewLoad<PointCloudInfo>(`points|${sourceKey(node)}`, () => pointCloudSummary(node));
  if (load.state === 'error') return <NoPreview node={node} />;
  if (load.state === 'loading') return <Loading />;
  const info = load.value;
  const tip = t(info.partial ? 'vorschau.samplePartial' : 'vorschau.sampleInfo', { count: formatNumber(info.sampled) });
  return (
    <div className="pv-points">
      {info.png && (
        <div className="pv-points-pic">
          <img src={`data:image/png;base64,${info.png}`} alt={`${t('vorschau.topView')}: ${node.name}`} title={tip} width={info.width} height={info.height} />
        </div>
      )}
      <InfoRows rows={pointRows(info, (k, v) => t(k, v))} />
      {getPlatform()?.files && localPathOf(node) && (
        <div className="pv-tools">
          <button type="button" className="fv-btn" onClick={() => void openLocal(node)}>
            <ExternalLink size={14} aria-hidden="true" />
            <span>{t('vorschau.openInProgram')}</span>
          </button>
        </div>
      )}
    </div>
  );
}
