// How project folders lie below the storage: the company's main storage and
// its choices, the levels of group folders above the project folders
// (project depth and project groups), and the personal project bases (further
// parent folders of projects a person adds).

import type { AppState, Project, ProjectGroup, StorageLocation } from "../../core/records";
import { msg, domainLocale } from "../shared/domainMessages";
import { stableId } from "../../core/ids";
import { childStorageRaw, sameUrl, sharePointLibrary } from "../files/storage";
import { deriveCompanyRoot, storageInside } from "../files/storagePlaces";
import { ensurePersonalSetup, ensureSetup, mainStorage } from "../setup/setup";
import { forgetRoots } from "../files/fileForget";

export const MAX_DEPTH = 3;
export const COMPANY_BASE = "base:company";

function clampDepth(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.floor(value) : 0;
  return Math.min(MAX_DEPTH, Math.max(0, n));
}

function segments(path: string | undefined): string[] {
  return (path ?? "").split(/[\\/]+/).filter(Boolean);
}

// ------------------------------------------------------------ depth

/** Levels of group folders between the main storage and the project folders (0–3). */
export function projectDepth(state: AppState): number {
  return clampDepth(state.setup?.projectDepth);
}

export function setProjectDepth(state: AppState, depth: number): void {
  const value = clampDepth(depth);
  const setup = ensureSetup(state);
  if (value) setup.projectDepth = value;
  else delete setup.projectDepth;
}

/** One folder of a storage listing, as the sync engine reads it. */
export interface StorageFolder {
  /** The folder's Graph item id. */
  id: string;
  name: string;
  webUrl?: string;
  children?: StorageFolder[];
  /** How many files lie directly in it. */
  files?: number;
}

export interface FolderLevel {
  node: StorageFolder;
  parentId: string | null;
  /** Folder names from the top down to this folder. */
  path: string[];
}

const visible = (f: StorageFolder) => !f.name.startsWith(".");

/** The folders above `depth` are groups, those at `depth` projects (names beginning with "." skipped). */
export function folderLevels(tree: readonly StorageFolder[], depth: number): { groups: FolderLevel[]; projects: FolderLevel[] } {
  const groups: FolderLevel[] = [];
  const projects: FolderLevel[] = [];
  const d = clampDepth(depth);
  const walk = (level: readonly StorageFolder[], parentId: string | null, path: string[], at: number) => {
    for (const node of level) {
      if (!visible(node)) continue;
      const here = [...path, node.name];
      if (at < d) {
        groups.push({ node, parentId, path: here });
        walk(node.children ?? [], node.id, here, at + 1);
      } else projects.push({ node, parentId, path: here });
    }
  };
  walk(tree, null, [], 0);
  return { groups, projects };
}

function byName(): (a: StorageFolder, b: StorageFolder) => number {
  const collator = new Intl.Collator(domainLocale(), { numeric: true, sensitivity: "base" });
  return (a, b) => collator.compare(a.name, b.name);
}

/**
 * Guesses the project depth of a storage: a level counts as groups when most
 * of its folders (80 %) hold only folders, and those hold at least two
 * folders with mostly (80 %) different names — years or regions, each with
 * many projects, not a project template repeated in every project.
 */
export function detectDepth(tree: readonly StorageFolder[]): { depth: number; example?: string[] } {
  const order = byName();
  let level = tree.filter(visible);
  const chain: StorageFolder[][] = [];
  let depth = 0;
  while (depth < MAX_DEPTH && level.length) {
    const parents = level.filter((f) => !(f.files ?? 0) && (f.children ?? []).some(visible));
    if (!parents.length || parents.length < 0.8 * level.length) break;
    const children = parents.flatMap((f) => (f.children ?? []).filter(visible));
    const distinct = new Set(children.map((c) => c.name.toLowerCase())).size;
    if (children.length < 2 || distinct < 0.8 * children.length) break;
    chain.push(parents);
    depth += 1;
    level = children;
  }
  if (!depth) return { depth: 0 };
  const example: string[] = [];
  let pick = [...chain[0]].sort(order)[0];
  example.push(pick.name);
  for (let i = 1; i <= depth; i++) {
    const below = (pick.children ?? []).filter(visible);
    const next = (i < depth ? below.filter((c) => chain[i].includes(c)) : below).sort(order)[0] ?? below.sort(order)[0];
    if (!next) break;
    example.push(next.name);
    pick = next;
  }
  return { depth, example };
}

