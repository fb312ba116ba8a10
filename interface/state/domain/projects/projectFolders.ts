// A project's file folders: merging a folder template into a root, turning a
// folder candidate or an existing folder into the project's root, and the live
// folder tree a template is saved from.

import type { AppState, FileNode, FileRoot, FolderCandidate, FolderTemplate, Project, StorageLocation } from "../../core/records";
import { uid } from "../../core/ids";
import { cleanFolderName } from "../naming/naming";
import { childStorage, itemKey, storageKey } from "../files/storage";
import { deepCopy, unique } from "./recordCopies";

/** The live folder tree of a root, without folders made for mails, sorted by name. */
export function folderTreeOf(state: AppState, rootId: string): FolderTemplate[] {
  const folders = state.files.filter((f) => f.rootId === rootId && f.kind === "folder" && !f.trashedAt && !f.sourceMailId && !f.mailCopy);
  const ids = new Set(folders.map((f) => f.id));
  const collator = new Intl.Collator("de", { numeric: true });
  const build = (parentId: string | null): FolderTemplate[] =>
    folders
      .filter((f) => (parentId === null ? !f.parentId || !ids.has(f.parentId) : f.parentId === parentId))
      .sort((a, b) => collator.compare(a.name, b.name))
      .map((f) => ({ name: f.name, children: build(f.id) }));
  return build(null);
}

// ------------------------------------------------------------ folders

interface FolderWork {
  rootId: string;
  at: string;
  by: string;
}

function newFolder(work: FolderWork, name: string, parentId: string | null): FileNode {
  return { id: uid("f"), rootId: work.rootId, parentId, name, kind: "folder", createdAt: work.at, modifiedAt: work.at, modifiedBy: work.by };
}

/**
 * Creates every folder of `tree` that the root does not yet hold under the same
 * parent with the same name (ignoring case). Names are filled with project
 * values first, so they pass the same folder-name rules as any other folder
 * name; a name that cannot be a folder is left out with its sub-folders.
 */
export function mergeFolders(
  state: AppState,
  rootId: string,
  tree: readonly FolderTemplate[],
  options: { at: string; by: string; fill?: (name: string) => string },
): void {
  const work: FolderWork = { rootId, at: options.at, by: options.by };
  const walk = (level: readonly FolderTemplate[], parentId: string | null) => {
    for (const folder of level) {
      const name = cleanFolderName(options.fill ? options.fill(folder.name ?? "") : folder.name ?? "");
      if (!name) continue;
      const lower = name.toLowerCase();
      let node = state.files.find(
        (f) => f.rootId === rootId && f.kind === "folder" && !f.trashedAt && (f.parentId ?? null) === parentId && f.name.toLowerCase() === lower,
      );
      if (!node) {
        node = newFolder(work, name, parentId);
        state.files.push(node);
      }
      walk(folder.children ?? [], node.id);
    }
  };
  walk(tree, null);
}

const SHEET_MIME = /sheet|excel|csv/i;

function previewOf(name: string, mime: string): string {
  const lower = name.toLowerCase();
  if ((mime ?? "").startsWith("image/")) return "photo";
  if (lower.endsWith(".dwg") || lower.endsWith(".dxf")) return "cad";
  if (SHEET_MIME.test(mime ?? "")) return "sheet";
  if (lower.includes("plan")) return "plan";
  if (mime === "application/pdf") return "pdf";
  return "doc";
}

function folderPath(state: AppState, work: FolderWork, parts: readonly string[]): string | null {
  let parentId: string | null = null;
  for (const part of parts) {
    let node: FileNode | undefined = state.files.find(
      (f) => f.rootId === work.rootId && f.kind === "folder" && !f.trashedAt && (f.parentId ?? null) === parentId && f.name === part,
    );
    if (!node) {
      node = newFolder(work, part, parentId);
      state.files.push(node);
    }
    parentId = node.id;
  }
  return parentId;
}

