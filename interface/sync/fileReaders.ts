// The pull's reader of online-only file roots: the item tree below each root, breadth first, at
// most 3000 items a root. Roots are read from the shortest storage path up, so that a root inside
// a tree read completely before takes its items from that tree instead of listing the drive again.
import type { GraphHttp } from './http';
import { ITEM_FIELDS, registerPullReader, resolveStorage, type PullContext, type Snapshot, type StorageLocation } from './pull';
import { graphBatch, graphGetAll } from './util';

export const ONLINE_TREE_MAX = 3000;

export interface DriveItemRead {
  id: string;
  name: string;
  folder?: unknown;
  parentReference?: { driveId?: string; id?: string };
  [field: string]: unknown;
}

export interface OnlineRootRead {
  rootId: string;
  driveId: string;
  rootItemId: string;
  items: DriveItemRead[];
}

interface Tree {
  driveId: string;
  rootItemId: string;
  items: DriveItemRead[];
  complete: boolean;
}

/** The items below a folder of a tree, at any depth. */
function below(tree: Tree, folderId: string): DriveItemRead[] | null {
  if (folderId !== tree.rootItemId && !tree.items.some((x) => x.id === folderId && x.folder)) return null;
  const children = new Map<string, DriveItemRead[]>();
  for (const it of tree.items) {
    const parent = it.parentReference?.id ?? '';
    children.set(parent, [...(children.get(parent) ?? []), it]);
  }
  const out: DriveItemRead[] = [];
  const queue = [folderId];
  while (queue.length) {
    for (const it of children.get(queue.shift()!) ?? []) {
      out.push(it);
      if (it.folder) queue.push(it.id);
    }
  }
  return out;
}

/** Breadth-first listing below a folder; complete when no folders were left unlisted. */
async function listTree(http: GraphHttp, driveId: string, rootItemId: string): Promise<Tree> {
  const items: DriveItemRead[] = [];
  let level = [rootItemId];
  while (level.length && items.length < ONLINE_TREE_MAX) {
    const pages = await graphBatch<{ value?: DriveItemRead[]; '@odata.nextLink'?: string }>(http, level.map((id) => `/drives/${driveId}/items/${id}/children?$top=999&$select=${ITEM_FIELDS}`));
    const next: string[] = [];
    for (const page of pages) {
      if (!page) continue;
      const list = [...(page.value ?? [])];
      if (page['@odata.nextLink']) list.push(...(await graphGetAll<DriveItemRead>(http, page['@odata.nextLink'])));
      for (const it of list) {
        if (it.name.startsWith('.') || items.length >= ONLINE_TREE_MAX) continue;
        items.push(it);
        if (it.folder) next.push(it.id);
      }
    }
    level = next;
  }
  return { driveId, rootItemId, items, complete: level.length === 0 };
}

const segments = (s: StorageLocation) => String(s.path ?? '').split('/').filter(Boolean).length;

/** The trees of the online roots, reusing a complete tree of the same drive that holds a root. */
export async function readOnlineRoots(http: GraphHttp, roots: readonly { rootId: string; storage: StorageLocation }[]): Promise<OnlineRootRead[]> {
  const trees: Tree[] = [];
  const out: OnlineRootRead[] = [];
  for (const root of [...roots].sort((a, b) => segments(a.storage) - segments(b.storage))) {
    const at = await resolveStorage(http, root.storage);
    const holder = trees.find((t) => t.complete && t.driveId === at.driveId && below(t, at.itemId));
    if (holder) {
      out.push({ rootId: root.rootId, driveId: at.driveId, rootItemId: at.itemId, items: below(holder, at.itemId)! });
      continue;
    }
    const tree = await listTree(http, at.driveId, at.itemId);
    trees.push(tree);
    out.push({ rootId: root.rootId, driveId: at.driveId, rootItemId: at.itemId, items: tree.items });
  }
  return out;
}

const readOnce = new WeakMap<Snapshot, Promise<OnlineRootRead[]>>();

/** Step "files:{root}": the first one of a pull reads every root, so that trees can be shared. */
async function filesStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<OnlineRootRead[]> {
  let all = readOnce.get(snapshot);
  if (!all) {
    all = readOnlineRoots(http, context.onlineRoots ?? []);
    readOnce.set(snapshot, all);
  }
  const files = await all;
  snapshot.files = files;
  return files;
}

/** Installs the file-tree reader into the pull; answers a disposer. */
export function registerFileReaders(): () => void {
  return registerPullReader('files', filesStep);
}
