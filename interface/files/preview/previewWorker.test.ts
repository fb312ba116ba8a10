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
  const big = await run('geojson', new TextEncoder().encode(line(10_000)));
  expect(big.transfer).toHaveLength(1);
  const coords = (big.message.result as { coords: Float32Array }).coords;
  expect(coords).toBeInstanceOf(Float32Array);
  expect(big.transfer[0]).toBe(coords.buffer);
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

it('decodes a TIFF page and hands its pixels over', async () => {
  const { execFileSync } = await import('node:child_process');
  const tif = new Uint8Array(execFileSync('convert', ['-size', '200x100', 'xc:rgb(10,20,30)', '-depth', '8', 'tif:-']));
  const { message, transfer } = await run('tiff', tif, { page: 0 });
  expect(message.result).toMatchObject({ width: 200, height: 100, pages: 1 });
  expect(transfer).toEqual([(message.result as { rgba: Uint8Array }).rgba.buffer]);
  expect((await run('tiff', new Uint8Array(8))).message.ok).toBe(false);
});

it.each([
  ['kml', '<kml><Placemark><name>A</name><Point><coordinates>8,50</coordinates></Point></Placemark></kml>'],
  ['gpx', '<gpx><wpt lat="50" lon="8"><name>A</name></wpt></gpx>'],
])('draws a %s file in the worker, which has no XML parser of its own', async (ext, text) => {
  const { message } = await run('xmlgeo', new TextEncoder().encode(text), { ext });
  expect(message.result).toMatchObject({ points: [{ x: 8, y: 50, label: 'A' }] });
});

it('draws a shapefile with the attributes and code page sent beside it', async () => {
  const shp = new Uint8Array(100 + 28);
  const v = new DataView(shp.buffer);
  v.setInt32(0, 9994);
  v.setInt32(24, shp.length / 2);
  v.setInt32(28, 1000, true);
  v.setInt32(32, 1, true);
  v.setInt32(100, 1);
  v.setInt32(104, 10);
  v.setInt32(108, 1, true);
  v.setFloat64(112, 7, true);
  v.setFloat64(120, 51, true);
  const dbf = new Uint8Array(32 + 32 + 1 + 11 + 1);
  const d = new DataView(dbf.buffer);
  dbf[0] = 3;
  d.setUint32(4, 1, true);
  d.setUint16(8, 65, true);
  d.setUint16(10, 11, true);
  dbf.set(new TextEncoder().encode('NAME'), 32);
  dbf[43] = 0x43;
  dbf[48] = 10;
  dbf[64] = 0x0d;
  dbf.set([0x20, 0x47, 0xf6, 0x72, 0x6c, 0x69, 0x74, 0x7a, 0x20, 0x20, 0x20], 65);
  dbf[76] = 0x1a;
  const { message } = await run('shape', shp, { dbf, cpg: 'windows-1252', prj: null });
  expect(message.result).toMatchObject({ points: [{ x: 7, y: 51, label: 'Görlitz' }] });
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
