// Decompressing the host's gzip answer of the stored state: in workers of their own, off the
// page's thread, the pieces the host packed apart side by side; or in the page, a piece of the
// answer per task, where no worker can start.
import { LineCutter } from "./lineCutter";

// How much of a gzip answer is decompressed in one step: about 1 MiB of a state's text.
const PIECE = 128 * 1024;

/**
 * Decompresses `bytes` (a gzip stream), handing each decompressed chunk to `take`, `pause`
 * awaited after each piece of its input. The page's stream of a whole body decompressed tens of
 * megabytes in many more turns, taking twice as long; fed at once, it held the thread for all of
 * it.
 */
async function inflate(bytes: Uint8Array, take: (chunk: Uint8Array) => void, pause?: () => Promise<void>): Promise<void> {
  const stream = new DecompressionStream("gzip");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const feed = async () => {
    for (let at = 0; at < bytes.length; at += PIECE) {
      await writer.write(bytes.subarray(at, at + PIECE) as BufferSource);
      if (pause) await pause();
    }
    await writer.close();
  };
  const drain = async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      if (value.length) take(value);
    }
  };
  await Promise.all([feed(), drain()]);
}

/** Decompresses a gzip answer into its decompressed chunks. */
export async function gunzip(bytes: Uint8Array, pause?: () => Promise<void>): Promise<Uint8Array[]> {
  const chunks: Uint8Array[] = [];
  await inflate(bytes, (chunk) => chunks.push(chunk), pause);
  return chunks;
}

/** A piece of a gzip stream packed on its own: where its deflate data lies, its size and CRC-32 unpacked. */
export interface ListedPiece {
  at: number;
  packed: number;
  size: number;
  crc: number;
}

/**
 * The pieces a gzip stream lists in its header's extra field "DV" (per piece its packed size,
 * its size and its CRC-32, 32 bits each, little-endian): the host packs a large state in pieces
 * that each unpack on their own. Null when it lists none, or a list that does not add up to the
 * stream's length.
 */
export function listedPieces(bytes: Uint8Array): ListedPiece[] | null {
  const u16 = (at: number) => bytes[at] | (bytes[at + 1] << 8);
  const u32 = (at: number) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
  // Only the host's own header: no name, comment, header check sum, just the extra field.
  if (bytes.length < 18 || bytes[0] !== 0x1f || bytes[1] !== 0x8b || bytes[2] !== 8 || bytes[3] !== 4) return null;
  const extra = u16(10);
  if (extra < 4 || bytes[12] !== 0x44 || bytes[13] !== 0x56) return null;
  const listed = u16(14);
  if (listed !== extra - 4 || listed % 12 !== 0 || listed === 0) return null;
  const pieces: ListedPiece[] = [];
  let at = 12 + extra;
  for (let i = 0; i < listed / 12; i++) {
    const entry = 16 + 12 * i;
    const piece = { at, packed: u32(entry), size: u32(entry + 4), crc: u32(entry + 8) };
    pieces.push(piece);
    at += piece.packed;
  }
  return at + 8 === bytes.length ? pieces : null;
}

// An empty final block of fixed codes: it closes a piece that ends in a sync flush.
const FINAL_BLOCK = Uint8Array.of(0x03, 0x00);
// A plain gzip header: deflate, no flags, no time, unknown system.
const GZIP_HEADER = Uint8Array.of(0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff);

/** A job of an unpacking worker: a gzip stream, the whole answer or one listed piece of it. */
export type UnpackJob = { id: number; gzip: Uint8Array };

/**
 * The worker's answer: the lines of what it unpacked, or why it could not be unpacked. Cut in
 * the worker, the page neither joins tens of megabytes of chunks nor searches them for lines.
 * Of a piece, the first and last line may be parts of lines that go on in the pieces beside it.
 */
export type UnpackAnswer = { id: number; lines: Uint8Array[][] } | { id: number; damaged: string };

/** The worker's side: unpacks the job and posts its lines, their memory handed over. */
export async function answerUnpack(job: UnpackJob, post: (answer: UnpackAnswer, transfer: Transferable[]) => void): Promise<void> {
  const cutter = new LineCutter();
  try {
    await inflate(job.gzip, (chunk) => cutter.push(chunk));
  } catch (e) {
    post({ id: job.id, damaged: e instanceof Error ? e.message : String(e) }, []);
    return;
  }
  const lines = cutter.end();
  post({ id: job.id, lines }, [...new Set(lines.flatMap((line) => line.map((piece) => piece.buffer as ArrayBuffer)))]);
}

