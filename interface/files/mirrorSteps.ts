// Carrying out a disk plan: the steps go to the host's file commands in
// batches (files one by one, with a free name when one exists), and what came
// back is written into the mirror's bookkeeping and the state tree: known
// nodes, disk stamps, trashed members, confirmed deletions, failed trash steps.

import type { AppState, FileNode } from '../state/core/records';
import type { FilesMembers } from '../state/platform/platform';
import { rawList } from '../state/core/indexes';
import { adoptLocal, containsRoot, numberedFileName, type DiskOp, type DiskPlan } from '../state/domain/files/mirrorPlan';
import { volumeKey } from '../state/domain/files/dropMode';
import type { FailedSteps } from './failedSteps';
import { errorOf, FREE_NAMES, nameOf, withName, type MirrorDeps, type MirrorStore, type OpResult } from './mirrorTypes';

/** What a plan's steps read and write of the mirror. */
export interface StepContext {
  deps: MirrorDeps;
  store: MirrorStore;
  files: FilesMembers;
  t: MirrorDeps['t'];
  sep: string;
  /** The mirrored roots (root id -> folder) as they are now. */
  roots(): Map<string, string>;
  /** The trashed nodes' members as they are now. */
  trashed(): Map<string, string[]>;
  confirmed: Set<string>;
  confirmedPermanent: Set<string>;
  trashFailed: Set<string>;
  maybe: Set<string>;
  /** Items whose step failed for good, so that scans stop handing them back. */
  failedSteps: FailedSteps;
  rescanListed(rootId: string): void;
}

