// Picked or dropped files and folders as file nodes of a target folder, with
// the conflict modes skip, replace and keep both.

import type { AppState, FileContent, FileNode } from "../../core/records";
import { rawList } from "../../core/indexes";
import { createFile, createFolder, addVersion, trashNodes, CreationBatch } from "./fileChanges";
import { resolveTarget, type FileTarget } from "./fileLookups";

export interface UploadItem {
  /** "/"-separated relative path; a folder entry ends with "/". */
  path: string;
  /** Empty for folder entries. */
  name: string;
  size: number;
  mime: string;
  modified: string;
  content: FileContent;
}

/** The distinct first path parts. */
export function topNames(items: readonly { path: string }[]): string[] {
  return [...new Set(items.map((i) => i.path.split("/").filter(Boolean)[0]).filter((n): n is string => !!n))];
}

function liveChildren(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  return rawList(state.files).filter((f) => f.rootId === rootId && (f.parentId ?? null) === parentId && !f.trashedAt);
}

/**
 * Imports prepared items into the target folder. Answers the ids of the
 * top-level nodes made or replaced, and the ids of existing items that a
 * replace trashed (the caller confirms their deletion to the file mirror).
 */
export function importPrepared(draft: AppState, prepared: readonly UploadItem[], target: FileTarget, mode: "skip" | "replace" | string): { tops: string[]; trashed: string[] } {
  const t = resolveTarget(draft, target);
  const existing = new Map(liveChildren(draft, t.rootId, t.parentId).map((c) => [c.name.toLowerCase(), c]));
  const tops: string[] = [];
  const trashed: string[] = [];
  const skip = new Set<string>();
  const merge = new Map<string, string>(); // lower top name -> existing folder id
  const replaceFile = new Map<string, string>(); // lower top name -> existing file id
  // The top names that arrive as folders: items below them, or their own folder entry.
  const incomingFolders = new Set(prepared.filter((i) => i.path.includes("/")).map((i) => i.path.split("/").filter(Boolean)[0]?.toLowerCase()));
  for (const name of topNames(prepared)) {
    const have = existing.get(name.toLowerCase());
    if (!have) continue;
    if (mode === "skip") {
      skip.add(name.toLowerCase());
      continue;
    }
    if (mode !== "replace") continue;
    const incomingFolder = incomingFolders.has(name.toLowerCase());
    if (incomingFolder && have.kind === "folder") merge.set(name.toLowerCase(), have.id);
    else if (!incomingFolder && have.kind === "file") replaceFile.set(name.toLowerCase(), have.id);
    else {
      trashNodes(draft, [have.id]);
      trashed.push(have.id);
    }
  }
  // Created after the trashing above, so that the names it takes as used are the live ones.
  const batch = new CreationBatch(draft);
  const topFolders = new Set<string>();
  const folders = new Map<string, string>(); // lower folder path -> id
  const folderFor = (parts: string[]): string | null => {
    let parent: string | null = t.parentId;
    for (let i = 0; i < parts.length; i++) {
      const key = parts.slice(0, i + 1).join("/").toLowerCase();
      let id = folders.get(key);
      if (!id) {
        if (i === 0 && merge.has(key)) id = merge.get(key)!;
        else if (i > 0 && !batch.isNew(parent)) id = liveChildren(draft, t.rootId, parent).find((c) => c.kind === "folder" && c.name.toLowerCase() === parts[i].toLowerCase())?.id;
        id ??= createFolder(draft, t.rootId, parent, parts[i], batch);
        folders.set(key, id);
        if (i === 0 && !topFolders.has(id)) {
          topFolders.add(id);
          tops.push(id);
        }
      }
      parent = id;
    }
    return parent;
  };
  const at = replaceFile.size ? new Map(rawList(draft.files).map((f, i) => [f.id, i])) : null;
  for (const item of prepared) {
    const parts = item.path.split("/").filter(Boolean);
    if (!parts.length || skip.has(parts[0].toLowerCase())) continue;
    if (item.path.endsWith("/")) {
      folderFor(parts);
      continue;
    }
    const dirs = parts.slice(0, -1);
    const name = parts[parts.length - 1];
    const parentId = dirs.length ? folderFor(dirs) : t.parentId;
    const replacing = !dirs.length ? replaceFile.get(name.toLowerCase()) : undefined;
    if (replacing) {
      const node = draft.files[at!.get(replacing)!];
      addVersion(node);
      node.content = item.content;
      node.size = item.size;
      node.mime = item.mime;
      node.modifiedAt = new Date().toISOString();
      node.modifiedBy = draft.me;
      tops.push(node.id);
      continue;
    }
    const id = createFile(draft, { rootId: t.rootId, parentId, name, mime: item.mime, size: item.size, content: item.content, modifiedAt: item.modified }, batch);
    if (!dirs.length) tops.push(id);
  }
  return { tops, trashed };
}
