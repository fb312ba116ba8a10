// Reading and building ZIP archives in the web view, and naming new archives
// and extraction folders. Paths that climb out of the archive (".."), Mac
// resource forks and desktop junk files are never listed nor extracted, so
// nothing an archive names can land outside the folder it is unpacked into.
import { unzipSync, zipSync, type Zippable } from 'fflate';
import type { AppState } from '../../state/core/records';
import { splitName, uniqueName } from '../../state/domain/files/fileKinds';
import { t } from '../../shell/lang';

export interface ZipEntry {
  path: string;
  name: string;
  folder: boolean;
  size: number;
  packed: number;
}

export interface ZipData {
  path: string;
  data: Uint8Array;
}

export interface ZipStats {
  files: number;
  folders: number;
  size: number;
  packed: number;
}

const collator = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });
const JUNK = new Set(['.ds_store', 'thumbs.db', 'desktop.ini']);

/** The entry's clean path, or null when it must be skipped. */
export function cleanEntryPath(raw: string): string | null {
  const path = raw.replace(/\\/g, '/').replace(/^\/+/, '');
  const folder = path.endsWith('/');
  // "." names the folder it stands in: "./Plaene/a.pdf" is "Plaene/a.pdf", and "." alone no entry.
  const named = (folder ? path.slice(0, -1) : path).split('/').filter((s) => s !== '.');
  if (!named.length || named.some((s) => s === '..' || s === '')) return null;
  if (named[0] === '__MACOSX') return null;
  if (!folder && JUNK.has(named[named.length - 1].toLowerCase())) return null;
  return named.join('/') + (folder ? '/' : '');
}