/**
 * Makes the group folders of one base the tree's project groups. Groups of
 * other bases stay; a known group of this base stays unchanged where `keep`
 * says so, also when its folder was not seen. Answers folder id → group id.
 */
export function syncProjectGroups(
  state: AppState,
  storage: StorageLocation,
  levels: readonly FolderLevel[],
  keep: (groupId: string) => boolean = () => false,
  driveId?: string | null,
  baseId?: string,
): Map<string, string> {
  const mine = (g: ProjectGroup) => (g.baseId ?? undefined) === (baseId ?? undefined);
  const existing = new Map((state.projectGroups ?? []).filter(mine).map((g) => [g.id, g]));
  const ids = new Map<string, string>();
  const storageOf = (path: readonly string[]) => path.reduce((s, name) => childStorageRaw(s, name), storage);
  for (const level of levels) {
    const child = storageOf(level.path);
    ids.set(level.node.id, driveId ? stableId("pg", level.node.id) : stableId("gl", `${(storage.url ?? "").toLowerCase()}|${child.path}`));
  }
  const order = new Intl.Collator(domainLocale(), { numeric: true, sensitivity: "base" });
  const siblings = new Map<string, FolderLevel[]>();
  for (const level of levels) {
    const k = level.parentId ?? "";
    const list = siblings.get(k) ?? [];
    list.push(level);
    siblings.set(k, list);
  }
  for (const list of siblings.values()) list.sort((a, b) => order.compare(a.node.name, b.node.name));
  const next: ProjectGroup[] = (state.projectGroups ?? []).filter((g) => !mine(g));
  const seen = new Set<string>();
  for (const level of levels) {
    const id = ids.get(level.node.id)!;
    if (seen.has(id)) continue;
    seen.add(id);
    const old = existing.get(id);
    if (old && keep(id)) {
      next.push(old);
      continue;
    }
    const group: ProjectGroup = {
      id,
      name: level.node.name,
      parentId: level.parentId ? (ids.get(level.parentId) ?? null) : null,
      order: siblings.get(level.parentId ?? "")!.indexOf(level),
      storage: storageOf(level.path),
    };
    if (driveId) group.graph = { id: level.node.id, ...(level.node.webUrl ? { webUrl: level.node.webUrl } : {}), extra: { driveId } };
    if (baseId) group.baseId = baseId;
    next.push(group);
  }
  for (const [id, old] of existing) if (!seen.has(id) && keep(id)) next.push(old);
  if (next.length) state.projectGroups = next;
  else delete state.projectGroups;
  return ids;
}

// ------------------------------------------------------------ main storage

/** The libraries the company's projects may live in. */
export function storageChoices(state: AppState): StorageLocation[] {
  const main = mainStorage(state);
  const teams = state.graph?.joinedTeams;
  let choices: StorageLocation[];
  let mainFirst: boolean;
  if (state.signedIn || teams?.length) {
    choices = (teams ?? [])
      .filter((t) => !!t.driveUrl)
      .map((t) => ({ kind: "sharepoint", site: t.name, library: t.driveName || msg("files.documents"), path: "", url: t.driveUrl }));
    const settled = !!state.setup?.completedAt || !!state.graph?.docs?.setup;
    mainFirst = settled && main.kind === "sharepoint";
  } else {
    choices = [
      sharePointLibrary(state, msg("domain.projects")),
      sharePointLibrary(state, msg("common.company")),
      sharePointLibrary(state, state.company?.teamName ?? ""),
      sharePointLibrary(state, msg("domain.projects"), msg("common.archive")),
    ];
    mainFirst = main.kind === "sharepoint";
  }
  if (mainFirst && !choices.some((c) => sameUrl(c.url, main.url))) choices.unshift(main);
  return choices;
}

