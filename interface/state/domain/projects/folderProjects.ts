// Folder candidates, folder-only projects and linked folders.
//
// Companies arrive with years of project folders in their main storage. The
// sync engine records each folder that is no project yet as a candidate, or
// makes it a folder-only project known only by its folder; folders that
// vanish archive their projects; a person can release folders they do not
// want in their tree; and a project can have further folders linked to it.
//
// Whenever records leave the tree here (released, dropped, vanished,
// unlinked), they are forgotten, never deleted: the folders on disk stay
// untouched (see fileForget.ts).

import type { AppState, FileNode, FileRoot, FolderCandidate, FolderTemplate, Project, StorageLocation } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { stableId, uid } from "../../core/ids";
import { childStorageRaw, urlKey } from "../files/storage";
import { setStorageOf, storageInside } from "../files/storagePlaces";
import { mainStorage } from "../setup/setup";
import { createProject, folderKeys, suggestTemplate } from "./projectCreate";
import { forgetRoots, unforget } from "../files/fileForget";
import { childrenOf, nodeById, rootById } from "../files/fileTree";

export { folderKeys, folderNodeStorage, importCandidateFiles, suggestTemplate } from "./projectCreate";

function segments(path: string | undefined): string[] {
  return (path ?? "").split(/[\\/]+/).filter(Boolean);
}

/** The place a storage names, as `samePlace` compares it; null for one without an address, which matches none. */
function placeKey(s: StorageLocation | undefined): string | null {
  if (!s?.url) return null;
  return `${urlKey(s.url)}\u0000${segments(s.path).join("/").toLowerCase()}`;
}

function samePlace(a: StorageLocation | undefined, b: StorageLocation | undefined): boolean {
  const key = placeKey(a);
  return key !== null && key === placeKey(b);
}

function copyOf<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

// ------------------------------------------------------------ candidates

export interface DetectedFolder {
  candidate: FolderCandidate;
  name: string;
  suggestedTemplateId?: string;
}

/** The candidates still to decide on (ignored ones too when asked) that are no root's folder yet, newest first. */
export function detectFolders(state: AppState, options: { includeIgnored?: boolean } = {}): DetectedFolder[] {
  // A large company has hundreds of roots: their places are worked out once, not per candidate.
  const rooted = new Set(state.fileRoots.map((r) => placeKey(r.storage)));
  return (state.folderCandidates ?? [])
    .filter((c) => options.includeIgnored || !c.ignored)
    .filter((c) => {
      const key = placeKey(c.storage);
      return key === null || !rooted.has(key);
    })
    .sort((a, b) => (b.modifiedAt ?? "").localeCompare(a.modifiedAt ?? ""))
    .map((candidate) => {
      const suggestion = suggestTemplate(state, candidate.folders ?? []);
      return { candidate, name: candidate.name, ...(suggestion ? { suggestedTemplateId: suggestion.templateId } : {}) };
    });
}

export function ignoreFolder(state: AppState, candidateId: string, ignored = true): void {
  const candidate = state.folderCandidates?.find((c) => c.id === candidateId);
  if (!candidate) return;
  if (ignored) candidate.ignored = true;
  else delete candidate.ignored;
}

/** One project per chosen candidate, led by me, without number, with the template chosen for it. */
export function projectsFromCandidates(
  state: AppState,
  candidateIds: readonly string[],
  now: Date | string = new Date(),
  templateByCandidate: Record<string, string | null | undefined> = {},
): string[] {
  const ids: string[] = [];
  for (const candidateId of candidateIds) {
    const candidate = state.folderCandidates?.find((c) => c.id === candidateId);
    if (!candidate) continue;
    ids.push(
      createProject(state, {
        name: candidate.name,
        number: "",
        ownerId: state.me,
        templateId: templateByCandidate[candidateId] ?? null,
        fromFolderId: candidateId,
        now,
      }),
    );
  }
  return ids;
}

