// The synthetic disk's folder tree: about 200,000 generated nodes in flat
// arrays (no object per node), child lists sorted lazily, names normalised
// for search once, and the file operations the file mirror sends. It runs in
// the disk worker; nothing here touches the page.
import { mulberry32 } from "./demoKit";

export interface DiskRoot {
  id: string;
  path: string;
  /** Folder paths below the root ("/"-separated) that the state's file tree knows. */
  folders?: string[];
}

export interface DiskItem {
  rootId: string;
  rel: string;
  name: string;
  kind: "folder" | "file";
  size: number;
  mtimeMs: number;
  count?: number;
}

export interface DiskPage {
  total: number;
  offset: number;
  generation: number;
  items: DiskItem[];
}

export interface ScanEntry {
  rel: string;
  kind: "folder" | "file";
  size: number;
  mtimeMs: number;
  birthtimeMs: number;
}

export type DiskOp =
  | { op: "mkdir"; path: string }
  | { op: "copy" | "move"; from: string; to: string }
  | { op: "trash"; path: string; id: string }
  | { op: "restore"; id: string; to: string }
  | { op: "purge"; id: string }
  | { op: string; [k: string]: unknown };

export type OpResult = { ok: true } | { ok: false; error: string };

export const STEMS = ["Grundriss", "Lageplan", "Absteckung", "Bestand", "Höhenplan", "Schnitt", "Ansicht", "Protokoll", "Messung", "Foto", "Punktliste", "Riss", "Kanal", "Angebot", "Rechnung", "Bericht"];
export const SUFFIXES = ["Plan", "Entwurf", "Stand", "Export", "Kopie", "Version"];
const TYPES: [string, number][] = [["pdf", 900_000], ["dwg", 2_500_000], ["jpg", 3_000_000], ["xlsx", 60_000], ["docx", 80_000], ["txt", 4_000], ["csv", 20_000], ["dxf", 1_200_000]];
export const HEAVY_FOLDER = "Punktwolke Export";

const collator = new Intl.Collator("de", { numeric: true, sensitivity: "base" });
const NON_ASCII = /[^\u0000-\u007f]/;
const ACCENTED = /[\u00c0-\u024f\u1e00-\u1eff\u0300-\u036f]/;

/** The search form of a name: lower case, umlauts and accents folded, "ae"/"oe"/"ue" → a/o/u, separators dropped. */
export function normalizeName(text: string): string {
  let s = text.toLowerCase();
  if (NON_ASCII.test(s)) {
    s = s.replace(/ä/g, "a").replace(/ö/g, "o").replace(/ü/g, "u").replace(/ß/g, "ss");
    if (ACCENTED.test(s)) s = s.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  }
  return s.replace(/ae/g, "a").replace(/oe/g, "o").replace(/ue/g, "u").replace(/[-_./\\]+/g, "");
}

const DAY = 86_400_000;

export class DiskTree {
  private names: string[] = [];
  private lower: string[] = [];
  private parent: number[] = [];
  private folder: boolean[] = [];
  private size: number[] = [];
  private mtime: number[] = [];
  private alive: boolean[] = [];
  private children = new Map<number, number[]>();
  private sorted = new Set<number>();
  private byPath = new Map<string, number>();
  private roots = new Map<string, number>();
  private trash = new Map<string, { node: number; path: string; tree: Snapshot }>();
  private normalized: string[] = [];
  generation = 1;
  generated = false;

  constructor(private readonly now: () => number = Date.now) {
    this.add("", -1, true, 0, now());
    this.byPath.set("/", 0);
  }

  // ------------------------------------------------------------ nodes

  private add(name: string, parent: number, isFolder: boolean, size: number, mtime: number): number {
    const n = this.names.length;
    this.names.push(name);
    this.lower.push(name.toLowerCase());
    this.parent.push(parent);
    this.folder.push(isFolder);
    this.size.push(size);
    this.mtime.push(mtime);
    this.alive.push(true);
    if (parent >= 0) {
      let list = this.children.get(parent);
      if (!list) this.children.set(parent, (list = []));
      list.push(n);
      this.sorted.delete(parent);
      this.byPath.set(this.pathOf(n), n);
    }
    if (isFolder && !this.children.has(n)) this.children.set(n, []);
    return n;
  }

