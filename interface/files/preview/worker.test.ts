import { afterEach, beforeEach, expect, it, vi } from 'vitest';

type Posted = { id: number; job: { task: string }; bytes: Uint8Array };

// Stands in for the module worker: records what is posted and answers on demand.
class FakeWorker {
  static made: FakeWorker[] = [];
  posted: Posted[] = [];
  terminated = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(m: Posted) {
    this.posted.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  answer(m: Posted) {
    this.onmessage?.({ data: { id: m.id, ok: true, result: `${m.job.task}:${m.bytes[0]}` } } as MessageEvent);
  }
}

let runInWorker: typeof import('./worker').runInWorker;
let PreviewCancelled: typeof import('./worker').PreviewCancelled;

beforeEach(async () => {
  FakeWorker.made = [];
  vi.stubGlobal('Worker', FakeWorker);
  vi.resetModules();
  ({ runInWorker, PreviewCancelled } = await import('./worker'));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

it('stopping one job moves the jobs still waiting to a fresh worker, which answers them', async () => {
  const stop = new AbortController();
  const a = runInWorker({ task: 'dxf' }, new Uint8Array([1]), stop.signal);
  const b = runInWorker({ task: 'dxf' }, new Uint8Array([2]));
  const c = runInWorker({ task: 'survey' }, new Uint8Array([3]), new AbortController().signal);
  const [first] = FakeWorker.made;
  expect(first.posted.map((m) => m.bytes[0])).toEqual([1, 2, 3]);

  stop.abort();
  await expect(a).rejects.toBeInstanceOf(PreviewCancelled);
  expect(first.terminated).toBe(true);
  expect(FakeWorker.made).toHaveLength(2);
  const second = FakeWorker.made[1];
  expect(second.posted.map((m) => m.bytes[0])).toEqual([2, 3]);
  // An error the stopped worker had already raised does not reach the jobs that moved on.
  first.onerror?.({ message: 'late' } as ErrorEvent);

  for (const m of second.posted) second.answer(m);
  await expect(b).resolves.toBe('dxf:2');
  await expect(c).resolves.toBe('survey:3');

  // The fresh worker is the current one: the next job goes there too.
  const d = runInWorker({ task: 'dxf' }, new Uint8Array([4]));
  expect(FakeWorker.made).toHaveLength(2);
  second.answer(second.posted[2]);
  await expect(d).resolves.toBe('dxf:4');
});

it('a worker error rejects every waiting job with its message, and the next job starts a fresh worker', async () => {
  const a = runInWorker({ task: 'dxf' }, new Uint8Array([1]));
  const b = runInWorker({ task: 'dxf' }, new Uint8Array([2]), new AbortController().signal);
  const [first] = FakeWorker.made;
  first.onerror?.({ message: 'out of memory' } as ErrorEvent);
  await expect(a).rejects.toThrow('out of memory');
  await expect(b).rejects.toThrow('out of memory');
  expect(first.terminated).toBe(true);
  void runInWorker({ task: 'dxf' }, new Uint8Array([3]));
  expect(FakeWorker.made).toHaveLength(2);
});

it('stopping the last waiting job leaves no worker behind, and a late stop changes nothing', async () => {
  const stop = new AbortController();
  const done = new AbortController();
  const answered = runInWorker({ task: 'dxf' }, new Uint8Array([5]), done.signal);
  const a = runInWorker({ task: 'dxf' }, new Uint8Array([6]), stop.signal);
  const [first] = FakeWorker.made;
  first.answer(first.posted[0]);
  await expect(answered).resolves.toBe('dxf:5');
  done.abort();
  expect(first.terminated).toBe(false);

  stop.abort();
  await expect(a).rejects.toBeInstanceOf(PreviewCancelled);
  expect(first.terminated).toBe(true);
  expect(FakeWorker.made).toHaveLength(1);

  const next = runInWorker({ task: 'dxf' }, new Uint8Array([7]));
  expect(FakeWorker.made).toHaveLength(2);
  FakeWorker.made[1].answer(FakeWorker.made[1].posted[0]);
  await expect(next).resolves.toBe('dxf:7');
});