/** Demo data: every candidate not ignored becomes a folder-only project; only the ignored candidates stay. */
export function projectsFromAllCandidates(state: AppState): string[] {
  const ids: string[] = [];
  for (const c of state.folderCandidates ?? []) {
    if (c.ignored) continue;
    const project = ensureFolderProject(state, parentStorage(c.storage), { projectId: `p-${c.id}`, name: c.name, modifiedAt: c.modifiedAt });
    ids.push(project.id);
  }
  const rest = (state.folderCandidates ?? []).filter((c) => c.ignored);
  if (rest.length) state.folderCandidates = rest;
  else delete state.folderCandidates;
  return ids;
}

// ------------------------------------------------------------ folder-only projects

/** The storage of the folder above (a candidate's storage is its own folder's). */
function parentStorage(storage: StorageLocation): StorageLocation {
  const parent = copyOf(storage);
  parent.path = segments(storage.path).slice(0, -1).join("/");
  delete parent.itemId;
  if (parent.crumbs) parent.crumbs = parent.crumbs.slice(0, -1);
  return parent;
}

export interface FolderInfo {
  projectId?: string;
  name: string;
  modifiedAt?: string;
  graph?: { folderId: string; driveId?: string; parentId?: string; webUrl?: string };
}

/** The stable id of a folder-only project of this folder below the storage. */
export function folderProjectId(storage: StorageLocation, name: string): string {
  return stableId("pl", `${(storage.url ?? "").toLowerCase()}|${childStorageRaw(storage, name).path}`);
}

/** Fast access to projects and roots during a long pull. */
export interface ProjectLookup {
  project(id: string): Project | undefined;
  projectByFolder(folderId: string): Project | undefined;
  root(id: string): FileRoot | undefined;
  addProject(project: Project): void;
  addRoot(root: FileRoot): void;
  /** Takes projects and their roots out of the tree; their folders are forgotten, not deleted. */
  dropProjects(ids: readonly string[]): void;
}

function folderIdOf(project: Project): string | undefined {
  const id = (project.graph?.extra as Record<string, unknown> | undefined)?.folderId;
  return typeof id === "string" && id ? id : undefined;
}

export function projectLookup(state: AppState): ProjectLookup {
  const byId = new Map(state.projects.map((p) => [p.id, p]));
  const byFolder = new Map<string, Project>();
  for (const p of state.projects) {
    const f = folderIdOf(p);
    if (f && !byFolder.has(f)) byFolder.set(f, p);
  }
  const roots = new Map(state.fileRoots.map((r) => [r.id, r]));
  return {
    project: (id) => byId.get(id),
    projectByFolder: (folderId) => {
      const p = byFolder.get(folderId);
      return p && folderIdOf(p) === folderId && byId.get(p.id) === p ? p : undefined;
    },
    root: (id) => roots.get(id),
    addProject: (project) => {
      state.projects.push(project);
      const added = state.projects[state.projects.length - 1];
      byId.set(added.id, added);
      const f = folderIdOf(added);
      if (f) byFolder.set(f, added);
    },
    addRoot: (root) => {
      state.fileRoots.push(root);
      roots.set(root.id, state.fileRoots[state.fileRoots.length - 1]);
    },
    dropProjects: (ids) => {
      const drop = new Set(ids);
      forgetRoots(state, state.fileRoots.filter((r) => !!r.projectId && drop.has(r.projectId)).map((r) => r.id));
      state.projects = state.projects.filter((p) => !drop.has(p.id));
      for (const id of drop) byId.delete(id);
      for (const [f, p] of byFolder) if (drop.has(p.id)) byFolder.delete(f);
      for (const [id, r] of roots) if (r.projectId && drop.has(r.projectId)) roots.delete(id);
    },
  };
}

/**
 * The project of a folder: the existing one (by id, or by the Graph folder
 * named in its extras), else a new folder-only project with its root.
 */
