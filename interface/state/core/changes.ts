// Changes and undo: labelled undoable changes, external changes, the undo and
// redo stacks, and the forwarding of a secondary window's changes.
//
// Every change runs its recipe on a draft while collecting the intents it
// notes (intents.ts). The undo entry keeps the inverse patches together with
// the inverted intents, so that undo and redo carry the change's meaning as
// well as its records. Undo and redo apply the stored patches and take the
// patches of the opposite direction from that same application: no diff of
// the trees, no copy beyond the records the patches touch.

import type { AppState } from "./records";
import { applyStatePatches, applyToCopy, diffState, produceDraft, type StatePatch } from "./patches";
import { collectIntents, invertIntents, noteIntent, type ChangeIntent } from "./intents";

export type ChangeSource = "mutate" | "external" | "remote" | "undo" | "redo" | "reset";
export type Recipe<R = unknown> = (draft: AppState) => R;

export interface UndoEntry {
  label: string;
  /** The patches that lead back (undo stack) or forward again (redo stack). */
  patches: StatePatch[];
  /** The intents to announce when the entry is applied. */
  intents: ChangeIntent[];
  /** The undo step the entry's changes belong to (see `MutateOptions.undoStep`). */
  undoStep?: string;
}

export interface MutateOptions {
  undoable?: boolean;
  /** true: notify on the next frame; "silent": notify nobody. */
  quiet?: boolean | "silent";
  /**
   * Changes that name the same step and follow one another on the undo stack are undone as one:
   * work too large for one task of the page's thread is committed in slices.
   */
  undoStep?: string;
}

/** The window sync's side of a secondary window. */
export interface ReplicaProxy {
  forward(source: "mutate" | "external", label: string, patches: StatePatch[], undoable: boolean, intents?: ChangeIntent[], undoStep?: string): void;
  undo(): unknown;
  redo(): unknown;
  history(): { canUndo: boolean; canRedo: boolean; undoLabel?: string };
}

export const UNDO_LIMIT = 100;

/** What the changes need of the store around them. */
export interface ChangeHost {
  current(): AppState;
  replica(): ReplicaProxy | null;
  commit(next: AppState, source: ChangeSource, quiet: boolean | "silent" | undefined, intents: readonly ChangeIntent[]): void;
}

/** Runs a recipe on a draft, collecting its intents; a recipe that throws leaves nothing behind. */
function run<R>(tree: AppState, recipe: (draft: AppState) => R): { next: AppState; result: R; intents: ChangeIntent[] } {
  const { value, intents } = collectIntents(() => produceDraft(tree, recipe));
  return { next: value.next, result: value.result, intents };
}