function lastSegment(path: string): string {
  const trimmed = path.endsWith('/') ? path.slice(0, -1) : path;
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** Every entry (with its missing parent folders) by path; no data is unpacked. */
export function zipListing(bytes: Uint8Array): ZipEntry[] {
  const byPath = new Map<string, ZipEntry>();
  unzipSync(bytes, {
    filter(file) {
      const path = cleanEntryPath(file.name);
      if (path) {
        const folder = path.endsWith('/');
        byPath.set(path, { path, name: lastSegment(path), folder, size: folder ? 0 : file.originalSize, packed: folder ? 0 : file.size });
      }
      return false;
    },
  });
  for (const path of [...byPath.keys()]) {
    const parts = path.split('/');
    for (let i = 1; i < parts.length - (path.endsWith('/') ? 1 : 0); i++) {
      const parent = parts.slice(0, i).join('/') + '/';
      if (!byPath.has(parent)) byPath.set(parent, { path: parent, name: parts[i - 1], folder: true, size: 0, packed: 0 });
    }
  }
  return [...byPath.values()].sort((a, b) => collator.compare(a.path, b.path));
}

export function zipChildren(entries: readonly ZipEntry[], dir: string): ZipEntry[] {
  return entries.filter((e) => {
    if (e.path === dir || !e.path.startsWith(dir)) return false;
    const rest = e.path.slice(dir.length);
    const slash = rest.indexOf('/');
    return slash === -1 || slash === rest.length - 1;
  });
}

export function zipStats(entries: readonly ZipEntry[], dir = ''): ZipStats {
  const stats: ZipStats = { files: 0, folders: 0, size: 0, packed: 0 };
  for (const e of entries) {
    if (e.path === dir || !e.path.startsWith(dir)) continue;
    if (e.folder) stats.folders++;
    else {
      stats.files++;
      stats.size += e.size;
      stats.packed += e.packed;
    }
  }
  return stats;
}

// ---------------------------------------------------------------- extraction plan
// What an extraction will write is planned from the central directory before
// anything is inflated: a name too long for a file system is refused by name,
// and an extraction whose declared sizes add up to too much, or that would
// blow up far beyond its packed size, is refused as a whole.

/** The longest file or folder name common file systems take (ext4, btrfs, XFS, NTFS, APFS), in UTF-8 bytes. */
export const NAME_BYTES_MAX = 255;
/** The most one extraction unpacks, summed over the declared sizes of its members. */
export const EXTRACT_BYTES_MAX = 2 * 1024 ** 3;
/** Unpacked to packed: real documents stay far below; deflate's own ceiling is about 1032. */
export const RATIO_MAX = 100;
/** Below this unpacked size the ratio is not held against an archive (a few highly repetitive text files). */
export const RATIO_FLOOR = 16 * 1024 ** 2;
const utf8 = new TextEncoder();
export const nameBytes = (name: string): number => utf8.encode(name).length;

export interface ExtractPlan {
  /** File members to unpack, by their clean path. */
  files: ZipEntry[];
  /** Paths (after stripping) whose file or folder names are too long; none of them is unpacked. */
  tooLong: string[];
  /** Declared unpacked and packed bytes of `files`. */
  size: number;
  packed: number;
}

export type Refusal = { why: 'size'; size: number } | { why: 'ratio'; size: number; ratio: number };

/** The members an extraction of `paths` (everything without) would write, with the names it must refuse. */
export function planExtraction(entries: readonly ZipEntry[], paths?: readonly string[], strip = ''): ExtractPlan {
  const wanted = (path: string) => !paths || paths.some((p) => (p.endsWith('/') ? path.startsWith(p) : path === p));
  const cut = (path: string) => (strip && path.startsWith(strip) ? path.slice(strip.length) : path);
  const plan: ExtractPlan = { files: [], tooLong: [], size: 0, packed: 0 };
  for (const e of entries) {
    if (!wanted(e.path)) continue;
    const path = cut(e.path);
    if (!path) continue;
    if (path.split('/').some((segment) => nameBytes(segment) > NAME_BYTES_MAX)) {
      plan.tooLong.push(path);
      continue;
    }
    if (e.folder) continue;
    plan.files.push(e);
    plan.size += e.size;
    plan.packed += e.packed;
  }
  return plan;
}

/** Why the planned extraction must not run, or null. */
export function refusalOf(plan: ExtractPlan): Refusal | null {
  if (plan.size > EXTRACT_BYTES_MAX) return { why: 'size', size: plan.size };
  if (plan.size > RATIO_FLOOR && plan.size > plan.packed * RATIO_MAX) return { why: 'ratio', size: plan.size, ratio: Math.floor(plan.size / Math.max(plan.packed, 1)) };
  return null;
}

/**
 * The selected files (all without `paths`; a path ending in "/" selects
 * everything below it) with `strip` cut from their front; a selected folder
 * that yields no file becomes an empty folder entry.
 */
export function zipExtract(bytes: Uint8Array, paths?: readonly string[], strip = ''): ZipData[] {
  // Everything is unpacked at once here: only for what the checks let through.
  if (refusalOf(planExtraction(zipListing(bytes), paths, strip))) throw new Error('archive too large to unpack');
  const wanted = (path: string) => !paths || paths.some((p) => (p.endsWith('/') ? path.startsWith(p) : path === p));
  const files = unzipSync(bytes, {
    filter(file) {
      const path = cleanEntryPath(file.name);
      return !!path && !path.endsWith('/') && wanted(path);
    },
  });
  const cut = (path: string) => (strip && path.startsWith(strip) ? path.slice(strip.length) : path);
  const out: ZipData[] = [];
  // Two members can name one path ("a.txt" and "./a.txt"): the first is taken.
  const taken = new Set<string>();
  for (const [raw, data] of Object.entries(files)) {
    const path = cleanEntryPath(raw);
    if (!path || taken.has(path)) continue;
    taken.add(path);
    const name = cut(path);
    if (name) out.push({ path: name, data });
  }
  const folders = paths ? paths.filter((p) => p.endsWith('/')) : zipListing(bytes).filter((e) => e.folder).map((e) => e.path);
  for (const folder of folders) {
    if ([...taken].some((p) => p.startsWith(folder))) continue;
    const name = cut(folder);
    if (name && !out.some((e) => e.path === name)) out.push({ path: name, data: new Uint8Array(0) });
  }
  return out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

/** Folder paths as empty entries, files deflated at level 6. */
export function zipBuild(entries: readonly ZipData[]): Uint8Array {
  const tree: Zippable = {};
  for (const e of entries) {
    if (e.path.endsWith('/')) tree[e.path] = new Uint8Array(0);
    else tree[e.path] = [e.data, { level: 6 }];
  }
  return zipSync(tree, { level: 6 });
}

const stemOf = (name: string) => splitName(name).stem;

/** A blank name (an item without one, a missing fallback) gives "Archive", never "undefined.zip" or ".zip". */
export function zipNameFor(state: AppState, rootId: string, parentId: string | null, items: readonly { name?: string; folder: boolean }[], fallback?: string): string {
  const one = items.length === 1 ? items[0] : null;
  const base = one ? (one.folder ? one.name : one.name && stemOf(one.name)) : fallback;
  return uniqueName(state, rootId, parentId, `${base?.trim() || t('common.archive')}.zip`);
}

export function extractFolderName(state: AppState, rootId: string, parentId: string | null, archiveName: string): string {
  return uniqueName(state, rootId, parentId, stemOf(archiveName), { folder: true });
}

/** The only top-level entry's path when it is a folder. */
export function singleTopFolder(entries: readonly { path: string }[]): string | undefined {
  const tops = new Set(entries.map((e) => e.path.split('/')[0] + (e.path.includes('/') ? '/' : '')));
  if (tops.size !== 1) return undefined;
  const [top] = tops;
  return top.endsWith('/') ? top : undefined;
}
