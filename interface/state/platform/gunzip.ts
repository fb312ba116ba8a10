// Decompressing the host's gzip answer of the stored state: in a worker of its own, off the
// page's thread, or in the page a piece per task where no worker can start.

// How much of a gzip answer is decompressed in one step: about 1 MiB of a state's text.
const PIECE = 128 * 1024;

/**
 * Decompresses a gzip answer into its decompressed chunks, `pause` awaited after each piece of
 * its input. The page's stream of a whole body decompressed tens of megabytes in many more
 * turns, taking twice as long; fed at once, it held the thread for all of it.
 */
export async function gunzip(bytes: Uint8Array, pause?: () => Promise<void>): Promise<Uint8Array[]> {
  const stream = new DecompressionStream("gzip");
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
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
      if (value.length) chunks.push(value);
    }
  };
  await Promise.all([feed(), drain()]);
  return chunks;
}

/** The worker's answer: the decompressed chunks, or why the answer could not be decompressed. */
export type UnpackAnswer = { chunks: Uint8Array[] } | { damaged: string };

/** The worker's side: decompresses `bytes` and posts the chunks, their memory handed over. */
export async function answerUnpack(bytes: Uint8Array, post: (answer: UnpackAnswer, transfer: Transferable[]) => void): Promise<void> {
  let chunks: Uint8Array[];
  try {
    chunks = await gunzip(bytes);
  } catch (e) {
    post({ damaged: e instanceof Error ? e.message : String(e) }, []);
    return;
  }
  post({ chunks }, [...new Set(chunks.map((c) => c.buffer as ArrayBuffer))]);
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
 * Decompresses `bytes` in `worker`, which it stops afterwards. Rejects when the answer is
 * damaged; answers null when the worker itself failed (it could not load), so that the caller
 * decompresses in the page instead. `bytes` is copied to the worker, not handed over: the
 * caller still has it for that.
 */
export function unpackIn(worker: Worker, bytes: Uint8Array, giveUpMs = WORKER_GIVE_UP_MS): Promise<Uint8Array[] | null> {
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
      if ("chunks" in e.data) resolve(e.data.chunks);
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
