// Images, video and audio by object address, fonts as a face of their own,
// and calendar and contact cards. Each calls fail when its element cannot
// show the file.
import { useEffect, useMemo, useState, type CSSProperties } from 'react';
import { t } from '../../shell/lang';
import { loadBlob } from '../blobs';
import { CalendarFileView, ContactFileView } from '../attach/FileCards';
import '../attach/attach.css';
import { previewExt } from './kinds';
import { usePreviewLoad } from './load';
import { decodeDrawingText } from './text';
import type { PreviewSource } from './source';
import { NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';

const IMAGE_TYPES: Record<string, string> = { svg: 'image/svg+xml', png: 'image/png', gif: 'image/gif', webp: 'image/webp', avif: 'image/avif', bmp: 'image/bmp', ico: 'image/x-icon', apng: 'image/apng' };

export function imageMime(source: Pick<PreviewSource, 'name' | 'mime'>): string {
  if (source.mime?.startsWith('image/')) return source.mime;
  return IMAGE_TYPES[previewExt(source.name)] ?? 'image/jpeg';
}

/** An object address of the source's content with this type, made while shown. */
export function useSourceUrl(source: PreviewSource, mime: string): { url: string | null; failed: boolean } {
  const [state, setState] = useState<{ url: string | null; failed: boolean }>({ url: null, failed: false });
  useEffect(() => {
    let live = true;
    let made: string | null = null;
    setState({ url: null, failed: false });
    void (async () => {
      const node = source.node;
      // A stored blob is used as it is, without reading it into memory.
      const blob = node?.content?.type === 'blob' && !source.onlineOnly ? await loadBlob(node.content.key).catch(() => undefined) : undefined;
      const bytes = blob ? null : await source.bytes().catch(() => null);
      if (!live) return;
      if (!blob && !bytes) return setState({ url: null, failed: true });
      made = URL.createObjectURL(blob ? new Blob([blob], { type: mime }) : new Blob([bytes as BlobPart], { type: mime }));
      setState({ url: made, failed: false });
    })();
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [source, mime]);
  return state;
}

export function ImageView({ source, full, fail }: ViewerProps) {
  const { url, failed } = useSourceUrl(source, imageMime(source));
  const [broken, setBroken] = useState(false);
  useFailWhen(failed || broken, fail);
  if (failed || broken) return <NoPreview name={source.name} />;
  if (!url) return <PreviewLoading />;
  return (
    <div className={`pv-picture${full ? ' is-full' : ''}`}>
      <img src={url} alt={source.name} onError={() => setBroken(true)} />
    </div>
  );
}

export function MediaView({ source, kind, full, fail }: ViewerProps) {
  const video = kind === 'video';
  const mime = source.mime && /^(video|audio)\//.test(source.mime) ? source.mime : video ? 'video/mp4' : 'audio/mpeg';
  const { url, failed } = useSourceUrl(source, mime);
  const [broken, setBroken] = useState(false);
  useFailWhen(failed || broken, fail);
  if (failed || broken) return <NoPreview name={source.name} />;
  if (!url) return <PreviewLoading />;
  return (
    <div className={`pv-media${full ? ' is-full' : ''}`}>
      {video ? <video src={url} controls aria-label={source.name} onError={() => setBroken(true)} /> : <audio src={url} controls aria-label={source.name} onError={() => setBroken(true)} />}
    </div>
  );
}

let fontNumber = 0;

export function FontView({ source, full, fail }: ViewerProps) {
  const family = useMemo(() => `dv-vorschau-${++fontNumber}`, []);
  const load = usePreviewLoad(`font|${source.key}|${family}`, async () => {
    const bytes = await source.bytes();
    if (!bytes) return null;
    const face = new FontFace(family, bytes.slice().buffer);
    await face.load();
    return face;
  });
  const face = load.state === 'ok' ? load.value : null;
  useEffect(() => {
    if (!face) return;
    document.fonts.add(face);
    return () => {
      document.fonts.delete(face);
    };
  }, [face]);
  const [sample, setSample] = useState('');
  useFailWhen(load.state === 'error', fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (!face) return <PreviewLoading />;
  const style: CSSProperties = { fontFamily: `"${family}"` };
  const text = sample || t('vorschau.fontSample');
  return (
    <div className={`pv-font${full ? ' is-full' : ''}`}>
      <label className="pv-font-input">
        <span>{t('vorschau.fontSampleLabel')}</span>
        <input type="text" value={sample} placeholder={t('vorschau.fontSample')} onChange={(e) => setSample(e.target.value)} />
      </label>
      <div style={style} className="pv-font-lines">
        <p>ABCDEFGHIJKLMNOPQRSTUVWXYZ ÄÖÜ</p>
        <p>abcdefghijklmnopqrstuvwxyz äöüß</p>
        <p>0123456789 €&amp;@?!</p>
      </div>
      {[48, 32, 24, 16, 12].map((px) => (
        <p key={px} className="pv-font-sample">
          <span className="pv-font-size">{px}</span>
          <span style={{ ...style, fontSize: px }}>{text}</span>
        </p>
      ))}
    </div>
  );
}

export function CardView({ source, kind, fail }: ViewerProps) {
  const load = usePreviewLoad(`card|${source.key}`, async () => {
    const bytes = await source.bytes();
    return bytes ? decodeDrawingText(bytes) : null;
  });
  useFailWhen(load.state === 'error', fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (load.state === 'loading') return <PreviewLoading />;
  return <div className="pv-cards">{kind === 'ics' ? <CalendarFileView text={load.value} /> : <ContactFileView text={load.value} />}</div>;
}
