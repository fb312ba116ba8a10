// Word templates (.docx, .dotx) in the company files that new documents of a
// project are made from, and the file names such documents get.

import type { AppState, FileNode } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { safeName } from "../naming/naming";
import { fillTokens, fillTokensOr } from "../naming/tokens";

const COMPANY_ROOT = "root:company";
const WORD_TEMPLATE = /\.(docx|dotx)$/i;

export interface DocTemplateSource {
  source: "template" | "company";
  path: string;
  folder: FileNode;
}

export interface DocTemplateEntry {
  node: FileNode;
  source: "template" | "company";
  /** The sub-path below the source folder, "" at its top. */
  group: string;
}

function live(node: FileNode): boolean {
  return !node.trashedAt;
}

/** The folder at a "/"-separated path of the company files, matched part by part ignoring case. */
function companyFolderAt(state: AppState, path: string): FileNode | undefined {
  let parentId: string | null = null;
  let found: FileNode | undefined;
  for (const part of path.split("/").filter(Boolean)) {
    const lower = part.toLowerCase();
    found = state.files.find(
      (f) => f.rootId === COMPANY_ROOT && f.kind === "folder" && live(f) && (f.parentId ?? null) === parentId && f.name.toLowerCase() === lower,
    );
    if (!found) return undefined;
    parentId = found.id;
  }
  return found;
}

function pathText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The project template's Word-template folder, then the company's unless it is the same path. */
export function docTemplateSources(state: AppState, projectId: string): DocTemplateSource[] {
  const project = state.projects.find((p) => p.id === projectId);
  const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  const paths: { source: "template" | "company"; path: string }[] = [];
  const own = pathText(template?.docFolder);
  const company = pathText(state.setup?.docTemplatesFolder);
  if (own) paths.push({ source: "template", path: own });
  if (company && company.toLowerCase() !== own.toLowerCase()) paths.push({ source: "company", path: company });
  const out: DocTemplateSource[] = [];
  for (const entry of paths) {
    const folder = companyFolderAt(state, entry.path);
    if (folder) out.push({ ...entry, folder });
  }
  return out;
}

/** Every Word template below the sources, at any depth, each once, with its group. */
export function docTemplates(state: AppState, projectId: string): DocTemplateEntry[] {
  const seen = new Set<string>();
  const out: DocTemplateEntry[] = [];
  for (const source of docTemplateSources(state, projectId)) {
    const walk = (folderId: string, group: string[]) => {
      for (const node of state.files) {
        if (node.rootId !== COMPANY_ROOT || node.parentId !== folderId || !live(node)) continue;
        if (node.kind === "folder") walk(node.id, [...group, node.name]);
        else if (WORD_TEMPLATE.test(node.name) && !seen.has(node.id)) {
          seen.add(node.id);
          out.push({ node, source: source.source, group: group.join("/") });
        }
      }
    };
    walk(source.folder.id, []);
  }
  return out;
}

export function docGroupLabel(state: AppState, entry: DocTemplateEntry, projectId: string): string {
  const project = state.projects.find((p) => p.id === projectId);
  const template = project?.templateId ? state.templates.find((t) => t.id === project.templateId) : undefined;
  const head = entry.source === "template" ? template?.name ?? "" : msg("common.company");
  return [head, ...entry.group.split("/").filter(Boolean)].join(" › ");
}

/** The name of a document made from a template node: its name with tokens filled, made safe, ending ".docx". */
export function docFileName(state: AppState, node: FileNode, projectId: string): string {
  const base = node.name.replace(/\.[^.]*$/, "");
  const project = state.projects.find((p) => p.id === projectId);
  const filled = project ? fillTokensOr(base, { state, project }, () => "") : base;
  return `${safeName(filled) || base}.docx`;
}

/** One token's value for document filling; null when it has a problem (unknown or empty). */
export function tokenValueFor(state: AppState, projectId: string): (path: string) => string | null {
  const project = state.projects.find((p) => p.id === projectId);
  return (path) => {
    if (!project) return null;
    const result = fillTokens(`f{${path}}`, { state, project });
    return result.problems.length ? null : result.text;
  };
}

export function setDocTemplatesFolder(state: AppState, path: string | null): void {
  if (!state.setup) return;
  const clean = (path ?? "").split("/").map((s) => s.trim()).filter(Boolean).join("/");
  if (clean) state.setup.docTemplatesFolder = clean;
  else delete state.setup.docTemplatesFolder;
}
