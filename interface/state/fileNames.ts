// File and folder names made from outside input: attachment names, sender
// names, subjects, page titles. They pass the same rules as every other name
// before they reach a folder: no path characters, no name of dots alone or
// starting with a dot, no trailing dots, no name the file systems reserve.

import type { AppState, FileNode } from "./records";
import { cleanFolderName } from "./naming";
import { filterIn, rawList } from "./indexes";

/** `text` as a file or folder name, or `fallback` when nothing usable is left. */
export function outsideName(text: string | undefined | null, fallback: string): string {
  const cleaned = cleanFolderName(String(text ?? "").replace(/^[\s.]+/, ""));
  return cleaned ?? fallback;
}

/** `text` cut to `limit` characters (whole characters, never half a pair) before it becomes a name. */
export function cutName(text: string, limit: number): string {
  return Array.from(text).slice(0, limit).join("");
}

/** The name with " (n)" before its extension, or at its end when it has none; n below 2 is the name itself. */
export function numberedName(name: string, n: number): string {
  if (n < 2) return name;
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${name} (${n})`;
  return `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
}

/** The children of a folder (null: the root's top) that are not in the trash. */
export function folderChildren(state: AppState, rootId: string, parentId: string | null): FileNode[] {
  const inRoot = new Set<string>();
  for (const f of rawList(state.files)) if (f.rootId === rootId) inRoot.add(f.id);
  // A node whose folder is missing counts as lying at the root's top.
  const top = parentId === null || !inRoot.has(parentId);
  return filterIn(state.files, (f) => {
    if (f.rootId !== rootId || f.trashedAt) return false;
    if (top) return f.parentId === null || !inRoot.has(f.parentId);
    return f.parentId === parentId;
  });
}

/** The first of name, "name (2)", "name (3)" … not taken in the folder (ignoring case). */
export function freeName(state: AppState, rootId: string, parentId: string | null, name: string, taken?: Iterable<string>): string {
  const used = new Set(folderChildren(state, rootId, parentId).map((f) => f.name.toLowerCase()));
  for (const t of taken ?? []) used.add(t.toLowerCase());
  for (let n = 1; ; n++) {
    const candidate = numberedName(name, n);
    if (!used.has(candidate.toLowerCase())) return candidate;
  }
}

/** Length of a text in UTF-8 bytes. */
export function utf8Size(text: string): number {
  return new TextEncoder().encode(text).length;
}
