// Reads a point cloud with an independent reader and prints its points as JSON lines
// ([x, y, z] or [x, y, z, r, g, b]), for the host tests that compare them with ours.
//   node points_peer.mjs las FILE   — @loaders.gl/las
//   node points_peer.mjs e57 FILE   — web-e57's conversion to XYZ text
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const [kind, file] = process.argv.slice(2);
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
} else {
  console.error('usage: points_peer.mjs las|e57 FILE');
  process.exit(2);
}
process.stdout.write(out.join('\n') + '\n');