async function bytesOf(deps: MirrorDeps, node: FileNode): Promise<Uint8Array> {
  const c = node.content;
  if (c?.type === 'text') return new TextEncoder().encode(c.text);
  if (c?.type === 'blob') return (await deps.blobBytes(c.key)) ?? new Uint8Array();
  return deps.contentBytes(node);
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

function diskForm(ctx: StepContext, o: DiskOp): Record<string, unknown> {
  switch (o.op) {
    case 'mkdir':
      return { op: 'mkdir', path: o.path };
    case 'copy':
    case 'move':
      return { op: o.op, from: o.from, to: o.to };
    case 'trash': {
      const form: Record<string, unknown> = { op: 'trash', id: o.id, path: o.path, members: o.members, confirmed: ctx.confirmed.has(o.id) };
      if (ctx.confirmedPermanent.has(o.id)) form.permanent = true;
      return form;
    }
    case 'restore':
      return { op: 'restore', id: o.id, to: o.to };
    case 'purge':
      return { op: 'purge', id: o.id, confirmed: ctx.confirmed.has(o.id) };
    default:
      return {};
  }
}

function touchesDrive(ctx: StepContext, o: DiskOp): boolean {
  const paths = o.op === 'copy' || o.op === 'move' ? [o.from, o.to] : [];
  const { store, sep } = ctx;
  const state = store.getState();
  for (const [id, p] of ctx.roots()) {
    const root = state.fileRoots.find((r) => r.id === id);
    if (!root?.drive) continue;
    if (paths.some((x) => containsRoot(p, x, sep))) return true;
  }
  return false;
}

export async function executePlan(ctx: StepContext, plan: DiskPlan, rescanRoots: Set<string>, rescanSkipped: boolean, prevState?: AppState): Promise<void> {
  const { deps, store, files, t, sep, confirmed, confirmedPermanent, trashFailed, maybe, rescanListed } = ctx;
  const known = store.getKnown();
  const stamps = new Map<string, { size: number; mtimeMs: number }>();
  const succeeded = new Set<string>();
  const errors: string[] = [];
  const failedTrash = new Set<string>();
  const purged = new Set<string>();
  const renamed: { id: string; name: string; other: string }[] = [];
  const state = store.getState();
  const nodeOf = (id: string) => rawList(state.files).find((f) => f.id === id) ?? (prevState ? rawList(prevState.files).find((f) => f.id === id) : undefined);
  const hasProgress = !!deps.progress;
  const perItemOps = plan.ops.filter(
    (o) => (o.op === 'copy' || (o.op === 'move' && volumeKey(o.from) !== volumeKey(o.to))) && !touchesDrive(ctx, o),
  );
  const perItemSet = new Set(perItemOps);
  const item = hasProgress && perItemOps.length ? deps.progress!.perItem(perItemOps.map((o) => ({ id: o.id, op: o.op }))) : null;
  const itemErrors: string[] = [];

  const handle = (o: DiskOp, r: OpResult | undefined): void => {
    if (!r || r.ok === false) {
      const text = r?.error || t('platform.unknownError');
      errors.push(text);
      const failedNode = nodeOf(o.id);
      if (failedNode) ctx.failedSteps.note(failedNode);
      if (o.op === 'trash') {
        failedTrash.add(o.id);
        if (!confirmed.has(o.id)) trashFailed.add(o.id);
      }
      return;
    }
    succeeded.add(o.id);
    ctx.failedSteps.clear(o.id);
    if (r.stamp) stamps.set(o.id, r.stamp);
    if (o.op === 'mkdir' || o.op === 'copy') known.add(o.id);
    if (o.op === 'trash') {
      known.delete(o.id);
      for (const m of o.members) known.delete(m);
      if (r.purged) {
        purged.add(o.id);
        for (const m of o.members) purged.add(m);
      } else ctx.trashed().set(o.id, o.members);
      confirmed.delete(o.id);
      confirmedPermanent.delete(o.id);
    }
    if (o.op === 'restore') {
      known.add(o.id);
      for (const m of ctx.trashed().get(o.id) ?? []) known.add(m);
      ctx.trashed().delete(o.id);
    }
    if (o.op === 'purge') {
      ctx.trashed().delete(o.id);
      confirmed.delete(o.id);
    }
  };

  const send = async (batch: DiskOp[]): Promise<void> => {
    if (!batch.length) return;
    const run = async () => {
      try {
        const res = (await files.apply(batch.map((o) => diskForm(ctx, o)))) as OpResult[];
        return Array.isArray(res) ? res : [];
      } catch (e) {
        return batch.map(() => ({ ok: false, error: errorOf(e) }));
      }
    };
    const moves = batch.filter((o): o is Extract<DiskOp, { op: 'copy' | 'move' }> => (o.op === 'copy' || o.op === 'move') && touchesDrive(ctx, o));
    let results: OpResult[];
    if (moves.length && deps.progress) {
      const root = state.fileRoots.find((r) => ctx.roots().has(r.id) && containsRoot(ctx.roots().get(r.id)!, moves[0].to, sep));
      results = await deps.progress.tracked(moves.map((o) => ({ id: o.id, op: o.op, from: o.from, to: o.to })), root, run).catch((e) => batch.map(() => ({ ok: false, error: errorOf(e) })));
    } else results = await run();
    batch.forEach((o, i) => handle(o, results[i]));
  };

  const writeFile = async (o: Extract<DiskOp, { op: 'create' | 'write' }>): Promise<void> => {
    let bytes: Uint8Array;
    try {
      bytes = await bytesOf(deps, o.node);
    } catch (e) {
      handle(o, { ok: false, error: errorOf(e) });
      return;
    }
    if (known.has(o.id)) {
      try {
        const stamp = (await files.write(o.path, bytes)) as { size: number; mtimeMs: number };
        handle(o, { ok: true, stamp });
        known.add(o.id);
      } catch (e) {
        handle(o, { ok: false, error: errorOf(e) });
      }
      return;
    }
    const name = nameOf(o.path);
    for (let n = 1; n <= FREE_NAMES; n++) {
      const tryName = n === 1 ? name : numberedFileName(name, n);
      const path = n === 1 ? o.path : withName(o.path, tryName);
      try {
        const stamp = (await files.write(path, bytes, { createNew: true })) as { size: number; mtimeMs: number };
        handle(o, { ok: true, stamp });
        known.add(o.id);
        if (n > 1) renamed.push({ id: o.id, name, other: tryName });
        return;
      } catch (e) {
        const text = errorOf(e);
        if (!text.includes('exists')) {
          handle(o, { ok: false, error: text });
          return;
        }
        if (n === 1 && maybe.has(o.id)) {
          try {
            const there = await files.read(o.path);
            if (sameBytes(there, bytes)) {
              handle(o, { ok: true, stamp: { size: bytes.length, mtimeMs: Date.now() } });
              known.add(o.id);
              return;
            }
          } catch {
            // Not readable: look for a free name.
          }
        }
      }
    }
    handle(o, { ok: false, error: t('platform.noFreeName', { name }) });
  };

  let batch: DiskOp[] = [];
  for (const o of plan.ops) {
    if (o.op === 'create' || o.op === 'write') {
      await send(batch);
      batch = [];
      await writeFile(o);
    } else if (perItemSet.has(o) && item) {
      await send(batch);
      batch = [];
      const before = errors.length;
      await send([o]);
      if (errors.length > before) itemErrors.push(errors[before]);
      const n = nodeOf(o.id);
      if (n) item.step(o.id);
    } else batch.push(o);
  }
  await send(batch);

  item?.end(itemErrors);
  store.setKnown(known);
  if (renamed.length) {
    const names = new Map(renamed.map((r) => [r.id, r.other]));
    store.applyExternal((d) => {
      const list = rawList(d.files);
      for (let i = 0; i < list.length; i++) {
        const other = names.get(list[i].id);
        if (other && list[i].name !== other) d.files[i] = { ...list[i], name: other };
      }
    });
    deps.toast(t('platform.savedUnderOtherName', { name: renamed[0].name, other: renamed[0].other }));
  }
  const adopted = plan.adopt.filter((id) => succeeded.has(id));
  if (adopted.length) store.applyExternal((d) => adoptLocal(d, adopted, stamps));
  if (failedTrash.size || purged.size)
    store.applyExternal((d) => {
      const list = rawList(d.files);
      let changed = false;
      const kept: FileNode[] = [];
      for (const f of list) {
        if (purged.has(f.id)) {
          changed = true;
          continue;
        }
        if (failedTrash.has(f.id) && f.trashedAt) {
          const { trashedAt: _t, ...rest } = f;
          kept.push(rest);
          changed = true;
        } else kept.push(f);
      }
      if (!changed) return false;
      d.files = kept;
    });
  const roots = new Set(rescanRoots);
  if (errors.length) {
    deps.notices.fileSteps(errors);
    for (const id of ctx.roots().keys()) roots.add(id);
  }
  if (rescanSkipped) for (const id of plan.skipped) {
    const n = nodeOf(id);
    if (n) roots.add(n.rootId);
  }
  for (const r of roots) rescanListed(r);
}