export function createChanges(host: ChangeHost) {
  let undoStack: UndoEntry[] = [];
  let redoStack: UndoEntry[] = [];

  function pushUndo(label: string, patches: StatePatch[], intents: ChangeIntent[], undoStep?: string): void {
    redoStack = [];
    const top = undoStack[undoStack.length - 1];
    if (undoStep !== undefined && top?.undoStep === undoStep) {
      // The later slice is undone first.
      top.patches = [...patches, ...top.patches];
      top.intents = [...invertIntents(intents), ...top.intents];
      return;
    }
    const entry: UndoEntry = { label, patches, intents: invertIntents(intents) };
    if (undoStep !== undefined) entry.undoStep = undoStep;
    undoStack.push(entry);
    if (undoStack.length > UNDO_LIMIT) undoStack.shift();
  }

  function mutate(label: string, recipe: Recipe, options: MutateOptions = {}): void {
    const undoable = options.undoable !== false;
    const current = host.current();
    const { next, intents } = run(current, recipe);
    if (next === current) return;
    const replica = host.replica();
    if (replica) {
      replica.forward("mutate", label, diffState(current, next), undoable, intents, options.undoStep);
      host.commit(next, "mutate", options.quiet, intents);
      return;
    }
    if (undoable) {
      const back = diffState(next, current);
      if (back.length) pushUndo(label, back, intents, options.undoStep);
    }
    host.commit(next, "mutate", options.quiet, intents);
  }

  function mutateTracked(label: string, recipe: Recipe): StatePatch[] {
    const current = host.current();
    const { next, intents } = run(current, recipe);
    if (next === current) return [];
    const back = diffState(next, current);
    const replica = host.replica();
    if (replica) replica.forward("mutate", label, diffState(current, next), true, intents);
    else if (back.length) pushUndo(label, back, intents);
    host.commit(next, "mutate", undefined, intents);
    return back;
  }

  function mutateSplit(label: string, first: Recipe, second: (draft: AppState, undo: StatePatch[]) => unknown): StatePatch[] {
    const current = host.current();
    const a = run(current, first);
    const back = a.next === current ? [] : diffState(a.next, current);
    const b = run(a.next, (d) => second(d, back));
    if (b.next === current) return back;
    const replica = host.replica();
    if (replica) {
      if (a.next !== current) replica.forward("mutate", label, diffState(current, a.next), true, a.intents);
      if (b.next !== a.next) replica.forward("external", "", diffState(a.next, b.next), false, b.intents);
    } else if (back.length) pushUndo(label, back, a.intents);
    host.commit(b.next, "mutate", back.length === 0, [...a.intents, ...b.intents]);
    return back;
  }

  function revertSteps(label: string, steps: StatePatch[][]): void {
    const flat = steps.slice().reverse().flat();
    mutate(label, (d) => applyStatePatches(d, flat));
  }

  function applyExternal(recipe: Recipe): void {
    const current = host.current();
    const { next, result, intents } = run(current, recipe);
    if (result === false || next === current) return;
    const replica = host.replica();
    if (replica) replica.forward("external", "", diffState(current, next), false, intents);
    host.commit(next, "external", undefined, intents);
  }

  function step(from: UndoEntry[], to: UndoEntry[], source: "undo" | "redo"): string | undefined {
    const entry = from.pop();
    if (!entry) return undefined;
    const current = host.current();
    const { next, inverse } = applyToCopy(current, entry.patches);
    if (next !== current) {
      to.push({ label: entry.label, patches: inverse, intents: invertIntents(entry.intents) });
      host.commit(next, source, undefined, entry.intents);
    }
    return entry.label;
  }

  function undo(): string | undefined {
    const replica = host.replica();
    if (replica) {
      replica.undo();
      return undefined;
    }
    return step(undoStack, redoStack, "undo");
  }

  function redo(): string | undefined {
    const replica = host.replica();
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
      mutate(entry.label, (d) => {
        applyStatePatches(d, entry.patches);
        for (const i of entry.intents) noteIntent(i);
      });
    };
  }

  /** A secondary window's change, applied in the main window (which records the undo entry and saves); `undoStep` as in `MutateOptions`. */
  function applyFromWindow(source: string, label: string, patches: StatePatch[], undoable: boolean, intents: readonly ChangeIntent[] = [], undoStep?: string): void {
    const recipe = (d: AppState) => {
      applyStatePatches(d, patches);
      for (const i of intents) noteIntent(i);
    };
    if (source === "external") applyExternal(recipe);
    else mutate(label, recipe, { undoable, undoStep });
  }

  const replicaHistory = () => host.replica()?.history();

  return {
    mutate,
    mutateTracked,
    mutateSplit,
    revertSteps,
    applyExternal,
    undo,
    redo,
    undoThis,
    applyFromWindow,
    canUndo: () => replicaHistory()?.canUndo ?? undoStack.length > 0,
    canRedo: () => replicaHistory()?.canRedo ?? redoStack.length > 0,
    undoLabel: () => {
      const h = replicaHistory();
      return h ? h.undoLabel : undoStack[undoStack.length - 1]?.label;
    },
    /** Empties both stacks (resets, replica mode). */
    clearHistory(): void {
      undoStack = [];
      redoStack = [];
    },
  };
}
