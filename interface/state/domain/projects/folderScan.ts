// Merging a listing of a project base (the company's main storage or one of
// my personal project folders) into the tree: group folders become project
// groups, project folders become folder projects, released folders stay out,
// and projects whose folders are gone are marked vanished.
//
// A listing that reads the share but misses one or two project folders is
// not trusted at once: sync clients and file servers drop a folder from a
// listing for a moment (a rename in flight, a lock, a slow mount). The first
// such scan only notes the miss on the project; only a later scan that reads
// the share again and still misses the folder marks it vanished. A listing
// that misses most folders at once is an outage and marks nothing.

import type { AppState, FolderCandidate, Project, StorageLocation } from "../../core/records";
import { childStorageRaw, sameUrl, storageKey } from "../files/storage";
import { setRootStorage, storageInside } from "../files/storagePlaces";
import { rootById } from "../files/fileTree";
import { COMPANY_BASE, folderLevels, syncProjectGroups, type StorageFolder } from "./projectBases";
import {
  dropBareFolderProjects,
  ensureFolderProject,
  folderProjectId,
  isReleased,
  massVanish,
  recentlyCreated,
  restoreVanished,
  takeOutProjects,
  vanishProjects,
} from "./folderProjects";

/** One folder of a listing: its name, its change time when known, and the folders below it (above the last level). */
export interface ScannedFolder {
  name: string;
  modifiedAt?: string;
  children?: ScannedFolder[];
  /** Its own listing failed: what lies below it is unknown, not gone. */
  unreadable?: boolean;
}

export interface FolderScanInput {
  /** `COMPANY_BASE` for the main storage, else the personal base's id. */
  baseId: string;
  storage: StorageLocation;
  depth: number;
  tree: readonly ScannedFolder[];
  now?: Date | string;
}

export interface FolderScanResult {
  /** Projects created by this scan. */
  created: number;
  /** Folders at the top of the listing (names beginning with "." left out). */
  top: number;
  /** Projects marked vanished (archived or, when bare, taken out). */
  vanished: string[];
  /** Projects whose folder is missing for the first time; kept for now. */
  missed: string[];
  /** Vanished projects whose folder was seen again. */
  restored: string[];
}

function segments(path: string | undefined): string[] {
  return (path ?? "").split(/[\\/]+/).filter(Boolean);
}

function withPaths(tree: readonly ScannedFolder[], above: string[] = []): StorageFolder[] {
  return tree.map((f) => {
    const path = [...above, f.name];
    return { id: path.join("/"), name: f.name, ...(f.children ? { children: withPaths(f.children, path) } : {}) };
  });
}

function unreadablePaths(tree: readonly ScannedFolder[], above = "", into: string[] = []): string[] {
  for (const f of tree) {
    const id = above ? `${above}/${f.name}` : f.name;
    if (f.unreadable) into.push(id.toLowerCase());
    if (f.children) unreadablePaths(f.children, id, into);
  }
  return into;
}

function times(tree: readonly ScannedFolder[], above = "", into = new Map<string, string>()): Map<string, string> {
  for (const f of tree) {
    const id = above ? `${above}/${f.name}` : f.name;
    if (f.modifiedAt) into.set(id, f.modifiedAt);
    if (f.children) times(f.children, id, into);
  }
  return into;
}

/** The base a project belongs to, as the scan compares it: none for the main storage. */
function sameBase(project: Project, baseId: string): boolean {
  return (project.baseId || COMPANY_BASE) === baseId;
}

/** The project's folder below the scanned storage, lower case, or null when it lies elsewhere. */
function relativePath(state: AppState, project: Project, storage: StorageLocation): string | null {
  const own = rootById(state, `root:${project.id}`)?.storage;
  if (!own || own.kind !== storage.kind || !sameUrl(own.url, storage.url) || !storageInside(own, storage)) return null;
  const rest = segments(own.path).slice(segments(storage.path).length);
  return rest.length ? rest.join("/").toLowerCase() : null;
}

