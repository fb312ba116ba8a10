// Word templates (.docx, .dotx) in the company files that new documents of a
// project are made from, and the file names such documents get.

import type { AppState, FileNode } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { safeName } from "../naming/naming";
import { fillTokens, fillTokensOr } from "../naming/tokens";
import { ancestorsOf } from "../files/fileLookups";
import { createFile } from "../files/fileChanges";

const COMPANY_ROOT = "root:company";
const WORD_TEMPLATE = /\.(docx|dotx)$/i;

export const DOCX_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

export interface DocTemplateFolder {
  source: "template" | "company";
  path: string;
  folder: FileNode;
}

export interface DocTemplateEntry {
  node: FileNode;
  source: "template" | "company";
  /** The sub-path below the template folder, "" at its top. */
  group: string;
}

function live(node: FileNode): boolean {
  return !node.trashedAt;
}

const segments = (path: string) => path.replace(/\\/g, "/").split("/").map((s) => s.trim()).filter(Boolean);

/** The folder at exactly these names (ignoring case) of the company files, not in the trash. */
function folderAtSegments(state: AppState, parts: readonly string[]): FileNode | undefined {
  let parentId: string | null = null;
  let found: FileNode | undefined;
  for (const part of parts) {
    const lower = part.toLowerCase();
    found = state.files.find(
      (f) => f.rootId === COMPANY_ROOT && f.kind === "folder" && live(f) && (f.parentId ?? null) === parentId && f.name.toLowerCase() === lower,
    );
    if (!found) return undefined;
    parentId = found.id;
  }
  return found;
}

/**
 * The places a company path may mean: with the company files in a SharePoint
 * library whose projects lie under a sub-path P, the path itself, P and the
 * path, and the path without a leading P.
 */
