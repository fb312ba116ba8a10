// Tile pictures for the tile view: drawn from the file itself (a PDF's first
// page, a drawing, a point cloud's top view, the thumbnail an office program
// stored in its file), cached on disk per content version, made through the
// tile queue so scrolling stays smooth. A file without one keeps its icon.
import { unzipSync } from 'fflate';
import type { FileNode } from '../../state/core/records';
import { cached } from '../diskCache';
import { kindOf, previewExt, withinLimit } from './kinds';
import { nodeBytes, sourceFromNode, sourceKey, type PreviewSource } from './source';
import { dwgThumbByRange, wholeReader, zipThumbByRange, type RangeReader } from './embedded';
import { graphThumbUrl, hasGraph } from './graph';
import { getPlatform } from '../../state/platform/platform';
import { localPathOf } from '../mirror';
import { drawPdfPage, withPdf } from './pdf';
import { drawVector, fitCamera } from './drawVector';
import { createTileQueue } from './tileQueue';
import { vectorModelOf } from './viewers';
import { pointCloudSummary } from './points';

export const TILE_DELAY_MS = 120;
export const TILE_PARALLEL = 2;
export const TILE_READ_MAX = 16_000_000;
export { TILE_IMAGE_MAX } from './embedded';
import { TILE_IMAGE_MAX } from './embedded';
/** Pixels of a tile picture's longer side: twice the tile's box, for dense screens. */
const TILE_SIDE = 192;

const queue = createTileQueue(TILE_DELAY_MS, TILE_PARALLEL);
export const tileQueueState = () => queue.state();

const EMBEDDED = new Set('dwg docx docm dotx dotm xlsx xlsm xltx xltm pptx pptm ppsx ppsm potx potm odt ods odp odg ott ots otp pages numbers key'.split(' '));
const THUMB_NAMES: RegExp[] = [/^docprops\/thumbnail\.(jpe?g|png)$/i, /^Thumbnails\/thumbnail\.png$/, /^(preview\.jpg|preview-web\.jpg|QuickLook\/Thumbnail\.jpg|QuickLook\/Preview\.jpg)$/];

/** The thumbnail an office, OpenDocument or iWork program stored inside its ZIP container. */
export function zipThumbnail(bytes: Uint8Array): Blob | null {
  try {
    const found = unzipSync(bytes, { filter: (f) => f.originalSize <= TILE_IMAGE_MAX && THUMB_NAMES.some((r) => r.test(f.name)) });
    for (const pattern of THUMB_NAMES) {
      const name = Object.keys(found).find((n) => pattern.test(n) && found[n].length > 0);
      if (name) return new Blob([found[name] as BlobPart], { type: /png$/i.test(name) ? 'image/png' : 'image/jpeg' });
    }
  } catch {
    // Not a ZIP, or a damaged one: no picture.
  }
  return null;
}

function canvasOf(w: number, h: number): HTMLCanvasElement {
  return Object.assign(document.createElement('canvas'), { width: w, height: h });
}

const toPng = (c: HTMLCanvasElement) => new Promise<Blob | null>((resolve) => c.toBlob((b) => resolve(b), 'image/png'));

async function pdfTile(node: FileNode): Promise<Blob | null> {
  const canvas = canvasOf(1, 1);
  await withPdf(() => nodeBytes(node), (doc) => drawPdfPage(doc, 1, canvas, TILE_SIDE, TILE_SIDE, 1));
  return toPng(canvas);
}

async function drawingTile(node: FileNode, kind: 'dxf' | 'dwg'): Promise<Blob | null> {
  const model = await vectorModelOf(sourceFromNode(node), kind);
  if (!model) return null;
  const canvas = canvasOf(TILE_SIDE, TILE_SIDE);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  // A drawing on paper: the same in both themes, like a printed plan.
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, TILE_SIDE, TILE_SIDE);
  const cam = fitCamera(model.view, TILE_SIDE + 64, TILE_SIDE + 40, model.geographic);
  drawVector(ctx, model, cam, TILE_SIDE, TILE_SIDE, { foreground: '#2b2b2b', lightBackground: true, texts: false, lineWidth: 2 });
  return toPng(canvas);
}

async function pointsTile(node: FileNode): Promise<Blob | null> {
  const info = await pointCloudSummary(sourceFromNode(node));
  if (!info?.png) return null;
  const bin = atob(info.png);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type: 'image/png' });
}

/**
 * The picture stored in an office, OpenDocument, iWork or DWG file, read by
 * ranges where the file can be read so (a few kilobytes of a large file), else
 * from the whole file when it is small enough.
 */