/** The candidate's folders and files become nodes of the root (the files as placeholders until the mirror reads them). */
export function importCandidateFiles(state: AppState, candidate: FolderCandidate, rootId: string, personId: string): void {
  const work: FolderWork = { rootId, at: candidate.modifiedAt, by: candidate.modifiedBy || personId };
  const walk = (level: readonly FolderTemplate[], parts: string[]) => {
    for (const folder of level) {
      const path = [...parts, folder.name];
      folderPath(state, work, path);
      walk(folder.children ?? [], path);
    }
  };
  walk(candidate.folders ?? [], []);
  for (const file of candidate.files ?? []) {
    const parts = (file.path ?? "").split("/").filter(Boolean);
    if (parts[parts.length - 1] === file.name) parts.pop();
    const parentId = folderPath(state, work, parts);
    state.files.push({
      id: uid("f"), rootId, parentId, name: file.name, kind: "file", mime: file.mime, size: file.size,
      createdAt: candidate.modifiedAt, modifiedAt: candidate.modifiedAt, modifiedBy: work.by,
      content: { type: "generated", preview: previewOf(file.name, file.mime), seed: (file.size ?? 0) % 997, title: file.name.replace(/\.[^.]*$/, "") },
    });
  }
}

/** The storage of a folder node: its root's storage with each ancestor's name and its own appended. */
export function folderNodeStorage(state: AppState, node: FileNode): StorageLocation | undefined {
  const root = state.fileRoots.find((r) => r.id === node.rootId);
  if (!root?.storage) return undefined;
  const names: string[] = [];
  const seen = new Set<string>();
  for (let cur: FileNode | undefined = node; cur && !seen.has(cur.id); cur = state.files.find((f) => f.id === cur!.parentId)) {
    seen.add(cur.id);
    names.unshift(cur.name);
  }
  return names.reduce((storage, name) => childStorage(storage, name), root.storage);
}

/** The keys under which a person may have released the project's folder. */
export function folderKeys(state: AppState, project: Project): string[] {
  const keys: string[] = [];
  const extra = (project.graph?.extra ?? {}) as Record<string, unknown>;
  if (typeof extra.driveId === "string" && typeof extra.folderId === "string") keys.push(itemKey(extra.driveId, extra.folderId));
  const root = state.fileRoots.find((r) => r.id === `root:${project.id}`);
  const rootDrive = (root?.graph?.extra as Record<string, unknown> | undefined)?.driveId;
  if (root?.graph?.id && typeof rootDrive === "string") keys.push(itemKey(rootDrive, root.graph.id));
  if (root?.storage) keys.push(storageKey(root.storage));
  return unique(keys);
}

export function unreleaseFolders(state: AppState, personId: string, keys: readonly string[]): void {
  const record = state.personalSetup?.[personId];
  if (!record?.releasedFolders) return;
  const drop = new Set(keys);
  const rest = record.releasedFolders.filter((k) => !drop.has(k as string));
  if (rest.length) record.releasedFolders = rest;
  else delete record.releasedFolders;
}

/** Turns a folder node with everything below it into the project's root. */
export function adoptNode(state: AppState, node: FileNode, rootId: string, project: Project): void {
  if (!state.fileRoots.some((r) => r.id === rootId)) {
    const root: FileRoot = { id: rootId, kind: "project", projectId: project.id, label: project.name };
    const storage = folderNodeStorage(state, node);
    if (storage) root.storage = storage;
    if (node.graph) root.graph = deepCopy(node.graph);
    state.fileRoots.push(root);
  }
  const below = new Set<string>([node.id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const f of state.files) {
      if (f.rootId === node.rootId && f.parentId && below.has(f.parentId) && !below.has(f.id)) {
        below.add(f.id);
        grew = true;
      }
    }
  }
  for (const f of state.files) {
    if (f.id === node.id || !below.has(f.id)) continue;
    if (f.parentId === node.id) f.parentId = null;
    f.rootId = rootId;
  }
  const at = state.files.findIndex((f) => f.id === node.id);
  if (at >= 0) state.files.splice(at, 1);
}

