// `store`: the page's one store (see storeCore.ts for the behaviour).
//
// Importing this module starts the store: it takes the stored state that the
// interface start handed over (stored.ts), rebuilds the tree, and from then on
// saves through the page's platform object. So the start must set the
// platform (platform.ts), wire the domain library (state/wire.ts) and hand
// over the stored state before importing it. The page's own events (unload,
// the web build's storage event) are connected by the start as well
// (`connectPage` in shell/boot.ts): this module touches no page globals.

import { useRef, useSyncExternalStore } from "react";
import type { AppState } from "./records";
import { createStore } from "./storeCore";
import { getPlatform } from "../platform/platform";
import { seedSource } from "./seeds";
import { isSecondaryWindow, takeStoredJournal, takeStoredReadError, takeStoredRepair, takeStoredSnapshot, takeStoredUnavailable } from "./stored";

export type { ChangeSource, MutateOptions, Recipe, ReplicaProxy, UndoEntry } from "./storeCore";
export type { StatePatch, PathStep, StatePath } from "./patches";

declare const __DROVANTA_TARGET__: "desktop" | "web" | undefined;

function isWebBuild(): boolean {
  const p = getPlatform();
  if (p) return p.kind === "web";
  return typeof __DROVANTA_TARGET__ !== "undefined" && __DROVANTA_TARGET__ === "web";
}

const store = createStore({
  platform: getPlatform,
  stored: {
    snapshot: takeStoredSnapshot(),
    journal: takeStoredJournal(),
    error: takeStoredReadError(),
    unavailable: takeStoredUnavailable(),
    repair: takeStoredRepair(),
  },
  seeds: seedSource,
  web: isWebBuild(),
  // A project or scope window of the desktop host never writes the stored state.
  secondary: isSecondaryWindow(),
});

export const {
  getState,
  subscribe,
  onStateChange,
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
  getMode,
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
  listsReady,
  loadFailure,
  saveInfo,
  adoptWebState,
} = store;

// ---------------------------------------------------------------- view hooks

export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, k) || !Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  }
  return true;
}

/** The current tree; re-renders on every change. */
export function useAppState(): AppState {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}

/** The selector's value; re-renders only when it changes by `equal`. */
export function useSelect<T>(selector: (state: AppState) => T, equal: (a: T, b: T) => boolean = shallowEqual): T {
  const memo = useRef<{ tree?: AppState; ready?: number; selector?: (s: AppState) => T; value?: T; has: boolean }>({ has: false });
  const read = () => {
    const tree = store.getState();
    const ready = store.readiness();
    const m = memo.current;
    if (m.has && m.tree === tree && m.ready === ready && m.selector === selector) return m.value as T;
    const next = selector(tree);
    const value = m.has && equal(m.value as T, next) ? (m.value as T) : next;
    memo.current = { tree, ready, selector, value, has: true };
    return value;
  };
  return useSyncExternalStore(store.subscribe, read, read);
}

/** The current tree, re-rendering only when the selector's value changes. */
export function useStateOf<T>(selector: (state: AppState) => T): AppState {
  useSelect(selector);
  return store.getState();
}
