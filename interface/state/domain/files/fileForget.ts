// Forgetting file records: taking roots and file nodes out of the tree
// without saying anything about the disk.
//
// The tree loses roots and nodes for two very different reasons. A user who
// deletes or purges an item means the file on disk; the file mirror carries
// that out as a trash or purge step. But the tree also drops records because
// the program stops managing something: a person releases project folders,
// unlinks a linked folder, drops the projects of a project base, or a folder
// vanished in the main storage. Those folders are still (or again) real
// folders of somebody's storage, and trashing them would destroy data the
// user never asked to delete.
//
// So every operation of the second kind removes its records through
// `forgetRoots` / `forgetNodes`, which state the intent "forget these ids"
// with the change (core/intents.ts). The intent travels with the change's
// patches: through undo and redo (undo takes the marks back, redo sets them
// again), the journal and the forwarding of a secondary window. The marks
// are set once the change is committed (`readForgetIntents`, connected at
// start); a recipe that throws or an external change that is refused sets none.

import type { AppState } from "../../core/records";
import { rawList } from "../../core/indexes";
import { noteIntent, type ChangeIntent } from "../../core/intents";

/** The intent kind of records that left the tree without their files being meant. */
export const FORGET_INTENT = "forget";

const forgotten = new Set<string>();

function markAll(ids: string[]): void {
  noteIntent({ kind: FORGET_INTENT, ids });
}

/** Sets and takes back the marks of committed changes (the start connects it with `onIntents`). */
export function readForgetIntents(intents: readonly ChangeIntent[]): void {
  for (const i of intents) {
    if (i.kind !== FORGET_INTENT) continue;
    if (i.undone) for (const id of i.ids) forgotten.delete(id);
    else for (const id of i.ids) forgotten.add(id);
  }
}

/**
 * Removes the roots and every file node that lies in them, marking all of
 * them as forgotten. Answers how many records left the tree.
 *
 * Forgotten, not deleted: the file mirror must never plan a trash or purge
 * step for a record that left the tree this way (see `isForgotten`).
 */
export function forgetRoots(state: AppState, rootIds: Iterable<string>): number {
  const roots = new Set(rootIds);
  if (!roots.size) return 0;
  const rootList = rawList(state.fileRoots);
  const fileList = rawList(state.files);
  const goneRoots = rootList.filter((r) => roots.has(r.id)).map((r) => r.id);
  const goneFiles = fileList.filter((f) => roots.has(f.rootId)).map((f) => f.id);
  if (!goneRoots.length && !goneFiles.length) return 0;
  markAll([...goneRoots, ...goneFiles]);
  if (goneRoots.length) state.fileRoots = rootList.filter((r) => !roots.has(r.id));
  if (goneFiles.length) state.files = fileList.filter((f) => !roots.has(f.rootId));
  return goneRoots.length + goneFiles.length;
}

/**
 * Removes file nodes and everything below them, marking them as forgotten
 * (never as deleted: see `isForgotten`). Answers how many nodes went.
 */
export function forgetNodes(state: AppState, nodeIds: Iterable<string>): number {
  const drop = new Set(nodeIds);
  if (!drop.size) return 0;
  const list = rawList(state.files);
  const children = new Map<string, string[]>();
  for (const f of list) {
    if (!f.parentId) continue;
    let c = children.get(f.parentId);
    if (!c) children.set(f.parentId, (c = []));
    c.push(f.id);
  }
  const walk = [...drop];
  while (walk.length) {
    for (const child of children.get(walk.pop()!) ?? []) {
      if (drop.has(child)) continue;
      walk.push(child);
      drop.add(child);
    }
  }
  const gone = list.filter((f) => drop.has(f.id)).map((f) => f.id);
  if (!gone.length) return 0;
  markAll(gone);
  state.files = list.filter((f) => !drop.has(f.id));
  return gone.length;
}

/**
 * True when the record with this id (a file node or a root) left the tree by
 * being forgotten.
 *
 * The rule for the file mirror: a node that is gone from the next tree and is
 * forgotten (itself, or the root it lay in, as the previous tree knew it) gets
 * no disk step at all — no trash, no purge, no rescan. Only nodes that the
 * user deleted (trashed, purged, removed by a labelled change) are carried to
 * the disk as deletions.
 */
export function isForgotten(id: string): boolean {
  return forgotten.has(id);
}

/**
 * Takes the marks of these ids (the mirror calls it once it has planned the
 * change that removed them), so that a record that comes back later (undo,
 * put back) and is then deleted by the user is trashed as usual. Answers the
 * ids that were marked.
 */
export function takeForgotten(ids: Iterable<string>): string[] {
  const out: string[] = [];
  for (const id of ids) if (forgotten.delete(id)) out.push(id);
  return out;
}

/** Drops the marks of records that are back in the tree (with the change that brings them back). */
export function unforget(ids: Iterable<string>): void {
  noteIntent({ kind: FORGET_INTENT, ids: [...ids], undone: true });
}
