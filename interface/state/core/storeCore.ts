// The store of one window: the one state tree, labelled undoable changes,
// external changes, undo/redo, replica mode for secondary windows, saving
// through the platform (journal lines and snapshots), compaction, save holds
// and the lazy sections of the loaded tree.
//
// `createStore` builds an instance over explicit dependencies (tests use
// fakes); store.ts is the page's one instance.

import type { AppState } from "./records";
import { emptyState } from "./records";
import { uid } from "./ids";
import { applyStatePatches, diffState, produceDraft, type StatePatch } from "./patches";
import { applyDigest, registerCommitted, setPendingCheck } from "./indexes";
import { digestDiff, digestSteps } from "./digest";
import {
  journalLineText,
  loadStored,
  runSliced,
  snapshotParts,
  type Digest,
  type JournalLine,
  type StateEnvelope,
  type StateMode,
  type StoredSnapshot,
} from "./snapshot";
import {
  HYDRATION_ORDER,
  isPendingList,
  onSectionLoaded,
  peekSection as peekSectionOf,
  sectionOf,
  settleLoadedSections,
  type LazyKey,
  type Section,
} from "./sections";
import { upgradeState, acceptedVersion } from "./upgrade";
import type { PlatformObject } from "../platform/platform";
import type { SeedSource } from "./seeds";
import {
  clearStoredStateUnreadable,
  reportSaveFailure,
  reportSaveRecovered,
  reportStoredStateUnreadable,
} from "./saveNotice";

export type ChangeSource = "mutate" | "external" | "remote" | "undo" | "redo" | "reset";
export type Recipe<R = unknown> = (draft: AppState) => R;
export interface UndoEntry {
  label: string;
  patches: StatePatch[];
}
export interface MutateOptions {
  undoable?: boolean;
  /** true: notify on the next frame; "silent": notify nobody. */
  quiet?: boolean | "silent";
}

/** The window sync's side of a secondary window. */
export interface ReplicaProxy {
  forward(source: "mutate" | "external", label: string, patches: StatePatch[], undoable: boolean): void;
  undo(): unknown;
  redo(): unknown;
  history(): { canUndo: boolean; canRedo: boolean; undoLabel?: string };
}

export interface StoreDeps {
  platform: () => PlatformObject | null;
  stored: { snapshot: StoredSnapshot; journal: string[] | null; error?: string | null };
  seeds: () => SeedSource;
  /** The browser build. */
  web: boolean;
  /** A project or scope window: it never writes the stored state. */
  secondary: boolean;
  saveDelay?: number;
  now?: () => number;
  /** Keeps the stored state files aside (the host's kept snapshots); answers where. */
  keepAside?: (reason: string) => Promise<string | null>;
  /** Browser storage of the web build (its state key is removed after a snapshot). */
  webStorage?: Storage | null;
  webStateKey?: string;
}

export const UNDO_LIMIT = 100;
export const COMPACT_LINES = 400;
export const COMPACT_CHARS = 2_000_000;
const COMPACT_DELAY = 2000;
const COMPACT_IDLE_WAIT = 10_000;
const HOLD_MS = 20_000;
const WEB_WHOLE_LIMIT = 20_000;
const COALESCE_MS = 100;

type Idle = (cb: (deadline?: { timeRemaining(): number }) => void, timeout: number) => void;

function idleCallback(): Idle {
  const g = globalThis as { requestIdleCallback?: (cb: (d: { timeRemaining(): number }) => void, o?: { timeout: number }) => number };
  if (typeof g.requestIdleCallback === "function") return (cb, timeout) => g.requestIdleCallback!(cb, { timeout });
  return (cb) => setTimeout(() => cb(), 0);
}

