// ZIP archives of the tree: their listing, kept per content for the page's
// lifetime, and extracting entries into a folder as one labelled change.
import type { FileNode } from '../../state/core/records';
import { getState, mutate } from '../../state/core/store';
import { childrenOf, createFolder, extOf, mimeFor, nodeById, rootById, rootLabel, type FileTarget } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { loadBlob, putBlob } from '../blobs';
import { importPrepared, type UploadItem } from '../upload';
import { allowDeletes } from '../mirror';
import { extractFolderName, singleTopFolder, zipExtract, zipListing, type ZipEntry } from './filesZip';

export interface ArchiveData {
  bytes: Uint8Array;
  entries: ZipEntry[];
}

const cache = new Map<string, Promise<ArchiveData | null>>();

export const isZip = (n: FileNode) => n.kind === 'file' && extOf(n.name) === 'zip' && n.content?.type === 'blob';

/** The archive's bytes and entries, or null when they cannot be read. */
export function archiveOf(node: FileNode): Promise<ArchiveData | null> {
  const key = node.content?.type === 'blob' ? node.content.key : `${node.id}|${node.modifiedAt ?? ''}`;
  let p = cache.get(key);
  if (!p) {
    p = (async () => {
      if (node.content?.type !== 'blob') return null;
      const blob = await loadBlob(node.content.key);
      if (!blob) return null;
      const bytes = new Uint8Array(await blob.arrayBuffer());
      try {
        return { bytes, entries: zipListing(bytes) };
      } catch {
        return null;
      }
    })();
    cache.set(key, p);
  }
  return p;
}

/** The strip prefix of "extract all": a single top folder named like the archive. */
export function extractAllStrip(archive: FileNode, entries: readonly ZipEntry[]): string {
  const top = singleTopFolder(entries);
  const stem = archive.name.replace(/\.zip$/i, '');
  return top && top.slice(0, -1).toLowerCase() === stem.toLowerCase() ? top : '';
}

export type AskConflict = (names: readonly string[], targetName: string) => Promise<'keep-both' | 'replace' | 'skip' | null>;

export interface ExtractRequest {
  archive: FileNode;
  data: ArchiveData;
  /** Entry paths (files or "dir/"), or everything. */
  paths?: readonly string[];
  strip: string;
  /** A folder, or "new" for a new folder next to the archive named after it. */
  into: FileTarget | 'new';
}

/** Extracts the entries; answers the toast text, or null when the user cancelled. */
export async function extractEntries(req: ExtractRequest, ask: AskConflict): Promise<{ toast: string; target: FileTarget; tops: string[] } | null> {
  const { archive, data } = req;
  const out = zipExtract(data.bytes, req.paths, req.strip);
  const items: UploadItem[] = [];
  const at = archive.modifiedAt ?? new Date().toISOString();
  for (const e of out) {
    if (e.path.endsWith('/')) {
      items.push({ path: e.path, name: '', size: 0, mime: '', modified: at, content: { type: 'text', text: '' } });
      continue;
    }
    const name = e.path.split('/').pop() ?? '';
    const key = await putBlob(new Blob([e.data as BlobPart]));
    items.push({ path: e.path, name, size: e.data.length, mime: mimeFor(name), modified: at, content: { type: 'blob', key } });
  }
  let state = getState();
  let mode: 'keep-both' | 'replace' | 'skip' = 'keep-both';
  let target: FileTarget;
  let folderName = '';
  if (req.into === 'new') {
    folderName = extractFolderName(state, archive.rootId, archive.parentId, archive.name);
    target = { rootId: archive.rootId, parentId: null };
  } else {
    target = req.into;
    const tops = new Set(items.map((i) => i.path.split('/')[0].toLowerCase()));
    const clashes = childrenOf(state, target.rootId, target.parentId).filter((c) => tops.has(c.name.toLowerCase())).map((c) => c.name);
    if (clashes.length) {
      const root = rootById(state, target.rootId);
      const name = target.parentId ? (nodeById(state, target.parentId)?.name ?? '') : root ? rootLabel(state, root) : '';
      const choice = await ask(clashes, name);
      if (!choice) return null;
      mode = choice;
    }
  }
  let result = { tops: [] as string[], trashed: [] as string[] };
  mutate(t('files.extractedName', { name: archive.name }), (d) => {
    if (req.into === 'new') target = { rootId: archive.rootId, parentId: createFolder(d, archive.rootId, archive.parentId, folderName) };
    result = importPrepared(d, items, target, mode);
  });
  if (result.trashed.length) allowDeletes(result.trashed);
  state = getState();
  const files = items.filter((i) => !i.path.endsWith('/'));
  const where = target.parentId ? (nodeById(state, target.parentId)?.name ?? '') : rootLabel(state, rootById(state, target.rootId)!);
  const toast = t('files.extractedTo', { value: files.length === 1 ? t('files.quotedName', { name: files[0].name }) : t('files.files2', { count: files.length }), value2: where });
  return { toast, target, tops: result.tops };
}
