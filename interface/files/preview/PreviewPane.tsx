// The preview pane: shows a source through its stages (the file's own viewer,
// the picture stored in it, the system thumbnail, the Microsoft 365 thumbnail,
// none), moves on when a stage cannot show the file, and keeps a stage the
// user chose per extension.
import { Component, Suspense, useCallback, useEffect, useMemo, useState, type ComponentType, type ErrorInfo, type ReactNode } from 'react';
import { getPlatform } from '../../state/platform/platform';
import { loadable } from '../../kit/loadable';
import { t } from '../../shell/lang';
import { cached } from '../diskCache';
import { kindOf, ONLINE_READ_MAX, previewExt, type PreviewKind } from './kinds';
import { graphContent, graphThumbUrl, hasGraph } from './graph';
import { usePreviewLoad } from './load';
import { memoPreview, type PreviewSource } from './source';
import { previewStages, rememberStage, rememberedStage, type PreviewStage } from './stages';
import { NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';
import { runInWorker } from './worker';
import type { EmbeddedImage } from './embedded';
import './previews.css';

type Viewer = ComponentType<ViewerProps>;
// A viewer's chunk, loaded when first shown, its place showing the loading state until then.
const own = (load: () => Promise<{ default: Viewer }>): Viewer => loadable(load, () => <PreviewLoading />);
const fromViewers = (name: 'PdfView' | 'VectorView' | 'PointCloudView') => own(async () => ({ default: (await import('./viewers'))[name] as Viewer }));
const vector = fromViewers('VectorView');
const fromMedia = (name: 'ImageView' | 'MediaView' | 'FontView' | 'CardView') => own(async () => ({ default: (await import('./MediaViews'))[name] as Viewer }));
const media = fromMedia('MediaView');
const cards = fromMedia('CardView');

/** The own viewer of each kind that has one, loaded when first shown. */
const OWN: Partial<Record<PreviewKind, Viewer>> = {
  pdf: fromViewers('PdfView'),
  dxf: vector,
  dwg: vector,
  geojson: vector,
  kml: vector,
  gpx: vector,
  shape: vector,
  survey: vector,
  pointcloud: fromViewers('PointCloudView'),
  tar: own(() => import('./ArchiveView')),
  mailfile: own(() => import('./MailFileView')),
  image: fromMedia('ImageView'),
  tiff: own(() => import('./TiffView')),
  geotiff: own(() => import('./TiffView')),
  video: media,
  audio: media,
  font: fromMedia('FontView'),
  ics: cards,
  vcf: cards,
  text: own(() => import('./TextView')),
  markdown: own(() => import('./TextView')),
  csv: own(() => import('./TextView')),
  sheet: own(() => import('./SheetView')),
  docx: own(() => import('./DocxView')),
  embedded: (props) => <StageImage {...props} stage="embedded" />,
  epub: (props) => <StageImage {...props} stage="embedded" />,
};

export const OWN_KINDS: ReadonlySet<PreviewKind> = new Set(Object.keys(OWN) as PreviewKind[]);

/** What the stages depend on in this program and on this device. */
function stageEnv() {
  const platform = getPlatform();
  return { graph: hasGraph(), hostPreview: !!platform?.files?.preview, windows: platform?.info.platform === 'windows', viewers: OWN_KINDS };
}

/** An online-only source reads its content from Microsoft 365, at most ONLINE_READ_MAX bytes. */
function readable(source: PreviewSource): PreviewSource {
  if (!source.onlineOnly || !source.webUrl) return source;
  const url = source.webUrl;
  return {
    ...source,
    bytes: () => memoPreview(`online|${source.key}`, async () => ((source.size ?? 0) <= ONLINE_READ_MAX ? graphContent(url) : null)),
    range: undefined,
  };
}

/** Catches a viewer that throws while drawing: the pane moves on instead of breaking. */
class StageBoundary extends Component<{ onError: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(_error: unknown, _info: ErrorInfo) {
    this.props.onError();
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

const STAGE_IMAGE_TYPES = /^image\/(jpeg|png|bmp)$/;

/** The picture stored in the file, found in the worker; raw pixels come back as a PNG. */
async function embeddedPicture(source: PreviewSource): Promise<Blob | null> {
  const bytes = await source.bytes();
  if (!bytes) return null;
  const image = await runInWorker<EmbeddedImage | null>({ task: 'embedded', ext: previewExt(source.name) }, bytes);
  if (!image) return null;
  if (image.mime === 'image/x-rgba') return image.width && image.height ? rgbaPng(image.data, image.width, image.height) : null;
  return STAGE_IMAGE_TYPES.test(image.mime) ? new Blob([image.data as BlobPart], { type: image.mime }) : null;
}

async function rgbaPng(rgba: Uint8Array, width: number, height: number): Promise<Blob | null> {
  if (rgba.length < width * height * 4) return null;
  const canvas = Object.assign(document.createElement('canvas'), { width, height });
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba.subarray(0, width * height * 4)), width, height), 0, 0);
  return new Promise((resolve) => canvas.toBlob((b) => resolve(b), 'image/png'));
}