export function ensureFolderProject(
  state: AppState,
  storage: StorageLocation,
  folder: FolderInfo,
  now: Date | string = new Date(),
  lookup?: ProjectLookup,
): Project {
  const id = folder.projectId || folderProjectId(storage, folder.name);
  const lk = lookup ?? projectLookup(state);
  const existing = lk.project(id) ?? (folder.graph?.folderId ? lk.projectByFolder(folder.graph.folderId) : undefined);
  if (existing) return existing;
  const createdAt = folder.modifiedAt || new Date(now).toISOString();
  const project: Project = {
    id,
    number: "",
    name: folder.name,
    icon: "folder-kanban",
    createdAt,
    ownerId: "",
    memberIds: [],
    archived: false,
    variables: [],
    roles: [],
    outlookFolderIds: [],
    teamsChannelId: "",
    notebookId: "",
    lastActivity: createdAt,
    links: { outlook: "none", sharedMailbox: false, channel: false, notes: "none" },
    folderOnly: true,
  };
  if (folder.graph) {
    project.graph = {
      id: "",
      ...(folder.graph.webUrl ? { webUrl: folder.graph.webUrl } : {}),
      extra: { folderId: folder.graph.folderId, driveId: folder.graph.driveId, parentId: folder.graph.parentId },
    };
  }
  lk.addProject(project);
  const root: FileRoot = { id: `root:${id}`, kind: "project", projectId: id, label: folder.name };
  setStorageOf(root, childStorageRaw(storage, folder.name));
  if (folder.graph) {
    root.graph = { id: folder.graph.folderId, ...(folder.graph.webUrl ? { webUrl: folder.graph.webUrl } : {}), extra: { driveId: folder.graph.driveId } };
  }
  if (!lk.root(root.id)) lk.addRoot(root);
  return lk.project(id)!;
}

/** Folder-only, with neither statuses nor tasks. */
export function isBareFolderProject(state: AppState, project: Project): boolean {
  return !!project.folderOnly && !state.buckets.some((b) => b.projectId === project.id) && !state.tasks.some((t) => t.projectId === project.id);
}

function dropProjectRecords(state: AppState, ids: ReadonlySet<string>): void {
  if (!ids.size) return;
  forgetRoots(state, state.fileRoots.filter((r) => !!r.projectId && ids.has(r.projectId)).map((r) => r.id));
  state.projects = state.projects.filter((p) => !ids.has(p.id));
}

/**
 * Projects whose folders vanished: bare folder projects without a Graph id
 * leave the tree (forgotten, with their roots and files); every other one is
 * archived as vanished. Answers how many changed.
 */
export function vanishProjects(state: AppState, projectIds: readonly string[], now: Date | string = new Date()): number {
  const at = new Date(now).toISOString();
  const drop = new Set<string>();
  let changed = 0;
  for (const id of projectIds) {
    const project = state.projects.find((p) => p.id === id);
    if (!project || drop.has(id)) continue;
    if (isBareFolderProject(state, project) && !project.graph?.id) {
      drop.add(id);
      changed += 1;
    } else if (!project.archived) {
      project.archived = true;
      project.vanishedAt = at;
      delete project.vanishSeen;
      changed += 1;
    }
  }
  dropProjectRecords(state, drop);
  return changed;
}

/** True when so many folders vanish at once (3 or more, over half) that the listing itself is suspect. */
export function massVanish(total: number, missing: number): boolean {
  return total >= 3 && missing * 2 > total;
}

export function restoreVanished(state: AppState, project: Project): boolean {
  const p = state.projects.find((x) => x.id === project.id);
  if (!p?.vanishedAt) return false;
  p.archived = false;
  delete p.vanishedAt;
  delete p.vanishSeen;
  return true;
}

/** Made less than 10 minutes ago. */
export function recentlyCreated(project: Project, now: Date | string | number = Date.now()): boolean {
  const made = Date.parse(project.createdAt);
  return Number.isFinite(made) && new Date(now).getTime() - made < 10 * 60_000;
}

export function unseenVanished(state: AppState): Project[] {
  return state.projects.filter((p) => p.archived && !!p.vanishedAt && !p.vanishSeen);
}

/** Takes the bare folder projects that `keep` rejects out of the tree (their folders forgotten); answers how many. */
export function dropBareFolderProjects(state: AppState, keep: (project: Project) => boolean): number {
  const drop = new Set(state.projects.filter((p) => isBareFolderProject(state, p) && !keep(p)).map((p) => p.id));
  dropProjectRecords(state, drop);
  return drop.size;
}

// ------------------------------------------------------------ projects from folders inside a root

