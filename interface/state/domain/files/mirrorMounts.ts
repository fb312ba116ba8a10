// Roots whose folders lie inside other roots' folders: the mounts between
// them, computed from the host's place records (or from the paths alone), and
// the nodes of an outer root that a mounted inner root shadows. A folder that
// is another root is shown once, as that root.

import type { AppState, FileNode } from "../../core/records";
import { rawList } from "../../core/indexes";

export interface PlaceRecord {
  id: string;
  place: string;
  prefix: string;
}

export interface Mount {
  outer: string;
  rel: string;
  inner: string;
}

const parts = (p: string) => p.split(/[/\\]+/).filter(Boolean);
const byKey = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Place records from the paths alone: a root inside an earlier root's path shares its place. */
export function lexicalPlaces(roots: readonly [string, string][], caseless: boolean): PlaceRecord[] {
  const norm = (s: string) => (caseless ? s.toLowerCase() : s);
  const sorted = roots.map(([id, path]) => ({ id, parts: parts(path) })).sort((a, b) => a.parts.length - b.parts.length || byKey(a.id, b.id));
  const places: { key: string[]; place: string }[] = [];
  const out: PlaceRecord[] = [];
  for (const r of sorted) {
    const hit = places.find((p) => p.key.length <= r.parts.length && p.key.every((k, i) => norm(k) === norm(r.parts[i])));
    if (hit) out.push({ id: r.id, place: hit.place, prefix: r.parts.slice(hit.key.length).join("/") });
    else {
      const place = r.parts.join("/");
      places.push({ key: r.parts, place });
      out.push({ id: r.id, place, prefix: "" });
    }
  }
  return out;
}

export function mountsFrom(records: readonly PlaceRecord[]): Mount[] {
  const sorted = [...records].sort((a, b) => parts(a.prefix).length - parts(b.prefix).length || byKey(a.id, b.id));
  const out: Mount[] = [];
  sorted.forEach((r, i) => {
    const lower = r.prefix.toLowerCase();
    let best: PlaceRecord | null = null;
    for (const o of sorted.slice(0, i)) {
      if (o.place !== r.place) continue;
      const op = o.prefix.toLowerCase();
      if (op === "" || op === lower || lower.startsWith(`${op}/`)) {
        if (!best || op.length >= best.prefix.length) best = o;
      }
    }
    if (!best) return;
    const rel = best.prefix ? r.prefix.slice(best.prefix.length).replace(/^\/+/, "") : r.prefix;
    out.push({ outer: best.id, rel, inner: r.id });
  });
  return out;
}

/** The nodes of outer roots that lie below a mount point, and the mount points themselves. */
export function shadowed(state: AppState, mounts: readonly Mount[]): { drop: Set<string>; points: Set<string> } {
  const drop = new Set<string>();
  const points = new Set<string>();
  if (!mounts.length) return { drop, points };
  const files = rawList(state.files);
  const kids = new Map<string, FileNode[]>();
  for (const f of files) {
    if (f.trashedAt) continue;
    const k = `${f.rootId}|${f.parentId ?? ""}`;
    let l = kids.get(k);
    if (!l) kids.set(k, (l = []));
    l.push(f);
  }
  const below = (rootId: string, id: string) => {
    const walk = [id];
    while (walk.length)
      for (const c of kids.get(`${rootId}|${walk.pop()}`) ?? []) {
        drop.add(c.id);
        walk.push(c.id);
      }
  };
  for (const m of mounts) {
    if (!m.rel) {
      for (const f of files) if (f.rootId === m.outer) drop.add(f.id);
      continue;
    }
    let parent = "";
    let point: FileNode | undefined;
    for (const seg of parts(m.rel)) {
      point = (kids.get(`${m.outer}|${parent}`) ?? []).find((f) => f.kind === "folder" && f.name.toLowerCase() === seg.toLowerCase());
      if (!point) break;
      parent = point.id;
    }
    if (!point) continue;
    points.add(point.id);
    below(m.outer, point.id);
  }
  return { drop, points };
}