function frame(cb: () => void): void {
  let done = false;
  const once = () => {
    if (!done) {
      done = true;
      cb();
    }
  };
  const raf = (globalThis as { requestAnimationFrame?: (cb: () => void) => number }).requestAnimationFrame;
  if (typeof raf === "function") raf(once);
  setTimeout(once, COALESCE_MS);
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export type Store = ReturnType<typeof createStore>;

export function createStore(deps: StoreDeps) {
  const now = deps.now ?? (() => Date.now());
  const saveDelay = deps.saveDelay ?? (deps.web ? 120 : 400);
  const idle = idleCallback();

  // ---------------------------------------------------------------- state
  let current: AppState = emptyState();
  let mode: StateMode = "demo";
  let known: string[] = [];
  let undoStack: UndoEntry[] = [];
  let redoStack: UndoEntry[] = [];
  const subscribers = new Set<() => void>();
  const changeListeners = new Set<(prev: AppState, next: AppState, source: ChangeSource) => void>();
  let readiness = 0;
  let replica: ReplicaProxy | null = null;
  let notifyPending = false;

  // saving
  let lastSaved: { mode: StateMode; state: AppState; known: string[] } | null = null;
  let seq = 0;
  let lineCount = 0;
  let charCount = 0;
  let currentDigest: Digest | undefined;
  let digestOwed = false;
  let queue: Promise<void> = Promise.resolve();
  let failing = false;
  let lastHanded: StateEnvelope | null = null;
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let compactTimer: ReturnType<typeof setTimeout> | null = null;
  let compactWanted = false;
  const holds = new Map<string, ReturnType<typeof setTimeout>>();
  /** Set when the stored state could not be read: nothing is written until the user starts anew. */
  let loadFailure: { error: string; keptAt: string | null } | null = null;

  // lazy sections
  let startTree: AppState | null = null;
  const sections = new Map<LazyKey, Section>();
  let hydrationStarted = false;
  let hydrationTimer: ReturnType<typeof setTimeout> | null = null;
  let hydrationWaiters: (() => void)[] = [];
  let warming: Generator<void, unknown> | null = null;
  let sectionNotifyQueued = false;
  let hydrating = false;

  const writes = () => !replica && !deps.secondary && !loadFailure;

  // ---------------------------------------------------------------- notify / commit

  function notifyNow(): void {
    notifyPending = false;
    for (const fn of [...subscribers]) {
      try {
        fn();
      } catch (e) {
        console.error(e);
      }
    }
  }

  function notifySoon(): void {
    if (notifyPending) return;
    notifyPending = true;
    frame(() => {
      if (notifyPending) notifyNow();
    });
  }

  function commit(next: AppState, source: ChangeSource, quiet?: boolean | "silent"): void {
    const prev = current;
    current = next;
    registerCommitted(next);
    scheduleSave();
    if (quiet === "silent") {
      /* nobody is told */
    } else if (!quiet && (source === "mutate" || source === "undo" || source === "redo" || source === "reset")) notifyNow();
    else notifySoon();
    for (const fn of [...changeListeners]) {
      try {
        fn(prev, next, source);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // ---------------------------------------------------------------- changes

  function pushUndo(label: string, patches: StatePatch[]): void {
    undoStack.push({ label, patches });
    if (undoStack.length > UNDO_LIMIT) undoStack.shift();
    redoStack = [];
  }

  function mutate(label: string, recipe: Recipe, options: MutateOptions = {}): void {
    const undoable = options.undoable !== false;
    const { next } = produceDraft(current, recipe);
    if (next === current) return;
    if (replica) {
      replica.forward("mutate", label, diffState(current, next), undoable);
      commit(next, "mutate", options.quiet);
      return;
    }
    if (undoable) {
      const back = diffState(next, current);
      if (back.length) pushUndo(label, back);
    }
    commit(next, "mutate", options.quiet);
  }

  function mutateTracked(label: string, recipe: Recipe): StatePatch[] {
    const { next } = produceDraft(current, recipe);
    if (next === current) return [];
    const back = diffState(next, current);
    if (replica) replica.forward("mutate", label, diffState(current, next), true);
    else if (back.length) pushUndo(label, back);
    commit(next, "mutate");
    return back;
  }

  function mutateSplit(label: string, first: Recipe, second: (draft: AppState, undo: StatePatch[]) => unknown): StatePatch[] {
    const a = produceDraft(current, first).next;
    const back = a === current ? [] : diffState(a, current);
    const b = produceDraft(a, (d) => second(d, back)).next;
    if (b === current) return back;
    if (replica) {
      if (a !== current) replica.forward("mutate", label, diffState(current, a), true);
      if (b !== a) replica.forward("external", "", diffState(a, b), false);
    } else if (back.length) pushUndo(label, back);
    commit(b, "mutate", back.length === 0);
    return back;
  }

  function revertSteps(label: string, steps: StatePatch[][]): void {
    const flat = steps.slice().reverse().flat();
    mutate(label, (d) => applyStatePatches(d, flat));
  }

  function applyExternal(recipe: Recipe): void {
    const { next, result } = produceDraft(current, recipe);
    if (result === false || next === current) return;
    if (replica) replica.forward("external", "", diffState(current, next), false);
    commit(next, "external");
  }

  function step(from: UndoEntry[], to: UndoEntry[], source: "undo" | "redo"): string | undefined {
    const entry = from.pop();
    if (!entry) return undefined;
    const { next } = produceDraft(current, (d) => applyStatePatches(d, entry.patches));
    if (next !== current) {
      to.push({ label: entry.label, patches: diffState(next, current) });
      commit(next, source);
    }
    return entry.label;
  }

  function undo(): string | undefined {
    if (replica) {
      replica.undo();
      return undefined;
    }
    return step(undoStack, redoStack, "undo");
  }

  function redo(): string | undefined {
    if (replica) {
      replica.redo();
      return undefined;
    }
    return step(redoStack, undoStack, "redo");
  }

  function undoThis(): () => void {
    const entry = undoStack[undoStack.length - 1];
    return () => {
      if (!entry) return;
      const at = undoStack.indexOf(entry);
      if (at < 0) return;
      if (at === undoStack.length - 1) {
        undo();
        return;
      }
      undoStack.splice(at, 1);
      mutate(entry.label, (d) => applyStatePatches(d, entry.patches));
    };
  }

  const canUndo = () => (replica ? replica.history().canUndo : undoStack.length > 0);
  const canRedo = () => (replica ? replica.history().canRedo : redoStack.length > 0);
  const undoLabel = () => (replica ? replica.history().undoLabel : undoStack[undoStack.length - 1]?.label);

  // ---------------------------------------------------------------- resets

  function dropStartSections(): void {
    if (!sections.size) return;
    for (const s of sections.values()) s.drop();
    sections.clear();
    startTree = null;
    warming = null;
    hydrating = false;
    finishHydration();
  }

  function reset(tree: AppState, nextMode: StateMode): void {
    dropStartSections();
    if (loadFailure) {
      loadFailure = null;
      clearStoredStateUnreadable();
    }
    mode = nextMode;
    known = [];
    undoStack = [];
    redoStack = [];
    commit(tree, "reset");
    cancelSave();
    if (writes()) persist(envelopeNow(), { snapshot: true });
  }

  function startReal(tree: AppState): void {
    reset(tree, "real");
  }

  async function demoTree(): Promise<AppState> {
    const seeds = deps.seeds();
    const v = seeds.variantSeed();
    if (v) return v;
    if (!seeds.seedReady()) await seeds.loadStandardSeed();
    return seeds.standardSeed();
  }

  async function startDemo(): Promise<void> {
    const t = await demoTree();
    reset({ ...t, signedIn: true }, "demo");
  }
  async function resetDemo(): Promise<void> {
    reset(await demoTree(), "demo");
  }
  async function resetSignedOut(): Promise<void> {
    const t = await demoTree();
    reset({ ...t, signedIn: false }, "demo");
  }

  // ---------------------------------------------------------------- replica

  function setReplica(proxy: ReplicaProxy): void {
    replica = proxy;
    cancelSave();
    // Only the main window ever writes the stored state, compaction included.
    if (compactTimer) clearTimeout(compactTimer);
    compactTimer = null;
    compactWanted = false;
    undoStack = [];
    redoStack = [];
  }

  function adoptLeaderState(tree: AppState): void {
    if (tree === current) {
      notifySoon();
      return;
    }
    commit(tree, "remote");
  }

  function applyFromWindow(source: string, label: string, patches: StatePatch[], undoable: boolean): void {
    const recipe = (d: AppState) => applyStatePatches(d, patches);
    if (source === "external") applyExternal(recipe);
    else mutate(label, recipe, { undoable });
  }

  // ---------------------------------------------------------------- known list

  const getKnown = () => new Set(known);
  function setKnown(ids: Iterable<string>): void {
    known = [...ids];
    scheduleSave();
  }

  // ---------------------------------------------------------------- saving

  function envelopeNow(): StateEnvelope {
    return { format: 1, mode, state: current, known, savedAt: new Date(now()).toISOString() };
  }

  function cancelSave(): void {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
  }

  function scheduleSave(): void {
    if (!writes()) return;
    cancelSave();
    saveTimer = setTimeout(fireSave, saveDelay);
  }

  function fireSave(): void {
    saveTimer = null;
    if (holds.size) {
      saveTimer = setTimeout(fireSave, saveDelay);
      return;
    }
    markPerf("dv:save");
    persist(envelopeNow(), {});
  }

  function recordCount(state: AppState): number {
    let n = 0;
    const s = state as unknown as Record<string, unknown>;
    for (const k of ["mails", "tasks", "events", "activities", "work", "chat", "files", "contacts", "pages"]) {
      const v = s[k];
      if (isPendingList(v)) return Infinity;
      if (Array.isArray(v)) n += v.length;
    }
    return n;
  }

  function enqueue(job: () => Promise<void>): Promise<void> {
    queue = queue.then(async () => {
      try {
        await job();
        if (failing) {
          failing = false;
          reportSaveRecovered();
        }
      } catch (e) {
        console.error("Zustand nicht gespeichert", e);
        lastSaved = null;
        const loud = !failing;
        failing = true;
        reportSaveFailure(e, loud, retry);
      }
    });
    return queue;
  }

  function retry(): void {
    if (lastHanded && writes()) persist(lastHanded, { snapshot: true });
  }

  async function computeDigest(state: AppState): Promise<Digest> {
    try {
      return await runSliced(digestSteps(state, now()));
    } catch (e) {
      console.warn("Auszug nicht berechnet", e);
      return { v: 10 };
    }
  }

  function persist(env: StateEnvelope, opts: { snapshot?: boolean; light?: boolean }): void {
    const platform = deps.platform();
    if (!platform) return;
    lastHanded = env;
    const journal = platform.journal;
    if (!journal || (deps.web && recordCount(env.state) <= WEB_WHOLE_LIMIT)) {
      const hadSaved = lastSaved !== null;
      lastSaved = null;
      enqueue(async () => {
        if (journal?.clear && hadSaved) await journal.clear();
        const text = JSON.stringify(deps.web ? env.state : env);
        await platform.saveState(text);
      });
      return;
    }
    if (!lastSaved || opts.snapshot) {
      writeSnapshot(env);
      return;
    }
    const line: Omit<JournalLine, "seq"> & { seq?: number } = {};
    const patches = diffState(lastSaved.state, env.state);
    if (patches.length) line.patches = patches;
    if (env.mode !== lastSaved.mode) line.mode = env.mode;
    const newKnown = env.known ?? [];
    if (newKnown !== lastSaved.known) {
      const before = new Set(lastSaved.known);
      const after = new Set(newKnown);
      const add = newKnown.filter((id) => !before.has(id));
      const del = lastSaved.known.filter((id) => !after.has(id));
      if (add.length + del.length > newKnown.length / 2) {
        if (add.length + del.length) line.known = newKnown.slice();
      } else {
        if (add.length) line.knownAdd = add;
        if (del.length) line.knownDel = del;
      }
    }
    const changed = env.state !== lastSaved.state;
    let digestDue = false;
    if (opts.light) {
      if (changed) digestOwed = true;
    } else {
      digestDue = changed || digestOwed;
      digestOwed = false;
    }
    lastSaved = { mode: env.mode, state: env.state, known: newKnown };
    const carries = () => Boolean(line.patches || line.mode || line.known || line.knownAdd || line.knownDel || line.digest);
    if (!carries() && !digestDue) return;
    enqueue(async () => {
      if (digestDue) {
        const d = await computeDigest(env.state);
        const diff = digestDiff(currentDigest, d);
        currentDigest = d;
        if (Object.keys(diff).length) line.digest = diff;
      }
      if (!carries()) return;
      seq += 1;
      line.seq = seq;
      const text = journalLineText(line as JournalLine);
      lineCount += 1;
      charCount += text.length;
      await journal.append([text]);
      if (lineCount > COMPACT_LINES || charCount > COMPACT_CHARS) requestCompaction();
    });
  }

  function writeSnapshot(env: StateEnvelope): void {
    const platform = deps.platform();
    const journal = platform?.journal;
    if (!platform || !journal) return;
    lastSaved = { mode: env.mode, state: env.state, known: env.known ?? [] };
    lineCount = 0;
    charCount = 0;
    enqueue(async () => {
      const at = seq;
      const d = await computeDigest(env.state);
      currentDigest = d;
      const parts = await runSliced(snapshotParts({ ...env, seq: at, digest: d }));
      // Before anything was written or loaded, lines in the stored journal
      // belong to no snapshot of ours: a snapshot without a number drops them.
      await journal.snapshot(parts, at === 0 ? null : at);
      if (deps.web && deps.webStorage && deps.webStateKey) deps.webStorage.removeItem(deps.webStateKey);
    });
  }

  function requestCompaction(): void {
    if (!writes() || compactTimer) return;
    compactWanted = true;
    compactTimer = setTimeout(() => {
      idle(() => {
        compactTimer = null;
        if (!compactWanted || !writes()) return;
        if (holds.size) {
          compactWanted = false;
          requestCompaction();
          return;
        }
        compactWanted = false;
        if (lastSaved) writeSnapshot({ format: 1, mode: lastSaved.mode, state: lastSaved.state, known: lastSaved.known, savedAt: new Date(now()).toISOString() });
      }, COMPACT_IDLE_WAIT);
    }, COMPACT_DELAY);
  }

  function persistNow(): Promise<void> {
    if (!writes()) return Promise.resolve();
    persist(envelopeNow(), { light: true });
    scheduleSave();
    return queue;
  }

  async function flush(): Promise<void> {
    if (!writes()) return;
    if (saveTimer) {
      cancelSave();
      persist(envelopeNow(), {});
    }
    let seen: Promise<void>;
    do {
      seen = queue;
      await seen;
    } while (seen !== queue);
  }

  function holdSaves(name: string): () => void {
    const old = holds.get(name);
    if (old) clearTimeout(old);
    holds.set(name, setTimeout(() => holds.delete(name), HOLD_MS));
    return () => {
      const t = holds.get(name);
      if (t) clearTimeout(t);
      holds.delete(name);
    };
  }

  // ---------------------------------------------------------------- lazy sections

  function pendingIn(tree: object, key: string): boolean {
    return isPendingList((tree as Record<string, unknown>)[key]);
  }

  const unlistenSections = onSectionLoaded((key, _list, section) => {
    if (sections.get(key) !== section) return;
    sections.delete(key);
    // Put the plain list into the trees this store holds, so reads stop going through the stand-in.
    settleLoadedSections(current);
    settleLoadedSections(lastSaved?.state);
    settleLoadedSections(startTree);
    registerCommitted(current);
    readiness += 1;
    if (!sections.size) startTree = null;
    if (!warming && !hydrating) {
      if (!sectionNotifyQueued) {
        sectionNotifyQueued = true;
        queueMicrotask(() => {
          sectionNotifyQueued = false;
          notifyNow();
        });
      }
    }
    if (!hydrating) finishHydration();
  });

  function startHydration(): void {
    if (hydrationStarted || !sections.size) return;
    hydrationStarted = true;
    hydrating = true;
    const slice = (deadline?: { timeRemaining(): number }) => {
      const t0 = performance.now();
      const budget = () => Math.min(8, deadline ? deadline.timeRemaining() : 8);
      while (performance.now() - t0 < Math.max(1, budget())) {
        if (warming) {
          const r = warming.next();
          if (r.done) {
            warming = null;
            notifyNow();
            break;
          }
          continue;
        }
        const key = HYDRATION_ORDER.find((k) => sections.has(k));
        if (!key) break;
        const s = sections.get(key)!;
        if (s.parseOne()) {
          s.load("idle");
          if (key === "mails" && startTree && current === startTree) warming = digestSteps(current, now());
          else {
            notifyNow();
            break;
          }
        }
      }
      if (sections.size || warming) idle(slice, 150);
      else {
        hydrating = false;
        finishHydration();
      }
    };
    idle(slice, 150);
  }

  function finishHydration(): void {
    if (sections.size || warming) return;
    hydrating = false;
    markPerf("dv:hydrated");
    const waiters = hydrationWaiters;
    hydrationWaiters = [];
    for (const w of waiters) w();
  }

  function whenHydrated(): Promise<void> {
    if (!sections.size && !warming) return Promise.resolve();
    const p = new Promise<void>((resolve) => hydrationWaiters.push(resolve));
    if (!hydrationStarted && !hydrationTimer) {
      hydrationTimer = setTimeout(() => {
        hydrationTimer = null;
        startHydration();
      }, 1500);
    }
    return p;
  }

  function warmWhenIdle(make: () => Iterator<unknown>): void {
    const g = globalThis as { requestIdleCallback?: unknown };
    if (typeof g.requestIdleCallback !== "function") return;
    void whenHydrated().then(() => {
      let it: Iterator<unknown>;
      try {
        it = make();
      } catch (e) {
        console.error("Vorrechnen", e);
        return;
      }
      const run = (deadline?: { timeRemaining(): number }) => {
        const t0 = performance.now();
        const budget = Math.min(8, deadline ? deadline.timeRemaining() : 8);
        try {
          while (performance.now() - t0 < budget) if (it.next().done) return;
        } catch (e) {
          console.error("Vorrechnen", e);
          return;
        }
        idle(run, 1000);
      };
      idle(run, 1000);
    });
  }

  function peekSection(tree: object, key: string): unknown[] | undefined {
    return peekSectionOf(tree, key);
  }

  // ---------------------------------------------------------------- start

  function markPerf(name: string): void {
    try {
      performance.mark?.(name);
    } catch {
      /* marks are diagnostics only */
    }
  }

  function start(): void {
    setPendingCheck(pendingIn);
    markPerf("dv:state:start");
    const seeds = deps.seeds();
    const ignoreStored = deps.web && seeds.variant !== null && seeds.variant !== "gross";
    const readError = deps.stored.error ?? null;
    const outcome = ignoreStored
      ? ({ kind: "none" } as const)
      : readError
        ? ({ kind: "failed", error: readError } as const)
        : loadStored(deps.stored.snapshot, deps.stored.journal);
    if (outcome.kind === "loaded") {
      const l = outcome.loaded;
      mode = l.mode;
      known = l.known;
      current = l.state;
      seq = l.seq;
      for (const [k, s] of l.sections) if (s.pending) sections.set(k, s);
      if (sections.size) startTree = l.state;
      lastSaved = l.journalLoaded ? { mode, state: current, known } : null;
      lineCount = l.replayedLines;
      charCount = l.replayedChars;
      currentDigest = l.digest;
      applyDigest(current, l.digest ?? null, pendingIn);
      registerCommitted(current);
      if (lineCount > COMPACT_LINES || charCount > COMPACT_CHARS || l.singleLineWithLargeSection) requestCompaction();
    } else if (outcome.kind === "failed") {
      // The stored state exists but cannot be used. Never replace it silently
      // with demo or empty data: keep it aside, write nothing, and tell the user.
      loadFailure = { error: outcome.error, keptAt: null };
      mode = "real";
      current = emptyState();
      registerCommitted(current);
      const failure = loadFailure;
      reportStoredStateUnreadable(outcome.error, null);
      if (!deps.secondary && deps.keepAside) {
        deps
          .keepAside("unlesbar")
          .then((at) => {
            failure.keptAt = at;
            if (loadFailure === failure) reportStoredStateUnreadable(failure.error, at);
          })
          .catch((e) => console.error("Zustand nicht beiseitegelegt", e));
      }
    } else {
      mode = "demo";
      known = [];
      const initial = emptyState();
      if (seeds.seedReady()) {
        const t = seeds.variantSeed() ?? seeds.standardSeed();
        current = deps.web ? t : { ...t, signedIn: false };
      } else {
        current = initial;
        seeds
          .loadStandardSeed()
          .then(() => {
            // Only while nothing has replaced the empty start tree.
            if (current === initial) resetSignedOutKeepWeb();
          })
          .catch((e) => console.warn("Beispieldaten", errorText(e)));
      }
      registerCommitted(current);
    }
    try {
      performance.measure?.("dv:state", "dv:state:start");
    } catch {
      /* diagnostics only */
    }
  }

  function resetSignedOutKeepWeb(): void {
    const t = deps.seeds().standardSeed();
    reset(deps.web ? t : { ...t, signedIn: false }, "demo");
  }

  /** Web build: another tab saved the state; take it without listeners or a save. */
  function adoptWebState(text: string | null): void {
    if (!text) return;
    try {
      const tree = JSON.parse(text) as AppState;
      if (!acceptedVersion(tree)) return;
      current = upgradeState(tree);
      registerCommitted(current);
      notifyNow();
    } catch {
      /* another tab's half-written value: the next event brings the whole one */
    }
  }

  start();

  // ---------------------------------------------------------------- reads

  return {
    getState: () => current,
    subscribe(fn: () => void): () => void {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    onStateChange(fn: (prev: AppState, next: AppState, source: ChangeSource) => void): () => void {
      changeListeners.add(fn);
      return () => changeListeners.delete(fn);
    },
    readiness: () => readiness,
    mutate,
    mutateTracked,
    mutateSplit,
    revertSteps,
    applyExternal,
    undo,
    redo,
    undoThis,
    canUndo,
    canRedo,
    undoLabel,
    getMode: () => mode,
    startReal,
    startDemo,
    resetDemo,
    resetSignedOut,
    getKnown,
    setKnown,
    setReplica,
    adoptLeaderState,
    applyFromWindow,
    diffState,
    applyStatePatches,
    produceDraft,
    uid,
    persistNow,
    flush,
    holdSaves,
    peekSection,
    startHydration,
    whenHydrated,
    warmWhenIdle,
    /** Why the stored state could not be loaded, while the store runs without saving; null otherwise. */
    loadFailure: () => (loadFailure ? { ...loadFailure } : null),
    adoptWebState,
    /** Test and diagnostics view of the saving state. */
    saveInfo: () => ({ seq, lineCount, charCount, failing, compactionScheduled: compactTimer !== null, holds: holds.size }),
    dispose(): void {
      unlistenSections();
      cancelSave();
      if (compactTimer) clearTimeout(compactTimer);
      if (hydrationTimer) clearTimeout(hydrationTimer);
    },
  };
}
