// Fails when the interface's modules import each other in a circle. Every
// import counts, static, dynamic and type-only: a circle through a lazy import
// or a type still ties the modules of two layers (or two jobs) together.
// Prints each circle found as its files in order and exits 1; prints nothing
// and exits 0 when there is none.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const base = path.join(root, process.argv[2] ?? 'interface');

const files = [];
(function walk(dir) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.name === 'node_modules') continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else if (/\.(ts|tsx|mjs|js)$/.test(e.name) && !e.name.endsWith('.d.ts')) files.push(p);
  }
})(base);

const options = { moduleResolution: ts.ModuleResolutionKind.Bundler, module: ts.ModuleKind.ESNext, resolveJsonModule: true, allowJs: true };
const host = ts.createCompilerHost(options);
const known = new Set(files);
const edges = new Map();
for (const file of files) {
  const { importedFiles } = ts.preProcessFile(fs.readFileSync(file, 'utf8'), true, true);
  const out = new Set();
  for (const imp of importedFiles) {
    const resolved = ts.resolveModuleName(imp.fileName, file, options, host).resolvedModule;
    if (resolved && !resolved.isExternalLibraryImport && known.has(resolved.resolvedFileName)) out.add(resolved.resolvedFileName);
  }
  edges.set(file, [...out].sort());
}

// Tarjan's strongly connected components; each component of more than one file
// (or a file importing itself) holds a circle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const components = [];
function visit(v) {
  index.set(v, counter);
  low.set(v, counter);
  counter++;
  stack.push(v);
  onStack.add(v);
  for (const w of edges.get(v)) {
    if (!index.has(w)) {
      visit(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
  }
  if (low.get(v) !== index.get(v)) return;
  const component = [];
  let w;
  do {
    w = stack.pop();
    onStack.delete(w);
    component.push(w);
  } while (w !== v);
  if (component.length > 1 || edges.get(v).includes(v)) components.push(new Set(component));
}
for (const f of files) if (!index.has(f)) visit(f);

/** One circle inside a component, as a path back to its first file. */
function circleIn(component) {
  const start = [...component].sort()[0];
  const previous = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const v = queue.shift();
    for (const w of edges.get(v)) {
      if (!component.has(w)) continue;
      if (w === start) {
        const route = [];
        for (let at = v; at !== null; at = previous.get(at)) route.unshift(at);
        return [...route, start];
      }
      if (!previous.has(w)) {
        previous.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start];
}

const rel = (f) => path.relative(root, f);
for (const component of components) {
  console.error(`Import circle (${component.size} files): ${circleIn(component).map(rel).join(' -> ')}`);
}
process.exit(components.length ? 1 : 0);
