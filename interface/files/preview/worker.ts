// The page's side of the preview worker: one module worker, jobs numbered from
// 1, and a way to give up on a job without showing it as an error.

interface Waiting {
  resolve(v: unknown): void;
  reject(e: unknown): void;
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
    if (worker === w) worker = null;
    w.terminate();
    failAll(new Error(e.message || 'worker'));
  };
  return w;
}

/**
 * Runs a parsing job in the worker. Aborting stops the worker that runs it
 * (the parser cannot be interrupted otherwise) and with it every other
 * waiting job; the next job starts a fresh worker.
 */
export function runInWorker<T>(job: { task: string; [k: string]: unknown }, bytes: Uint8Array, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) return Promise.reject(new PreviewCancelled());
  worker ??= start();
  const w = worker;
  const id = next++;
  return new Promise<T>((resolve, reject) => {
    waiting.set(id, { resolve: resolve as (v: unknown) => void, reject });
    signal?.addEventListener(
      'abort',
      () => {
        if (!waiting.has(id)) return;
        waiting.delete(id);
        reject(new PreviewCancelled());
        if (worker === w) {
          worker = null;
          w.terminate();
          failAll(new PreviewCancelled());
        }
      },
      { once: true },
    );
    w.postMessage({ id, job, bytes });
  });
}