/** Why a folder can't become a project, or null. */
export function canMakeProject(state: AppState, nodeId: string): string | null {
  const node = nodeById(state, nodeId);
  if (!node || node.kind !== "folder" || node.trashedAt) return msg("tasks.notFound");
  const root = rootById(state, node.rootId);
  if (!root || root.kind === "project") return msg("folderProjects.alreadyInProject");
  if (!root.storage) return msg("folderProjects.noLocation");
  return null;
}

/** The live sub-folders below a folder as a folder tree. */
export function folderTreeBelow(state: AppState, folderId: string): FolderTemplate[] {
  const folder = nodeById(state, folderId);
  if (!folder) return [];
  const seen = new Set<string>([folder.id]);
  const build = (node: FileNode): FolderTemplate[] =>
    childrenOf(state, node.rootId, node.id)
      .filter((c) => c.kind === "folder" && !seen.has(c.id))
      .map((c) => {
        seen.add(c.id);
        return { name: c.name, children: build(c) };
      });
  return build(folder);
}

// ------------------------------------------------------------ released folders

function released(state: AppState): string[] {
  const list = state.personalSetup?.[state.me]?.releasedFolders;
  return Array.isArray(list) ? list.filter((k): k is string => typeof k === "string") : [];
}

export function isReleased(state: AppState, keys: readonly string[]): boolean {
  const mine = new Set(released(state));
  return keys.some((k) => mine.has(k));
}

export function releaseFolders(state: AppState, keys: readonly string[]): void {
  const next = [...new Set([...released(state), ...keys.filter(Boolean)])];
  if (!next.length) return;
  state.personalSetup ??= {};
  (state.personalSetup[state.me] ??= {}).releasedFolders = next;
}

export function unreleaseFolders(state: AppState, keys: readonly string[]): void {
  const record = state.personalSetup?.[state.me];
  if (!record) return;
  const drop = new Set(keys);
  const rest = released(state).filter((k) => !drop.has(k));
  if (rest.length) record.releasedFolders = rest;
  else delete record.releasedFolders;
}

/**
 * Projects that are not archived, lie below no personal base, and whose folder
 * lies outside the company's main storage; none while no main storage is set.
 */
export function projectsOutsideMainStorage(state: AppState): Project[] {
  const main = mainStorage(state);
  if (!main.url && !main.path) return [];
  return state.projects.filter((p) => {
    if (p.archived || p.baseId) return false;
    const storage = rootById(state, `root:${p.id}`)?.storage;
    return !!storage && !storageInside(storage, main);
  });
}

export interface ContentCounts {
  tasks: number;
  mails: number;
  events: number;
  messages: number;
}

export function projectContentCounts(state: AppState, projectId: string): ContentCounts {
  const conversations = new Set(Object.entries(state.conversations ?? {}).filter(([, p]) => p === projectId).map(([c]) => c));
  const channels = new Set(state.channels.filter((c) => c.projectId === projectId).map((c) => c.id));
  return {
    tasks: state.tasks.filter((t) => t.projectId === projectId && !t.deleted).length,
    mails: conversations.size ? state.mails.filter((m) => conversations.has(m.conversationId)).length : 0,
    events: state.events.filter((e) => e.projectId === projectId).length,
    messages: channels.size ? state.chat.filter((m) => channels.has(m.channelId) && !m.deleted).length : 0,
  };
}

export function hasContent(counts: ContentCounts): boolean {
  return counts.tasks > 0 || counts.mails > 0 || counts.events > 0 || counts.messages > 0;
}

/** The records `takeOutProjects` removed, for `putBackProjects`. */
export interface SavedProjects {
  projects: Project[];
  fileRoots: FileRoot[];
  files: FileNode[];
  buckets: AppState["buckets"];
  tasks: AppState["tasks"];
}

/**
 * Removes projects with their roots, files, buckets and tasks and answers
 * copies of them. The folders are forgotten, not deleted.
 */
