// Unpacking the members an extraction plan lets through (filesZip.ts plans
// from the central directory and refuses names too long for a disk, and sums
// or ratios no page should take on). The members are inflated one at a time
// in small pieces, each stopped the moment it yields more than its declared
// size, so a directory that lies about sizes cannot get past the plan either,
// and the page gets a turn now and then.
import { Inflate } from 'fflate';
import { cleanEntryPath, type ExtractPlan, type ZipEntry } from './filesZip';

const PIECE = 64 * 1024;
/** The page gets a turn after about this much output. */
const YIELD_EVERY = 8 * 1024 ** 2;

interface Member {
  method: number;
  packed: number;
  size: number;
  header: number;
}

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
const u64 = (b: Uint8Array, at: number) => u32(b, at) + u32(b, at + 4) * 2 ** 32;
const latin1 = (b: Uint8Array) => {
  let s = '';
  for (const c of b) s += String.fromCharCode(c);
  return s;
};

class BadArchive extends Error {}

/**
 * The central directory: each member's clean path with its method, sizes and
 * local header. Names are read as the listing reads them (UTF-8 when the
 * member says so, else one character per byte), so both agree on paths.
 */
function directory(bytes: Uint8Array): Map<string, Member> {
  let end = bytes.length - 22;
  while (end >= 0 && u32(bytes, end) !== 0x06054b50) {
    if (bytes.length - end > 65557) throw new BadArchive('no central directory');
    end--;
  }
  if (end < 0) throw new BadArchive('no central directory');
  let count = u16(bytes, end + 10);
  let at = u32(bytes, end + 16);
  if (end >= 20 && u32(bytes, end - 20) === 0x07064b50) {
    const z = u64(bytes, end - 12);
    if (u32(bytes, z) === 0x06064b50) {
      count = u64(bytes, z + 32);
      at = u64(bytes, z + 48);
    }
  }
  const decoder = new TextDecoder();
  const out = new Map<string, Member>();
  for (let i = 0; i < count; i++) {
    if (u32(bytes, at) !== 0x02014b50) throw new BadArchive('broken central directory');
    const flags = u16(bytes, at + 8);
    const nameLength = u16(bytes, at + 28);
    const extraLength = u16(bytes, at + 30);
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    const m: Member = { method: u16(bytes, at + 10), packed: u32(bytes, at + 20), size: u32(bytes, at + 24), header: u32(bytes, at + 42) };
    // Zip64: the fields that read all ones follow in the extra field, in this order.
    for (let x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength; ) {
      const id = u16(bytes, x);
      const length = u16(bytes, x + 2);
      if (id === 1) {
        let f = x + 4;
        if (m.size === 0xffffffff) {
          m.size = u64(bytes, f);
          f += 8;
        }
        if (m.packed === 0xffffffff) {
          m.packed = u64(bytes, f);
          f += 8;
        }
        if (m.header === 0xffffffff) m.header = u64(bytes, f);
      }
      x += 4 + length;
    }
    const path = cleanEntryPath(flags & 0x800 ? decoder.decode(rawName) : latin1(rawName));
    if (path && !out.has(path)) out.set(path, m);
    at += 46 + nameLength + extraLength + u16(bytes, at + 32);
  }
  return out;
}

function dataOf(bytes: Uint8Array, m: Member): Uint8Array {
  if (u32(bytes, m.header) !== 0x04034b50) throw new BadArchive('broken member');
  const start = m.header + 30 + u16(bytes, m.header + 26) + u16(bytes, m.header + 28);
  if (start + m.packed > bytes.length) throw new BadArchive('member beyond the end');
  return bytes.subarray(start, start + m.packed);
}

const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Unpacks the planned files one after the other and hands each to `take`
 * (awaited before the next begins, so at most one member is held). Throws on
 * a member that yields more than its declared size or cannot be read.
 */
export async function unpackPlanned(bytes: Uint8Array, plan: ExtractPlan, take: (entry: ZipEntry, data: Blob) => Promise<void>): Promise<void> {
  const members = directory(bytes);
  let sinceTurn = 0;
  for (const entry of plan.files) {
    const m = members.get(entry.path);
    if (!m) continue;
    const packed = dataOf(bytes, m);
    const pieces: Uint8Array[] = [];
    let got = 0;
    const keep = (piece: Uint8Array) => {
      got += piece.length;
      if (got > m.size) throw new BadArchive(`member larger than declared: ${entry.path}`);
      pieces.push(piece);
      sinceTurn += piece.length;
    };
    if (m.method === 0) keep(packed.slice());
    else if (m.method === 8) {
      const inflate = new Inflate((piece) => keep(piece));
      for (let at = 0; at < packed.length; at += PIECE) {
        inflate.push(packed.subarray(at, at + PIECE), at + PIECE >= packed.length);
        sinceTurn += PIECE;
        if (sinceTurn > YIELD_EVERY) {
          sinceTurn = 0;
          await turn();
        }
      }
    } else throw new BadArchive(`unknown compression ${m.method}: ${entry.path}`);
    await take(entry, new Blob(pieces as BlobPart[]));
  }
}