function pathCandidates(state: AppState, path: string): string[][] {
  const plain = segments(path);
  const root = state.fileRoots.find((r) => r.id === COMPANY_ROOT);
  const projects = state.setup?.projectsStorage;
  const prefix = projects?.kind === "sharepoint" ? segments(projects.path ?? "") : [];
  if (root?.storage?.kind !== "sharepoint" || !prefix.length) return [plain];
  const out = [plain, [...prefix, ...plain]];
  const starts = plain.length > prefix.length && prefix.every((p, i) => p.toLowerCase() === plain[i].toLowerCase());
  if (starts) out.push(plain.slice(prefix.length));
  const seen = new Set<string>();
  return out.filter((c) => {
    const key = c.join("/").toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The folder of the company files that a "/"-separated path names, trying each place it may mean. */
export function companyFolderAt(state: AppState, path: string): FileNode | undefined {
  for (const parts of pathCandidates(state, path)) {
    const found = parts.length ? folderAtSegments(state, parts) : undefined;
    if (found) return found;
  }
  return undefined;
}

function pathText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The project template's Word-template folder, then the company's unless it is the same path. */
export function documentTemplateFolders(state: AppState, projectId: string): DocTemplateFolder[] {
  const project = state.projects.find((p) => p.id === projectId);
  const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  const paths: { source: "template" | "company"; path: string }[] = [];
  const own = pathText(template?.docFolder);
  const company = pathText(state.setup?.docTemplatesFolder);
  if (own) paths.push({ source: "template", path: own });
  if (company && company.toLowerCase() !== own.toLowerCase()) paths.push({ source: "company", path: company });
  const out: DocTemplateFolder[] = [];
  for (const entry of paths) {
    const folder = companyFolderAt(state, entry.path);
    if (folder) out.push({ ...entry, folder });
  }
  return out;
}

/** Every Word template below the template folders, at any depth, each once, with its group. */
export function documentTemplates(state: AppState, projectId: string): DocTemplateEntry[] {
  const seen = new Set<string>();
  const out: DocTemplateEntry[] = [];
  for (const source of documentTemplateFolders(state, projectId)) {
    const walk = (folderId: string, group: string[], visited: Set<string>) => {
      for (const node of state.files) {
        if (node.rootId !== COMPANY_ROOT || node.parentId !== folderId || !live(node)) continue;
        if (node.kind === "folder") {
          if (!visited.has(node.id)) walk(node.id, [...group, node.name], new Set(visited).add(node.id));
        } else if (WORD_TEMPLATE.test(node.name) && !seen.has(node.id)) {
          seen.add(node.id);
          out.push({ node, source: source.source, group: group.join("/") });
        }
      }
    };
    walk(source.folder.id, [], new Set([source.folder.id]));
  }
  return out;
}

export function templateGroupLabel(state: AppState, entry: DocTemplateEntry, projectId: string): string {
  const project = state.projects.find((p) => p.id === projectId);
  const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  const head = entry.source === "template" ? template?.name ?? "" : msg("common.company");
  return [head, ...entry.group.split("/").filter(Boolean)].join(" › ");
}

/**
 * The name of a document made from a template: the template's name without
 * extension with its placeholders filled (unknown ones empty), made safe for
 * every file system, the template's own name when nothing is left, ".docx".
 */
export function fillFileName(state: AppState, templateNode: Pick<FileNode, "name">, projectId: string): string {
  const base = templateNode.name.replace(/\.[^.]*$/, "");
  const project = state.projects.find((p) => p.id === projectId);
  const filled = project ? fillTokensOr(base, { state, project }, () => "") : base;
  // The stem stands in when filling leaves nothing; without its edge blanks, which no file name should have.
  return `${safeName(filled) || base.trim() || base}.docx`;
}

/** One placeholder's value for filling a document; null when it has a problem (unknown or empty). */
export function fileNameTokens(state: AppState, projectId: string): (path: string) => string | null {
  const project = state.projects.find((p) => p.id === projectId);
  return (path) => {
    if (!project) return null;
    const result = fillTokens(`f{${path}}`, { state, project });
    return result.problems.length ? null : result.text;
  };
}

/** Adds the document made from a template as a file whose bytes lie in the blob store. */
export function createDocxFile(
  draft: AppState,
  target: { rootId: string; parentId: string | null },
  name: string,
  blobKey: string,
  size: number,
  mime: string = DOCX_MIME,
): string {
  return createFile(draft, { ...target, name, mime, size, content: { type: "blob", key: blobKey } });
}

export function setDocTemplatesFolder(state: AppState, path: string | null): void {
  if (!state.setup) return;
  const clean = segments(path ?? "").join("/");
  if (clean) state.setup.docTemplatesFolder = clean;
  else delete state.setup.docTemplatesFolder;
}

/** The "/"-joined names from the root down to the node. */
export function nodePathOf(state: AppState, node: FileNode): string {
  return [...ancestorsOf(state, node), node].map((n) => n.name).join("/");
}

/** The company's folders not in the trash, as sorted paths with their labels, for choosing the templates folder. */
export function templateFolderOptions(state: AppState): { path: string; label: string }[] {
  const children = new Map<string | null, FileNode[]>();
  for (const f of state.files) {
    if (f.rootId !== COMPANY_ROOT || f.kind !== "folder" || !live(f)) continue;
    const key = f.parentId ?? null;
    const list = children.get(key);
    if (list) list.push(f);
    else children.set(key, [f]);
  }
  const out: { path: string; label: string }[] = [];
  const walk = (parentId: string | null, names: string[], visited: Set<string>) => {
    for (const f of children.get(parentId) ?? []) {
      if (visited.has(f.id)) continue;
      const here = [...names, f.name];
      out.push({ path: here.join("/"), label: here.join(" › ") });
      walk(f.id, here, new Set(visited).add(f.id));
    }
  };
  walk(null, [], new Set());
  return out.sort((a, b) => a.path.localeCompare(b.path, "de", { sensitivity: "base", numeric: true }));
}