export function takeOutProjects(state: AppState, projectIds: readonly string[]): SavedProjects {
  const ids = new Set(projectIds.filter((id) => state.projects.some((p) => p.id === id)));
  const saved: SavedProjects = { projects: [], fileRoots: [], files: [], buckets: [], tasks: [] };
  if (!ids.size) return saved;
  const roots = state.fileRoots.filter((r) => !!r.projectId && ids.has(r.projectId));
  const rootIds = new Set(roots.map((r) => r.id));
  saved.projects = copyOf(state.projects.filter((p) => ids.has(p.id)));
  saved.fileRoots = copyOf(roots);
  saved.files = copyOf(state.files.filter((f) => rootIds.has(f.rootId)));
  saved.buckets = copyOf(state.buckets.filter((b) => ids.has(b.projectId)));
  saved.tasks = copyOf(state.tasks.filter((t) => ids.has(t.projectId)));
  forgetRoots(state, rootIds);
  state.projects = state.projects.filter((p) => !ids.has(p.id));
  state.buckets = state.buckets.filter((b) => !ids.has(b.projectId));
  state.tasks = state.tasks.filter((t) => !ids.has(t.projectId));
  return saved;
}

/** Takes out every project whose folder I released; answers how many. */
export function dropReleasedProjects(state: AppState): number {
  const ids = state.projects.filter((p) => isReleased(state, folderKeys(state, p))).map((p) => p.id);
  return takeOutProjects(state, ids).projects.length;
}

/** Puts saved records back, list by list, where their ids are not present. */
export function putBackProjects(state: AppState, saved: SavedProjects): void {
  const add = <T extends { id: string }>(list: T[], records: readonly T[]) => {
    const have = new Set(list.map((r) => r.id));
    for (const r of records) if (!have.has(r.id)) list.push(copyOf(r));
  };
  add(state.projects, saved.projects ?? []);
  add(state.fileRoots, saved.fileRoots ?? []);
  add(state.files, saved.files ?? []);
  add(state.buckets, saved.buckets ?? []);
  add(state.tasks, saved.tasks ?? []);
  unforget([...(saved.fileRoots ?? []).map((r) => r.id), ...(saved.files ?? []).map((f) => f.id)]);
}

// ------------------------------------------------------------ linked folders

export function linkedRoots(state: AppState, projectId: string): FileRoot[] {
  return state.fileRoots.filter((r) => r.projectId === projectId && !!r.linked).sort((a, b) => a.linked!.order - b.linked!.order);
}

export interface LinkFolderInput {
  label?: string;
  location?: string;
  storage?: StorageLocation;
  device?: { id: string; path: string };
}

/** Links a further folder to a project; the same folder linked again answers its existing root. */
export function linkFolder(state: AppState, projectId: string, input: LinkFolderInput): string {
  const roots = linkedRoots(state, projectId);
  const location = (input.location ?? "").trim() || (input.device?.path ?? "").trim();
  const same = roots.find((r) =>
    input.storage ? samePlace(r.storage, input.storage) : !r.storage && !!location && (r.location ?? "").toLowerCase() === location.toLowerCase(),
  );
  if (same) return same.id;
  const root: FileRoot = {
    id: uid(`root:${projectId}:link`),
    kind: "project",
    projectId,
    label: (input.label ?? "").trim() || msg("common.folder"),
    linked: { order: roots.length ? Math.max(...roots.map((r) => r.linked!.order)) + 1 : 0 },
  };
  if (location) root.location = location;
  if (input.device?.id && input.device.path) root.localPaths = { [input.device.id]: input.device.path };
  if (input.storage) root.storage = copyOf(input.storage);
  state.fileRoots.push(root);
  return root.id;
}

/** Takes a linked folder and its files out of the tree; the folder itself is forgotten, not deleted. */
export function unlinkFolder(state: AppState, rootId: string): void {
  const root = rootById(state, rootId);
  if (!root?.linked) return;
  forgetRoots(state, [rootId]);
}

export function renameLinkedFolder(state: AppState, rootId: string, label: string): void {
  const root = rootById(state, rootId);
  const text = (label ?? "").trim();
  if (root?.linked && text) root.label = text;
}

export function moveLinkedFolder(state: AppState, rootId: string, delta: number): void {
  const root = rootById(state, rootId);
  if (!root?.linked || !root.projectId) return;
  const list = linkedRoots(state, root.projectId);
  const from = list.findIndex((r) => r.id === rootId);
  const to = from + Math.sign(delta);
  if (to < 0 || to >= list.length || to === from) return;
  const other = list[to];
  const a = root.linked.order;
  root.linked = { order: other.linked!.order };
  other.linked = { order: a };
}