function stagePicture(source: PreviewSource, stage: 'embedded' | 'windows' | 'm365'): Promise<string | Blob | null> {
  if (stage === 'm365') return graphThumbUrl(source);
  if (stage === 'windows') {
    const shell = getPlatform()?.files?.preview?.shellImage;
    const path = source.localPath;
    if (!shell || !path) return Promise.resolve(null);
    return memoPreview(`shell|${source.key}`, async () => {
      const got = await cached('vorschau-shell', source.key, async () => {
        const bytes = await shell(path, 1024).catch(() => null);
        return bytes?.length ? new Blob([bytes as BlobPart], { type: 'image/png' }) : null;
      });
      return got instanceof Blob ? got : null;
    });
  }
  return memoPreview(`embedded|${source.key}`, async () => {
    // EPUB covers are made again each time (their info rows come with them); other pictures are kept.
    if (previewExt(source.name) === 'epub') return embeddedPicture(source);
    const got = await cached('vorschau-embedded', source.key, () => embeddedPicture(source));
    return got instanceof Blob ? got : null;
  });
}

/** The picture of one stage: embedded, windows or m365. */
export function StageImage({ source, stage, full, fail }: ViewerProps & { stage: 'embedded' | 'windows' | 'm365' }) {
  const load = usePreviewLoad(`${stage}|${source.key}`, () => stagePicture(source, stage));
  const [url, setUrl] = useState<string | null>(null);
  const value = load.state === 'ok' ? load.value : null;
  useEffect(() => {
    if (!value) return setUrl(null);
    if (typeof value === 'string') return setUrl(value);
    const made = URL.createObjectURL(value);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [value]);
  const [broken, setBroken] = useState(false);
  useFailWhen(load.state === 'error' || broken, fail);
  if (load.state === 'error' || broken) return <NoPreview name={source.name} />;
  if (!url) return <PreviewLoading />;
  return (
    <div className={`pv-picture${full ? ' is-full' : ''}`}>
      <img src={url} alt={`${t(`vorschau.stage.${stage}`)}: ${source.name}`} onError={() => setBroken(true)} />
    </div>
  );
}

/** Whether the pane has more to show for this source than its last stage. */
export function offersPreview(source: PreviewSource): boolean {
  return previewStages(source, stageEnv())[0] !== 'none';
}

export interface PreviewPaneProps {
  source: PreviewSource;
  /** The enlarged view. */
  full?: boolean;
  /** The page a content hit shows first. */
  page?: number;
  /** What the last stage shows (the files view shows the file's icon and type). */
  none?: ReactNode;
}

export function PreviewPane({ source: given, full = false, page, none }: PreviewPaneProps) {
  const source = useMemo(() => readable(given), [given]);
  const kind = kindOf(source.name, source.mime);
  const ext = previewExt(source.name);
  const stages = useMemo(() => previewStages(source, stageEnv()), [source]);
  const [chosen, setChosen] = useState<{ key: string; stage: PreviewStage }>(() => ({ key: source.key, stage: rememberedStage(ext, stages) }));
  // Stages that could not show this source: passed over until the source changes.
  const [failed, setFailed] = useState<{ key: string; stages: ReadonlySet<PreviewStage> }>({ key: source.key, stages: new Set() });
  const gone = failed.key === source.key ? failed.stages : new Set<PreviewStage>();
  const wanted = chosen.key === source.key ? chosen.stage : rememberedStage(ext, stages);
  const stage = [wanted, ...stages].find((s) => stages.includes(s) && !gone.has(s)) ?? 'none';
  const fail = useCallback(() => {
    setFailed((f) => ({ key: source.key, stages: new Set([...(f.key === source.key ? f.stages : []), stage]) }));
  }, [source.key, stage]);
  const choose = (s: PreviewStage) => {
    rememberStage(ext, s, stages);
    setChosen({ key: source.key, stage: s });
    setFailed({ key: source.key, stages: new Set() });
  };
  const offered = stages.filter((s) => s === stage || !gone.has(s));
  const Own = kind ? OWN[kind] : undefined;
  let body: ReactNode;
  if (stage === 'own' && Own && kind) body = <Own source={source} kind={kind} full={full} fail={fail} page={page} nested={(inner) => <PreviewPane source={inner} full={full} />} />;
  else if (stage === 'embedded' || stage === 'windows' || stage === 'm365') body = <StageImage source={source} kind={kind ?? 'embedded'} full={full} fail={fail} stage={stage} />;
  else body = none ?? <NoPreview name={source.name} />;
  return (
    <div className={`pv-pane${full ? ' is-full' : ''}`}>
      {offered.length > 1 && (
        <div className="pv-stages" role="radiogroup" aria-label={t('vorschau.origin')}>
          {offered.map((s) => (
            <button
              key={s}
              type="button"
              role="radio"
              aria-checked={s === stage}
              tabIndex={s === stage ? 0 : -1}
              className={`pv-stage-btn${s === stage ? ' is-on' : ''}`}
              title={t(`vorschau.stageTip.${s}`)}
              onClick={() => choose(s)}
              onKeyDown={(e) => {
                const step = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
                if (!step) return;
                e.preventDefault();
                e.stopPropagation();
                const at = offered.indexOf(s);
                const next = offered[(at + step + offered.length) % offered.length];
                choose(next);
                const group = e.currentTarget.parentElement;
                requestAnimationFrame(() => group?.querySelector<HTMLButtonElement>('[aria-checked="true"]')?.focus());
              }}
            >
              {t(`vorschau.stage.${s}`)}
            </button>
          ))}
        </div>
      )}
      <StageBoundary key={`${source.key}|${stage}`} onError={fail}>
        <Suspense fallback={<PreviewLoading />}>{body}</Suspense>
      </StageBoundary>
    </div>
  );
}
