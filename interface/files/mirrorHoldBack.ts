// The hold-back of deletions: a disk plan that would take a folder with
// content, or more than the limit of items, off the disk without the user's
// confirmation keeps those items; they come back into the tree and a toast
// says how many were not deleted.

import type { AppState, FileNode } from '../state/core/records';
import { rawList } from '../state/core/indexes';
import type { DiskPlan } from '../state/domain/files/mirrorPlan';
import { DELETE_HOLD_LIMIT, type Diff, type MirrorDeps, type MirrorStore } from './mirrorTypes';

/** A trash or purge step of a plan, with the number of items it takes. */
export interface HoldCandidate {
  id: string;
  count: number;
  folder: boolean;
}

/** What the hold-back reads and writes of the mirror. */
export interface HoldContext {
  deps: MirrorDeps;
  store: MirrorStore;
  t: MirrorDeps['t'];
  appCreated: ReadonlySet<string>;
  confirmed: Set<string>;
  /** The trashed nodes' members as they are now. */
  trashed(): Map<string, string[]>;
  knownEmptyFolder(state: AppState, node: FileNode): boolean;
  rescanListed(rootId: string): void;
}

/**
 * The deletions that need no question: at most the hold-back limit of nodes,
 * each a file or a folder whose contents are known (`listed`) and that holds
 * no nodes. Answers the nodes, or none when any of them needs the question.
 */
export function withoutAsking(state: AppState, nodes: readonly FileNode[], listed: (node: FileNode) => boolean): FileNode[] {
  if (!nodes.length || nodes.length > DELETE_HOLD_LIMIT) return [];
  const folders = nodes.filter((n) => n.kind !== 'file');
  if (!folders.length) return [...nodes];
  const parents = new Set<string>();
  for (const f of rawList(state.files)) if (f.parentId) parents.add(f.parentId);
  return folders.every((n) => listed(n) && !parents.has(n.id)) ? [...nodes] : [];
}

export function heldDeletes(candidates: readonly HoldCandidate[], confirmed: ReadonlySet<string>): string[] {
  const open = candidates.filter((c) => !confirmed.has(c.id));
  const sum = open.reduce((n, c) => n + Math.max(1, c.count), 0);
  return (sum > DELETE_HOLD_LIMIT ? open : open.filter((c) => c.folder)).map((c) => c.id);
}

export function holdBack(ctx: HoldContext, plan: DiskPlan, diff: Diff): void {
  const { deps, store, t, appCreated, confirmed } = ctx;
  const candidates: HoldCandidate[] = [];
  const prevById = new Map(rawList(diff.prev.files).map((f) => [f.id, f]));
  for (const o of plan.ops) {
    if (o.op === 'purge') candidates.push({ id: o.id, count: 1 + (ctx.trashed().get(o.id)?.length ?? 0), folder: false });
    if (o.op === 'trash' && appCreated.has(o.id) && o.members.every((m) => appCreated.has(m))) {
      // What this run itself made (a copy, a new folder and what went into it) is no file of
      // the user's that the hold-back protects: taking it away again, as the undo of a copy
      // does, goes through, and the host is told so, since it refuses a folder with content
      // that nobody confirmed.
      confirmed.add(o.id);
      continue;
    }
    if (o.op === 'trash') {
      const node = prevById.get(o.id);
      const empty = !o.members.length && (appCreated.has(o.id) || (!!node && ctx.knownEmptyFolder(diff.prev, node)));
      candidates.push({ id: o.id, count: 1 + o.members.length, folder: !!node && node.kind !== 'file' && !empty });
    }
  }
  if (!candidates.length) return;
  const held = new Set(heldDeletes(candidates, confirmed));
  if (!held.size) return;
  const m = candidates.filter((c) => held.has(c.id)).reduce((n, c) => n + Math.max(1, c.count), 0);
  deps.log('warn', 'ablage', `Löschen ohne Rückfrage zurückgehalten: ${held.size} Vorgänge, ${m} Einträge`);
  plan.ops = plan.ops.filter((o) => !((o.op === 'trash' || o.op === 'purge') && held.has(o.id)));
  store.applyExternal((d) => {
    const list = rawList(d.files);
    let changed = false;
    for (let i = 0; i < list.length; i++) {
      if (!held.has(list[i].id) || !list[i].trashedAt) continue;
      const { trashedAt: _gone, ...rest } = list[i];
      d.files[i] = rest;
      changed = true;
    }
    return changed ? undefined : false;
  });
  deps.toast(t('platform.deleteHeld', { count: m }));
  const roots = new Set<string>();
  for (const id of held) {
    const n = prevById.get(id);
    if (n) roots.add(n.rootId);
  }
  for (const r of roots) ctx.rescanListed(r);
}

