// The file tree: every root's files and folders as `FileNode` records.
//
// The files view, the operations catalog and mail filing change this tree;
// the file mirror turns the changes into disk steps and merges folder scans
// back. So the rules here decide what lands on disk: names are checked and
// made unique per folder (ignoring case, like the file systems under the
// sync clients), a move never puts a folder into itself, and a copy is a new
// record with a new id of its own.
//
// Removing records for a reason other than the user deleting them goes
// through fileForget.ts, never through `purgeNodes`.

import type { AppState, FileContent, FileNode, FileRoot, FileShare, FileVersion } from "../../core/records";
import { uid } from "../../core/ids";
import { msg, domainLocale } from "../shared/domainMessages";
import { digestValue, isPublished, markPublished, rawList, sectionPending } from "../../core/indexes";
import { searchWords, matchesWords } from "../../core/format";
import { projectTitle } from "../naming/naming";
import { utf8Size } from "../shared/fileNames";
import { ensureSetup } from "../setup/setup";
import { hasSetupRight } from "../setup/rights";
import { nodeWebUrl } from "../m365/m365Links";

// ------------------------------------------------------------ root ids

export const COMPANY_ROOT = "root:company";

export function personalRootId(personId: string): string {
  return `root:personal:${personId}`;
}

export function projectRootId(projectId: string): string {
  return `root:${projectId}`;
}

/** Where a copy, move or new item goes: a folder of a root, or (null) the root's top. */
export interface FileTarget {
  rootId: string;
  parentId: string | null;
}

function now(): string {
  return new Date().toISOString();
}

// ------------------------------------------------------------ mounted roots
//
// The file mirror keeps this registry: per outer root, the lower-cased
// "/"-path of a folder inside it → the id of the root whose folder that is.
// Nodes under a mount point belong to the inner root.

let mountRegistry = new Map<string, Map<string, string>>();

/** Replaces the registry (outer root id → lower-cased path → inner root id). */
export function setMountRegistry(registry: ReadonlyMap<string, ReadonlyMap<string, string>> | Record<string, Record<string, string>>): void {
  const next = new Map<string, Map<string, string>>();
  const entries = registry instanceof Map ? [...registry.entries()] : Object.entries(registry);
  for (const [outer, inner] of entries) {
    const m = new Map<string, string>();
    const list = inner instanceof Map ? [...inner.entries()] : Object.entries(inner as Record<string, string>);
    for (const [path, id] of list) m.set(normalPath(path).toLowerCase(), id);
    if (m.size) next.set(outer, m);
  }
  mountRegistry = next;
}

export function mounts(): ReadonlyMap<string, ReadonlyMap<string, string>> {
  return mountRegistry;
}

function normalPath(path: string): string {
  return (path ?? "").split(/[\\/]+/).filter(Boolean).join("/");
}

/** Whether other roots are mounted inside this one. */
export function isOuterRoot(rootId: string): boolean {
  return !!mountRegistry.get(rootId)?.size;
}

/**
 * The inner root of the deepest mount at or above `path` inside the outer
 * root, with the rest of the path resolved again inside it; null without one.
 */
export function resolveMount(outerRootId: string, path: string): { inner: string; rest: string } | null {
  let root = outerRootId;
  let rest = normalPath(path);
  let found: { inner: string; rest: string } | null = null;
  for (let hop = 0; hop < 8; hop++) {
    const table = mountRegistry.get(root);
    if (!table) break;
    const lower = rest.toLowerCase();
    let best: string | null = null;
    for (const mount of table.keys()) {
      if (mount === "" || lower === mount || lower.startsWith(`${mount}/`)) {
        if (best === null || mount.length > best.length) best = mount;
      }
    }
    if (best === null) break;
    const inner = table.get(best)!;
    if (inner === root) break;
    rest = best === "" ? rest : rest.slice(best.length + 1);
    root = inner;
    found = { inner, rest };
  }
  return found;
}

/** The file mirror's name for `resolveMount`. */
export const innerRootAt = resolveMount;

/** The id of the root mounted at this folder (null: the root's top), if any. */
export function mountedRoot(state: AppState, rootId: string, parentId: string | null): string | undefined {
  const table = mountRegistry.get(rootId);
  if (!table) return undefined;
  if (parentId === null) return table.get("");
  const node = nodeById(state, parentId);
  if (!node || node.rootId !== rootId) return undefined;
  return table.get(pathInRoot(state, node).toLowerCase());
}

// ------------------------------------------------------------ lookups

export interface FileIndex {
  byId: Map<string, FileNode>;
  /** Root id + "\u0000" + parent id (empty at the top) → live children. */
  children: Map<string, FileNode[]>;
}

const fileIndexes = new WeakMap<object, { len: number; index: FileIndex }>();

function childKey(rootId: string, parentId: string | null): string {
  return `${rootId}\u0000${parentId ?? ""}`;
}

function buildIndex(list: readonly FileNode[]): FileIndex {
  const byId = new Map<string, FileNode>();
  for (const f of list) if (f && !byId.has(f.id)) byId.set(f.id, f);
  const children = new Map<string, FileNode[]>();
  for (const f of list) {
    if (!f || f.trashedAt) continue;
    const parent = f.parentId ? byId.get(f.parentId) : undefined;
    const key = childKey(f.rootId, parent && parent.rootId === f.rootId ? parent.id : null);
    let c = children.get(key);
    if (!c) children.set(key, (c = []));
    c.push(f);
  }
  return { byId, children };
}

/** Marks a files list as committed by the store, so the lookups may index it. */
export function markCommitted(files: readonly FileNode[]): void {
  markPublished(files);
}

/** The index of a committed files list; undefined for a list inside a change. */
export function indexFiles(state: AppState): FileIndex | undefined {
  if (sectionPending(state, "files")) return undefined;
  const list = state.files;
  if (!isPublished(list)) return undefined;
  const hit = fileIndexes.get(list);
  if (hit && hit.len === list.length) return hit.index;
  const index = buildIndex(list);
  fileIndexes.set(list, { len: list.length, index });
  return index;
}

export function nodeById(state: AppState, id: string | null | undefined): FileNode | undefined {
  if (!id) return undefined;
  const ix = indexFiles(state);
  if (ix) return ix.byId.get(id);
  const list = rawList(state.files);
  const at = list.findIndex((f) => f.id === id);
  return at < 0 ? undefined : state.files[at];
}

