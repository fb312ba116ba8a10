// ZIP archives of the tree: their listing, kept per content for the page's
// lifetime, and extracting entries into a folder as one labelled change.
import type { FileNode } from '../../state/core/records';
import { getState, mutate } from '../../state/core/store';
import { childrenOf, createFolder, extOf, mimeFor, nodeById, rootById, rootLabel, type FileTarget } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { loadBlob, putBlob } from '../blobs';
import { fileInSlices, type UploadItem } from '../upload';
import { allowDeletes } from '../mirror';
import { EXTRACT_BYTES_MAX, NAME_BYTES_MAX, extractFolderName, planExtraction, refusalOf, singleTopFolder, zipListing, type ExtractPlan, type Refusal, type ZipEntry } from './filesZip';
import { unpackPlanned } from './zipUnpack';
import { formatBytes } from '../../state/core/format';
import { uid } from '../../state/core/ids';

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

/** At most this many refused names are spelled out; the rest are counted. */
const NAMES_SHOWN = 3;
const shortName = (path: string) => {
  const name = path.replace(/\/$/, '').split('/').pop() ?? path;
  return name.length > 40 ? `${name.slice(0, 39)}…` : name;
};

/** The toast for members not unpacked because their names are too long, or null. */
export function tooLongText(paths: readonly string[]): string | null {
  if (!paths.length) return null;
  const names = paths.slice(0, NAMES_SHOWN).map((p) => t('files.quotedName', { name: shortName(p) })).join(', ');
  const more = paths.length > NAMES_SHOWN ? ` ${t('files.andMore', { count: paths.length - NAMES_SHOWN })}` : '';
  return t('files.namesTooLong', { count: paths.length, names: names + more, max: NAME_BYTES_MAX });
}

function refusalText(archive: FileNode, r: Refusal): string {
  if (r.why === 'size') return t('files.archiveTooBig', { name: archive.name, size: formatBytes(r.size), max: formatBytes(EXTRACT_BYTES_MAX) });
  return t('files.archiveBomb', { name: archive.name, size: formatBytes(r.size), ratio: r.ratio });
}

export interface ExtractDone {
  toast: string;
  target: FileTarget;
  tops: string[];
  /** The toast about members left out for their names, or null. */
  tooLong: string | null;
}

/**
 * Extracts the entries; answers what was done, `{ refused }` with the reason
 * when the archive is not unpacked at all, or null when the user cancelled.
 */
export async function extractEntries(req: ExtractRequest, ask: AskConflict): Promise<ExtractDone | { refused: string } | null> {
  const { archive, data } = req;
  const plan = planExtraction(data.entries, req.paths, req.strip);
  const refusal = refusalOf(plan);
  if (refusal) return { refused: refusalText(archive, refusal) };
  const tooLong = tooLongText(plan.tooLong);
  if (!plan.files.length && plan.tooLong.length && !emptyFolders(data.entries, req.paths, req.strip, plan).length) return { refused: tooLong! };
  const items: UploadItem[] = [];
  const at = archive.modifiedAt ?? new Date().toISOString();
  const cut = (path: string) => (req.strip && path.startsWith(req.strip) ? path.slice(req.strip.length) : path);
  await unpackPlanned(data.bytes, plan, async (entry, blob) => {
    const path = cut(entry.path);
    const name = path.split('/').pop() ?? '';
    const key = await putBlob(blob);
    items.push({ path, name, size: blob.size, mime: mimeFor(name), modified: at, content: { type: 'blob', key } });
  });
  for (const path of emptyFolders(data.entries, req.paths, req.strip, plan)) items.push({ path, name: '', size: 0, mime: '', modified: at, content: { type: 'text', text: '' } });
  items.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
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
  const label = t('files.extracted', { name: archive.name });
  // One undo step: the new folder and what was extracted into it.
  const undoStep = uid('extract');
  if (req.into === 'new') mutate(label, (d) => void (target = { rootId: archive.rootId, parentId: createFolder(d, archive.rootId, archive.parentId, folderName) }), { undoStep });
  const result = await fileInSlices(mutate, label, items, target, mode, { undoStep });
  if (result.trashed.length) allowDeletes(result.trashed);
  state = getState();
  const files = items.filter((i) => !i.path.endsWith('/'));
  const where = target.parentId ? (nodeById(state, target.parentId)?.name ?? '') : rootLabel(state, rootById(state, target.rootId)!);
  const toast = t('files.extractedTo', { value: files.length === 1 ? t('files.quotedName', { name: files[0].name }) : t('files.files2', { count: files.length }), value2: where });
  return { toast, target, tops: result.tops, tooLong };
}

/** Selected folders that get no file (after stripping): they are still made, empty. */
function emptyFolders(entries: readonly ZipEntry[], paths: readonly string[] | undefined, strip: string, plan: ExtractPlan): string[] {
  const cut = (path: string) => (strip && path.startsWith(strip) ? path.slice(strip.length) : path);
  const folders = paths ? paths.filter((p) => p.endsWith('/')) : entries.filter((e) => e.folder).map((e) => e.path);
  const refused = new Set(plan.tooLong);
  const out: string[] = [];
  for (const folder of folders) {
    const name = cut(folder);
    if (!name || refused.has(name) || plan.files.some((f) => f.path.startsWith(folder))) continue;
    if ([...refused].some((r) => name.startsWith(r))) continue;
    if (!out.includes(name)) out.push(name);
  }
  return out;
}