  pathOf(n: number): string {
    const parts: string[] = [];
    for (let x = n; x > 0; x = this.parent[x]) parts.push(this.names[x]);
    return `/${parts.reverse().join("/")}`;
  }

  /** The folder at a path, created with its missing parents. */
  mkdirp(path: string): number {
    const hit = this.byPath.get(path);
    if (hit !== undefined) return hit;
    const parts = path.split("/").filter(Boolean);
    let at = 0;
    let walked = "";
    for (const part of parts) {
      walked += `/${part}`;
      const next = this.byPath.get(walked);
      at = next ?? this.add(part, at, true, 0, this.now());
    }
    return at;
  }

  private remove(n: number): void {
    const stack = [n];
    while (stack.length) {
      const x = stack.pop()!;
      if (!this.alive[x]) continue;
      this.byPath.delete(this.pathOf(x));
      for (const c of this.children.get(x) ?? []) stack.push(c);
      this.alive[x] = false;
    }
    const list = this.children.get(this.parent[n]);
    if (list) {
      const i = list.indexOf(n);
      if (i >= 0) list.splice(i, 1);
    }
  }

  private sortedChildren(n: number): number[] {
    const list = this.children.get(n) ?? [];
    if (!this.sorted.has(n)) {
      list.sort((a, b) => collator.compare(this.names[a], this.names[b]));
      this.sorted.add(n);
    }
    return list;
  }

  private snapshotOf(n: number): Snapshot {
    return {
      name: this.names[n], folder: this.folder[n], size: this.size[n],
      children: this.folder[n] ? this.sortedChildren(n).map((c) => this.snapshotOf(c)) : [],
    };
  }

  private build(parent: number, name: string, snap: Snapshot, keepTime?: number): void {
    const n = this.add(name, parent, snap.folder, snap.size, keepTime ?? this.now());
    for (const c of snap.children) this.build(n, c.name, c, keepTime);
  }

  // ------------------------------------------------------------ generation

  /** Generates the tree once; every call registers the roots with the node of their path. */
  setRoots(roots: readonly DiskRoot[], total: number, heavyRootId: string): void {
    if (!this.generated) {
      this.generated = true;
      this.generate(roots, total, heavyRootId);
    }
    for (const r of roots) this.roots.set(r.id, this.mkdirp(r.path));
  }

