// What every viewer reads a file through: a preview source that hands out the
// bytes, a byte range, a local path or a web address, whatever the file is (a
// project file on disk, a file only in OneDrive, a mail attachment in memory,
// an entry inside an archive); and the two caches of finished results, so that
// moving back to a file does not parse it again.
import type { AppState, FileNode } from '../../state/core/records';
import type { FileContent } from '../../state/core/fileRecords';
import { getState } from '../../state/core/store';
import { liveChildrenRaw, rootById } from '../../state/domain/files/fileLookups';
import { nodeWebUrl } from '../../state/domain/m365/m365Links';
import { getPlatform } from '../../state/platform/platform';
import { loadBlob } from '../blobs';
import { cached } from '../diskCache';
import { localPathOf } from '../mirror';
import { previewExt } from './kinds';

export interface PreviewSource {
  /** Identity of this content for caches: changes whenever the content changes. */
  key: string;
  name: string;
  mime?: string;
  size?: number;
  origin: 'file' | 'archive' | 'attachment' | 'nested';
  /** The whole content; null when it cannot be had. */
  bytes(): Promise<Uint8Array | null>;
  /** A slice, where slices can be read without loading the whole file. */
  range?(offset: number, length: number): Promise<Uint8Array | null>;
  localPath?: string | null;
  onlineOnly?: boolean;
  webUrl?: string | null;
  node?: FileNode;
  /** Bytes of the file with the same base name and this extension in the same folder. */
  sibling?(ext: string): Promise<Uint8Array | null>;
}

/** Identity of a node's content: a new version gets a new key, and with it a fresh preview. */
export function sourceKey(node: FileNode): string {
  const base = node.content?.type === 'blob' ? node.content.key : node.id;
  const tag = node.graph?.etag;
  return `${base}@${tag ?? `${node.modifiedAt ?? ''}:${node.size ?? 0}`}`;
}

async function contentBytes(c: FileContent | undefined): Promise<Uint8Array | null> {
  try {
    if (c?.type === 'text') return new TextEncoder().encode(c.text);
    if (c?.type === 'blob') {
      const blob = await loadBlob(c.key);
      return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
    }
  } catch {
    return null;
  }
  return null;
}

const isOnline = (node: FileNode) => node.cloud === 'online';

/** The node's whole content, or null when it cannot be had here (online only, nothing stored). */
export async function nodeBytes(node: FileNode): Promise<Uint8Array | null> {
  return isOnline(node) ? null : contentBytes(node.content);
}

/** The name without its last extension. */
function baseName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function siblingOf(state: AppState, node: FileNode, ext: string): FileNode | undefined {
  const want = `${baseName(node.name)}.${ext}`.toLowerCase();
  return liveChildrenRaw(state, node.rootId, node.parentId).find((f) => f.kind === 'file' && f.id !== node.id && !f.trashedAt && !isOnline(f) && f.name.toLowerCase() === want);
}

/** The files beside a shapefile that its preview reads: attributes, projection and code page. */
export const SHAPE_SIBLINGS = ['dbf', 'prj', 'cpg'] as const;

/**
 * The key of a file whose preview also reads files beside it: a changed attribute table must
 * give a fresh preview as much as a changed drawing does.
 */
function keyWithSiblings(state: AppState, node: FileNode): string {
  const own = sourceKey(node);
  if (previewExt(node.name) !== 'shp') return own;
  const parts = SHAPE_SIBLINGS.flatMap((ext) => {
    const other = siblingOf(state, node, ext);
    return other ? [`${ext}=${sourceKey(other)}`] : [];
  });
  return [own, ...parts].join('+');
}

/** The source of a file record of the state tree (or of an archive entry shown as one). */
export function sourceFromNode(node: FileNode, state: AppState = getState()): PreviewSource {
  const online = isOnline(node);
  const platform = getPlatform();
  const path = online || !platform?.files ? null : (localPathOf(node) ?? null);
  const readRange = path && platform?.files?.readRange ? platform.files.readRange.bind(platform.files) : null;
  const root = rootById(state, node.rootId);
  let webUrl: string | null = node.graph?.webUrl ?? null;
  if (!webUrl && root && !node.id.startsWith('@')) {
    try {
      webUrl = nodeWebUrl(state, root, node) || null;
    } catch {
      webUrl = null;
    }
  }
  return {
    key: keyWithSiblings(state, node),
    name: node.name,
    mime: node.mime,
    size: node.size,
    origin: node.id.startsWith('@') ? 'archive' : 'file',
    bytes: () => nodeBytes(node),
    range: readRange ? (offset, length) => readRange(path!, offset, length).catch(() => null) : undefined,
    localPath: path,
    onlineOnly: online,
    webUrl,
    node,
    sibling: async (ext) => {
      const other = siblingOf(state, node, ext);
      return other ? contentBytes(other.content) : null;
    },
  };
}

