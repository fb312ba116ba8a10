// The picture of one tile: a stored photo itself, a demo file's generated picture, the
// start of a text, or a tile made from the file; the icon until one is there.
import { useEffect, useState, type ReactNode } from 'react';
import type { FileNode } from '../../state/core/records';
import { categoryOf } from '../../state/domain/files/fileTree';
import { loadBlob } from '../blobs';
import { GeneratedPicture } from './GeneratedPicture';
import { kindOf } from './kinds';
import { hasTileProducer, requestTile } from './tiles';
import { sourceKey } from './source';

/** The tile's picture box in CSS pixels (`.fv-tile-pic`). */
const TILE_BOX = 96;
const pictureUrls = new Map<string, Promise<string | null>>();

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

function isPicture(node: FileNode): boolean {
  return categoryOf(node) === 'image' && kindOf(node.name, node.mime) === 'image';
}

export function FileThumb({ node, icon }: { node: FileNode; icon: ReactNode }) {
  const [url, setUrl] = useState<string | null>(null);
  const c = node.content;
  const blobKey = c?.type === 'blob' ? c.key : '';
  const stamp = `${node.id}|${node.modifiedAt ?? ''}|${node.size ?? ''}|${node.cloud ?? ''}|${blobKey}`;
  const picture = node.kind === 'file' && !node.trashedAt && c?.type === 'blob' && node.cloud !== 'online' && isPicture(node);
  const wanted = node.kind === 'file' && !node.trashedAt && c?.type !== 'generated' && (picture || hasTileProducer(node));
  useEffect(() => {
    setUrl(null);
    if (!wanted) return;
    const abort = new AbortController();
    const got = picture ? pictureUrl(blobKey) : requestTile(node, abort.signal);
    void got.then((u) => !abort.signal.aborted && setUrl(u));
    return () => abort.abort();
  }, [stamp, wanted]); // eslint-disable-line react-hooks/exhaustive-deps
  if (node.kind === 'file' && c?.type === 'generated' && !node.trashedAt) {
    return (
      <span className="fv-thumb is-page" aria-hidden="true">
        <GeneratedPicture content={c} width={TILE_BOX} height={TILE_BOX} />
      </span>
    );
  }
  if (node.kind === 'file' && c?.type === 'text' && !node.trashedAt) {
    return (
      <span className="fv-thumb" aria-hidden="true">
        <span className="fv-thumb-text">{c.text.slice(0, 400)}</span>
      </span>
    );
  }
  if (!url) return <>{icon}</>;
  const page = kindOf(node.name, node.mime) === 'pdf';
  return (
    <span className={`fv-thumb${page ? ' is-page' : ''}`} aria-hidden="true" data-key={sourceKey(node)}>
      <img src={url} alt="" draggable={false} decoding="async" />
    </span>
  );
}