  private generate(roots: readonly DiskRoot[], total: number, heavyRootId: string): void {
    const draw = mulberry32(20261112);
    const pick = <T>(list: readonly T[]) => list[Math.floor(draw() * list.length)];
    const now = this.now();
    const heavy = Math.min(30000, Math.floor(total * 0.15));
    const perRoot = Math.max(1, Math.floor((total - heavy) / Math.max(1, roots.length)));
    const hasHeavy = roots.some((r) => r.id === heavyRootId);
    let running = 0;
    const file = (parent: number) => {
      running++;
      const [ext, base] = pick(TYPES);
      const name = `${pick(STEMS)} ${pick(SUFFIXES)} ${String(running).padStart(6, "0")}.${ext}`;
      const size = Math.floor(base * (0.2 + draw() * 1.6));
      const mtime = now - Math.floor(draw() * 1095) * DAY;
      this.add(name, parent, false, size, mtime);
    };
    roots.forEach((root, index) => {
      const list = [this.mkdirp(root.path)];
      for (const f of root.folders ?? []) list.push(this.mkdirp(`${root.path}/${f}`));
      const dated = 2 + Math.floor(draw() * 6);
      for (let i = 0; i < dated; i++) {
        const date = new Date(now - Math.floor(draw() * 1000) * DAY).toISOString().slice(0, 10);
        const parent = pick(list);
        list.push(this.mkdirp(`${this.pathOf(parent)}/${date} ${pick(STEMS)}`.replace(/^\/\//, "/")));
      }
      for (let i = 0; i < perRoot; i++) file(pick(list));
      if (root.id === heavyRootId || (!hasHeavy && index === roots.length - 1)) {
        const folder = this.mkdirp(`${root.path}/${HEAVY_FOLDER}`.replace(/^\/\//, "/"));
        for (let i = 0; i < heavy; i++) file(folder);
      }
    });
    for (const n of this.children.keys()) this.sortedChildren(n);
  }

  // ------------------------------------------------------------ reading

  private item(rootId: string, rootNode: number, n: number): DiskItem {
    const rootPath = this.pathOf(rootNode);
    const full = this.pathOf(n);
    const rel = full === rootPath ? "" : full.slice(rootPath === "/" ? 1 : rootPath.length + 1);
    const item: DiskItem = { rootId, rel, name: this.names[n], kind: this.folder[n] ? "folder" : "file", size: this.size[n], mtimeMs: this.mtime[n] };
    if (this.folder[n]) item.count = (this.children.get(n) ?? []).length;
    return item;
  }

  private nodeAt(rootId: string, rel: string): number | undefined {
    const root = this.roots.get(rootId);
    if (root === undefined) return undefined;
    if (!rel) return root;
    const base = this.pathOf(root);
    return this.byPath.get(`${base === "/" ? "" : base}/${rel}`);
  }

  list(rootId: string, rel: string, options: { sort?: string; desc?: boolean; offset?: number; limit?: number } = {}): DiskPage | null {
    const n = this.nodeAt(rootId, rel);
    if (n === undefined || !this.folder[n]) return null;
    let order = [...this.sortedChildren(n)];
    const ext = (x: number) => {
      const name = this.names[x];
      const dot = name.lastIndexOf(".");
      return dot >= 0 ? name.slice(dot + 1) : "";
    };
    if (options.sort === "size") order.sort((a, b) => this.size[a] - this.size[b]);
    else if (options.sort === "modified") order.sort((a, b) => this.mtime[a] - this.mtime[b]);
    else if (options.sort === "type") order.sort((a, b) => collator.compare(ext(a), ext(b)));
    if (options.desc) order.reverse();
    order = [...order.filter((x) => this.folder[x]), ...order.filter((x) => !this.folder[x])];
    const offset = options.offset ?? 0;
    const limit = options.limit ?? 200;
    const root = this.roots.get(rootId)!;
    return { total: order.length, offset, generation: this.generation, items: order.slice(offset, offset + limit).map((x) => this.item(rootId, root, x)) };
  }

  stat(rootId: string, rel: string): DiskItem | null {
    const n = this.nodeAt(rootId, rel);
    return n === undefined ? null : this.item(rootId, this.roots.get(rootId)!, n);
  }

  scan(path: string, rel: string | null, depth?: number | null): ScanEntry[] | null {
    const base = this.byPath.get(path);
    if (base === undefined || !this.folder[base]) return null;
    let start = base;
    if (rel) {
      const hit = this.byPath.get(`${path === "/" ? "" : path}/${rel}`);
      if (hit === undefined || !this.folder[hit]) return [];
      start = hit;
    }
    const out: ScanEntry[] = [];
    const basePath = this.pathOf(base);
    const walk = (n: number, level: number) => {
      for (const c of this.sortedChildren(n)) {
        const full = this.pathOf(c);
        out.push({ rel: full.slice(basePath === "/" ? 1 : basePath.length + 1), kind: this.folder[c] ? "folder" : "file", size: this.size[c], mtimeMs: this.mtime[c], birthtimeMs: this.mtime[c] });
        if (this.folder[c] && (depth === undefined || depth === null || level < depth)) walk(c, level + 1);
      }
    };
    walk(start, 1);
    return out;
  }

  search(query: string, scope: { rootId?: string; rel?: string; roots?: string[]; kind?: "folder" | "file" } | null, limit = 60): { total: number; items: DiskItem[]; micros: number } {
    const t0 = performance.now();
    const words = normalizeName(query.trim()).length ? query.trim().split(/\s+/).map(normalizeName).filter(Boolean) : [];
    if (!words.length) return { total: 0, items: [], micros: 0 };
    while (this.normalized.length < this.names.length) this.normalized.push(normalizeName(this.names[this.normalized.length]));
    const rootIds = scope?.rootId ? [scope.rootId] : scope?.roots?.length ? scope.roots : [...this.roots.keys()];
    const starts: [string, number][] = [];
    for (const id of rootIds) {
      const n = scope?.rootId && scope.rel ? this.nodeAt(id, scope.rel) : this.roots.get(id);
      if (n !== undefined) starts.push([id, n]);
    }
    const inOrder = (name: string, word: string) => {
      let i = 0;
      for (const ch of word) {
        i = name.indexOf(ch, i);
        if (i < 0) return false;
        i++;
      }
      return true;
    };
    const run = (test: (name: string) => boolean) => {
      const hits: [string, number, number][] = [];
      for (const [id, start] of starts) {
        const stack = [start];
        while (stack.length) {
          const n = stack.pop()!;
          const list = this.children.get(n);
          if (list) for (const c of list) if (this.alive[c]) stack.push(c);
          if (n === start) continue;
          if (scope?.kind && (scope.kind === "folder") !== this.folder[n]) continue;
          if (test(this.normalized[n])) hits.push([id, start, n]);
        }
      }
      return hits;
    };
    let hits = run((name) => words.every((w) => name.includes(w)));
    if (!hits.length) hits = run((name) => words.every((w) => inOrder(name, w)));
    hits.sort((a, b) => collator.compare(this.names[a[2]], this.names[b[2]]));
    const items = hits.slice(0, limit).map(([id, , n]) => this.item(id, this.roots.get(id)!, n));
    return { total: hits.length, items, micros: Math.round((performance.now() - t0) * 1000) };
  }

  status(): { rootId: string; path: string; ready: true; building: false; files: 0; folders: 0; generation: number }[] {
    return [...this.roots].map(([rootId, n]) => ({ rootId, path: this.pathOf(n), ready: true, building: false, files: 0, folders: 0, generation: this.generation }));
  }

  /** Every synthetic file contains its own name. */
  read(path: string): Uint8Array {
    return new TextEncoder().encode(path.split("/").filter(Boolean).pop() ?? "");
  }

  // ------------------------------------------------------------ changes

  apply(ops: readonly DiskOp[]): { result: OpResult[]; changed: string[] } {
    const result = ops.map((op) => this.applyOne(op));
    this.generation++;
    return { result, changed: [...this.roots.keys()] };
  }

  private parentAndName(path: string): [number, string] {
    const cut = path.lastIndexOf("/");
    return [this.mkdirp(path.slice(0, cut) || "/"), path.slice(cut + 1)];
  }

  private applyOne(op: DiskOp): OpResult {
    switch (op.op) {
      case "mkdir":
        this.mkdirp(String(op.path));
        return { ok: true };
      case "copy":
      case "move": {
        const from = this.byPath.get(String(op.from));
        if (from === undefined) return { ok: false, error: "fehlt" };
        if (this.byPath.has(String(op.to))) return { ok: false, error: "existiert" };
        const snap = this.snapshotOf(from);
        const [parent, name] = this.parentAndName(String(op.to));
        this.build(parent, name, snap);
        if (op.op === "move") this.remove(from);
        return { ok: true };
      }
      case "trash": {
        const n = this.byPath.get(String(op.path));
        if (n === undefined) return { ok: true };
        this.trash.set(String(op.id), { node: n, path: String(op.path), tree: this.snapshotOf(n) });
        this.remove(n);
        return { ok: true };
      }
      case "restore": {
        const kept = this.trash.get(String(op.id));
        if (!kept) return { ok: true };
        const [parent, name] = this.parentAndName(String(op.to));
        this.build(parent, name, kept.tree);
        this.trash.delete(String(op.id));
        return { ok: true };
      }
      case "purge":
        this.trash.delete(String(op.id));
        return { ok: true };
      default:
        return { ok: true };
    }
  }

  write(path: string, size: number): { size: number; mtimeMs: number } {
    const existing = this.byPath.get(path);
    if (existing !== undefined) this.remove(existing);
    const [parent, name] = this.parentAndName(path);
    const at = this.now();
    this.add(name, parent, false, size, at);
    this.generation++;
    return { size, mtimeMs: at };
  }

  get nodeCount(): number {
    return this.names.length;
  }
}

interface Snapshot {
  name: string;
  folder: boolean;
  size: number;
  children: Snapshot[];
}