export function rootById(state: AppState, id: string | null | undefined): FileRoot | undefined {
  if (!id) return undefined;
  return state.fileRoots.find((r) => r.id === id);
}

/** The node's folder as the tree sees it: its parent when that exists in the same root, else the top (null). */
function parentKey(state: AppState, node: FileNode): string | null {
  if (!node.parentId) return null;
  const parent = nodeById(state, node.parentId);
  return parent && parent.rootId === node.rootId ? parent.id : null;
}

function liveChildrenRaw(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  const ix = indexFiles(state);
  if (ix) return ix.children.get(childKey(rootId, parentId)) ?? [];
  const out: FileNode[] = [];
  const list = rawList(state.files);
  const rootOf = new Map<string, string>();
  for (const f of list) if (!rootOf.has(f.id)) rootOf.set(f.id, f.rootId);
  for (let i = 0; i < list.length; i++) {
    const f = list[i];
    if (f.rootId !== rootId || f.trashedAt) continue;
    const parent = f.parentId && rootOf.get(f.parentId) === f.rootId ? f.parentId : null;
    if (parent === parentId) out.push(state.files[i]);
  }
  return out;
}

/** The live children of a folder (null: the root's top); at a mount point those of the mounted root's top. */
export function childrenOf(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  const inner = mountedRoot(state, rootId, parentId);
  if (inner && inner !== rootId) return liveChildrenRaw(state, inner, null);
  return liveChildrenRaw(state, rootId, parentId);
}

/** The node's folders from the top down (a repeated id ends the walk). */
export function ancestorsOf(state: AppState, node: FileNode): FileNode[] {
  const out: FileNode[] = [];
  const seen = new Set<string>([node.id]);
  let cur = node.parentId ? nodeById(state, node.parentId) : undefined;
  while (cur && !seen.has(cur.id) && cur.rootId === node.rootId) {
    seen.add(cur.id);
    out.unshift(cur);
    cur = cur.parentId ? nodeById(state, cur.parentId) : undefined;
  }
  return out;
}

function childrenMap(state: AppState): Map<string, FileNode[]> {
  const m = new Map<string, FileNode[]>();
  const list = rawList(state.files);
  for (let i = 0; i < list.length; i++) {
    const f = list[i];
    if (!f.parentId) continue;
    let c = m.get(f.parentId);
    if (!c) m.set(f.parentId, (c = []));
    c.push(state.files[i]);
  }
  return m;
}

/** Every node below a folder, trashed ones included. */
export function descendantsOf(state: AppState, folderId: string): FileNode[] {
  const children = childrenMap(state);
  const out: FileNode[] = [];
  const seen = new Set<string>([folderId]);
  const walk = [folderId];
  while (walk.length) {
    for (const c of children.get(walk.pop()!) ?? []) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      out.push(c);
      walk.push(c.id);
    }
  }
  return out;
}

/** True when the node or one of its folders is in the trash. */
export function isInTrash(state: AppState, node: FileNode): boolean {
  if (node.trashedAt) return true;
  return ancestorsOf(state, node).some((a) => !!a.trashedAt);
}

/** True when the folder is the ancestor itself or lies below it. */
export function isInside(state: AppState, folderId: string | null, ancestorId: string): boolean {
  if (!folderId) return false;
  if (folderId === ancestorId) return true;
  const node = nodeById(state, folderId);
  return !!node && ancestorsOf(state, node).some((a) => a.id === ancestorId);
}

/** The nodes among the ids that have no selected folder above them, each once, in the order given. */
export function topLevel(state: AppState, ids: readonly string[]): FileNode[] {
  const chosen = new Set(ids);
  const out: FileNode[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) continue;
    seen.add(id);
    const node = nodeById(state, id);
    if (!node) continue;
    if (ancestorsOf(state, node).some((a) => chosen.has(a.id))) continue;
    out.push(node);
  }
  return out;
}

/** The "/"-joined path of a node below its root. */
function pathInRoot(state: AppState, node: FileNode): string {
  return [...ancestorsOf(state, node).map((a) => a.name), node.name].join("/");
}

/** Folder names and the node's name joined by "\". */
export function relativePath(state: AppState, node: FileNode): string {
  return [...ancestorsOf(state, node).map((a) => a.name), node.name].join("\\");
}

export function displayPath(state: AppState, node: FileNode, rootId: string = node.rootId): string {
  const root = rootById(state, rootId);
  const label = root ? rootLabel(state, root) : "";
  return label ? `${label}\\${relativePath(state, node)}` : relativePath(state, node);
}

export function fullPath(state: AppState, node: FileNode): string {
  const root = rootById(state, node.rootId);
  const base = root?.location ? root.location.split(" › ").join("\\") : root ? rootLabel(state, root) : "";
  return base ? `${base}\\${relativePath(state, node)}` : relativePath(state, node);
}

/**
 * A typed path ("Root\Folder\Sub", also with "/" or "›"): the first part may
 * name one of the roots (by label, or a project root by its project's name);
 * the rest must be existing folders. Case is ignored.
 */
export function resolvePath(state: AppState, roots: readonly FileRoot[], defaultRootId: string, text: string): FileTarget | null {
  const parts = (text ?? "").split(/[\\/›]/).map((p) => p.trim()).filter(Boolean);
  let rootId = defaultRootId;
  if (parts.length) {
    const first = parts[0].toLowerCase();
    const named = roots.find((r) => {
      if ((r.label ?? "").toLowerCase() === first || rootLabel(state, r).toLowerCase() === first) return true;
      if (r.kind !== "project" || !r.projectId) return false;
      const project = state.projects.find((p) => p.id === r.projectId);
      return !!project && (project.name.toLowerCase() === first || projectTitle(project).toLowerCase() === first);
    });
    if (named) {
      rootId = named.id;
      parts.shift();
    }
  }
  let parentId: string | null = null;
  for (const part of parts) {
    const next: FileNode | undefined = liveChildrenRaw(state, rootId, parentId).find((c) => c.kind === "folder" && c.name.toLowerCase() === part.toLowerCase());
    if (!next) return null;
    parentId = next.id;
  }
  return { rootId, parentId };
}

