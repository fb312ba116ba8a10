import { afterEach, beforeEach, expect, it, vi } from 'vitest';

// The worker module run in Node: `self` receives the job and records the answer and what it handed over.
const answers: { message: { id: number; ok: boolean; result?: unknown; error?: string }; transfer: Transferable[] }[] = [];
let handler: ((e: MessageEvent) => Promise<void>) | null = null;

beforeEach(async () => {
  answers.length = 0;
  vi.stubGlobal('self', {
    set onmessage(f: (e: MessageEvent) => Promise<void>) {
      handler = f;
    },
    postMessage: (message: (typeof answers)[number]['message'], transfer: Transferable[] = []) => answers.push({ message, transfer }),
  });
  vi.resetModules();
  await import('./previewWorker');
});
afterEach(() => vi.unstubAllGlobals());

const run = async (task: string, bytes: Uint8Array, extra: Record<string, unknown> = {}) => {
  await handler!({ data: { id: 7, job: { task, ...extra }, bytes } } as MessageEvent);
  return answers.at(-1)!;
};

const utf16le = (text: string) => {
  const out = new Uint8Array(2 + text.length * 2);
  out.set([0xff, 0xfe]);
  for (let i = 0; i < text.length; i++) out[2 + 2 * i] = text.charCodeAt(i);
  return out;
};

it.each([
  ['UTF-8 with a byte-order mark', new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('{"type":"Point","coordinates":[1,2]}')])],
  ['UTF-16LE with a byte-order mark', utf16le('{"type":"Point","coordinates":[1,2]}')],
  ['plain UTF-8', new TextEncoder().encode('{"type":"Point","coordinates":[1,2]}')],
])('reads GeoJSON written as %s', async (_l, bytes) => {
  const { message } = await run('geojson', bytes);
  expect(message.ok).toBe(true);
  expect((message.result as { points: unknown[] }).points).toHaveLength(1);
});

it('hands over coordinate arrays larger than 64 KiB instead of copying them, and keeps small ones', async () => {
  const line = (n: number) => JSON.stringify({ type: 'LineString', coordinates: Array.from({ length: n }, (_, i) => [i, i]) });
  const big = await run('geojson', new TextEncoder().encode(line(5000)));
  expect(big.transfer).toHaveLength(1);
  expect(big.transfer[0]).toBe((big.message.result as { coords: Float64Array }).coords.buffer);
  const small = await run('geojson', new TextEncoder().encode(line(10)));
  expect(small.transfer).toEqual([]);
});

it('fails a job with a plain message for broken input or an unknown task', async () => {
  expect((await run('geojson', new TextEncoder().encode('{kaputt'))).message).toEqual({ id: 7, ok: false, error: 'not JSON' });
  expect((await run('nope', new Uint8Array())).message).toMatchObject({ id: 7, ok: false });
});

it('lists a tar', async () => {
  const header = new Uint8Array(1024 + 512);
  header.set(new TextEncoder().encode('a.txt'));
  header.set(new TextEncoder().encode('00000000003\0'), 124);
  header[156] = 0x30;
  header.set(new TextEncoder().encode('ustar'), 257);
  header.set(new TextEncoder().encode('abc'), 512);
  const { message } = await run('tar', header, { name: 'x.tar' });
  expect((message.result as { entries: { path: string; size: number }[] }).entries).toMatchObject([{ path: 'a.txt', size: 3 }]);
});

it('reads a workbook in the sheet task and fails plainly for bytes that are none', async () => {
  const { utils, write } = await import('@e965/xlsx');
  const wb = utils.book_new();
  utils.book_append_sheet(wb, utils.aoa_to_sheet([['Punkt', 'Ost'], [1, 100.5]]), 'Punkte');
  const bytes = new Uint8Array(write(wb, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer);
  const ok = await run('sheet', bytes);
  expect(ok.message.result).toMatchObject({ sheets: [{ name: 'Punkte', rows: [['Punkt', 'Ost'], ['1', '100.5']], numeric: [[false, false], [true, true]] }] });
  expect((await run('sheet', new TextEncoder().encode('Punkt;Ost\n'))).message).toEqual({ id: 7, ok: false, error: 'not a workbook' });
});