/** Merges one base's listing into the tree (run it inside one external change). */
export function mergeFolderScan(state: AppState, input: FolderScanInput): FolderScanResult {
  const now = input.now ?? new Date();
  const at = new Date(now).toISOString();
  const { storage, baseId } = input;
  const depth = Math.max(0, Math.min(3, Math.floor(input.depth) || 0));
  const personalBase = baseId === COMPANY_BASE ? undefined : baseId;
  const result: FolderScanResult = { created: 0, top: input.tree.filter((f) => !f.name.startsWith(".")).length, vanished: [], missed: [], restored: [] };

  const tree = withPaths(input.tree);
  const changed = times(input.tree);
  const { groups, projects: folders } = folderLevels(tree, depth);
  const groupIds = syncProjectGroups(state, storage, groups, () => false, null, personalBase);

  // Existing projects of this base by their folder below the storage.
  const byPath = new Map<string, Project[]>();
  for (const p of state.projects) {
    if (!sameBase(p, baseId)) continue;
    const rel = relativePath(state, p, storage);
    if (rel === null) continue;
    byPath.set(rel, [...(byPath.get(rel) ?? []), p]);
  }

  const seen = new Set<string>();
  const keptCandidates: FolderCandidate[] = [];
  const candidates = state.folderCandidates ?? [];
  for (const level of folders) {
    const rel = level.path.join("/").toLowerCase();
    seen.add(rel);
    const folderStorage = level.path.reduce((s, name) => childStorageRaw(s, name), storage);
    const here = byPath.get(rel) ?? [];
    if (isReleased(state, [storageKey(folderStorage)])) {
      takeOutProjects(state, here.map((p) => p.id));
      continue;
    }
    if (!personalBase && level.path.length === 1) {
      const ignored = candidates.find((c) => c.ignored && sameUrl(c.storage.url, folderStorage.url) && segments(c.storage.path).join("/").toLowerCase() === segments(folderStorage.path).join("/").toLowerCase());
      if (ignored) {
        keptCandidates.push({ ...ignored, storage: folderStorage });
        continue;
      }
    }
    const existing = here.find((p) => !p.archived || !!p.vanishedAt);
    const parentStorage = level.path.slice(0, -1).reduce((s, name) => childStorageRaw(s, name), storage);
    const before = state.projects.length;
    const project = ensureFolderProject(state, parentStorage, {
      projectId: existing?.id ?? folderProjectId(parentStorage, level.node.name),
      name: level.node.name,
      modifiedAt: changed.get(level.node.id) ?? at,
    }, now);
    if (state.projects.length > before) {
      result.created += 1;
      if (personalBase) project.baseId = personalBase;
    }
    const group = level.parentId ? groupIds.get(level.parentId) : undefined;
    if (group) project.groupId = group;
    else delete project.groupId;
    if (level.path.length > 1) setRootStorage(state, `root:${project.id}`, folderStorage);
    delete project.folderMissedAt;
    if (project.vanishedAt && restoreVanished(state, project)) result.restored.push(project.id);
  }

  if (!personalBase) {
    if (keptCandidates.length) state.folderCandidates = keptCandidates;
    else delete state.folderCandidates;
    // Bare folder projects of the main storage whose folder lies elsewhere now.
    dropBareFolderProjects(state, (p) => !sameBase(p, baseId) || !p.folderOnly || !!p.graph?.id || relativePath(state, p, storage) !== null);
  }

  // Folders gone from the listing.
  const mine = state.projects.filter((p) => sameBase(p, baseId) && !p.archived && !p.graph?.id);
  const atDepth = mine.filter((p) => {
    const rel = relativePath(state, p, storage);
    return rel !== null && rel.split("/").length === depth + 1;
  });
  // Below a folder that could not be listed nothing is known to be gone.
  const unknown = unreadablePaths(input.tree);
  const below = (rel: string) => unknown.some((u) => rel.startsWith(`${u}/`));
  const missing = atDepth.filter((p) => {
    const rel = relativePath(state, p, storage)!;
    return !seen.has(rel) && !below(rel) && (p.folderOnly || !recentlyCreated(p, now));
  });
  if (massVanish(atDepth.length, missing.length)) return result;
  const confirmed: string[] = [];
  for (const p of missing) {
    if (p.folderMissedAt) confirmed.push(p.id);
    else {
      p.folderMissedAt = at;
      result.missed.push(p.id);
    }
  }
  for (const p of confirmed.map((id) => state.projects.find((x) => x.id === id)!)) delete p.folderMissedAt;
  if (confirmed.length) vanishProjects(state, confirmed, now);
  result.vanished = confirmed;
  return result;
}