/** The target's real place: the root of its folder, then through up to 8 mounts. */
export function resolveTarget(state: AppState, target: FileTarget): FileTarget {
  let rootId = target.rootId;
  let parentId = target.parentId ?? null;
  if (parentId) {
    const folder = nodeById(state, parentId);
    if (folder && folder.rootId !== rootId) rootId = folder.rootId;
  }
  for (let hop = 0; hop < 8; hop++) {
    const inner = mountedRoot(state, rootId, parentId);
    if (!inner || inner === rootId) break;
    rootId = inner;
    parentId = null;
  }
  return { rootId, parentId };
}

// ------------------------------------------------------------ roots

export function rootLabel(state: AppState, root: FileRoot): string {
  if (root.linked) return root.label;
  if (root.kind === "project") {
    const last = (root.storage?.path ?? "").split("/").filter(Boolean).pop();
    if (last) return last;
    const project = state.projects.find((p) => p.id === root.projectId);
    if (project) return projectTitle(project) || root.label;
    return root.label;
  }
  if (root.id === COMPANY_ROOT) return state.company?.name || root.label;
  return root.label;
}

const numberCollator = () => new Intl.Collator(domainLocale(), { numeric: true, sensitivity: "base" });

/** The roots of non-archived projects (their own folder, not linked ones), by project number. */
export function projectRoots(state: AppState): FileRoot[] {
  const projects = new Map(state.projects.filter((p) => !p.archived).map((p) => [p.id, p]));
  const collator = numberCollator();
  return state.fileRoots
    .filter((r) => r.kind === "project" && !r.linked && !!r.projectId && projects.has(r.projectId) && r.id === projectRootId(r.projectId))
    .sort((a, b) => {
      const pa = projects.get(a.projectId!)!;
      const pb = projects.get(b.projectId!)!;
      return collator.compare(pa.number ?? "", pb.number ?? "") || collator.compare(pa.name ?? "", pb.name ?? "");
    });
}

/** The roots a place shows: a project's own and linked folders; my files and extra folders; the company's files and the projects'. */
export function rootsFor(state: AppState, scope: string, projectId?: string | null): FileRoot[] {
  if (projectId) {
    const own = rootById(state, projectRootId(projectId));
    const linked = state.fileRoots
      .filter((r) => r.projectId === projectId && !!r.linked)
      .sort((a, b) => (a.linked!.order ?? 0) - (b.linked!.order ?? 0));
    return [...(own ? [own] : []), ...linked];
  }
  if (scope === "personal") {
    const own = rootById(state, personalRootId(state.me));
    const extra = state.fileRoots
      .filter((r) => r.kind === "personal" && r.ownerId === state.me && !!r.extra && r.id !== personalRootId(state.me))
      .sort((a, b) => (a.extra!.order ?? 0) - (b.extra!.order ?? 0));
    return [...(own ? [own] : []), ...extra];
  }
  return [...state.fileRoots.filter((r) => r.kind === "company"), ...projectRoots(state)];
}

/** A drive that is only browsed: no search settings of its own. */
export function browseOnly(root: FileRoot): boolean {
  if (!root.drive) return false;
  const drive = root.drive as { search?: unknown };
  return !root.search && !drive.search;
}

/** The root's index inclusions and exclusions, paths normalised, each only when non-empty. */
export function searchOverrides(root: FileRoot): { searchInclude?: string[]; searchExclude?: string[] } {
  const out: { searchInclude?: string[]; searchExclude?: string[] } = {};
  const include = (root.search?.include ?? []).map(normalPath);
  const exclude = (root.search?.exclude ?? []).map(normalPath);
  if (include.length) out.searchInclude = include;
  if (exclude.length) out.searchExclude = exclude;
  return out;
}

// ------------------------------------------------------------ names and kinds

/** Stem and extension (with its dot); a leading dot does not start an extension. */
export function splitName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { stem: name, ext: "" };
  return { stem: name.slice(0, dot), ext: name.slice(dot) };
}

export function extOf(name: string): string {
  return splitName(name ?? "").ext.slice(1).toLowerCase();
}

const FORBIDDEN = /[\\/:*?"<>|]/;

/** A problem with a name (as a message), or null when it is usable. */
export function validateName(name: string): string | null {
  const trimmed = (name ?? "").trim();
  if (!trimmed) return msg("files.theNameCanTBe");
  if (FORBIDDEN.test(trimmed)) return msg("files.aNameCanTContain");
  if (/^\.+$/.test(trimmed)) return msg("files.invalidName");
  if (trimmed.length > 200) return msg("files.theNameIsTooLong");
  return null;
}

export interface UniqueNameOptions {
  folder?: boolean;
  copy?: boolean;
  excludeId?: string;
}

/** A name no other live child of the folder has (ignoring case): a copy name first when asked, then " (2)", " (3)" … */
export function uniqueName(state: AppState, rootId: string, parentId: string | null, name: string, options: UniqueNameOptions = {}): string {
  const { stem, ext } = options.folder ? { stem: name, ext: "" } : splitName(name);
  const base = options.copy ? msg("files.copy", { base0: stem }) : stem;
  const taken = new Set(
    liveChildrenRaw(state, rootId, parentId)
      .filter((c) => c.id !== options.excludeId)
      .map((c) => c.name.toLowerCase()),
  );
  let candidate = `${base}${ext}`;
  for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = `${base} (${n})${ext}`;
  return candidate;
}

const IMAGE_EXTS = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "svg", "heic", "tif", "tiff"]);

export type FileCategory =
  | "folder" | "pdf" | "image" | "sheet" | "doc" | "csv" | "text" | "cad" | "points" | "archive" | "code" | "mail" | "other";

export function categoryOf(node: Pick<FileNode, "name" | "kind" | "mime">): FileCategory {
  if (node.kind === "folder") return "folder";
  const ext = extOf(node.name);
  const mime = (node.mime ?? "").toLowerCase();
  if (ext === "pdf") return "pdf";
  if (IMAGE_EXTS.has(ext)) return "image";
  if (["xlsx", "xls", "ods"].includes(ext)) return "sheet";
  if (["docx", "doc", "odt", "rtf"].includes(ext)) return "doc";
  if (ext === "csv") return "csv";
  if (["txt", "md", "log", "ini"].includes(ext)) return "text";
  if (["dwg", "dxf", "dgn"].includes(ext)) return "cad";
  if (["las", "laz", "e57", "xyz", "ply"].includes(ext)) return "points";
  if (["zip", "7z", "rar"].includes(ext)) return "archive";
  if (["xml", "json", "html", "js", "ts", "gml"].includes(ext)) return "code";
  if (["eml", "msg"].includes(ext)) return "mail";
  if (mime.startsWith("image/")) return "image";
  if (mime === "text/plain") return "text";
  return "other";
}

