// Reads a point cloud with an independent reader and prints its points as JSON lines
// ([x, y, z] or [x, y, z, r, g, b]), for the host tests that compare them with ours.
//   node points_peer.mjs las FILE   — @loaders.gl/las
//   node points_peer.mjs e57 FILE   — web-e57's conversion to XYZ text
//   node points_peer.mjs laz FILE   — laz-perf's LASZip: every point record, as hex
//   node points_peer.mjs laz-chunk FILE OFFSET COUNT
//                                   — laz-perf's ChunkDecoder on the chunk at byte OFFSET: COUNT
//                                     point records, as hex
// DROVANTA_LAZ_PERF may name an unpacked laz-perf package to use instead of the installed one.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const [kind, file, ...rest] = process.argv.slice(2);
const bytes = readFileSync(file);
const out = [];

if (kind === 'las') {
  const { parse } = await import('@loaders.gl/core');
  const { LASLoader } = await import('@loaders.gl/las');
  const mesh = await parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), LASLoader, {
    worker: false,
    las: { shape: 'mesh', skip: 1, colorDepth: 16 }, // LAS stores 16-bit colour channels
  });
  const pos = mesh.attributes.POSITION.value;
  const col = mesh.attributes.COLOR_0?.value;
  const size = mesh.attributes.COLOR_0?.size ?? 0;
  for (let i = 0; i * 3 < pos.length; i++) {
    const p = [pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]];
    if (col) p.push(col[size * i], col[size * i + 1], col[size * i + 2]);
    out.push(JSON.stringify(p));
  }
} else if (kind === 'e57') {
  // The package imports its WebAssembly as a module; instantiate it by hand so plain node runs it.
  const require = createRequire(import.meta.url);
  const root = dirname(require.resolve('web-e57'));
  const glue = await import(join(root, 'e57_bg.js'));
  const { instance } = await WebAssembly.instantiate(readFileSync(join(root, 'e57_bg.wasm')), { './e57_bg.js': glue });
  glue.__wbg_set_wasm(instance.exports);
  const text = glue.convertE57(new Uint8Array(bytes), 'XYZ');
  for (const line of text.split('\n')) {
    const v = line.trim().split(/[\s,;]+/).filter(Boolean).map(Number);
    if (v.length >= 3) out.push(JSON.stringify(v));
  }
} else if (kind === 'laz' || kind === 'laz-chunk') {
  const require = createRequire(import.meta.url);
  const where = process.env.DROVANTA_LAZ_PERF ? join(process.env.DROVANTA_LAZ_PERF, 'lib/node/index.js') : 'laz-perf';
  const lp = await require(where).createLazPerf();
  const hex = (ptr, length) => Buffer.from(lp.HEAPU8.subarray(ptr, ptr + length)).toString('hex');
  const length = bytes.readUInt16LE(105);
  const point = lp._malloc(length);
  // A decoder that trips over the file throws with its whole glue as the place: say it shortly.
  try {
    if (kind === 'laz') {
      const data = lp._malloc(bytes.length);
      lp.HEAPU8.set(bytes, data);
      const laz = new lp.LASZip();
      laz.open(data, bytes.length);
      for (let i = 0, n = laz.getCount(); i < n; i++) {
        laz.getPoint(point);
        out.push(hex(point, laz.getPointLength()));
      }
      laz.delete();
    } else {
      const [offset, count] = rest.map(Number);
      const chunk = bytes.subarray(offset);
      const data = lp._malloc(chunk.length);
      lp.HEAPU8.set(chunk, data);
      const decoder = new lp.ChunkDecoder();
      decoder.open(bytes[104] & 0x3f, length, data);
      for (let i = 0; i < count; i++) {
        decoder.getPoint(point);
        out.push(hex(point, length));
      }
      decoder.delete();
    }
  } catch (e) {
    console.error(`laz-perf failed: ${String(e?.message ?? e).slice(0, 200)}`);
    process.exit(1);
  }
} else {
  console.error('usage: points_peer.mjs las|e57|laz FILE | laz-chunk FILE OFFSET COUNT');
  process.exit(2);
}
process.stdout.write(out.join('\n') + '\n');
