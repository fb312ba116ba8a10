// The store of one window: the one state tree, its commits and notifications,
// resets, replica mode for secondary windows and the start from the stored
// state. The parts live beside it: changes and undo (changes.ts), the
// persistence queue (saving.ts) and the lazy sections of the loaded tree
// (lazySections.ts).
//
// `createStore` builds an instance over explicit dependencies (tests use
// fakes); store.ts is the page's one instance.

import type { AppState } from "./records";
import { emptyState } from "./records";
import { uid } from "./ids";
import { applyStatePatches, diffState, produceDraft } from "./patches";
import { applyDigest, registerCommitted, setPendingCheck } from "./indexes";
import { loadStored, type StateEnvelope, type StateMode, type StoredSnapshot } from "./snapshot";
import { isLazyKey, isPendingList, peekSection as peekSectionOf } from "./sections";
import { upgradeState, acceptedVersion } from "./upgrade";
import type { PlatformObject, StateRepair } from "../platform/platform";
import type { SeedSource } from "./seeds";
import { clearStoredStateUnreadable, reportStoredStateRepaired, reportStoredStateUnreadable } from "./saveNotice";
import { announceIntents, type ChangeIntent } from "./intents";
import { createChanges, type ChangeSource, type ReplicaProxy } from "./changes";
import { createSaving, isLargeState, type Idle } from "./saving";
import { afterFirstView } from "./firstView";
import { backgroundPause } from "./backgroundPause";
import { createLazySections } from "./lazySections";

export type { ChangeSource, MutateOptions, Recipe, ReplicaProxy, UndoEntry } from "./changes";
export { UNDO_LIMIT } from "./changes";
export { COMPACT_CHARS, COMPACT_LINES } from "./saving";

export interface StoreDeps {
  platform: () => PlatformObject | null;
  stored: {
    snapshot: StoredSnapshot;
    journal: string[] | null;
    /** The stored state was read but cannot be used. */
    error?: string | null;
    /** Reading the stored state failed (the platform call itself): start without it. */
    unavailable?: string | null;
    /** The host answered a backup or set damaged files aside while loading. */
    repair?: StateRepair | null;
  };
  seeds: () => SeedSource;
  /** The browser build. */
  web: boolean;
  /** A project or scope window: it never writes the stored state. */
  secondary: boolean;
  saveDelay?: number;
  now?: () => number;
  /** Runs work once the page's first view is on screen (the page's own signal unless given). */
  afterFirstView?: (run: () => void) => void;
}

const COALESCE_MS = 100;
/** The quiet of the user's input the first save of a large demo set waits for after the first view. */
const FIRST_SAVE_QUIET = { quietMs: 2000, longestMs: 30_000 };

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

function markPerf(name: string): void {
  try {
    performance.mark?.(name);
  } catch {
    /* marks are diagnostics only */
  }
}

export type Store = ReturnType<typeof createStore>;