export function storageByUrl(state: AppState, url: string): StorageLocation {
  const main = mainStorage(state);
  if (sameUrl(main.url, url)) return main;
  return storageChoices(state).find((c) => sameUrl(c.url, url)) ?? main;
}

/** Stores the main storage (its path without leading or trailing "/") and lets the company root follow it. */
export function setMainStorage(state: AppState, storage: StorageLocation): void {
  const stored: StorageLocation = JSON.parse(JSON.stringify(storage));
  stored.path = (stored.path ?? "").replace(/^\/+|\/+$/g, "");
  ensureSetup(state).projectsStorage = stored;
  deriveCompanyRoot(state);
}

/** A choice of the library the main storage already uses keeps the main storage's folder. */
export function chooseMainStorage(state: AppState, storage: StorageLocation): void {
  const main = mainStorage(state);
  setMainStorage(state, sameUrl(main.url, storage.url) ? { ...storage, path: main.path } : storage);
}

/** A typed share path as a storage record: a UNC path by server, share and folder; any other path by its last folder. */
export function networkStorage(text: string): StorageLocation {
  const unc = /^[\\/]{2}([^\\/]+)[\\/]+([^\\/]+)(?:[\\/]+(.*))?$/.exec(text ?? "");
  if (unc) {
    return { kind: "network", site: unc[1], library: unc[2], path: segments(unc[3]).join("/"), url: text };
  }
  const parts = segments(text);
  const library = parts.pop() ?? "";
  return { kind: "network", site: parts.join("/") || "/", library, path: "", url: text };
}

// ------------------------------------------------------------ project bases

export interface ProjectBase {
  id: string;
  name: string;
  storage: StorageLocation;
  depth: number;
  scope: "company" | "personal";
  ownerId?: string;
}

interface StoredBase {
  id: string;
  name: string;
  storage: StorageLocation;
  depth?: number;
}

function storedBases(state: AppState, personId: string = state.me): StoredBase[] {
  const list = state.personalSetup?.[personId]?.projectFolders;
  return Array.isArray(list) ? (list as StoredBase[]).filter((b) => b && typeof b.id === "string" && !!b.storage) : [];
}

function companyBaseName(storage: StorageLocation): string {
  const lastPath = segments(storage.path).pop();
  if (lastPath) return lastPath;
  if (storage.kind === "network") {
    const lastUrl = segments(storage.url).pop();
    if (lastUrl) return lastUrl;
  }
  return storage.library || storage.site || msg("domain.projects");
}

/** The company's base (its main storage) and my own project bases. */
export function projectBases(state: AppState): ProjectBase[] {
  const main = mainStorage(state);
  const company: ProjectBase = { id: COMPANY_BASE, name: companyBaseName(main), storage: main, depth: projectDepth(state), scope: "company" };
  const personal = storedBases(state).map((b): ProjectBase => ({
    id: b.id,
    name: b.name,
    storage: b.storage,
    depth: clampDepth(b.depth),
    scope: "personal",
    ownerId: state.me,
  }));
  return [company, ...personal];
}

export function baseIdOf(item: { baseId?: string }): string {
  return item.baseId || COMPANY_BASE;
}

function folderNameOf(storage: StorageLocation): string {
  return segments(storage.path).pop() || storage.library || storage.site || "";
}