export async function embeddedTile(source: PreviewSource): Promise<Blob | null> {
  const ext = previewExt(source.name);
  if (source.onlineOnly || !EMBEDDED.has(ext)) return null;
  let read: RangeReader;
  let size = source.size;
  if (source.range && size != null) read = source.range;
  else if (size != null && size <= TILE_READ_MAX) {
    const bytes = await source.bytes();
    if (!bytes) return null;
    read = wholeReader(bytes);
    size = bytes.length;
  } else return null;
  const image = ext === 'dwg' ? await dwgThumbByRange(read) : await zipThumbByRange(read, size);
  // TIFF and raw pixels are not turned into tiles.
  if (!image || image.mime === 'image/tiff' || image.mime === 'image/x-rgba') return null;
  return new Blob([image.data as BlobPart], { type: image.mime });
}

const fromEmbedded = (node: FileNode) => embeddedTile(sourceFromNode(node));

/** How this node gets its tile, or null when it has none to make. */
function producer(node: FileNode): ((n: FileNode) => Promise<Blob | null>) | null {
  if (node.kind !== 'file' || node.trashedAt || node.cloud === 'online') return null;
  const embedded = EMBEDDED.has(previewExt(node.name));
  // A file on this device read by ranges: its stored picture costs a few reads, whatever its size.
  if (embedded && node.content?.type !== 'blob' && !!localPathOf(node) && !!getPlatform()?.files?.readRange) return fromEmbedded;
  if (node.content?.type !== 'blob') return null;
  const kind = kindOf(node.name, node.mime);
  if (kind && !withinLimit(kind, node.size)) return null;
  // A tile reads the whole file: beyond this it keeps its icon rather than hold a huge file in memory.
  if (kind !== 'pointcloud' && (node.size ?? 0) > TILE_READ_MAX) return null;
  if (kind === 'pdf') return pdfTile;
  if (kind === 'dwg') return async (n) => (await fromEmbedded(n)) ?? drawingTile(n, kind);
  if (kind === 'dxf') return (n) => drawingTile(n, kind);
  if (kind === 'pointcloud') return pointsTile;
  if (embedded) return fromEmbedded;
  return null;
}

/** Whether Microsoft 365 is asked for the tile: a file with a web address that is not here to read. */
function fromM365(node: FileNode): boolean {
  if (node.kind !== 'file' || node.trashedAt || !hasGraph()) return false;
  const source = sourceFromNode(node);
  return !!source.webUrl && (!!source.onlineOnly || !source.localPath);
}

export function hasTileProducer(node: FileNode): boolean {
  return producer(node) !== null || fromM365(node);
}

// Object addresses of the tiles shown this session, the oldest given back past 400.
const urls = new Map<string, string>();
function urlFor(key: string, blob: Blob): string {
  const known = urls.get(key);
  if (known) return known;
  const url = URL.createObjectURL(blob);
  urls.set(key, url);
  if (urls.size > 400) {
    const [oldKey, oldUrl] = urls.entries().next().value as [string, string];
    urls.delete(oldKey);
    URL.revokeObjectURL(oldUrl);
  }
  return url;
}

const failed = new Set<string>();

/** The node's tile, without queueing: a picture made from the file, else the Microsoft 365 thumbnail. */
export async function tileImage(node: FileNode, signal: AbortSignal): Promise<{ blob: Blob } | { url: string } | null> {
  const make = producer(node);
  if (make) {
    const blob = await cached(`vorschau-tile-${previewExt(node.name)}`, sourceKey(node), () => make(node).catch(() => null));
    if (blob instanceof Blob) return { blob };
  }
  if (signal.aborted || !fromM365(node)) return null;
  const url = await graphThumbUrl(sourceFromNode(node));
  return url ? { url } : null;
}

/** The node's tile picture as an address, or null; waits in the tile queue. */
export function requestTile(node: FileNode, signal: AbortSignal): Promise<string | null> {
  const key = sourceKey(node);
  if (!hasTileProducer(node) || failed.has(key)) return Promise.resolve(null);
  const known = urls.get(key);
  if (known) return Promise.resolve(known);
  return queue.request(async () => {
    const tile = await tileImage(node, signal);
    if (!tile) {
      // Not tried again until the file changes (and with it the key).
      if (!signal.aborted) failed.add(key);
      return null;
    }
    if ('url' in tile) {
      urls.set(key, tile.url);
      return tile.url;
    }
    return urlFor(key, tile.blob);
  }, signal);
}
