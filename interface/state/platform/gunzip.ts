// Decompressing the host's gzip answer of the stored state: in a worker of its own, off the
// page's thread, or in the page a piece per task where no worker can start.

// How much of a gzip answer is decompressed in one step: about 1 MiB of a state's text.
const PIECE = 128 * 1024;

/**
 * Decompresses a gzip answer, handing each decompressed chunk to `take`, `pause` awaited after
 * each piece of its input. The page's stream of a whole body decompressed tens of megabytes in
 * many more turns, taking twice as long; fed at once, it held the thread for all of it.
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

/**
 * Cuts a text's bytes, chunk by chunk, into its lines without their line feeds, each line the
 * views of the chunks it lies in: nothing is copied. The last line is the rest after the last
 * line feed, empty when the text ends with one.
 */
export class LineCutter {
  readonly lines: Uint8Array[][] = [];
  private pieces: Uint8Array[] = [];

  push(chunk: Uint8Array): void {
    let start = 0;
    for (let i = chunk.indexOf(10); i >= 0; i = chunk.indexOf(10, start)) {
      this.close(chunk.subarray(start, i));
      start = i + 1;
    }
    if (start < chunk.length) this.pieces.push(chunk.subarray(start));
  }

  end(): Uint8Array[][] {
    this.close(new Uint8Array(0));
    return this.lines;
  }

  private close(tail: Uint8Array): void {
    if (tail.length) this.pieces.push(tail);
    this.lines.push(this.pieces);
    this.pieces = [];
  }
}

/**
 * The worker's answer: the text's lines, or why the answer could not be decompressed. Cut in
 * the worker, the page neither joins tens of megabytes of chunks nor searches them for lines.
 */
export type UnpackAnswer = { lines: Uint8Array[][] } | { damaged: string };

/** The worker's side: decompresses `bytes` and posts its lines, their memory handed over. */
export async function answerUnpack(bytes: Uint8Array, post: (answer: UnpackAnswer, transfer: Transferable[]) => void): Promise<void> {
  const cutter = new LineCutter();
  try {
    await inflate(bytes, (chunk) => cutter.push(chunk));
  } catch (e) {
    post({ damaged: e instanceof Error ? e.message : String(e) }, []);
    return;
  }
  const lines = cutter.end();
  post({ lines }, [...new Set(lines.flatMap((line) => line.map((piece) => piece.buffer as ArrayBuffer)))]);
}

/** An unpacking worker, started ahead so that it is loaded once the answer arrives; null where none can start. */
export function startUnpacker(): Worker | null {
  if (typeof Worker !== "function") return null;
  try {
    return new Worker(new URL("./gunzipWorker.ts", import.meta.url), { type: "module", name: "zustand" });
  } catch {
    return null;
  }
}

// How long the worker may take before the page decompresses the answer itself: many times what
// a large state takes on a slow machine.
const WORKER_GIVE_UP_MS = 15_000;

/**
 * Decompresses `bytes` in `worker`, which it stops afterwards, into the text's lines. Rejects when the answer is
 * damaged; answers null when the worker itself failed (it could not load), so that the caller
 * decompresses in the page instead. `bytes` is copied to the worker, not handed over: the
 * caller still has it for that.
 */
export function unpackIn(worker: Worker, bytes: Uint8Array, giveUpMs = WORKER_GIVE_UP_MS): Promise<{ lines: Uint8Array[][] } | null> {
  return new Promise((resolve, reject) => {
    // A worker that never answers (it died without an error event) must not hold up the start.
    const timer = setTimeout(() => {
      done();
      resolve(null);
    }, giveUpMs);
    const done = () => {
      clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    };
    worker.onmessage = (e: MessageEvent<UnpackAnswer>) => {
      done();
      if ("lines" in e.data) resolve({ lines: e.data.lines });
      else reject(new Error(e.data.damaged));
    };
    worker.onerror = (e) => {
      e.preventDefault?.();
      done();
      resolve(null);
    };
    worker.postMessage(bytes);
  });
}
