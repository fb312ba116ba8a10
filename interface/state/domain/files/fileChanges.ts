// Changes of the file tree: creating, renaming, saving, favourites, trashing,
// restoring, purging, copying and moving nodes. Names are checked and made
// unique per folder (ignoring case, like the file systems under the sync
// clients), a move never puts a folder into itself, and a copy is a new
// record with an id of its own. Removing records for another reason than the
// user deleting them goes through fileForget.ts, never through `purgeNodes`.

import type { AppState, FileContent, FileNode, FileRoot, FileVersion } from "../../core/records";
import { uid } from "../../core/ids";
import { msg } from "../shared/domainMessages";
import { rawList } from "../../core/indexes";
import { type FileTarget, now, nodeById, rootById, parentKey, liveChildrenRaw, descendantsOf, isInTrash, isInside, topLevel, resolveTarget } from "./fileLookups";
import { extOf, validateName, uniqueName, mimeFor, textBytes, freeName, takenNames, type UniqueNameOptions } from "./fileKinds";
import { trashOf, type TransferMode, type ConflictChoice, sitsIn, blobKeyOf, blobKeysInUse } from "./fileReads";

// ------------------------------------------------------------ changes

function touch(state: AppState, node: FileNode | undefined, at: string = now()): void {
  if (!node) return;
  node.modifiedAt = at;
  node.modifiedBy = state.me;
}

function touchFolder(state: AppState, parentId: string | null, at: string = now(), batch?: CreationBatch): void {
  if (batch) batch.touchFolder(parentId);
  else if (parentId) touch(state, nodeById(state, parentId), at);
}

/**
 * What the creations of one change look up again and again, worked out once: the place a
 * target folder resolves to, its node and its children's names. In a change the file list has
 * no index, so each of these lookups walked the whole list: filing a dropped folder of 20,000
 * files took minutes of the page's thread. The nodes are made at one instant, and each folder
 * they go into is touched once. Only for one change whose nodes are created through it and
 * that renames, moves or trashes nothing in between.
 */
export class CreationBatch {
  readonly at = now();
  private readonly targets = new Map<string, FileTarget>();
  private readonly nodes = new Map<string, FileNode | undefined>();
  private readonly names = new Map<string, Set<string>>();
  private readonly made = new Set<string>();
  private readonly touched = new Set<string>();

  constructor(private readonly state: AppState) {}

  touchFolder(id: string | null): void {
    if (id === null || this.touched.has(id)) return;
    this.touched.add(id);
    touch(this.state, this.node(id), this.at);
  }

  target(rootId: string, parentId: string | null): FileTarget {
    const key = `${rootId}\u0000${parentId ?? ""}`;
    let hit = this.targets.get(key);
    if (hit) return hit;
    // A folder made in the batch is no mount point: it stays the place it names.
    const made = parentId !== null && this.made.has(parentId) ? this.nodes.get(parentId) : undefined;
    hit = made ? { rootId: made.rootId, parentId } : resolveTarget(this.state, { rootId, parentId });
    this.targets.set(key, hit);
    return hit;
  }

  node(id: string): FileNode | undefined {
    if (!this.nodes.has(id)) this.nodes.set(id, nodeById(this.state, id));
    return this.nodes.get(id);
  }

  /** A free name in the resolved folder, taken at once. */
  claim(t: FileTarget, name: string, options: UniqueNameOptions = {}): string {
    const key = `${t.rootId}\u0000${t.parentId ?? ""}`;
    let taken = this.names.get(key);
    if (!taken) this.names.set(key, (taken = takenNames(this.state, t.rootId, t.parentId ?? null)));
    const free = freeName(taken, name, options);
    taken.add(free.toLowerCase());
    return free;
  }

  added(node: FileNode): void {
    if (node.kind !== "folder") return;
    this.nodes.set(node.id, node);
    this.made.add(node.id);
    this.names.set(`${node.rootId}\u0000${node.id}`, new Set());
  }
}

/** Creates a folder with a free name (default "New folder") in the target's real place; answers its id. */
export function createFolder(state: AppState, rootId: string, parentId: string | null, name: string = msg("common.newFolder"), batch?: CreationBatch): string {
  const t = batch ? batch.target(rootId, parentId) : resolveTarget(state, { rootId, parentId });
  const at = batch?.at ?? now();
  const wanted = (name ?? "").trim() || msg("common.newFolder");
  const node: FileNode = {
    id: uid("f"),
    rootId: t.rootId,
    parentId: t.parentId,
    name: batch ? batch.claim(t, wanted, { folder: true }) : uniqueName(state, t.rootId, t.parentId, wanted, { folder: true }),
    kind: "folder",
    createdAt: at,
    modifiedAt: at,
    modifiedBy: state.me,
  };
  state.files.push(node);
  batch?.added(node);
  touchFolder(state, t.parentId, at, batch);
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
export function createFile(state: AppState, input: CreateFileInput, batch?: CreationBatch): string {
  const t = batch ? batch.target(input.rootId, input.parentId) : resolveTarget(state, { rootId: input.rootId, parentId: input.parentId });
  const at = batch?.at ?? now();
  const name = batch ? batch.claim(t, input.name) : uniqueName(state, t.rootId, t.parentId, input.name);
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
  batch?.added(node);
  touchFolder(state, t.parentId, at, batch);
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

/**
 * The nodes one change took away: not trashed before, and after it gone from
 * the tree or marked trashed (with "replace", the items replaced and the
 * folders merged into one of the same name).
 */
export function removedBetween(prev: AppState, next: AppState): string[] {
  if (prev.files === next.files) return [];
  const after = new Map(rawList(next.files).map((f) => [f.id, f]));
  return rawList(prev.files)
    .filter((f) => !f.trashedAt && (!after.has(f.id) || !!after.get(f.id)!.trashedAt))
    .map((f) => f.id);
}

/** Copies each selected item beside itself under a copy name; answers the new ids. */
export function duplicateNodes(state: AppState, ids: readonly string[]): string[] {
  const out: string[] = [];
  for (const node of topLevel(state, ids)) {
    out.push(...transferNodes(state, [node.id], { rootId: node.rootId, parentId: parentKey(state, node) }, "copy"));
  }
  return out;
}
