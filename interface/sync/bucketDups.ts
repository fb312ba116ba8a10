// Planner buckets of one project whose names differ only in case and spacing are one status:
// the engine merges them into the first by order, moving their tasks there.
import type { AppState, Bucket } from '../state/core/records';
import { moveTask } from '../state/domain/tasks/tasks';
import { applyStatusFields, bucketsOf, pickDefaultStatus, statusGaps } from '../state/domain/workflow/workflow';

/** The name a bucket is grouped by: trimmed, single spaces, lower case by German rules. */
export const bucketNameKey = (name: string): string => name.trim().replace(/\s+/g, ' ').toLocaleLowerCase('de-DE');

export interface DuplicateGroup {
  keep: Bucket;
  extra: Bucket[];
  /** Tasks (not deleted) in the extra buckets. */
  tasks: number;
}

export function duplicateBuckets(state: AppState, projectId: string): DuplicateGroup[] {
  const groups = new Map<string, Bucket[]>();
  for (const b of bucketsOf(state, projectId)) {
    const key = bucketNameKey(b.name);
    groups.set(key, [...(groups.get(key) ?? []), b]);
  }
  return [...groups.values()]
    .filter((g) => g.length > 1)
    .map(([keep, ...extra]) => {
      const ids = new Set(extra.map((b) => b.id));
      return { keep, extra, tasks: state.tasks.filter((t) => ids.has(t.bucketId) && !t.deleted).length };
    });
}

// Planner buckets removed by a merge: the queue deletes them in Planner too.
const merged = new Set<string>();

export const wasMergedBucket = (bucketId: string): boolean => merged.has(bucketId);

/** Merges each group of same-named buckets into its first; answers how many tasks moved and buckets went or stayed. */
export function mergeDuplicateBuckets(state: AppState, projectId: string, now: Date = new Date()): { moved: number; removed: number; kept: number } {
  const out = { moved: 0, removed: 0, kept: 0 };
  for (const { keep, extra } of duplicateBuckets(state, projectId)) {
    const confirmed = keep.unconfirmed ? extra.find((b) => !b.unconfirmed) : undefined;
    if (confirmed) {
      const name = keep.name;
      const wasDefault = keep.isDefault || confirmed.isDefault;
      applyStatusFields(keep, confirmed);
      keep.name = name;
      if (wasDefault) keep.isDefault = true;
      delete keep.unconfirmed;
    } else if (extra.some((b) => b.isDefault)) keep.isDefault = true;
    for (const bucket of extra) {
      for (const task of state.tasks.filter((t) => t.bucketId === bucket.id)) {
        if (task.deleted) task.bucketId = keep.id;
        else if (moveTask(state, task.id, keep.id, null, now).ok) out.moved += 1;
      }
      if (state.tasks.some((t) => t.bucketId === bucket.id)) {
        out.kept += 1;
        continue;
      }
      state.buckets.splice(state.buckets.indexOf(bucket), 1);
      out.removed += 1;
      if (bucket.graph?.id) {
        merged.add(bucket.id);
        merged.add(bucket.graph.id);
      }
    }
  }
  const buckets = bucketsOf(state, projectId);
  buckets.forEach((b, i) => (b.order = i));
  const gaps = statusGaps(buckets);
  if (gaps.doneAt === undefined && !gaps.addDone && !gaps.addStart) pickDefaultStatus(buckets);
  return out;
}
