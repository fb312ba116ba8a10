// Merging a folder scan of 100,000 files into the file tree: a scan with 1 %
// changes (sizes and times, new files, removed files) against the same merge
// of an unchanged scan, interleaved, with the identities of untouched nodes checked.
import { emptyState, type AppState, type FileNode } from '../../state/core/records';
import { produceDraft } from '../../state/core/patches';
import { localKey, mergeScan, type ScanEntry } from '../../state/domain/files/mirrorPlan';

const FOLDERS = 200;
const SUBS = 5;
const PER = 100;

function build(): { state: AppState; entries: ScanEntry[] } {
  const files: FileNode[] = [];
  const entries: ScanEntry[] = [];
  let n = 0;
  for (let a = 0; a < FOLDERS; a++) {
    const fa = `d${a}`;
    files.push({ id: fa, rootId: 'r', parentId: null, name: `Ordner ${a}`, kind: 'folder' });
    entries.push({ rel: `Ordner ${a}`, kind: 'folder', size: 0, mtimeMs: 1 });
    for (let b = 0; b < SUBS; b++) {
      const fb = `${fa}-${b}`;
      files.push({ id: fb, rootId: 'r', parentId: fa, name: `Teil ${b}`, kind: 'folder' });
      entries.push({ rel: `Ordner ${a}/Teil ${b}`, kind: 'folder', size: 0, mtimeMs: 1 });
      for (let c = 0; c < PER; c++) {
        const id = `f${n++}`;
        const size = 1000 + c;
        files.push({ id, rootId: 'r', parentId: fb, name: `Datei ${c}.pdf`, kind: 'file', size, content: { type: 'blob', key: localKey(id, size, 1000) }, modifiedAt: '2026-01-01T00:00:00.000Z' });
        entries.push({ rel: `Ordner ${a}/Teil ${b}/Datei ${c}.pdf`, kind: 'file', size, mtimeMs: 1000 });
      }
    }
  }
  return { state: { ...emptyState(), me: 'u1', files }, entries };
}

/** 1 % of the files changed: half new sizes and times, a quarter removed, a quarter new. */
function changed(entries: ScanEntry[]): ScanEntry[] {
  const out: ScanEntry[] = [];
  let file = 0;
  for (const e of entries) {
    if (e.kind === 'file' && file++ % 100 === 0) {
      const k = file % 4;
      if (k === 1 || k === 2) out.push({ ...e, size: e.size + 1, mtimeMs: 2000 });
      else if (k === 3) out.push({ ...e, rel: e.rel.replace('.pdf', ' neu.pdf') });
      // k === 0: removed on disk
      continue;
    }
    out.push(e);
  }
  return out;
}

function merge(state: AppState, entries: ScanEntry[], known: Set<string>): AppState {
  return produceDraft(state, (d) => {
    mergeScan(d, 'r', entries, { rel: null, depth: null, known, by: 'u1', busy: new Set() });
  }).next;
}

const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];

export function run(rounds = 30): { p50: number; p99: number; program: number[]; peer: number[]; kept: number; expectedKept: number } {
  const { state, entries } = build();
  const scan = changed(entries);
  const known = new Set(state.files.map((f) => f.id));
  // Warm both paths.
  for (let i = 0; i < 3; i++) {
    merge(state, entries, known);
    merge(state, scan, known);
  }
  const program: number[] = [];
  const peer: number[] = [];
  const ratios: number[] = [];
  let after: AppState = state;
  for (let i = 0; i < rounds; i++) {
    let t = performance.now();
    const same = merge(state, entries, known);
    const tPeer = performance.now() - t;
    if (same !== state) throw new Error('an unchanged scan changed the tree');
    t = performance.now();
    after = merge(state, scan, known);
    const tProgram = performance.now() - t;
    program.push(tProgram);
    peer.push(tPeer);
    ratios.push(tProgram / tPeer);
  }
  const before = new Map(state.files.map((f) => [f.id, f]));
  let kept = 0;
  for (const f of after.files) if (before.get(f.id) === f) kept++;
  // Every hundredth file changed (new size, renamed or removed); every other node keeps its object.
  const files = state.files.filter((f) => f.kind === 'file').length;
  const expectedKept = state.files.length - Math.ceil(files / 100);
  return { p50: pct(ratios, 50), p99: pct(ratios, 99), program, peer, kept, expectedKept };
}
