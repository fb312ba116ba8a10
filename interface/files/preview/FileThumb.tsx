// The picture of one tile: a stored photo itself, a sample file's drawing, the
// start of a text, or a tile made from the file; the icon until one is there.
import { useEffect, useState, type ReactNode } from 'react';
import type { FileNode } from '../../state/core/records';
import { categoryOf } from '../../state/domain/files/fileTree';
import { currentLang } from '../../shell/lang';
import { loadBlob } from '../blobs';
import { canvasRenderer, pixelSize, vectorForm, type Preview } from '../demoFiles';
import { kindOf } from './kinds';
import { createTileQueue } from './tileQueue';
import { hasTileProducer, requestTile, TILE_DELAY_MS, TILE_PARALLEL } from './tiles';
import { sourceKey } from './source';

const pictureUrls = new Map<string, Promise<string | null>>();
const sampleQueue = createTileQueue(TILE_DELAY_MS, TILE_PARALLEL);

/** One object address per stored picture for the session; a failed load is forgotten. */
function pictureUrl(key: string): Promise<string | null> {
  let p = pictureUrls.get(key);
  if (!p) {
    p = loadBlob(key).then((b) => (b ? URL.createObjectURL(b) : null), () => null);
    pictureUrls.set(key, p);
    void p.then((u) => u || pictureUrls.delete(key));
  }
  return p;
}

/** A sample file's drawing at tile size, made once per sample and language. */
function samplePicture(c: { preview: string; seed: number | string; title: string }, signal: AbortSignal): Promise<string | null> {
  const lang = currentLang() === 'de' ? 'de' : 'en';
  const key = `sample|${c.preview}|${c.seed}|${c.title}|${lang}`;
  const known = pictureUrls.get(key);
  if (known) return known;
  return sampleQueue.request(() => {
    const p = (async () => {
      const form = vectorForm(c.preview as Preview, c.seed, c.title, lang);
      const { width, height } = pixelSize(form, 192);
      const bytes = await canvasRenderer(form, width, height, 'image/png');
      return URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'image/png' }));
    })();
    pictureUrls.set(key, p);
    void p.catch(() => pictureUrls.delete(key));
    return p;
  }, signal);
}

function isPicture(node: FileNode): boolean {
  return categoryOf(node) === 'image' && kindOf(node.name, node.mime) === 'image';
}

export function FileThumb({ node, icon }: { node: FileNode; icon: ReactNode }) {
  const [url, setUrl] = useState<string | null>(null);
  const c = node.content;
  const blobKey = c?.type === 'blob' ? c.key : '';
  const stamp = `${node.id}|${node.modifiedAt ?? ''}|${node.size ?? ''}|${node.cloud ?? ''}|${c?.type === 'generated' ? `${c.preview}|${c.seed}` : blobKey}`;
  const picture = node.kind === 'file' && !node.trashedAt && c?.type === 'blob' && node.cloud !== 'online' && isPicture(node);
  const wanted = node.kind === 'file' && !node.trashedAt && (c?.type === 'generated' || picture || hasTileProducer(node));
  useEffect(() => {
    setUrl(null);
    if (!wanted) return;
    const abort = new AbortController();
    const got = c?.type === 'generated' ? samplePicture(c, abort.signal) : picture ? pictureUrl(blobKey) : requestTile(node, abort.signal);
    void got.then((u) => !abort.signal.aborted && setUrl(u));
    return () => abort.abort();
  }, [stamp, wanted]); // eslint-disable-line react-hooks/exhaustive-deps
  if (node.kind === 'file' && c?.type === 'text' && !node.trashedAt) {
    return (
      <span className="fv-thumb" aria-hidden="true">
        <span className="fv-thumb-text">{c.text.slice(0, 400)}</span>
      </span>
    );
  }
  if (!url) return <>{icon}</>;
  const page = kindOf(node.name, node.mime) === 'pdf' || c?.type === 'generated';
  return (
    <span className={`fv-thumb${page ? ' is-page' : ''}`} aria-hidden="true" data-key={sourceKey(node)}>
      <img src={url} alt="" draggable={false} decoding="async" />
    </span>
  );
}