const MIMES: Record<string, string> = {
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  pdf: "application/pdf",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  xml: "application/xml",
  json: "application/json",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  dxf: "image/vnd.dxf",
  dwg: "application/acad",
  zip: "application/zip",
};

export function mimeFor(name: string): string {
  return MIMES[extOf(name)] ?? "application/octet-stream";
}

const TEXT_EXTS = new Set(["txt", "md", "csv", "xml", "json", "log", "ini", "gml", "html"]);

export function isTextLike(node: Pick<FileNode, "name" | "mime">): boolean {
  return TEXT_EXTS.has(extOf(node.name)) || (node.mime ?? "").toLowerCase().startsWith("text/");
}

const DOCUMENT_FORMATS: Record<string, string> = { pdf: "PDF", xml: "XML" };
const IMAGE_FORMATS: Record<string, string> = { jpg: "JPEG", jpeg: "JPEG", png: "PNG", gif: "GIF", webp: "WebP", svg: "SVG", heic: "HEIC", tif: "TIFF", tiff: "TIFF" };
const CLOUD_FORMATS: Record<string, string> = { las: "LAS", laz: "LAZ", e57: "E57" };
const NAMED_TYPES: Record<string, string> = {
  xlsx: "files.excelWorkbook",
  xls: "files.excelWorkbook",
  docx: "files.wordDocument",
  doc: "files.wordDocument",
  txt: "files.textDocument",
  md: "files.markdownDocument",
  dwg: "files.autocadDrawing",
  dxf: "files.dxfDrawing",
  zip: "files.compressedZippedFolder",
  pptx: "files.powerpointPresentation",
  eml: "files.emailMessage",
  msg: "files.outlookItem",
};

/** The type shown in lists and properties, as the desktop's file manager names it. */
export function typeLabel(node: Pick<FileNode, "name" | "kind">): string {
  if (node.kind === "folder") return msg("files.fileFolder");
  const ext = extOf(node.name);
  if (!ext) return msg("common.file");
  if (DOCUMENT_FORMATS[ext]) return msg("files.documentOf", { format: DOCUMENT_FORMATS[ext] });
  if (IMAGE_FORMATS[ext]) return msg("files.imageOf", { format: IMAGE_FORMATS[ext] });
  if (CLOUD_FORMATS[ext]) return msg("files.pointCloudOf", { format: CLOUD_FORMATS[ext] });
  if (NAMED_TYPES[ext]) return msg(NAMED_TYPES[ext]);
  return msg("files.file", { toUpperCase: ext.toUpperCase() });
}

/** Length of a text in UTF-8 bytes. */
export function textBytes(text: string): number {
  return utf8Size(text ?? "");
}

// ------------------------------------------------------------ reads over subtrees

function liveSubtree(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  const out: FileNode[] = [];
  const walk: (string | null)[] = [parentId];
  const seen = new Set<string>();
  while (walk.length) {
    const at = walk.pop()!;
    for (const c of liveChildrenRaw(state, rootId, at)) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      out.push(c);
      if (c.kind === "folder") walk.push(c.id);
    }
  }
  return out;
}

export function folderStats(state: AppState, folderId: string): { files: number; folders: number; size: number } {
  const folder = nodeById(state, folderId);
  const stats = { files: 0, folders: 0, size: 0 };
  if (!folder) return stats;
  for (const n of liveSubtree(state, folder.rootId, folder.id)) {
    if (n.kind === "folder") stats.folders += 1;
    else {
      stats.files += 1;
      stats.size += n.size ?? 0;
    }
  }
  return stats;
}

export function nodeSize(state: AppState, node: FileNode): number {
  return node.kind === "folder" ? folderStats(state, node.id).size : (node.size ?? 0);
}

/** The trashed nodes of the roots whose folders are not trashed themselves, newest first. */
export function trashOf(state: AppState, rootIds: readonly string[]): FileNode[] {
  const roots = new Set(rootIds);
  const list = rawList(state.files);
  const out: FileNode[] = [];
  for (let i = 0; i < list.length; i++) if (roots.has(list[i].rootId) && list[i].trashedAt) out.push(state.files[i]);
  return out
    .filter((f) => !ancestorsOf(state, f).some((a) => !!a.trashedAt))
    .sort((a, b) => (b.trashedAt ?? "").localeCompare(a.trashedAt ?? ""));
}

export interface SearchOptions {
  /** Names only, not the text of text contents. */
  names?: boolean;
}

/** Live nodes below the roots (or below one folder) whose name, text or placeholder title holds every word of the query. */
export function searchFiles(state: AppState, rootIds: readonly string[], parentId: string | null, query: string, options: SearchOptions = {}): FileNode[] {
  const words = searchWords(query ?? "");
  if (!words.length) return [];
  const out: FileNode[] = [];
  const folder = parentId ? nodeById(state, parentId) : undefined;
  const scopes: [string, string | null][] = folder ? [[folder.rootId, folder.id]] : rootIds.map((r) => [r, null]);
  for (const [rootId, at] of scopes) {
    for (const n of liveSubtree(state, rootId, at)) {
      const c = n.content;
      const text = c?.type === "text" && !options.names ? c.text : undefined;
      const title = c?.type === "generated" ? c.title : undefined;
      if (words.every((w) => matchesWords([w], n.name) || matchesWords([w], text) || matchesWords([w], title))) out.push(n);
    }
  }
  return out;
}

function liveNodesOf(state: AppState, rootIds: readonly string[]): FileNode[] {
  return rootIds.flatMap((r) => liveSubtree(state, r, null));
}

export function recentFiles(state: AppState, rootIds: readonly string[], limit = 30): FileNode[] {
  return liveNodesOf(state, rootIds)
    .filter((n) => n.kind === "file")
    .sort((a, b) => (b.modifiedAt ?? "").localeCompare(a.modifiedAt ?? ""))
    .slice(0, limit);
}

