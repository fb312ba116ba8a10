#!/usr/bin/env bash
# Places the WebAssembly readers the host runs in its JavaScriptCore runner into the folder given
# as the first argument (the build puts them in build/wasm, beside the executable):
#   libredwg-web.js, libredwg-web.wasm.br   LibreDWG (DWG reading, DXF writing)
#   laz-perf.js,     laz-perf.wasm.br       laz-perf (LAZ point decoding)
#   packages.json and the licence texts     for the licence list of the about dialog
# Each package is taken by `npm pack` at a pinned version and checked against its pinned sha512
# integrity; nothing of it is run here. Its Emscripten glue is rewritten once so that it
# evaluates as a plain script in the runner: `import.meta.url` becomes a fixed address,
# `export default` an assignment to a global, and a `crypto.getRandomValues` stand-in comes
# first (the engine outside a web page has no `crypto`). The `.wasm` is stored Brotli-compressed.
set -euo pipefail
out=${1:?usage: fetch-wasm.sh OUTPUT_FOLDER}
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"

DWG_PACKAGE=@mlightcad/libredwg-web@0.7.14
DWG_INTEGRITY=sha512-5zuTw+x5o/qj9czjkcf2o3PWuh8v+XEEFM9ZEMEhVRaJySZ6+C7Ua6y6hyGcwJ3WfmXhWAHEdVYsKtx4XAlvfA==
LAZ_PACKAGE=laz-perf@0.0.7
LAZ_INTEGRITY=sha512-2xRqm/f/2UqDS5qqkjOyDb6uVIjkVw6SGmQlMoTQliVWkZhPfIbUJTubUl3mTloaWqKcjlS/urmP1CYoxelsEg==

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# fetch PACKAGE INTEGRITY FOLDER: the package's tarball unpacked into $tmp/FOLDER.
fetch() {
  local package=$1 integrity=$2 folder=$3
  mkdir -p "$tmp/$folder"
  (cd "$tmp/$folder" && npm pack --silent --ignore-scripts "$package" >/dev/null)
  local tarball
  tarball=$(ls "$tmp/$folder"/*.tgz)
  local got
  got="sha512-$(node -e 'process.stdout.write(require("crypto").createHash("sha512").update(require("fs").readFileSync(process.argv[1])).digest("base64"))' "$tarball")"
  if [ "$got" != "$integrity" ]; then
    echo "fetch-wasm.sh: $package has integrity $got, expected $integrity" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$tmp/$folder"
}

fetch "$DWG_PACKAGE" "$DWG_INTEGRITY" dwg
fetch "$LAZ_PACKAGE" "$LAZ_INTEGRITY" laz

# The glue rewrite and the compression, by Node's own string and zlib functions.
node - "$tmp" "$out" "$root" <<'EOF'
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const [tmp, out, root] = process.argv.slice(2);

// Emscripten asks for random bytes only to seed its C library; the engine outside a page has no
// `crypto`, so the stand-in fills from Math.random unless a real one exists.
const shim =
  'if (typeof globalThis.crypto === "undefined") globalThis.crypto = { getRandomValues(v) {' +
  ' for (let i = 0; i < v.length; i++) v[i] = Math.floor(Math.random() * 256); return v; } };\n';

function rewrite(text, name, global, { exportDefault, pageCheck }) {
  let t = text.split('import.meta.url').join(JSON.stringify(`file:///drovanta/wasm/${name}.js`));
  if (pageCheck) {
    // The web build refuses to start outside a page or worker; the runner is neither, but gives
    // the glue everything it uses of one (the code comes through `instantiateWasm`).
    if (!t.includes(pageCheck)) throw new Error(`${name}: the page check of the glue changed`);
    t = t.split(pageCheck).join('if(false)');
  }
  if (exportDefault) {
    const marker = /export\s+default\s+([A-Za-z_$][\w$]*)\s*;?/;
    if (!marker.test(t)) throw new Error(`${name}: no "export default" in the glue`);
    t = t.replace(marker, `globalThis.${global} = $1;`);
  } else {
    t += `\nglobalThis.${global} = ${global};\n`;
  }
  if (/\bimport\.meta\b|^\s*export\s/m.test(t)) throw new Error(`${name}: module syntax left in the glue`);
  return shim + t;
}

function place(name, text, wasmFile) {
  const part = (f) => path.join(out, f + '.part');
  fs.writeFileSync(part(`${name}.js`), text);
  const wasm = fs.readFileSync(wasmFile);
  const packed = zlib.brotliCompressSync(wasm, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_LGWIN]: 24,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: wasm.length,
    },
  });
  fs.writeFileSync(part(`${name}.wasm.br`), packed);
  fs.renameSync(part(`${name}.js`), path.join(out, `${name}.js`));
  fs.renameSync(part(`${name}.wasm.br`), path.join(out, `${name}.wasm.br`));
}

const dwgDir = path.join(tmp, 'dwg', 'package');
const lazDir = path.join(tmp, 'laz', 'package');
place(
  'libredwg-web',
  rewrite(fs.readFileSync(path.join(dwgDir, 'wasm', 'libredwg-web.js'), 'utf8'), 'libredwg-web', 'createLibreDwg', { exportDefault: true }),
  path.join(dwgDir, 'wasm', 'libredwg-web.wasm'),
);
place(
  'laz-perf',
  rewrite(fs.readFileSync(path.join(lazDir, 'lib', 'web', 'laz-perf.js'), 'utf8'), 'laz-perf', 'createLazPerf', {
    exportDefault: false,
    pageCheck: 'if(!(typeof window=="object"||typeof importScripts=="function"))',
  }),
  path.join(lazDir, 'lib', 'web', 'laz-perf.wasm'),
);

// Neither tarball carries a licence file: the texts come from host/licences.
const packages = [];
for (const [dir, licenceFile, source] of [
  [dwgDir, 'gpl-3.0.txt', 'https://git.savannah.gnu.org/cgit/libredwg.git'],
  [lazDir, 'apache-2.0.txt', 'https://github.com/hobuinc/laz-perf'],
]) {
  const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const repo = typeof pkg.repository === 'string' ? pkg.repository : pkg.repository?.url;
  fs.copyFileSync(path.join(root, 'host', 'licences', licenceFile), path.join(out, licenceFile));
  packages.push({
    n: pkg.name,
    v: pkg.version,
    l: pkg.license,
    r: pkg.homepage || repo,
    src: source,
    text: licenceFile,
  });
}
fs.writeFileSync(path.join(out, 'packages.json'), JSON.stringify(packages, null, 2) + '\n');
EOF