export function createStore(deps: StoreDeps) {
  const now = deps.now ?? (() => Date.now());
  const idle = idleCallback();

  let current: AppState = emptyState();
  let mode: StateMode = "demo";
  let known: string[] = [];
  const subscribers = new Set<() => void>();
  const changeListeners = new Set<(prev: AppState, next: AppState, source: ChangeSource) => void>();
  let readiness = 0;
  let replica: ReplicaProxy | null = null;
  let notifyPending = false;
  /** Set when the stored state could not be read: nothing is written until the user starts anew. */
  let loadFailure: { error: string; keptAt: string | null } | null = null;
  /** Set when reading the stored state failed: the start goes on without it and overwrites nothing until a reset. */
  let readUnavailable = false;

  const writes = () => !replica && !deps.secondary && !loadFailure && !readUnavailable;

  const saving = createSaving({
    platform: deps.platform,
    web: deps.web,
    saveDelay: deps.saveDelay ?? (deps.web ? 120 : 400),
    now,
    idle,
    writes,
    envelope: () => envelopeNow(),
    markPerf,
  });

  const lazy = createLazySections({
    current: () => current,
    heldTrees: () => [saving.savedTree()],
    idle,
    now,
    notifyNow: () => notifyNow(),
    loaded: () => {
      readiness += 1;
    },
    markPerf,
    afterFirstView: (run) => (deps.afterFirstView ?? afterFirstView)(run),
  });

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

  function commit(next: AppState, source: ChangeSource, quiet?: boolean | "silent", intents: readonly ChangeIntent[] = []): void {
    const prev = current;
    current = next;
    registerCommitted(next);
    announceIntents(intents);
    saving.noteIntents(intents);
    saving.scheduleSave();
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

  const changes = createChanges({ current: () => current, replica: () => replica, commit });

  // ---------------------------------------------------------------- resets

  function reset(tree: AppState, nextMode: StateMode): void {
    lazy.resetTo(tree);
    if (loadFailure) {
      loadFailure = null;
      clearStoredStateUnreadable();
    }
    readUnavailable = false;
    mode = nextMode;
    known = [];
    changes.clearHistory();
    commit(tree, "reset");
    saving.cancelSave();
    if (writes()) saving.persist(envelopeNow(), { snapshot: true });
  }

  function startReal(tree: AppState): void {
    reset(tree, "real");
  }

  async function demoTree(): Promise<AppState> {
    const seeds = deps.seeds();
    const v = (await seeds.variantSeedSliced?.()) ?? seeds.variantSeed();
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
    saving.cancelSave();
    // Only the main window ever writes the stored state, compaction included.
    saving.cancelCompaction();
    changes.clearHistory();
  }

  function adoptLeaderState(tree: AppState): void {
    if (tree === current) {
      notifySoon();
      return;
    }
    commit(tree, "remote");
  }

  // ---------------------------------------------------------------- known list

  const getKnown = () => new Set(known);
  function setKnown(ids: Iterable<string>): void {
    known = [...ids];
    saving.scheduleSave();
  }

  function envelopeNow(): StateEnvelope {
    return { format: 1, mode, state: current, known, savedAt: new Date(now()).toISOString() };
  }

  // ---------------------------------------------------------------- start

  function pendingIn(tree: object, key: string): boolean {
    return isPendingList((tree as Record<string, unknown>)[key]);
  }

  function start(): void {
    setPendingCheck(pendingIn);
    markPerf("dv:state:start");
    const seeds = deps.seeds();
    const ignoreStored = deps.web && seeds.variant !== null && seeds.variant !== "gross";
    const readError = deps.stored.error ?? null;
    const unavailable = deps.stored.unavailable ?? null;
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
      lazy.adopt(l.state, l.sections);
      saving.adoptLoaded({
        saved: l.journalLoaded ? { mode, state: current, known } : null,
        seq: l.seq,
        lines: l.replayedLines,
        chars: l.replayedChars,
        digest: l.digest,
      });
      applyDigest(current, l.digest ?? null, pendingIn);
      registerCommitted(current);
      announceIntents(l.intents);
      if (l.singleLineWithLargeSection) saving.requestCompaction();
      // Without its digest (never saved since it was loaded, or written before the digest
      // existed) every start reads the stored lists for the first screen's counts. Once they
      // are in, the digest is worked out and written on its own.
      if (!l.digest && l.sections.size && writes()) void lazy.whenHydrated().then(() => saving.oweDigest());
      // The damaged snapshot is gone; until a whole snapshot replaces it, every start would
      // fall back to the same backup and lose what this run adds.
      if (deps.stored.repair?.backup && writes()) saving.persist(envelopeNow(), { snapshot: true });
    } else if (outcome.kind === "failed") {
      // The stored state exists but cannot be used. Never replace it silently
      // with demo or empty data: keep it aside, write nothing, and tell the user.
      loadFailure = { error: outcome.error, keptAt: null };
      mode = "real";
      current = emptyState();
      registerCommitted(current);
      const failure = loadFailure;
      reportStoredStateUnreadable(outcome.error, null);
      const keep = deps.platform()?.keepState;
      if (!deps.secondary && keep) {
        keep("unlesbar")
          .then((at) => {
            failure.keptAt = at;
            if (loadFailure === failure) reportStoredStateUnreadable(failure.error, at);
          })
          .catch((e) => console.error("Zustand nicht beiseitegelegt", e));
      }
    } else {
      // Nothing stored, or it could not be read at all: start from the demo
      // seed. After a failed read the stored state may well exist, so nothing
      // is written over it until the user starts anew.
      if (unavailable && !ignoreStored) {
        readUnavailable = true;
        console.warn("Gespeicherter Zustand nicht erreichbar", unavailable);
      }
      mode = "demo";
      known = [];
      const initial = emptyState();
      let installed = false;
      if (seeds.seedReady()) {
        const t = seeds.variantSeed() ?? seeds.standardSeed();
        current = deps.web ? t : { ...t, signedIn: false };
        installed = true;
      } else {
        current = initial;
        seeds
          .loadStandardSeed()
          .then(() => {
            // Only while nothing has replaced the empty start tree.
            if (current === initial) {
              const t = deps.seeds().standardSeed();
              if (readUnavailable) commit(deps.web ? t : { ...t, signedIn: false }, "reset");
              else reset(deps.web ? t : { ...t, signedIn: false }, "demo");
            }
          })
          .catch((e) => console.warn("Beispieldaten", errorText(e)));
      }
      registerCommitted(current);
      // An installed demo set is saved, so the next start finds it: a small one at once, a large
      // one once the first view is up and the user's input has been quiet for a moment (its
      // garbage brings a major collection). Any save before then writes it whole with the change
      // that asked for it; a start closed earlier builds the set again.
      if (installed && !readUnavailable && writes()) {
        if (!isLargeState(current)) saving.persist(envelopeNow(), { snapshot: true });
        else {
          (deps.afterFirstView ?? afterFirstView)(() =>
            void backgroundPause(FIRST_SAVE_QUIET).then(() => {
              if (!saving.savedTree() && writes()) saving.persist(envelopeNow(), { snapshot: true });
            }),
          );
        }
      }
    }
    if (deps.stored.repair && !deps.secondary) reportStoredStateRepaired(deps.stored.repair);
    try {
      performance.measure?.("dv:state", "dv:state:start");
    } catch {
      /* diagnostics only */
    }
  }

  /** Web build: another tab saved the state; take it without listeners or a save. */
  function adoptWebState(text: string | null): void {
    if (!text) return;
    try {
      const parsed = JSON.parse(text) as AppState | { format?: unknown; mode?: StateMode; state?: AppState };
      const envelope = parsed && typeof parsed === "object" && "format" in parsed ? (parsed as { mode?: StateMode; state?: AppState }) : null;
      const tree = (envelope ? envelope.state : parsed) as AppState;
      if (!acceptedVersion(tree)) return;
      if (envelope) mode = envelope.mode === "real" ? "real" : "demo";
      current = upgradeState(tree);
      registerCommitted(current);
      notifyNow();
    } catch {
      /* another tab's half-written value: the next event brings the whole one */
    }
  }

  start();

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
    mutate: changes.mutate,
    mutateTracked: changes.mutateTracked,
    mutateSplit: changes.mutateSplit,
    revertSteps: changes.revertSteps,
    applyExternal: changes.applyExternal,
    undo: changes.undo,
    redo: changes.redo,
    undoThis: changes.undoThis,
    canUndo: changes.canUndo,
    canRedo: changes.canRedo,
    undoLabel: changes.undoLabel,
    getMode: () => mode,
    startReal,
    startDemo,
    resetDemo,
    resetSignedOut,
    getKnown,
    setKnown,
    setReplica,
    adoptLeaderState,
    applyFromWindow: changes.applyFromWindow,
    diffState,
    applyStatePatches,
    produceDraft,
    uid,
    persistNow: saving.persistNow,
    flush: saving.flush,
    holdSaves: saving.holdSaves,
    peekSection: (tree: object, key: string): unknown[] | undefined => peekSectionOf(tree, key),
    startHydration: lazy.startHydration,
    whenHydrated: lazy.whenHydrated,
    /** Settles once the named lists of the stored state are in, loading them a slice per task. */
    listsReady: (keys: readonly string[]): Promise<void> => lazy.loadSoon(keys.filter(isLazyKey)),
    /** Why the stored state could not be loaded, while the store runs without saving; null otherwise. */
    loadFailure: () => (loadFailure ? { ...loadFailure } : null),
    adoptWebState,
    /** Test and diagnostics view of the saving state. */
    saveInfo: saving.info,
    dispose(): void {
      lazy.dispose();
      saving.dispose();
    },
  };
}