export function favoritesOf(state: AppState, rootIds: readonly string[]): FileNode[] {
  const collator = new Intl.Collator("de", { numeric: true, sensitivity: "base" });
  return liveNodesOf(state, rootIds)
    .filter((n) => n.favorite)
    .sort((a, b) => collator.compare(a.name, b.name));
}

/** The entries of a ZIP of these nodes: every file below them by "/"-path, and "path/" for empty folders. */
export function zipEntries(state: AppState, nodes: readonly FileNode[]): { path: string; node: FileNode }[] {
  const out: { path: string; node: FileNode }[] = [];
  const visit = (node: FileNode, prefix: string, seen: Set<string>) => {
    if (seen.has(node.id)) return;
    seen.add(node.id);
    const path = prefix ? `${prefix}/${node.name}` : node.name;
    if (node.kind === "file") {
      out.push({ path, node });
      return;
    }
    const children = liveChildrenRaw(state, node.rootId, node.id);
    if (!children.length) out.push({ path: `${path}/`, node });
    for (const c of children) visit(c, path, seen);
  };
  const seen = new Set<string>();
  for (const n of nodes) visit(n, "", seen);
  return out;
}

export type SortKey = "name" | "modified" | "type" | "size" | "location" | "trashed" | (string & {});

/** Folders first, then by the key, then by name; German numeric order ignoring case; `direction` 1 or −1. */
export function sortNodes(state: AppState, nodes: readonly FileNode[], key: SortKey, direction: number = 1): FileNode[] {
  const collator = new Intl.Collator("de", { numeric: true, sensitivity: "base" });
  const text = (a: string, b: string) => collator.compare(a, b);
  const byKey = (a: FileNode, b: FileNode): number => {
    switch (key) {
      case "modified":
        return (a.modifiedAt ?? "").localeCompare(b.modifiedAt ?? "");
      case "type":
        return text(typeLabel(a), typeLabel(b));
      case "size": {
        const size = (n: FileNode) => (n.kind === "folder" ? liveChildrenRaw(state, n.rootId, n.id).length : (n.size ?? 0));
        return size(a) - size(b);
      }
      case "location": {
        const where = (n: FileNode) => {
          const parent = n.parentId ? nodeById(state, n.parentId) : undefined;
          return parent ? displayPath(state, parent) : (rootById(state, n.rootId)?.label ?? "");
        };
        return text(where(a), where(b));
      }
      case "trashed":
        return (a.trashedAt ?? "").localeCompare(b.trashedAt ?? "");
      default:
        return 0;
    }
  };
  return [...nodes].sort((a, b) => {
    if (a.kind !== b.kind) return a.kind === "folder" ? -1 : 1;
    return direction * (byKey(a, b) || text(a.name, b.name));
  });
}

/** Pairs of a selected node and the target's node of the same name (ignoring case). */
export function findConflicts(state: AppState, ids: readonly string[], target: FileTarget): { source: FileNode; existing: FileNode }[] {
  const t = resolveTarget(state, target);
  const inTarget = liveChildrenRaw(state, t.rootId, t.parentId);
  const out: { source: FileNode; existing: FileNode }[] = [];
  for (const source of topLevel(state, ids)) {
    const existing = inTarget.find((c) => c.id !== source.id && c.name.toLowerCase() === source.name.toLowerCase());
    if (existing) out.push({ source, existing });
  }
  return out;
}

export type TransferMode = "copy" | "move";
export type ConflictChoice = "keep-both" | "skip" | "replace";

function sitsIn(state: AppState, node: FileNode, t: FileTarget): boolean {
  return node.rootId === t.rootId && parentKey(state, node) === t.parentId;
}

/** Whether the selection can go to the target: not empty, not into itself, not a move that changes nothing. */
export function canTransfer(state: AppState, ids: readonly string[], target: FileTarget, mode: TransferMode): boolean {
  const nodes = topLevel(state, ids);
  if (!nodes.length) return false;
  const t = resolveTarget(state, target);
  if (nodes.some((n) => isInside(state, t.parentId, n.id))) return false;
  if (mode === "move" && nodes.every((n) => !n.trashedAt && sitsIn(state, n, t))) return false;
  return true;
}

// ------------------------------------------------------------ blobs

function blobKeyOf(content: unknown): string | undefined {
  const c = content as FileContent | undefined;
  return c && c.type === "blob" && typeof c.key === "string" ? c.key : undefined;
}

function collectBlobs(value: unknown, into: Set<string>, depth = 0): void {
  if (!value || typeof value !== "object" || depth > 6) return;
  if (Array.isArray(value)) {
    for (const v of value) collectBlobs(v, into, depth + 1);
    return;
  }
  const key = blobKeyOf(value);
  if (key) into.add(key);
  for (const v of Object.values(value as Record<string, unknown>)) if (v && typeof v === "object") collectBlobs(v, into, depth + 1);
}

/** Every blob key that a node, a version, a page image, a mail attachment or a chat attachment still uses. */
export function blobKeysInUse(state: AppState): Set<string> {
  const keys = new Set<string>();
  for (const f of rawList(state.files)) {
    const k = blobKeyOf(f.content);
    if (k) keys.add(k);
    for (const v of f.versions ?? []) {
      const vk = blobKeyOf(v.content);
      if (vk) keys.add(vk);
    }
  }
  for (const p of rawList(state.pages)) collectBlobs(p.blocks, keys);
  for (const m of rawList(state.mails)) for (const a of m.attachments ?? []) {
    const k = blobKeyOf(a.content);
    if (k) keys.add(k);
  }
  for (const c of rawList(state.chat)) collectBlobs(c.attachments, keys);
  return keys;
}

// ------------------------------------------------------------ changes

function touch(state: AppState, node: FileNode | undefined, at: string = now()): void {
  if (!node) return;
  node.modifiedAt = at;
  node.modifiedBy = state.me;
}

function touchFolder(state: AppState, parentId: string | null, at: string = now()): void {
  if (parentId) touch(state, nodeById(state, parentId), at);
}

/** Creates a folder with a free name (default "New folder") in the target's real place; answers its id. */
export function createFolder(state: AppState, rootId: string, parentId: string | null, name: string = msg("common.newFolder")): string {
  const t = resolveTarget(state, { rootId, parentId });
  const at = now();
  const node: FileNode = {
    id: uid("f"),
    rootId: t.rootId,
    parentId: t.parentId,
    name: uniqueName(state, t.rootId, t.parentId, (name ?? "").trim() || msg("common.newFolder"), { folder: true }),
    kind: "folder",
    createdAt: at,
    modifiedAt: at,
    modifiedBy: state.me,
  };
  state.files.push(node);
  touchFolder(state, t.parentId, at);
  return node.id;
}

