// Id-aware patches between two state trees.
//
// A StatePatch names records in lists by id, not by position, so patches made
// against one tree still land on the right records of a tree that moved on
// (undo after external changes, a secondary window's changes, journal replay
// over a newer snapshot). The patcher skips what it cannot find instead of
// failing; that tolerance is what makes the above safe.

import { createDraft, current, finishDraft, isDraft, setAutoFreeze } from "immer";

// Committed trees share structure and are never changed in place by
// convention; freezing them would make the journal replay and the patcher
// (which copy large lists themselves) pay for deep freezing.
setAutoFreeze(false);

/** One step of a path: a member name, or the record with this id in a list. */
export type PathStep = string | { id: string };
export type StatePath = PathStep[];

export type StatePatch =
  | { op: "set"; path: StatePath; value: unknown }
  | { op: "del"; path: StatePath }
  | { op: "ins"; path: StatePath; value: { id: string } & Record<string, unknown>; after: string | null; index: number }
  | { op: "rem"; path: StatePath; id: string }
  | { op: "ord"; path: StatePath; ids: string[] };

type Obj = Record<string, unknown>;
type IdRecord = { id: string } & Obj;

export function isPlainObject(v: unknown): v is Obj {
  if (v === null || typeof v !== "object" || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

function isIdRecord(v: unknown): v is IdRecord {
  return isPlainObject(v) && typeof v.id === "string";
}

// ------------------------------------------------------------------ id sets
//
// The id set of a list is cached per list object, valid while the list keeps
// its length. A list that differs from a cached one only at its end (mails
// arriving) gets its set derived from the cached one: the shared base set plus
// a small delta, rebuilt in full once the delta passes DELTA_LIMIT.

const DELTA_LIMIT = 2000;

class IdSet {
  constructor(
    readonly base: Set<string>,
    readonly delta: Map<string, boolean>,
  ) {}
  has(id: string): boolean {
    const d = this.delta.get(id);
    return d === undefined ? this.base.has(id) : d;
  }
}

interface IdSetEntry {
  length: number;
  /** null: the list is no id list (an element without string id, or a repeated id). */
  set: IdSet | null;
}

const idSets = new WeakMap<readonly unknown[], IdSetEntry>();

function buildIdSet(list: readonly unknown[]): IdSet | null {
  const base = new Set<string>();
  for (const item of list) {
    if (!isIdRecord(item) || base.has(item.id)) return null;
    base.add(item.id);
  }
  return new IdSet(base, new Map());
}

function cachedIdSet(list: readonly unknown[]): IdSetEntry | undefined {
  const entry = idSets.get(list);
  return entry && entry.length === list.length ? entry : undefined;
}

function idSetOf(list: readonly unknown[]): IdSet | null {
  const hit = cachedIdSet(list);
  if (hit) return hit.set;
  const set = buildIdSet(list);
  idSets.set(list, { length: list.length, set });
  return set;
}

/** Derives the id set of `list` from the cached set of `from`; both share ids in the first n positions. */
function deriveIdSet(from: IdSet, fromList: readonly unknown[], list: readonly unknown[], n: number): IdSet | null {
  const delta = new Map(from.delta);
  for (let i = n; i < fromList.length; i++) delta.set((fromList[i] as IdRecord).id, false);
  for (let i = n; i < list.length; i++) {
    const item = list[i];
    if (!isIdRecord(item)) return null;
    const present = delta.has(item.id) ? delta.get(item.id) : from.base.has(item.id);
    if (present) return null; // repeated id
    delta.set(item.id, true);
  }
  if (delta.size > DELTA_LIMIT) return buildIdSet(list);
  return new IdSet(from.base, delta);
}

// ------------------------------------------------------------------ deep equality

export function deepEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) {
    return typeof a === "number" && typeof b === "number" && Number.isNaN(a) && Number.isNaN(b);
  }
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!deepEqual(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ao = a as Obj;
  const bo = b as Obj;
  let count = 0;
  for (const k in ao) {
    if (ao[k] === undefined) continue;
    count++;
    if (!deepEqual(ao[k], bo[k])) return false;
  }
  for (const k in bo) if (bo[k] !== undefined) count--;
  return count === 0;
}

// ------------------------------------------------------------------ diff

/** The patches that turn `oldTree` into `newTree`. */
export function diffState(oldTree: unknown, newTree: unknown): StatePatch[] {
  const steps = diffStateSteps(oldTree, newTree);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * The same as steps, which pause every few thousand records of a long list: a drop of thousands
 * of files makes a diff of tens of milliseconds, which a save can spread over several tasks.
 */
export function* diffStateSteps(oldTree: unknown, newTree: unknown): Generator<void, StatePatch[]> {
  const out: StatePatch[] = [];
  yield* diffValue(oldTree, newTree, [], out);
  return out;
}

/** Records of a long list looked at between two chances to pause. */
const RECORDS_PER_STEP = 2048;

function* diffValue(a: unknown, b: unknown, path: StatePath, out: StatePatch[]): Generator<void, void> {
  if (a === b) return;
  if (Array.isArray(a) && Array.isArray(b)) {
    if (yield* diffLongList(a, b, path, out)) return;
    if (yield* diffIdLists(a, b, path, out)) return;
  } else if (isPlainObject(a) && isPlainObject(b)) {
    yield* diffObjects(a, b, path, out);
    return;
  }
  if (!deepEqual(a, b)) out.push({ op: "set", path: path.slice(), value: b });
}

function* diffObjects(a: Obj, b: Obj, path: StatePath, out: StatePatch[]): Generator<void, void> {
  for (const k in a) {
    if (a[k] !== undefined && b[k] === undefined) out.push({ op: "del", path: [...path, k] });
  }
  for (const k in b) {
    const nv = b[k];
    if (nv === undefined) continue;
    const ov = a[k];
    if (ov === undefined) out.push({ op: "set", path: [...path, k], value: nv });
    else if (ov !== nv) {
      path.push(k);
      yield* diffValue(ov, nv, path, out);
      path.pop();
    }
  }
}

/** The general diff of two id lists; false when the two are not both id lists. */
function* diffIdLists(a: unknown[], b: unknown[], path: StatePath, out: StatePatch[]): Generator<void, boolean> {
  if (a.length + b.length === 0) return false;
  const oldSet = idSetOf(a);
  if (!oldSet) return false;
  const newSet = idSetOf(b);
  if (!newSet) return false;
  yield;
  const oldById = new Map<string, IdRecord>();
  for (const r of a as IdRecord[]) oldById.set(r.id, r);
  const oldOrder: string[] = [];
  for (const r of a as IdRecord[]) {
    if (!newSet.has(r.id)) out.push({ op: "rem", path: path.slice(), id: r.id });
    else oldOrder.push(r.id);
  }
  yield;
  const newOrder: string[] = [];
  const nb = b as IdRecord[];
  for (let i = 0; i < nb.length; i++) {
    const r = nb[i];
    if (!oldById.has(r.id)) {
      out.push({ op: "ins", path: path.slice(), value: r, after: i > 0 ? nb[i - 1].id : null, index: i });
    } else newOrder.push(r.id);
    if (i % RECORDS_PER_STEP === RECORDS_PER_STEP - 1) yield;
  }
  for (let i = 0; i < newOrder.length; i++) {
    if (newOrder[i] !== oldOrder[i]) {
      out.push({ op: "ord", path: path.slice(), ids: newOrder });
      break;
    }
  }
  for (const r of nb) {
    const o = oldById.get(r.id);
    if (o !== undefined && o !== r) {
      path.push({ id: r.id });
      yield* diffValue(o, r, path, out);
      path.pop();
    }
  }
  return true;
}

const FAST_PATH_MIN = 32;

/**
 * The diff of a long list that changed only in records kept in place and at
 * its end: proportional to the changed records, not to the list's length
 * (apart from one pass of identity comparisons).
 */
function* diffLongList(a: unknown[], b: unknown[], path: StatePath, out: StatePatch[]): Generator<void, boolean> {
  const n = Math.min(a.length, b.length);
  if (n < FAST_PATH_MIN) return false;
  for (let i = 0; i < n; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (!isIdRecord(x) || !isIdRecord(y) || x.id !== y.id) return false;
  }
  // The old list's ids: cached, derived from the new list's cached set, or built.
  let oldSet: IdSet | null;
  const oldHit = cachedIdSet(a);
  if (oldHit) oldSet = oldHit.set;
  else {
    const newHit = cachedIdSet(b);
    oldSet = newHit?.set ? deriveIdSet(newHit.set, b, a, n) : buildIdSet(a);
    idSets.set(a, { length: a.length, set: oldSet });
  }
  if (!oldSet) return false;
  yield;
  const seen = new Set<string>();
  for (let i = n; i < b.length; i++) {
    const r = b[i];
    if (!isIdRecord(r) || oldSet.has(r.id) || seen.has(r.id)) return false;
    seen.add(r.id);
  }
  if (!cachedIdSet(b)) {
    idSets.set(b, { length: b.length, set: deriveIdSet(oldSet, a, b, n) });
  }
  yield;
  for (let i = n; i < a.length; i++) out.push({ op: "rem", path: path.slice(), id: (a[i] as IdRecord).id });
  for (let i = n; i < b.length; i++) {
    out.push({ op: "ins", path: path.slice(), value: b[i] as IdRecord, after: i > 0 ? (b[i - 1] as IdRecord).id : null, index: i });
    if (i % RECORDS_PER_STEP === RECORDS_PER_STEP - 1) yield;
  }
  for (let i = 0; i < n; i++) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    path.push({ id: (y as IdRecord).id });
    yield* diffValue(x, y, path, out);
    path.pop();
  }
  return true;
}

// ------------------------------------------------------------------ patching

// Remembered positions of ids, per list object. They are only hints: every
// answer is checked against the list, so a map shared by a list and its
// copies (which start with the same positions) can be updated freely.
const positionHints = new WeakMap<readonly unknown[], Map<string, number>>();

/**
 * Per-call position index of one list: remembered positions, checked at the
 * position and up to 8 places either side, then the whole list; rebuilt once
 * per call when an id is unknown to it (after removals, or hints from another
 * list), and after that an unknown id is absent.
 */
class ListIndex {
  private pos: Map<string, number>;
  private rebuilt = false;
  constructor(private readonly list: IdRecord[], hints?: Map<string, number>) {
    this.pos = hints ?? new Map();
    if (!hints) this.build();
    positionHints.set(list, this.pos);
  }
  private build(): void {
    this.pos.clear();
    const l = this.list;
    for (let i = 0; i < l.length; i++) {
      const r = l[i];
      if (isIdRecord(r) && !this.pos.has(r.id)) this.pos.set(r.id, i);
    }
  }
  find(id: string): number {
    const found = this.look(id);
    if (found >= 0 || this.rebuilt) return found;
    // Unknown to the hints, or stale after removals: rebuild once, then trust it.
    this.rebuilt = true;
    this.build();
    return this.look(id);
  }
  private look(id: string): number {
    const p = this.pos.get(id);
    if (p === undefined) return -1;
    const l = this.list;
    for (let d = 0; d <= 8; d++) {
      const lo = p - d;
      if (lo >= 0 && lo < l.length && l[lo]?.id === id) return this.remember(id, lo);
      const hi = p + d;
      if (d > 0 && hi < l.length && l[hi]?.id === id) return this.remember(id, hi);
    }
    for (let i = 0; i < l.length; i++) if (l[i]?.id === id) return this.remember(id, i);
    return -1;
  }
  private remember(id: string, at: number): number {
    this.pos.set(id, at);
    return at;
  }
  inserted(id: string, at: number): void {
    this.pos.set(id, at);
  }
  removed(id: string): void {
    this.pos.delete(id);
  }
}

/** State of one `applyStatePatches` call. */
class PatchRun {
  /** Containers made by this call: changed freely, their children copied before a change. */
  readonly owned = new WeakSet<object>();
  /** Lists this call replaced inside a draft; frozen at the end so the draft helper does not walk them. */
  readonly draftLists: unknown[][] = [];
  private indexes = new WeakMap<unknown[], ListIndex>();
  /** The list a copy was made from, whose position hints the copy starts with. */
  readonly sourceOf = new WeakMap<unknown[], readonly unknown[]>();
  /** When set, the patches that undo each applied patch, in application order. */
  inverse: StatePatch[] | null = null;
  /** Lists copied by this call, in the order they were made. */
  readonly copies: unknown[][] = [];
  /** Lists whose ids this call changed (records in or out, or replaced by another id). */
  readonly reshaped = new WeakSet<unknown[]>();
  /** The list whose record the last walk ended in, when its last step was an id. */
  recordList: unknown[] | null = null;
  /** Whether a patch changed something (a walk alone changes nothing). */
  changed = false;
  index(list: unknown[]): ListIndex {
    let ix = this.indexes.get(list);
    if (!ix) {
      const source = this.sourceOf.get(list);
      const hints = positionHints.get(list) ?? (source ? positionHints.get(source) : undefined);
      ix = new ListIndex(list as IdRecord[], hints);
      this.indexes.set(list, ix);
    }
    return ix;
  }
}

/** How a container on the walk may be changed. */
type Hold = "draft" | "owned" | "plain";

interface Held {
  node: unknown;
  hold: Hold;
}

function ownCopy(run: PatchRun, value: unknown): unknown {
  if (Array.isArray(value)) {
    const c = value.slice();
    run.owned.add(c);
    run.sourceOf.set(c, value);
    run.copies.push(c);
    return c;
  }
  if (isPlainObject(value)) {
    const c = { ...value };
    run.owned.add(c);
    return c;
  }
  return value;
}

/** Reads a member of an object container so that the answer may be changed. */
function enterMember(run: PatchRun, parent: Held, key: string): Held | null {
  const p = parent.node as Obj;
  const child = p[key];
  if (child === null || typeof child !== "object") return { node: child, hold: parent.hold };
  if (parent.hold === "plain") return { node: child, hold: "plain" };
  if (parent.hold === "owned") {
    if (run.owned.has(child)) return { node: child, hold: "owned" };
    const c = ownCopy(run, child);
    p[key] = c;
    return { node: c, hold: "owned" };
  }
  // Inside a draft: lists are replaced by plain copies (changing a large list
  // through draft proxies is slow); objects stay drafts.
  if (Array.isArray(child) || isDraftArray(child)) {
    if (run.owned.has(child)) return { node: child, hold: "owned" };
    const source = isDraft(child) ? (current(child) as unknown[]) : (child as unknown[]);
    const plain = source.slice();
    run.sourceOf.set(plain, source);
    run.owned.add(plain);
    run.copies.push(plain);
    run.draftLists.push(plain);
    p[key] = plain;
    return { node: plain, hold: "owned" };
  }
  return { node: child, hold: "draft" };
}

function isDraftArray(v: unknown): boolean {
  return isDraft(v) && Array.isArray(v);
}

/** Reads the record with an id of a list container so that it may be changed. */
function enterRecord(run: PatchRun, parent: Held, id: string): Held | null {
  const list = parent.node as unknown[];
  const at = run.index(list).find(id);
  if (at < 0) return null;
  const rec = list[at];
  if (parent.hold === "plain" || rec === null || typeof rec !== "object") return { node: rec, hold: parent.hold };
  if (run.owned.has(rec)) return { node: rec, hold: "owned" };
  if (isDraft(rec)) return { node: rec, hold: "draft" };
  const c = ownCopy(run, rec);
  list[at] = c;
  return { node: c, hold: "owned" };
}

function walk(run: PatchRun, root: Held, steps: StatePath): Held | null {
  let cur: Held | null = root;
  run.recordList = null;
  for (const step of steps) {
    if (!cur) return null;
    if (typeof step === "string") {
      if (!isContainerObject(cur.node)) return null;
      run.recordList = null;
      cur = enterMember(run, cur, step);
    } else {
      if (!isContainerList(cur.node) || typeof step?.id !== "string") return null;
      run.recordList = cur.node;
      cur = enterRecord(run, cur, step.id);
    }
  }
  return cur;
}

function isContainerObject(v: unknown): boolean {
  return v !== null && typeof v === "object" && !Array.isArray(v) && (isPlainObject(v) || isDraft(v));
}

function isContainerList(v: unknown): v is unknown[] {
  return Array.isArray(v);
}

/**
 * Applies patches in order to a tree (changed in place) or to a draft of one.
 * A patch whose target is missing is skipped; the call never fails on
 * missing records.
 */
export function applyStatePatches(tree: unknown, patches: readonly StatePatch[]): void {
  applyRun(tree, patches);
}

function applyRun(tree: unknown, patches: readonly StatePatch[]): void {
  const run = new PatchRun();
  const root: Held = { node: tree, hold: isDraft(tree) ? "draft" : "plain" };
  for (const patch of patches) applyOne(run, root, patch);
  carryIdSets(run);
  // Lists put into a draft are frozen (shallowly) so that finishing the draft
  // does not walk tens of thousands of records looking for nested drafts.
  for (const list of run.draftLists) {
    if (!list.some((item) => isDraft(item))) Object.freeze(list);
  }
}

/**
 * A copy whose ids this call left alone holds the ids of the list it was
 * copied from: it takes over that list's id set, so that the next diff (a
 * change after an undo) need not build one over the whole list. A list that
 * was reshaped in place loses its set.
 */
function carryIdSets(run: PatchRun): void {
  for (const copy of run.copies) {
    if (run.reshaped.has(copy)) continue;
    const source = run.sourceOf.get(copy);
    const entry = source && source.length === copy.length ? cachedIdSet(source) : undefined;
    if (entry) idSets.set(copy, entry);
  }
}

function reshape(run: PatchRun, list: unknown[]): void {
  run.reshaped.add(list);
  if (!run.owned.has(list)) idSets.delete(list);
}

/**
 * Applies patches to a committed tree without changing it: each container on
 * a patched path is copied once, everything else is shared. Answers the next
 * tree (the old one itself when no patch changed anything) and the patches
 * that revert what was applied. Undo and redo go this way: without a draft,
 * the large lists they copy need no freezing against the draft helper's walk,
 * and the next change copies them at full speed.
 */
export function applyToCopy<T extends object>(tree: T, patches: readonly StatePatch[]): { next: T; inverse: StatePatch[] } {
  const run = new PatchRun();
  const inverse: StatePatch[] = [];
  run.inverse = inverse;
  const root = ownCopy(run, tree) as T;
  for (const patch of patches) applyOne(run, { node: root, hold: "owned" }, patch);
  if (!run.changed) return { next: tree, inverse: [] };
  carryIdSets(run);
  return { next: root, inverse: inverse.reverse() };
}

function idBefore(list: unknown[], at: number): string | null {
  const prev = at > 0 ? (list[at - 1] as IdRecord | undefined) : undefined;
  return prev && typeof prev.id === "string" ? prev.id : null;
}

function applyOne(run: PatchRun, root: Held, patch: StatePatch): void {
  const path = patch?.path;
  if (!Array.isArray(path)) return;
  switch (patch.op) {
    case "set":
    case "del": {
      if (path.length === 0) return;
      const parent = walk(run, root, path.slice(0, -1));
      if (!parent) return;
      const last = path[path.length - 1];
      if (typeof last === "string") {
        if (!isContainerObject(parent.node)) return;
        const p = parent.node as Obj;
        if (run.inverse) {
          const had = p[last] !== undefined;
          if (had) run.inverse.push({ op: "set", path, value: p[last] });
          else if (patch.op === "set") run.inverse.push({ op: "del", path });
        }
        if (patch.op === "set" ? !Object.is(p[last], patch.value) || !(last in p) : last in p) run.changed = true;
        // A record's own id changed: its list holds other ids now.
        if (last === "id" && run.recordList) reshape(run, run.recordList);
        if (patch.op === "set") p[last] = patch.value;
        else delete p[last];
      } else {
        if (!isContainerList(parent.node) || typeof last?.id !== "string") return;
        const list = parent.node;
        const ix = run.index(list);
        const at = ix.find(last.id);
        if (at < 0) return;
        if (run.inverse) {
          const old = list[at];
          if (patch.op === "set") run.inverse.push({ op: "set", path, value: old });
          else run.inverse.push({ op: "ins", path: path.slice(0, -1), value: old as IdRecord, after: idBefore(list, at), index: at });
        }
        run.changed ||= patch.op === "del" || list[at] !== patch.value;
        if (patch.op === "set") {
          if (!isIdRecord(patch.value) || patch.value.id !== last.id) reshape(run, list);
          list[at] = patch.value;
        } else {
          reshape(run, list);
          list.splice(at, 1);
          ix.removed(last.id);
        }
      }
      return;
    }
    case "ins":
    case "rem":
    case "ord": {
      const target = walk(run, root, path);
      if (!target || !isContainerList(target.node)) {
        if (patch.op !== "ins" || path.length === 0) return;
        const parent = walk(run, root, path.slice(0, -1));
        const last = path[path.length - 1];
        if (!parent || typeof last !== "string" || !isContainerObject(parent.node)) return;
        const p = parent.node as Obj;
        if (last in p && p[last] !== undefined) return;
        if (!isIdRecord(patch.value)) return;
        run.inverse?.push({ op: "del", path });
        p[last] = [patch.value];
        run.changed = true;
        return;
      }
      const list = target.node;
      const ix = run.index(list);
      if (patch.op === "rem") {
        const at = ix.find(patch.id);
        if (at >= 0) {
          run.inverse?.push({ op: "ins", path, value: list[at] as IdRecord, after: idBefore(list, at), index: at });
          reshape(run, list);
          list.splice(at, 1);
          ix.removed(patch.id);
          run.changed = true;
        }
      } else if (patch.op === "ins") {
        const value = patch.value;
        if (!isIdRecord(value) || ix.find(value.id) >= 0) return;
        let at: number;
        if (patch.after === null) at = 0;
        else {
          const after = ix.find(patch.after);
          at = after >= 0 ? after + 1 : Math.max(0, Math.min(Number(patch.index) || 0, list.length));
        }
        reshape(run, list);
        list.splice(at, 0, value);
        ix.inserted(value.id, at);
        run.changed = true;
        run.inverse?.push({ op: "rem", path, id: value.id });
      } else {
        const { before, moved } = reorder(list, ix, patch.ids);
        if (before.length) run.inverse?.push({ op: "ord", path, ids: before });
        run.changed ||= moved;
      }
      return;
    }
  }
}

/** Reorders in place; answers the named ids in the order they stood before, and whether any moved. */
function reorder(list: unknown[], ix: ListIndex, ids: readonly string[]): { before: string[]; moved: boolean } {
  if (!Array.isArray(ids)) return { before: [], moved: false };
  const positions: number[] = [];
  const records: unknown[] = [];
  const named = new Set(ids);
  for (const id of ids) {
    const at = ix.find(id);
    if (at >= 0) records.push(list[at]);
  }
  for (let i = 0; i < list.length; i++) {
    const r = list[i] as IdRecord | undefined;
    if (r && named.has(r.id)) positions.push(i);
  }
  const before = positions.map((at) => (list[at] as IdRecord).id);
  let moved = false;
  for (let k = 0; k < positions.length && k < records.length; k++) {
    moved ||= list[positions[k]] !== records[k];
    list[positions[k]] = records[k];
    ix.inserted((records[k] as IdRecord).id, positions[k]);
  }
  return { before, moved };
}

// ------------------------------------------------------------------ drafts

/**
 * Runs a recipe on a draft of `tree`. The next tree shares every unchanged
 * object with the old one and is the old tree itself when nothing changed.
 * A recipe that throws leaves nothing behind; the error goes to the caller.
 */
export function produceDraft<T extends object, R>(tree: T, recipe: (draft: T) => R): { next: T; result: R } {
  const draft = createDraft(tree) as T;
  const g = globalThis as { structuredClone?: (v: unknown, o?: unknown) => unknown };
  const previous = g.structuredClone;
  // Code inside a recipe may structuredClone parts of the draft (proxies
  // cannot be cloned): clone their current plain value, or go through JSON.
  if (previous) {
    g.structuredClone = (value: unknown, options?: unknown) => {
      const plain = isDraft(value) ? current(value) : value;
      try {
        return previous(plain, options);
      } catch {
        return JSON.parse(JSON.stringify(plain));
      }
    };
  }
  let result: R;
  try {
    result = recipe(draft);
  } finally {
    if (previous) g.structuredClone = previous;
  }
  const next = finishDraft(draft) as T;
  if (next !== tree) carryHints(tree, next);
  return { next, result };
}

/**
 * The top-level lists the draft helper copied start with the position hints
 * of the lists they replace (hints are checked before use), so that undoing a
 * change finds its records without indexing the whole list anew.
 */
function carryHints(tree: object, next: object): void {
  if (!isPlainObject(tree) || !isPlainObject(next)) return;
  for (const key in next) {
    const list = next[key];
    const was = tree[key];
    if (list === was || !Array.isArray(list) || !Array.isArray(was) || positionHints.has(list)) continue;
    const hints = positionHints.get(was);
    if (hints) positionHints.set(list, hints);
  }
}