/** Adds a personal base, unless it lies inside or above another base (its folders would be projects twice). */
export function addProjectBase(state: AppState, input: { storage: StorageLocation; name?: string; depth?: number }): { id: string } | { problem: string } {
  const storage: StorageLocation = JSON.parse(JSON.stringify(input.storage));
  const id = stableId("pb", `${(storage.url ?? "").toLowerCase()}|${storage.path ?? ""}`);
  const overlap = projectBases(state).find((b) => b.id !== id && (storageInside(storage, b.storage) || storageInside(b.storage, storage)));
  if (overlap) return { problem: msg("projectFolders.overlaps", { name: overlap.name }) };
  if (storedBases(state).some((b) => b.id === id)) return { id };
  const base: StoredBase = { id, name: (input.name ?? "").trim() || folderNameOf(storage), storage };
  const depth = clampDepth(input.depth);
  if (depth > 0) base.depth = depth;
  const record = ensurePersonalSetup(state);
  record.projectFolders = [...storedBases(state), base];
  return { id };
}

export function updateProjectBase(state: AppState, id: string, changes: { name?: string; depth?: number }): string | null {
  const list = storedBases(state);
  const at = list.findIndex((b) => b.id === id);
  if (at < 0) return msg("tasks.notFound");
  const name = changes.name === undefined ? list[at].name : changes.name.trim();
  if (!name) return msg("bez.missing");
  const next: StoredBase = { ...list[at], name };
  const depth = changes.depth === undefined ? clampDepth(list[at].depth) : clampDepth(changes.depth);
  if (depth) next.depth = depth;
  else delete next.depth;
  ensurePersonalSetup(state).projectFolders = list.map((b, i) => (i === at ? next : b));
  return null;
}

export function moveProjectBase(state: AppState, id: string, delta: number): void {
  const list = storedBases(state);
  const from = list.findIndex((b) => b.id === id);
  const to = from + Math.sign(delta);
  if (from < 0 || to < 0 || to >= list.length || to === from) return;
  [list[from], list[to]] = [list[to], list[from]];
  ensurePersonalSetup(state).projectFolders = list;
}

export function removeProjectBase(state: AppState, id: string): void {
  const record = state.personalSetup?.[state.me];
  if (!record) return;
  const rest = storedBases(state).filter((b) => b.id !== id);
  if (rest.length) record.projectFolders = rest;
  else delete record.projectFolders;
}

/**
 * Takes the base's projects (with their roots, files, buckets and tasks) and
 * its groups out of the tree; answers how many projects went. The folders
 * are forgotten, not deleted: nothing on disk is touched.
 */
export function dropBaseProjects(state: AppState, baseId: string): number {
  const projects = state.projects.filter((p) => baseIdOf(p) === baseId);
  const groups = (state.projectGroups ?? []).filter((g) => baseIdOf(g) === baseId);
  if (!projects.length && !groups.length) return 0;
  removeProjects(state, projects.map((p) => p.id));
  if (groups.length) {
    const rest = (state.projectGroups ?? []).filter((g) => baseIdOf(g) !== baseId);
    if (rest.length) state.projectGroups = rest;
    else delete state.projectGroups;
  }
  return projects.length;
}

/** Removes projects with their roots, files, buckets and tasks, forgetting (never deleting) their folders. */
export function removeProjects(state: AppState, projectIds: readonly string[]): void {
  const ids = new Set(projectIds);
  if (!ids.size) return;
  forgetRoots(state, state.fileRoots.filter((r) => !!r.projectId && ids.has(r.projectId)).map((r) => r.id));
  state.projects = state.projects.filter((p: Project) => !ids.has(p.id));
  state.buckets = state.buckets.filter((b) => !ids.has(b.projectId));
  state.tasks = state.tasks.filter((t) => !ids.has(t.projectId));
}

/** The sync engine's shares of a base. */
export function baseShares(state: AppState, baseId: string): unknown[] {
  const shares = state.graph?.baseShares?.[baseId];
  return Array.isArray(shares) ? shares : [];
}
