// Reads over the file tree's subtrees: sizes, trash, search, recent files and
// favourites, ZIP entries, sorting, transfer conflicts and blobs in use.

import type { AppState, FileContent, FileNode } from "../../core/records";
import { rawList } from "../../core/indexes";
import { searchWords, matchesWords } from "../../core/format";
import { type FileTarget, nodeById, rootById, parentKey, liveChildrenRaw, ancestorsOf, isInside, topLevel, displayPath, resolveTarget } from "./fileLookups";
import { typeLabel } from "./fileKinds";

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

export function sitsIn(state: AppState, node: FileNode, t: FileTarget): boolean {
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

export function blobKeyOf(content: unknown): string | undefined {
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