export interface CreateFileInput {
  rootId: string;
  parentId: string | null;
  name: string;
  mime?: string;
  size?: number;
  content?: FileContent;
  modifiedAt?: string;
}

/** Creates a file with a free name; mime and size follow the name and content when not given. Answers its id. */
export function createFile(state: AppState, input: CreateFileInput): string {
  const t = resolveTarget(state, { rootId: input.rootId, parentId: input.parentId });
  const at = now();
  const name = uniqueName(state, t.rootId, t.parentId, input.name);
  const size = input.size ?? (input.content?.type === "text" ? textBytes(input.content.text) : 0);
  const node: FileNode = {
    id: uid("f"),
    rootId: t.rootId,
    parentId: t.parentId,
    name,
    kind: "file",
    mime: input.mime || mimeFor(name),
    size,
    createdAt: at,
    modifiedAt: input.modifiedAt ?? at,
    modifiedBy: state.me,
  };
  if (input.content) node.content = input.content;
  state.files.push(node);
  touchFolder(state, t.parentId, at);
  return node.id;
}

/** Renames a node; answers a problem as a message, or null (also when nothing changed). */
export function renameNode(state: AppState, id: string, name: string): string | null {
  const node = nodeById(state, id);
  if (!node) return msg("files.itemNotFound");
  const problem = validateName(name);
  if (problem) return problem;
  const trimmed = name.trim();
  if (trimmed === node.name) return null;
  const clash = liveChildrenRaw(state, node.rootId, parentKey(state, node)).some((c) => c.id !== node.id && c.name.toLowerCase() === trimmed.toLowerCase());
  if (clash) return msg("files.alreadyExistsInThisFolder", { trimmed });
  const oldExt = extOf(node.name);
  node.name = trimmed;
  if (node.kind === "file" && extOf(trimmed) !== oldExt) node.mime = mimeFor(trimmed);
  const at = now();
  touch(state, node, at);
  touchFolder(state, parentKey(state, node), at);
  return null;
}

export const VERSION_LIMIT = 50;

/** Keeps the node's present content as a version (the last 50 stay). */
export function addVersion(node: FileNode): void {
  const version: FileVersion = { id: uid("v"), at: node.modifiedAt ?? now(), by: node.modifiedBy ?? "", size: node.size ?? 0 };
  if (node.content) version.content = node.content;
  const list = [...(node.versions ?? []), version];
  node.versions = list.slice(Math.max(0, list.length - VERSION_LIMIT));
}

function setContent(state: AppState, id: string, content: FileContent, size: number, clearCloud: boolean): void {
  const node = nodeById(state, id);
  if (!node || node.kind !== "file") return;
  addVersion(node);
  node.content = content;
  node.size = size;
  if (clearCloud) delete node.cloud;
  touch(state, node);
}

export function saveText(state: AppState, id: string, text: string): void {
  setContent(state, id, { type: "text", text }, textBytes(text), false);
}

export function saveEdited(state: AppState, id: string, content: FileContent, size: number): void {
  setContent(state, id, content, size, false);
}

export function replaceContent(state: AppState, id: string, content: FileContent, size: number): void {
  setContent(state, id, content, size, true);
}

export function setFavorite(state: AppState, ids: readonly string[], on: boolean): void {
  for (const id of ids) {
    const node = nodeById(state, id);
    if (!node) continue;
    if (on) node.favorite = true;
    else delete node.favorite;
  }
}

/** A root whose place the user set by hand no longer follows the company's main storage. */
function dropDerived(root: FileRoot): void {
  if (root.storageFrom !== "main") return;
  delete root.storageFrom;
  delete root.storage;
  delete root.storageFallback;
}

export function setRootLocation(state: AppState, rootId: string, location: string): void {
  const root = rootById(state, rootId);
  if (!root) return;
  const text = (location ?? "").trim();
  if (text) root.location = text;
  else delete root.location;
  dropDerived(root);
}

export function connectLocalRoot(state: AppState, rootId: string, deviceId: string, path: string): void {
  const root = rootById(state, rootId);
  const text = (path ?? "").trim();
  if (!root || !text) return;
  root.localPaths = { ...(root.localPaths ?? {}), [deviceId]: text };
  root.location = text;
  dropDerived(root);
}

/** Puts the selected items (each once, the topmost of a selected subtree) into the trash. */
export function trashNodes(state: AppState, ids: readonly string[]): void {
  const at = now();
  for (const node of topLevel(state, ids)) {
    if (isInTrash(state, node)) continue;
    node.trashedAt = at;
    touchFolder(state, parentKey(state, node), at);
  }
}

/** Takes items out of the trash; one whose folder is gone or trashed comes back at the root's top; names stay unique. */
export function restoreNodes(state: AppState, ids: readonly string[]): void {
  const at = now();
  for (const id of ids) {
    const node = nodeById(state, id);
    if (!node || !node.trashedAt) continue;
    delete node.trashedAt;
    const parent = node.parentId ? nodeById(state, node.parentId) : undefined;
    if (!parent || parent.rootId !== node.rootId || isInTrash(state, parent)) node.parentId = null;
    node.name = uniqueName(state, node.rootId, node.parentId, node.name, { folder: node.kind === "folder", excludeId: node.id });
    touchFolder(state, node.parentId, at);
  }
}

function contentKeys(node: FileNode): string[] {
  const keys: string[] = [];
  const k = blobKeyOf(node.content);
  if (k) keys.push(k);
  for (const v of node.versions ?? []) {
    const vk = blobKeyOf(v.content);
    if (vk) keys.push(vk);
  }
  return keys;
}

/**
 * Deletes nodes for good, with everything below them; answers the blob keys
 * nothing else uses any more, for the caller to delete. This is a user's
 * deletion: the file mirror carries it to the disk.
 */