/**
 * How many unpacking workers the page starts: as many as the host packs pieces on, one per core
 * and at most eight. The page's own thread only waits for them; with one fewer, the last piece
 * waited for another to be done and the unpacking took twice as long.
 */
function unpackerCount(): number {
  const cores = typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(8, cores));
}

/** Unpacking workers, started ahead so that they are loaded once the answer arrives; empty where none can start. */
export function startUnpackers(count = unpackerCount()): Worker[] {
  if (typeof Worker !== "function") return [];
  const workers: Worker[] = [];
  try {
    for (let i = 0; i < count; i++) workers.push(new Worker(new URL("./gunzip.worker.ts", import.meta.url), { type: "module", name: "zustand" }));
  } catch {
    // As many as could start.
  }
  return workers;
}

// How long the workers may take before the page decompresses the answer itself: many times what
// a large state takes on a slow machine.
const WORKER_GIVE_UP_MS = 15_000;

/** Lines of consecutive pieces, joined where a line runs from one piece into the next. */
function joinPieces(parts: Uint8Array[][][]): Uint8Array[][] {
  const lines: Uint8Array[][] = [];
  for (const part of parts) {
    if (lines.length && part.length) {
      lines[lines.length - 1] = [...lines[lines.length - 1], ...part[0]];
      for (let i = 1; i < part.length; i++) lines.push(part[i]);
    } else lines.push(...part);
  }
  return lines;
}

/**
 * Unpacks `bytes` in `workers` into the text's lines, and stops the workers. Listed pieces are
 * unpacked side by side, each checked against its size and CRC-32 by the decompressor itself
 * (checked in script, they took most of a piece's time); an answer without them goes
 * to one worker whole. Rejects when the answer is damaged; answers null when a worker failed (it
 * could not load, or never answered), so that the caller decompresses in the page instead.
 * `bytes` is copied to the workers, not handed over: the caller still has it for that.
 */
export function unpackIn(workers: Worker[], bytes: Uint8Array, giveUpMs = WORKER_GIVE_UP_MS): Promise<{ lines: Uint8Array[][] } | null> {
  const pieces = listedPieces(bytes);
  // A piece as a gzip stream of its own: its deflate data, which but the last piece's ends in a
  // sync flush that a final block closes, between a header and a trailer of its check and size.
  const member = (p: ListedPiece, last: boolean) => {
    const data = GZIP_HEADER.length + p.packed;
    const out = new Uint8Array(data + (last ? 0 : FINAL_BLOCK.length) + 8);
    out.set(GZIP_HEADER);
    out.set(bytes.subarray(p.at, p.at + p.packed), GZIP_HEADER.length);
    if (!last) out.set(FINAL_BLOCK, data);
    const trailer = new DataView(out.buffer, out.length - 8);
    trailer.setUint32(0, p.crc, true);
    trailer.setUint32(4, p.size, true);
    return out;
  };
  const jobs: UnpackJob[] = pieces ? pieces.map((p, id) => ({ id, gzip: member(p, id + 1 === pieces.length) })) : [{ id: 0, gzip: bytes }];
  return new Promise((resolve, reject) => {
    const parts: (Uint8Array[][] | undefined)[] = new Array(jobs.length);
    let left = jobs.length;
    let settled = false;
    const stop = () => {
      settled = true;
      clearTimeout(timer);
      for (const w of workers) {
        w.onmessage = null;
        w.onerror = null;
        w.terminate();
      }
    };
    // A worker that never answers (it died without an error event) must not hold up the start.
    const timer = setTimeout(() => {
      stop();
      resolve(null);
    }, giveUpMs);
    for (const w of workers) {
      w.onmessage = (e: MessageEvent<UnpackAnswer>) => {
        if (settled) return;
        if ("damaged" in e.data) {
          stop();
          reject(new Error(e.data.damaged));
          return;
        }
        parts[e.data.id] = e.data.lines;
        if (--left > 0) return;
        stop();
        resolve({ lines: joinPieces(parts as Uint8Array[][][]) });
      };
      w.onerror = (e) => {
        e.preventDefault?.();
        if (settled) return;
        stop();
        resolve(null);
      };
    }
    // Workers beyond the jobs are not needed.
    for (const w of workers.slice(jobs.length)) w.terminate();
    // A piece's copy is handed over; the whole answer is copied, the page keeps it.
    jobs.forEach((job, i) => workers[i % workers.length].postMessage(job, pieces ? [job.gzip.buffer] : []));
  });
}
