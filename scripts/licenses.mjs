#!/usr/bin/env node
// Writes interface/public/third-party-licenses.json: every package the program ships or links
// with its version, licence expression, addresses and licence texts, for the about dialog.
//   npm   the production tree of package-lock.json (installed packages only)
//   wasm  production packages that ship WebAssembly modules
//   wasm  also the WebAssembly readers the host runs (build/wasm/packages.json, written by
//         scripts/fetch-wasm.sh, with their licence texts beside it)
//   debian the Debian packages of the shared libraries the host binary links (ldd, dpkg),
//          with /usr/share/doc/<package>/copyright as their text
// Usage: node scripts/licenses.mjs [host binary] [output file]
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, realpathSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

const root = join(dirname(new URL(import.meta.url).pathname), '..');
const binary = process.argv[2] ?? join(root, 'build', 'drovanta-projects');
const output = process.argv[3] ?? join(root, 'interface', 'public', 'third-party-licenses.json');

const texts = [];
const textIndex = new Map();
function textId(text) {
  const clean = text.replace(/\r\n/g, '\n').trim();
  if (!clean) return null;
  if (!textIndex.has(clean)) {
    textIndex.set(clean, texts.length);
    texts.push(clean);
  }
  return textIndex.get(clean);
}

const LICENCE_FILE = /^(licen[cs]e|copying|notice)(\.|-|$)/i;

function licenceTexts(dir) {
  let names = [];
  try {
    names = readdirSync(dir).filter((n) => LICENCE_FILE.test(n)).sort();
  } catch {
    return [];
  }
  const out = [];
  for (const n of names) {
    const file = join(dir, n);
    if (!statSync(file).isFile()) continue;
    const id = textId(readFileSync(file, 'utf8'));
    if (id !== null && !out.includes(id)) out.push(id);
  }
  return out;
}

function hasWasm(dir, depth = 0) {
  if (depth > 3) return false;
  let entries = [];
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return false;
  }
  return entries.some((e) => (e.isFile() && e.name.endsWith('.wasm')) || (e.isDirectory() && e.name !== 'node_modules' && hasWasm(join(dir, e.name), depth + 1)));
}

function address(repo) {
  const url = typeof repo === 'string' ? repo : repo?.url;
  if (!url) return undefined;
  const github = /^github:(.+)$/.exec(url) ?? /^([\w.-]+\/[\w.-]+)$/.exec(url);
  if (github) return `https://github.com/${github[1]}`;
  return url.replace(/^git\+/, '').replace(/^git:\/\//, 'https://').replace(/\.git$/, '');
}

function npmPackages() {
  const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8'));
  const out = [];
  for (const [path, entry] of Object.entries(lock.packages ?? {})) {
    if (!path || entry.dev || entry.devOptional) continue;
    const dir = join(root, path);
    const manifest = join(dir, 'package.json');
    if (!existsSync(manifest)) continue; // an optional package of another platform
    const pkg = JSON.parse(readFileSync(manifest, 'utf8'));
    const licence = typeof pkg.license === 'string' ? pkg.license : pkg.license?.type ?? (pkg.licenses ?? []).map((l) => l.type ?? l).join(' OR ');
    const r = pkg.homepage || address(pkg.repository);
    const src = address(pkg.repository);
    out.push({
      n: pkg.name ?? path.replace(/^.*node_modules\//, ''),
      v: pkg.version ?? entry.version ?? '',
      l: licence || 'UNKNOWN',
      s: hasWasm(dir) ? 'wasm' : 'npm',
      t: licenceTexts(dir),
      ...(r ? { r } : {}),
      ...(src ? { src } : {}),
    });
  }
  return out;
}

function run(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    return e.stdout ?? '';
  }
}

/** The licence names of a machine-readable copyright file, else the empty text. */
function debianLicence(copyright) {
  if (!/^Format:/m.test(copyright)) return '';
  const names = [...copyright.matchAll(/^License:[ \t]*(\S[^\n]*)$/gm)].map((m) => m[1].trim());
  return [...new Set(names)].join(' AND ');
}

function debianPackages() {
  if (!existsSync(binary)) {
    console.error(`licenses: ${binary} not built yet, Debian libraries left out`);
    return [];
  }
  const libs = new Set();
  for (const line of run('ldd', [binary]).split('\n')) {
    const m = /=>\s*(\/\S+)/.exec(line) ?? /^\s*(\/\S+)\s+\(/.exec(line);
    if (!m) continue;
    libs.add(m[1]);
    try {
      libs.add(realpathSync(m[1]));
    } catch {
      // a library that vanished since ldd read it
    }
  }
  // One call each for all libraries and all packages: dpkg is slow to start.
  const packages = new Set();
  if (libs.size) {
    for (const line of run('dpkg', ['-S', ...libs]).split('\n')) {
      const m = /^([^:\s,]+)(?::[^:\s]+)?(?:, [^:]+)?:\s/.exec(line);
      if (m) packages.add(m[1]);
    }
  }
  const facts = new Map();
  if (packages.size) {
    for (const line of run('dpkg-query', ['-W', '-f=${Package}\t${Version}\t${Homepage}\n', ...packages]).split('\n')) {
      const [name, version, homepage] = line.split('\t');
      if (name && !facts.has(name)) facts.set(name, { version: version ?? '', homepage: homepage ?? '' });
    }
  }
  const out = [];
  for (const name of [...packages].sort()) {
    const version = facts.get(name)?.version ?? '';
    const homepage = facts.get(name)?.homepage ?? '';
    const file = `/usr/share/doc/${name}/copyright`;
    const copyright = existsSync(file) ? readFileSync(file, 'utf8') : '';
    const id = copyright ? textId(copyright) : null;
    out.push({
      n: name,
      v: version,
      l: debianLicence(copyright) || 'see copyright',
      s: 'debian',
      t: id === null ? [] : [id],
      ...(homepage ? { r: homepage } : {}),
      src: `https://sources.debian.org/src/${name}/`,
    });
  }
  return out;
}

function hostWasmPackages() {
  const folder = join(dirname(binary), 'wasm');
  const list = join(folder, 'packages.json');
  if (!existsSync(list)) {
    console.error(`licenses: ${list} not placed yet, the host's WebAssembly readers left out`);
    return [];
  }
  return JSON.parse(readFileSync(list, 'utf8')).map((p) => {
    const file = join(folder, p.text);
    const id = existsSync(file) ? textId(readFileSync(file, 'utf8')) : null;
    return { n: p.n, v: p.v, l: p.l, s: 'wasm', t: id === null ? [] : [id], ...(p.r ? { r: p.r } : {}), ...(p.src ? { src: p.src } : {}) };
  });
}

const packages = [...npmPackages(), ...hostWasmPackages(), ...debianPackages()].sort((a, b) => a.n.localeCompare(b.n) || a.s.localeCompare(b.s));
const body = { packages, texts };
const fingerprint = createHash('sha256').update(JSON.stringify(body)).digest('hex').slice(0, 16);
const json = JSON.stringify({ fingerprint, ...body });
const before = existsSync(output) ? readFileSync(output, 'utf8') : '';
if (before !== json) {
  mkdirSync(dirname(output), { recursive: true });
  writeFileSync(output, json);
  console.log(`licenses: ${packages.length} packages, ${texts.length} texts → ${output}`);
  process.exitCode = 0;
} else {
  console.log(`licenses: unchanged (${packages.length} packages)`);
}