export function purgeNodes(state: AppState, ids: readonly string[]): string[] {
  const drop = new Set<string>();
  for (const id of ids) {
    if (!nodeById(state, id)) continue;
    drop.add(id);
    for (const d of descendantsOf(state, id)) drop.add(d.id);
  }
  if (!drop.size) return [];
  const list = rawList(state.files);
  const candidates = new Set<string>();
  for (const f of list) if (drop.has(f.id)) for (const k of contentKeys(f)) candidates.add(k);
  const parents = new Set(list.filter((f) => drop.has(f.id) && f.parentId && !drop.has(f.parentId)).map((f) => f.parentId!));
  state.files = list.filter((f) => !drop.has(f.id));
  const at = now();
  for (const p of parents) touchFolder(state, p, at);
  const inUse = blobKeysInUse(state);
  return [...candidates].filter((k) => !inUse.has(k));
}

export function emptyTrash(state: AppState, rootIds: readonly string[]): string[] {
  return purgeNodes(state, trashOf(state, rootIds).map((n) => n.id));
}

function copySubtree(state: AppState, node: FileNode, t: FileTarget, name: string, at: string): FileNode {
  const copy = JSON.parse(JSON.stringify(node)) as FileNode;
  copy.id = uid("f");
  copy.rootId = t.rootId;
  copy.parentId = t.parentId;
  copy.name = name;
  copy.createdAt = at;
  delete copy.trashedAt;
  delete copy.favorite;
  // A copy is a new item: it is not the Microsoft 365 item of its source, and
  // the source's share links do not lead to it.
  delete copy.graph;
  delete copy.shares;
  state.files.push(copy);
  if (node.kind === "folder") {
    for (const child of liveChildrenRaw(state, node.rootId, node.id)) {
      copySubtree(state, child, { rootId: t.rootId, parentId: copy.id }, child.name, at);
    }
  }
  return copy;
}

function moveNode(state: AppState, node: FileNode, t: FileTarget, name: string, at: string): void {
  const from = parentKey(state, node);
  if (node.rootId !== t.rootId) {
    for (const d of descendantsOf(state, node.id)) d.rootId = t.rootId;
    node.rootId = t.rootId;
  }
  node.parentId = t.parentId;
  node.name = name;
  delete node.trashedAt;
  touch(state, node, at);
  touchFolder(state, from, at);
}

/**
 * Copies or moves the selected items into the target folder; answers the ids
 * of the resulting items. An item that contains the target is left alone; a
 * move into the item's own folder changes nothing; a copy there gets a copy
 * name. On a name clash: "skip" leaves the item, "keep-both" takes a free
 * name, "replace" merges two folders or trashes the existing item.
 */
export function transferNodes(state: AppState, ids: readonly string[], target: FileTarget, mode: TransferMode, onConflict: ConflictChoice = "keep-both"): string[] {
  const t = resolveTarget(state, target);
  const at = now();
  const out: string[] = [];
  for (const node of topLevel(state, ids)) {
    if (isInside(state, t.parentId, node.id)) continue;
    const folder = node.kind === "folder";
    if (sitsIn(state, node, t)) {
      if (mode === "move") {
        out.push(node.id);
        continue;
      }
      const name = uniqueName(state, t.rootId, t.parentId, node.name, { folder, copy: true });
      out.push(copySubtree(state, node, t, name, at).id);
      touchFolder(state, t.parentId, at);
      continue;
    }
    let name = node.name;
    const existing = liveChildrenRaw(state, t.rootId, t.parentId).find((c) => c.id !== node.id && c.name.toLowerCase() === node.name.toLowerCase());
    if (existing) {
      if (onConflict === "skip") continue;
      if (onConflict === "keep-both") name = uniqueName(state, t.rootId, t.parentId, node.name, { folder });
      else if (folder && existing.kind === "folder") {
        const children = liveChildrenRaw(state, node.rootId, node.id).map((c) => c.id);
        transferNodes(state, children, { rootId: t.rootId, parentId: existing.id }, mode, onConflict);
        if (mode === "move") purgeNodes(state, [node.id]);
        out.push(existing.id);
        continue;
      } else {
        existing.trashedAt = at;
      }
    }
    if (mode === "copy") out.push(copySubtree(state, node, t, name, at).id);
    else {
      moveNode(state, node, t, name, at);
      out.push(node.id);
    }
    touchFolder(state, t.parentId, at);
  }
  return out;
}

/** Copies each selected item beside itself under a copy name; answers the new ids. */
export function duplicateNodes(state: AppState, ids: readonly string[]): string[] {
  const out: string[] = [];
  for (const node of topLevel(state, ids)) {
    out.push(...transferNodes(state, [node.id], { rootId: node.rootId, parentId: parentKey(state, node) }, "copy"));
  }
  return out;
}

// ------------------------------------------------------------ versions and shares

export interface VersionEntry {
  id: string;
  number: string;
  at: string;
  by: string;
  size: number;
  current: boolean;
}

/** The stored versions numbered 1.0, 2.0 … and the present content as the last number, newest first. */
export function versionList(node: FileNode): VersionEntry[] {
  const stored = node.versions ?? [];
  const out: VersionEntry[] = stored.map((v, i) => ({ id: v.id, number: `${i + 1}.0`, at: v.at, by: v.by, size: v.size, current: false }));
  out.push({ id: "current", number: `${stored.length + 1}.0`, at: node.modifiedAt ?? "", by: node.modifiedBy ?? "", size: node.size ?? 0, current: true });
  return out.reverse();
}

export function versionContent(node: FileNode, versionId: string): FileContent | undefined {
  if (versionId === "current") return node.content;
  return node.versions?.find((v) => v.id === versionId)?.content;
}

/** Brings back an earlier version; the present content becomes a version itself. */
export function restoreVersion(state: AppState, nodeId: string, versionId: string, at: Date | string = new Date()): void {
  const node = nodeById(state, nodeId);
  const chosen = node?.versions?.find((v) => v.id === versionId);
  if (!node || !chosen) return;
  const content = chosen.content ? (JSON.parse(JSON.stringify(chosen.content)) as FileContent) : undefined;
  const size = chosen.size;
  addVersion(node);
  if (content) node.content = content;
  else delete node.content;
  node.size = size;
  node.modifiedAt = new Date(at).toISOString();
  node.modifiedBy = state.me;
}

export interface ShareOptions {
  scope: "org" | "people";
  edit: boolean;
  peopleIds?: string[];
}

