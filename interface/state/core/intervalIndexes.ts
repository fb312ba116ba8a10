// Time-range reads over work intervals, activities and events, answered from a sorted index
// of each list instead of a scan.

import type { Activity, AppState, CalendarEvent, WorkInterval } from "./records";
import { sectionPending, filterIn, perList } from "./indexBasics";

// ------------------------------------------------------------------ intervals

interface IntervalIndex {
  starts: Float64Array;
  positions: Int32Array;
  maxDuration: number;
  open: number[];
}

export function toMs(t: string | number | Date | undefined): number {
  if (t === undefined) return NaN;
  if (typeof t === "number") return t;
  if (t instanceof Date) return t.getTime();
  return Date.parse(t);
}

function buildIntervals(list: readonly { start: string; end?: string }[], skip?: (item: never) => boolean): IntervalIndex {
  const idx: number[] = [];
  const open: number[] = [];
  let maxDuration = 0;
  for (let i = 0; i < list.length; i++) {
    const it = list[i];
    if (skip?.(it as never)) continue;
    const s = toMs(it.start);
    if (!Number.isFinite(s)) continue;
    if (!it.end) {
      open.push(i);
      continue;
    }
    const e = toMs(it.end);
    maxDuration = Math.max(maxDuration, Number.isFinite(e) ? e - s : 0);
    idx.push(i);
  }
  idx.sort((x, y) => toMs(list[x].start) - toMs(list[y].start) || x - y);
  return {
    starts: Float64Array.from(idx, (i) => toMs(list[i].start)),
    positions: Int32Array.from(idx),
    maxDuration,
    open,
  };
}

function queryIntervals<T extends { start: string; end?: string }>(list: readonly T[], ix: IntervalIndex, from: number, to: number, now: number): number[] {
  const out: number[] = [];
  let lo = 0;
  let hi = ix.starts.length;
  const first = from - ix.maxDuration;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ix.starts[mid] < first) lo = mid + 1;
    else hi = mid;
  }
  for (let k = lo; k < ix.starts.length && ix.starts[k] < to; k++) {
    const i = ix.positions[k];
    if (toMs(list[i].end) > from) out.push(i);
  }
  for (const i of ix.open) if (toMs(list[i].start) < to && now > from) out.push(i);
  return out.sort((x, y) => x - y);
}

const intervalCache = new WeakMap<object, { len: number; index: IntervalIndex }>();

/** Work intervals or activities that overlap [from, to); open ones count while now lies after from. In list order. */
export function intervalsBetween<W extends "work" | "activities">(
  state: AppState,
  which: W,
  from: number | Date | string,
  to: number | Date | string,
  now: number | Date | string = Date.now(),
): (W extends "work" ? WorkInterval : Activity)[] {
  const list = state[which] as readonly (WorkInterval | Activity)[];
  const f = toMs(from), t = toMs(to), n = toMs(now);
  const ix = sectionPending(state, which) ? undefined : perList(intervalCache, list, (l) => buildIntervals(l));
  if (!ix) {
    return filterIn(list, (it) => {
      const s = toMs(it.start);
      if (!Number.isFinite(s) || s >= t) return false;
      return it.end ? toMs(it.end) > f : n > f;
    }) as never;
  }
  return queryIntervals(list, ix, f, t, n).map((i) => list[i]) as never;
}

const eventIntervalCache = new WeakMap<object, { len: number; index: IntervalIndex }>();

/** Events without recurrence that overlap [from, to), and every series (expanded later). In list order. */
export function eventsOverlapping(state: AppState, from: number | Date | string, to: number | Date | string): CalendarEvent[] {
  const list = state.events;
  const f = toMs(from), t = toMs(to);
  const ix = sectionPending(state, "events")
    ? undefined
    : perList(eventIntervalCache, list, (l) => {
        const base = buildIntervals(l, (e: CalendarEvent) => Boolean(e.recurrence));
        base.open = [];
        l.forEach((e, i) => e.recurrence && base.open.push(i));
        return base;
      });
  if (!ix) {
    return filterIn(list, (e) => Boolean(e.recurrence) || (toMs(e.start) < t && toMs(e.end) > f));
  }
  const out: number[] = [];
  let lo = 0;
  let hi = ix.starts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ix.starts[mid] < f - ix.maxDuration) lo = mid + 1;
    else hi = mid;
  }
  for (let k = lo; k < ix.starts.length && ix.starts[k] < t; k++) {
    const i = ix.positions[k];
    if (toMs(list[i].end) > f) out.push(i);
  }
  out.push(...ix.open);
  return out.sort((x, y) => x - y).map((i) => list[i]);
}
