// Listing of tar archives (also gzip-compressed) and of single gzip files, in
// the preview worker. The data are hostile: inflating stops at a fixed output
// size, and a header whose size runs past the end ends the walk.
import { gunzipCapped } from './inflate';

export { InflateTooLarge, gunzipCapped } from './inflate';

export interface TarEntry {
  path: string;
  size: number;
  /** Modification time in ms. */
  mtime: number;
  folder: boolean;
  /** Where the entry's data begin in `data`. */
  offset: number;
}

export interface TarListing {
  entries: TarEntry[];
  data: Uint8Array;
  /** Set for a gzip file that holds one file, not a tar. */
  single?: boolean;
}

/** Inflated data beyond this are refused: the tar kind's own size limit. */
export const TAR_INFLATE_MAX = 300_000_000;
/** Headers read at most; an archive of more entries lists its first ones. */
const MAX_HEADERS = 100_000;

const latin = new TextDecoder('utf-8');

function text(bytes: Uint8Array, from: number, length: number): string {
  const part = bytes.subarray(from, from + length);
  const nul = part.indexOf(0);
  return latin.decode(nul >= 0 ? part.subarray(0, nul) : part);
}

function octal(bytes: Uint8Array, from: number, length: number): number {
  const s = text(bytes, from, length).trim();
  return /^[0-7]+$/.test(s) ? parseInt(s, 8) : 0;
}

/** The "path=" record of a pax header, or null. */
function paxPath(data: Uint8Array): string | null {
  const s = latin.decode(data);
  let i = 0;
  while (i < s.length) {
    const sp = s.indexOf(' ', i);
    if (sp < 0) break;
    const len = parseInt(s.slice(i, sp), 10);
    if (!(len > 0)) break;
    const rec = s.slice(sp + 1, i + len).replace(/\n$/, '');
    if (rec.startsWith('path=')) return rec.slice(5);
    i += len;
  }
  return null;
}

function singleName(name: string): string {
  const last = name.split(/[\\/]/).pop() ?? '';
  if (/\.tgz$/i.test(last)) return `${last.slice(0, -4)}.tar`;
  const bare = last.replace(/\.gz$/i, '');
  return bare || 'datei';
}

/** The entries of a tar, tgz or gz file named `name`. */
export function tarListing(bytes: Uint8Array, name: string): TarListing {
  const gz = bytes[0] === 0x1f && bytes[1] === 0x8b;
  const data = gz ? gunzipCapped(bytes, TAR_INFLATE_MAX) : bytes;
  const ustar = text(data, 257, 5) === 'ustar';
  if (gz && !ustar) return { entries: [{ path: singleName(name), size: data.length, mtime: 0, folder: false, offset: 0 }], data, single: true };
  const entries: TarEntry[] = [];
  let at = 0;
  let longName: string | null = null;
  let pax: string | null = null;
  for (let n = 0; n < MAX_HEADERS && at + 512 <= data.length && data[at] !== 0; n++) {
    const size = octal(data, at + 124, 12);
    const type = String.fromCharCode(data[at + 156]);
    const start = at + 512;
    if (start + size > data.length) break;
    const body = data.subarray(start, start + size);
    if (type === 'L') longName = text(body, 0, body.length);
    else if (type === 'x') pax = paxPath(body);
    else if (type !== 'g') {
      if (type === '0' || type === '\0' || type === '5') {
        const prefix = text(data, at + 345, 155);
        const own = text(data, at, 100);
        let path = pax ?? longName ?? (prefix ? `${prefix}/${own}` : own);
        const folder = type === '5' || path.endsWith('/');
        path = path.replace(/^\.\//, '').replace(/\/+$/, '');
        if (path) entries.push({ path, size: folder ? 0 : size, mtime: octal(data, at + 136, 12) * 1000, folder, offset: start });
      }
      longName = null;
      pax = null;
    }
    at = start + Math.ceil(size / 512) * 512;
  }
  return { entries, data };
}
