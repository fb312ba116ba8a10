// The page's side of the preview worker: one module worker, jobs numbered from
// 1, and a way to give up on a job without showing it as an error.

interface Waiting {
  resolve(v: unknown): void;
  reject(e: unknown): void;
  /** What was posted, kept so that the job can move to a fresh worker. */
  message: { id: number; job: { task: string; [k: string]: unknown }; bytes: Uint8Array };
}

let worker: Worker | null = null;
let next = 1;
const waiting = new Map<number, Waiting>();

/** The reason a dropped job rejects with; viewers ignore it. */
export class PreviewCancelled extends Error {
  constructor() {
    super('cancelled');
  }
}

function failAll(error: unknown) {
  for (const w of waiting.values()) w.reject(error);
  waiting.clear();
}

function start(): Worker {
  const w = new Worker(new URL('./previewWorker.ts', import.meta.url), { type: 'module', name: 'vorschau' });
  w.onmessage = (e: MessageEvent<{ id: number; ok: boolean; result?: unknown; error?: string }>) => {
    const job = waiting.get(e.data.id);
    if (!job) return;
    waiting.delete(e.data.id);
    if (e.data.ok) job.resolve(e.data.result);
    else job.reject(new Error(e.data.error ?? 'worker'));
  };
  w.onerror = (e) => {
    e.preventDefault?.();
    w.terminate();
    // A late error of a worker already stopped: its jobs went on to the current one.
    if (worker !== w) return;
    worker = null;
    failAll(new Error(e.message || 'worker'));
  };
  return w;
}

/**
 * Runs a parsing job in the worker. Aborting stops the worker that runs it
 * (the parser cannot be interrupted otherwise); the other waiting jobs did not
 * ask to stop, so they are posted again to a fresh worker and still settle:
 * rejected as cancelled, their viewers would wait on "loading" for good.
 */
export function runInWorker<T>(job: { task: string; [k: string]: unknown }, bytes: Uint8Array, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) return Promise.reject(new PreviewCancelled());
  worker ??= start();
  const w = worker;
  const id = next++;
  // Every waiting job runs on the current worker: a worker that goes takes or hands on all of them.
  const message = { id, job, bytes };
  return new Promise<T>((resolve, reject) => {
    waiting.set(id, { resolve: resolve as (v: unknown) => void, reject, message });
    signal?.addEventListener(
      'abort',
      () => {
        if (!waiting.has(id)) return;
        waiting.delete(id);
        reject(new PreviewCancelled());
        worker?.terminate();
        worker = waiting.size ? start() : null;
        for (const other of waiting.values()) worker!.postMessage(other.message);
      },
      { once: true },
    );
    w.postMessage(message);
  });
}
