// The WebAssembly runner's peer for host/bench/wasm_bench: Node running the same module files
// (the rewritten glue and the Brotli-compressed code from build/wasm) and the same job text.
// Usage: node wasm_peer.mjs WASM_DIR NAME FACTORY JOB_FILE INPUT_FILE...
// Every line on standard input runs the job once on a fresh instance (the code compiled once,
// as our runner does) and answers "<milliseconds> <answer length>".
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { constants as vmConstants, runInThisContext } from 'node:vm';
import { brotliDecompressSync } from 'node:zlib';

const [dir, name, factory, jobFile, ...inputFiles] = process.argv.slice(2);
// LibreDWG's glue, seeing Node, imports Node's own modules; a script run this way needs leave to.
runInThisContext(readFileSync(join(dir, `${name}.js`), 'utf8'), { importModuleDynamically: vmConstants.USE_MAIN_CONTEXT_DEFAULT_LOADER });
const code = new WebAssembly.Module(brotliDecompressSync(readFileSync(join(dir, `${name}.wasm.br`))));
const job = runInThisContext(`(${readFileSync(jobFile, 'utf8')})`);
const inputs = inputFiles.map((f) => {
  const b = readFileSync(f);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
});

for await (const _ of createInterface({ input: process.stdin })) {
  const start = performance.now();
  const M = await globalThis[factory]({
    instantiateWasm(imports, receive) {
      const i = new WebAssembly.Instance(code, imports);
      receive(i, code);
      return i.exports;
    },
    print() {},
    printErr() {},
  });
  const out = job(M, inputs.map((b) => b.slice(0)), []);
  const ms = performance.now() - start;
  process.stdout.write(`${ms} ${out.length}\n`);
}