/** Adds a share link (or answers the identical one); nothing for a missing or trashed node or a people share without people. */
export function createShare(state: AppState, nodeId: string, options: ShareOptions, at: Date | string = new Date()): FileShare | undefined {
  const node = nodeById(state, nodeId);
  if (!node || isInTrash(state, node)) return undefined;
  const known = new Set(state.people.map((p) => p.id));
  const peopleIds = options.scope === "people" ? [...new Set((options.peopleIds ?? []).filter((id) => known.has(id)))] : [];
  if (options.scope === "people" && !peopleIds.length) return undefined;
  const sameSet = (a: readonly string[]) => a.length === peopleIds.length && peopleIds.every((id) => a.includes(id));
  const same = node.shares?.find((s) => s.scope === options.scope && s.edit === !!options.edit && (options.scope === "org" || sameSet(s.peopleIds ?? [])));
  // Plain copies: the answer must outlive the change it was made in.
  if (same) return JSON.parse(JSON.stringify(same)) as FileShare;
  const share: FileShare = { id: uid("sh"), scope: options.scope, edit: !!options.edit, createdAt: new Date(at).toISOString(), createdBy: state.me, peopleIds };
  node.shares = [...(node.shares ?? []), share];
  return { ...share, peopleIds: [...peopleIds] };
}

export function removeShare(state: AppState, nodeId: string, shareId: string): void {
  const node = nodeById(state, nodeId);
  if (!node?.shares) return;
  const rest = node.shares.filter((s) => s.id !== shareId);
  if (rest.length) node.shares = rest;
  else delete node.shares;
}

export function shareUrl(state: AppState, node: FileNode, share: FileShare): string {
  const root = rootById(state, node.rootId);
  const base = root ? nodeWebUrl(state, root, node) : "";
  return `${base}?share=${share.id}&e=${share.edit ? "edit" : "view"}`;
}

export function shareLabel(state: AppState, share: FileShare): string {
  const who =
    share.scope === "org"
      ? msg("files.peopleIn", { name: state.company?.name ?? "" })
      : (share.peopleIds ?? [])
          .map((id) => state.people.find((p) => p.id === id)?.name.split(/\s+/)[0])
          .filter(Boolean)
          .join(", ");
  return `${who} · ${msg(share.edit ? "common.edit" : "common.show")}`;
}

// ------------------------------------------------------------ downloads

export function downloadsCountMode(state: AppState, personId: string = state.me): "since" | "off" {
  return state.personalSetup?.[personId]?.downloads?.count === "off" ? "off" : "since";
}

/** The person's extra root for the downloads folder. */
export function downloadsRoot(state: AppState, personId: string = state.me): FileRoot | undefined {
  return state.fileRoots.find((r) => r.kind === "personal" && r.ownerId === personId && r.extra?.preset === "downloads");
}

const PARTIAL = /\.(crdownload|part|partial|tmp|temp|download|opdownload|!ut|aria2)$/i;

function itemTime(node: FileNode): string {
  const a = node.createdAt ?? "";
  const b = node.modifiedAt ?? "";
  return a > b ? a : b;
}

function doneMarks(state: AppState): Record<string, string> {
  const done = state.personalSetup?.[state.me]?.downloads?.done;
  return done && typeof done === "object" ? (done as Record<string, string>) : {};
}

/** Marked done under its lower-cased name at or after the item's time. */
export function isDownloadDone(state: AppState, node: FileNode): boolean {
  const mark = doneMarks(state)[node.name.toLowerCase()];
  return typeof mark === "string" && mark >= itemTime(node);
}

/** The new items of my downloads folder: top-level, live, visible, finished, since my start, not marked done. */
export function openDownloads(state: AppState): FileNode[] {
  const root = downloadsRoot(state);
  const mode = downloadsCountMode(state);
  if (!root || mode === "off") return [];
  const personal = state.personalSetup?.[state.me];
  const start = personal?.since ?? personal?.completedAt ?? personal?.downloads?.from;
  return liveChildrenRaw(state, root.id, null).filter((n) => {
    if (n.hidden || n.name.startsWith(".") || n.name.startsWith("~") || PARTIAL.test(n.name)) return false;
    if (mode === "since" && start && itemTime(n) < start) return false;
    return !isDownloadDone(state, n);
  });
}

export function downloadsCount(state: AppState): number {
  if (!downloadsRoot(state) || downloadsCountMode(state) === "off") return 0;
  if (sectionPending(state, "files")) {
    const stored = digestValue(state, `dl|${state.me}`, "files");
    if (typeof stored === "number") return stored;
  }
  return openDownloads(state).length;
}

// ------------------------------------------------------------ intake folders

export type IntakeScope = "personal" | "company";

/** "personal" in my own root, "company" in the company root, else none. */
export function rootScope(state: AppState, node: FileNode): IntakeScope | undefined {
  if (node.rootId === personalRootId(state.me)) return "personal";
  if (node.rootId === COMPANY_ROOT) return "company";
  return undefined;
}

export function intakeFolders(state: AppState, scope: IntakeScope, personId: string = state.me): string[] {
  const list = scope === "personal" ? state.personalSetup?.[personId]?.intakeFolders : state.setup?.intakeFolders;
  return (list ?? []).filter((x): x is string => typeof x === "string");
}

export function isIntakeFolder(state: AppState, folderId: string): boolean {
  const node = nodeById(state, folderId);
  const scope = node && rootScope(state, node);
  return !!scope && intakeFolders(state, scope).includes(folderId);
}

/** My own folders always; the company's only with the right to edit templates. */
export function canEditIntake(state: AppState, node: FileNode): boolean {
  const scope = rootScope(state, node);
  if (scope === "personal") return true;
  if (scope === "company") return hasSetupRight(state, "editTemplates");
  return false;
}

export function setIntakeFolder(state: AppState, folderId: string, on: boolean): void {
  const node = nodeById(state, folderId);
  if (!node || node.kind !== "folder" || !canEditIntake(state, node)) return;
  const scope = rootScope(state, node)!;
  const current = intakeFolders(state, scope);
  const next = on ? (current.includes(folderId) ? current : [...current, folderId]) : current.filter((id) => id !== folderId);
  if (scope === "personal") {
    state.personalSetup ??= {};
    const record = (state.personalSetup[state.me] ??= {});
    if (next.length) record.intakeFolders = next;
    else delete record.intakeFolders;
  } else {
    const setup = ensureSetup(state);
    if (next.length) setup.intakeFolders = next;
    else delete setup.intakeFolders;
  }
}
