// Index entries (automations, search) made into nodes of the state tree.

import type { FileNode } from '../state/core/records';
import { rawList } from '../state/core/indexes';
import { uid as uidOf } from '../state/core/ids';
import { mimeFor } from '../state/domain/files/fileKinds';
import { innerRootAt } from '../state/domain/files/fileLookups';
import { localKey } from '../state/domain/files/mirrorPlan';
import type { MirrorStore } from './mirrorTypes';

export interface MaterializeContext {
  store: MirrorStore;
  /** The mirrored roots (root id -> folder) as they are now. */
  roots(): Map<string, string>;
}

export interface Materialize {
  rel: string;
  kind?: 'file' | 'folder';
  size?: number;
  mtimeMs?: number;
  cloud?: string;
  hidden?: boolean;
}

/** Index entries (automations, search) as nodes of the tree, made where missing; answers rel -> node id. */
export async function materialize(ctx: MaterializeContext, rootId: string, items: readonly Materialize[], madeOut?: string[]): Promise<Map<string, string>> {
  const { store } = ctx;
  const out = new Map<string, string>();
  const own: Materialize[] = [];
  const moved = new Map<string, { first: string; item: Materialize }[]>();
  for (const item of items) {
    const inner = innerRootAt(rootId, item.rel);
    if (inner && inner.rest && ctx.roots().has(inner.inner)) {
      const list = moved.get(inner.inner) ?? [];
      list.push({ first: item.rel, item: { ...item, rel: inner.rest } });
      moved.set(inner.inner, list);
    } else own.push(item);
  }
  for (const [inner, list] of moved) {
    const got = await materialize(ctx, inner, list.map((m) => m.item), madeOut);
    for (const m of list) {
      const id = got.get(m.item.rel);
      if (id) out.set(m.first, id);
    }
  }
  if (!own.length) return out;
  const known = store.getKnown();
  const made: string[] = [];
  store.applyExternal((d) => {
    const list = rawList(d.files);
    const kids = new Map<string, FileNode>();
    for (const f of list) if (f.rootId === rootId && !f.trashedAt) kids.set(`${f.parentId ?? ''}/${f.name.toLowerCase()}`, f);
    const nowMs = Date.now();
    for (const item of own) {
      const parts = item.rel.split('/').filter(Boolean);
      let parent: string | null = null;
      for (let i = 0; i < parts.length; i++) {
        const last = i === parts.length - 1;
        const key = `${parent ?? ''}/${parts[i].toLowerCase()}`;
        let node = kids.get(key);
        if (!node) {
          const kind = last ? (item.kind ?? 'file') : 'folder';
          const mtime = (last && item.mtimeMs) || nowMs;
          const id = uidOf('f');
          node = { id, rootId, parentId: parent, name: parts[i], kind, createdAt: new Date(mtime).toISOString(), modifiedAt: new Date(mtime).toISOString(), modifiedBy: d.me };
          if (kind === 'file') {
            node.mime = mimeFor(parts[i]);
            node.size = item.size ?? 0;
            node.content = { type: 'blob', key: localKey(id, item.size ?? 0, item.mtimeMs ?? 0) };
          }
          if (last && item.cloud) node.cloud = item.cloud;
          if (last && item.hidden) node.hidden = true;
          d.files.push(node);
          kids.set(key, node);
          made.push(id);
        }
        parent = node.id;
      }
      if (parent) out.set(item.rel, parent);
    }
    return made.length ? undefined : false;
  });
  if (made.length) {
    for (const id of made) known.add(id);
    store.setKnown(known);
    madeOut?.push(...made);
  }
  return out;
}