/** What an attachment record carries that a source needs. */
export interface AttachmentLike {
  id: string;
  name: string;
  mime?: string;
  size?: number;
  content?: FileContent;
  graph?: { webUrl?: string; extra?: Record<string, unknown> };
}

/**
 * The source of a mail or task attachment whose content the caller already
 * has (or can load); only shared items carry a web address.
 */
export function sourceFromAttachment(
  record: AttachmentLike,
  content: Uint8Array | (() => Promise<Uint8Array | null>) | null,
  origin: PreviewSource['origin'] = 'attachment',
): PreviewSource {
  const base = record.content?.type === 'blob' ? record.content.key : record.id;
  const size = record.size ?? (content instanceof Uint8Array ? content.length : undefined);
  const shared = record.graph?.extra?.share === '1' || record.graph?.extra?.share === true;
  return {
    key: `${base}@${size ?? 0}`,
    name: record.name,
    mime: record.mime,
    size,
    origin,
    bytes: async () => {
      if (content instanceof Uint8Array) return content;
      if (typeof content === 'function') return content().catch(() => null);
      return contentBytes(record.content);
    },
    webUrl: shared ? (record.graph?.webUrl ?? null) : null,
  };
}

/** A source over bytes in memory: an archive entry, an attachment inside a mail file. */
export function nestedSource(name: string, bytes: Uint8Array, options: { mime?: string; parentKey?: string } = {}): PreviewSource {
  return {
    key: `${options.parentKey ?? 'mem'}/${name}@${bytes.length}`,
    name,
    mime: options.mime,
    size: bytes.length,
    origin: 'nested',
    // A copy each time: a viewer may hand its bytes on to a worker (PDF.js does), which empties them.
    bytes: async () => bytes.slice(),
    range: async (offset, length) => bytes.subarray(Math.max(0, offset), Math.max(0, offset) + Math.max(0, length)),
  };
}

/** The first n bytes: through a range read where there is one, else from the whole content. */
export async function headBytes(source: PreviewSource, n: number): Promise<Uint8Array | null> {
  if (source.range) {
    const part = await source.range(0, n);
    if (part) return part;
  }
  const all = await source.bytes();
  return all ? all.subarray(0, n) : null;
}

export { previewExt };

/**
 * A path on this device that host previews can read: the file's own, or, for
 * content only the interface holds, a temporary file the host writes once per
 * content version. Null without the host.
 */
export function pathOf(source: PreviewSource): Promise<string | null> {
  if (source.localPath) return Promise.resolve(source.localPath);
  if (source.onlineOnly) return Promise.resolve(null);
  const temp = getPlatform()?.files?.preview?.tempFile;
  if (!temp) return Promise.resolve(null);
  return memoPreview(`temp|${source.key}`, async () => {
    const bytes = await source.bytes();
    if (!bytes) return null;
    const path = await temp(source.name, bytes).catch(() => null);
    return typeof path === 'string' && path ? path : null;
  });
}

const MEMO_MAX = 48;
const memo = new Map<string, Promise<unknown>>();

/**
 * One promise per key among the last 48 asked for; a hit becomes the newest.
 * A promise that rejects or ends in null leaves, so the next request tries again.
 */
export function memoPreview<T>(key: string, factory: () => Promise<T>): Promise<T> {
  const hit = memo.get(key) as Promise<T> | undefined;
  if (hit) {
    memo.delete(key);
    memo.set(key, hit);
    return hit;
  }
  const made = factory();
  memo.set(key, made);
  while (memo.size > MEMO_MAX) memo.delete(memo.keys().next().value as string);
  const drop = () => {
    if (memo.get(key) === made) memo.delete(key);
  };
  made.then((v) => v == null && drop(), drop);
  return made;
}

type CacheValue = string | Blob;

/**
 * A preview result kept in memory and on disk (store "vorschau-" + area). A
 * null result is not kept anywhere, so the next request asks the loader again.
 */
export function cachedPreview<T extends CacheValue>(area: string, key: string, loader: () => Promise<T | null>): Promise<T | null> {
  return memoPreview(`${area}|${key}`, async () => ((await cached(`vorschau-${area}`, key, loader)) as T | undefined) ?? null);
}

/** For tests: forget every kept result. */
export function clearPreviewMemo(): void {
  memo.clear();
}
