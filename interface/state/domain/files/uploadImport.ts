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
  const names = new Set<string>();
  for (const { path } of items) {
    const name = firstPart(path);
    if (name) names.add(name);
  }
  return [...names];
}

/**
 * The first non-empty part of a "/"-separated path, found without splitting the path: a drop of
 * a folder of tens of thousands of files asks for it of every one.
 */
function firstPart(path: string): string {
  let start = 0;
  while (path.charCodeAt(start) === 47) start++;
  const end = path.indexOf("/", start);
  return end < 0 ? path.slice(start) : path.slice(start, end);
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
  const run = new UploadImport(prepared, target, mode);
  run.step(draft, Infinity);
  return { tops: run.tops, trashed: run.trashed };
}

/** How many items a step files at least between two looks at the clock. */
const ITEMS_PER_LOOK = 64;

/**
 * One import that may file its items over several changes, each a step of its own: thousands of
 * dropped files in one change held the page's thread for half a second. The conflicts are settled
 * in the first step, against what the target held then; later steps go on with the folders made
 * before, and make a folder again when something else took it away in between.
 */
export class UploadImport {
  readonly tops: string[] = [];
  readonly trashed: string[] = [];
  private next = 0;
  private target: FileTarget | null = null;
  private readonly skip = new Set<string>();
  private readonly merge = new Map<string, string>(); // lower top name -> existing folder id
  private readonly replaceFile = new Map<string, string>(); // lower top name -> existing file id
  private readonly folders = new Map<string, string>(); // lower folder path -> id
  /** The folders this import made: they hold only what it put in them. */
  private readonly made = new Set<string>();
  private readonly topFolders = new Set<string>();

  constructor(
    private readonly prepared: readonly UploadItem[],
    private readonly into: FileTarget,
    private readonly mode: "skip" | "replace" | string,
  ) {}

  get done(): boolean {
    return this.target !== null && this.next >= this.prepared.length;
  }

  /** Files items in this draft until the clock (performance.now) passes `until`; the first step settles the conflicts. */
  step(draft: AppState, until: number): void {
    if (!this.target) this.begin(draft);
    else this.forgetVanished(draft);
    const t = this.target!;
    // Created after the trashing of the first step, so that the names it takes as used are the live ones.
    const batch = new CreationBatch(draft);
    const at = this.replaceFile.size ? new Map(rawList(draft.files).map((f, i) => [f.id, i])) : null;
    for (let filed = 1; this.next < this.prepared.length; filed++) {
      this.file(draft, batch, t, at, this.prepared[this.next++]);
      if (filed % ITEMS_PER_LOOK === 0 && performance.now() > until) return;
    }
  }

  private begin(draft: AppState): void {
    const t = (this.target = resolveTarget(draft, this.into));
    const existing = new Map(liveChildren(draft, t.rootId, t.parentId).map((c) => [c.name.toLowerCase(), c]));
    // The top names that arrive as folders: items below them, or their own folder entry.
    const incomingFolders = new Set(this.prepared.filter((i) => i.path.includes("/")).map((i) => firstPart(i.path).toLowerCase()));
    for (const name of topNames(this.prepared)) {
      const have = existing.get(name.toLowerCase());
      if (!have) continue;
      if (this.mode === "skip") {
        this.skip.add(name.toLowerCase());
        continue;
      }
      if (this.mode !== "replace") continue;
      const incomingFolder = incomingFolders.has(name.toLowerCase());
      if (incomingFolder && have.kind === "folder") this.merge.set(name.toLowerCase(), have.id);
      else if (!incomingFolder && have.kind === "file") this.replaceFile.set(name.toLowerCase(), have.id);
      else {
        trashNodes(draft, [have.id]);
        this.trashed.push(have.id);
      }
    }
  }

  /** A folder that left the list between two steps is made again, with all below it; the target itself must stay. */
  private forgetVanished(draft: AppState): void {
    const wanted = new Set<string>([...this.folders.values(), ...this.merge.values()]);
    if (this.target!.parentId) wanted.add(this.target!.parentId);
    const present = new Set<string>();
    // From the end, where the folders this filing made stand, until every one is found.
    const list = rawList(draft.files);
    for (let i = list.length - 1; i >= 0 && present.size < wanted.size; i--) if (wanted.has(list[i].id)) present.add(list[i].id);
    if (this.target!.parentId && !present.has(this.target!.parentId)) throw new Error("target folder gone");
    for (const [name, id] of this.merge) if (!present.has(id)) this.merge.delete(name);
    const gone = [...this.folders].filter(([, id]) => !present.has(id)).map(([key]) => key);
    for (const key of this.folders.keys()) if (gone.some((g) => key === g || key.startsWith(`${g}/`))) this.folders.delete(key);
  }

  private file(draft: AppState, batch: CreationBatch, t: FileTarget, at: Map<string, number> | null, item: UploadItem): void {
    const parts = item.path.split("/").filter(Boolean);
    if (!parts.length || this.skip.has(parts[0].toLowerCase())) return;
    if (item.path.endsWith("/")) {
      this.folderFor(draft, batch, t, parts);
      return;
    }
    const dirs = parts.slice(0, -1);
    const name = parts[parts.length - 1];
    const parentId = dirs.length ? this.folderFor(draft, batch, t, dirs) : t.parentId;
    const replacing = !dirs.length ? this.replaceFile.get(name.toLowerCase()) : undefined;
    const node = replacing !== undefined ? draft.files[at!.get(replacing) ?? -1] : undefined;
    if (node) {
      addVersion(node);
      node.content = item.content;
      node.size = item.size;
      node.mime = item.mime;
      node.modifiedAt = new Date().toISOString();
      node.modifiedBy = draft.me;
      this.tops.push(node.id);
      return;
    }
    const id = createFile(draft, { rootId: t.rootId, parentId, name, mime: item.mime, size: item.size, content: item.content, modifiedAt: item.modified }, batch);
    if (!dirs.length) this.tops.push(id);
  }

  private folderFor(draft: AppState, batch: CreationBatch, t: FileTarget, parts: string[]): string | null {
    let parent: string | null = t.parentId;
    for (let i = 0; i < parts.length; i++) {
      const key = parts.slice(0, i + 1).join("/").toLowerCase();
      let id = this.folders.get(key);
      if (!id) {
        if (i === 0 && this.merge.has(key)) id = this.merge.get(key)!;
        else if (i > 0 && !this.made.has(parent!)) id = liveChildren(draft, t.rootId, parent).find((c) => c.kind === "folder" && c.name.toLowerCase() === parts[i].toLowerCase())?.id;
        if (!id) {
          id = createFolder(draft, t.rootId, parent, parts[i], batch);
          this.made.add(id);
        }
        this.folders.set(key, id);
        if (i === 0 && !this.topFolders.has(id)) {
          this.topFolders.add(id);
          this.tops.push(id);
        }
      }
      parent = id;
    }
    return parent;
  }
}
