// Merging the folder scans' answers into the state tree: in idle slices of a
// few milliseconds, batched into one commit where many answers wait, and
// afterwards the disk steps for what a scan found missing on the disk.

import type { AppState } from '../state/core/records';
import { createDraft, finishDraft } from 'immer';
import { rawList } from '../state/core/indexes';
import { mergeScan, planOps, without, type DiskPlan, type ScanMerge } from '../state/domain/files/mirrorPlan';
import type { FailedSteps } from './failedSteps';
import { MERGE_BUDGET_MS, MERGE_COMMIT_MS, MERGE_IDLE_WAIT, type MirrorStore, type ScanAnswer } from './mirrorTypes';

/** What a merge reads and writes of the mirror. */
export interface MergeContext {
  store: MirrorStore;
  busy: ReadonlyMap<string, number>;
  busyView: { has(id: string): boolean };
  idle: (timeout: number) => Promise<void>;
  now: () => number;
  sep: string;
  /** The mirrored roots (root id -> folder) as they are now. */
  roots(): Map<string, string>;
  /** The trashed nodes' members as they are now. */
  trashed(): Map<string, string[]>;
  appCreated: Set<string>;
  /** Items whose step failed for good: a scan does not hand them back as they are. */
  failedSteps: FailedSteps;
  markBusy(ids: Iterable<string>, delta: 1 | -1): void;
  scanFolder(rootId: string, rel: string | null, depth: number | null): Promise<unknown>;
  /** How many plans of the user's changes in a root were made so far (an answer carries the count it was read at). */
  planned(rootId: string): number;
  /** Plans the user's changes that wait for it now, as a scan does before it reads the disk. */
  planPending(): void;
  execute(plan: DiskPlan, rescanRoots: Set<string>, rescanSkipped: boolean): Promise<void>;
}

export async function mergeAnswers(ctx: MergeContext, todo: ScanAnswer[]): Promise<void> {
  const { store, busy, busyView, idle, now, sep, appCreated, markBusy, scanFolder, execute } = ctx;
  const before = store.getKnown();
  const known = new Set(before);
  const results: { rootId: string; merge: ScanMerge }[] = [];
  const busyRoots = new Set<string>();
  if (busy.size) for (const f of rawList(store.getState().files)) if (busy.has(f.id)) busyRoots.add(f.rootId);
  // Merging runs in idle slices of a few milliseconds each, into a working
  // copy of the files that is committed to the store once per batch (at
  // most every MERGE_COMMIT_MS): every commit makes the page's views read
  // the whole tree again, so a pass over many roots costs a few commits
  // instead of one per slice. When something else changes the files
  // between two slices the batch is dropped and its answers are merged
  // again on the new files, then one commit per slice, as that one did.
  const mergeOne = (d: AppState, a: ScanAnswer, into: { changed: boolean }) => {
    if (!ctx.roots().has(a.rootId)) return;
    // A scan taken before steps that are still in flight is taken again after them; so is one
    // read before the user's latest change was planned, even when its steps ran already: its
    // listing would bring back what the user just deleted (as a new item) and take away what
    // an undo just brought back.
    if (busyRoots.has(a.rootId) || a.planned !== ctx.planned(a.rootId)) {
      void scanFolder(a.rootId, a.rel, a.depth);
      return;
    }
    const merge = mergeScan(d, a.rootId, a.entries, { rel: a.rel, depth: a.depth, known, by: d.me, busy: busyView });
    if (!merge.needsFull) {
      for (const id of merge.scope) known.delete(id);
      for (const id of merge.present) known.add(id);
    }
    results.push({ rootId: a.rootId, merge });
    into.changed = into.changed || merge.changed;
  };
  let at = 0;
  let batched = todo.length > 1;
  // A change the user makes while the answers wait is planned before they merge, so that they
  // are read again behind its steps instead of merged over it.
  const wait = async () => {
    await idle(MERGE_IDLE_WAIT);
    ctx.planPending();
  };
  while (at < todo.length) {
    await wait();
    if (!batched) {
      const until = now() + MERGE_BUDGET_MS;
      store.applyExternal((d) => {
        const into = { changed: false };
        do mergeOne(d, todo[at++], into);
        while (at < todo.length && now() < until);
        return into.changed ? undefined : false;
      });
      continue;
    }
    const base = store.getState();
    const from = at;
    const knownBefore = new Set(known);
    const resultsBefore = results.length;
    const draft = createDraft(base);
    const into = { changed: false };
    const commitBy = now() + MERGE_COMMIT_MS;
    let dropped = false;
    for (;;) {
      const until = now() + MERGE_BUDGET_MS;
      do mergeOne(draft, todo[at++], into);
      while (at < todo.length && now() < until);
      if (at >= todo.length || now() >= commitBy) break;
      await wait();
      if (store.getState().files !== base.files) {
        dropped = true;
        break;
      }
    }
    if (dropped || store.getState().files !== base.files) {
      at = from;
      known.clear();
      for (const id of knownBefore) known.add(id);
      results.length = resultsBefore;
      batched = false;
      continue;
    }
    if (!into.changed) continue;
    const files = finishDraft(draft).files;
    store.applyExternal((d) => {
      d.files = files;
    });
  }
  // An unchanged set is not handed back: it would only schedule a save.
  let same = known.size === before.size;
  if (same) for (const id of known) if (!before.has(id)) {
    same = false;
    break;
  }
  if (!same) store.setKnown(known);
  for (const r of results) {
    const state = store.getState();
    // An item whose step failed for good is not handed back by every scan.
    let toCreate = r.merge.toCreate;
    if (toCreate.length && ctx.failedSteps.any()) {
      const wanted = new Set(toCreate);
      const held = new Set(rawList(state.files).filter((f) => wanted.has(f.id) && ctx.failedSteps.final(f)).map((f) => f.id));
      toCreate = toCreate.filter((id) => !held.has(id));
    }
    if (!toCreate.length) continue;
    const plan = planOps(without(state, toCreate), state, {
      roots: ctx.roots(),
      sep,
      trashed: ctx.trashed(),
      source: 'mutate',
      appCreated,
      protect: [],
    });
    if (!plan.ops.length) continue;
    const ids = plan.ops.map((o) => o.id);
    for (const o of plan.ops) if (o.op === 'mkdir' || o.op === 'create' || o.op === 'copy') appCreated.add(o.id);
    markBusy(ids, 1);
    try {
      await execute(plan, new Set(), false);
    } finally {
      markBusy(ids, -1);
    }
  }
}
