// Intents: what a change means beyond its patches.
//
// Patches say which records left the tree, not why. Some consumers need the
// why: the file mirror must tell a node the user deleted (carry it to the
// disk) from one the program stopped managing (never touch the folder). A
// recipe states such meanings with `noteIntent` while it runs; the store
// keeps them with the change, so they travel with its patches through undo
// and redo, the journal and the forwarding of a secondary window, and tells
// the registered listeners once the change is committed. A recipe that throws,
// or an external recipe that answers false, commits nothing and tells nobody.

/** One meaning of a change. `undone` marks the intent as reverted (the change was undone). */
export interface ChangeIntent {
  kind: string;
  ids: string[];
  undone?: boolean;
}

export type IntentListener = (intents: readonly ChangeIntent[]) => void;

let collecting: ChangeIntent[] | null = null;
const listeners = new Set<IntentListener>();

/**
 * States an intent of the change being made. Outside a store change (a
 * domain function run on a plain tree) the listeners are told at once.
 */
export function noteIntent(intent: ChangeIntent): void {
  if (!intent.ids.length) return;
  if (collecting) collecting.push(intent);
  else announceIntents([intent]);
}

/** Runs `fn` collecting the intents it notes; nested collections stay with the outer one. */
export function collectIntents<T>(fn: () => T): { value: T; intents: ChangeIntent[] } {
  if (collecting) return { value: fn(), intents: [] };
  const mine: ChangeIntent[] = [];
  collecting = mine;
  try {
    return { value: fn(), intents: mine };
  } finally {
    collecting = null;
  }
}

/** The intents that revert these (for the undo entry of a change). */
export function invertIntents(intents: readonly ChangeIntent[]): ChangeIntent[] {
  return intents
    .slice()
    .reverse()
    .map((i) => (i.undone ? { kind: i.kind, ids: i.ids } : { kind: i.kind, ids: i.ids, undone: true }));
}

/** Called with the intents of every committed change (the wiring at start registers the domain's readers). */
export function onIntents(fn: IntentListener): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function announceIntents(intents: readonly ChangeIntent[]): void {
  if (!intents.length) return;
  for (const fn of [...listeners]) {
    try {
      fn(intents);
    } catch (e) {
      console.error("Absicht", e);
    }
  }
}

/** Keeps only well-formed intents (journal lines and other windows are outside input). */
export function cleanIntents(value: unknown): ChangeIntent[] {
  if (!Array.isArray(value)) return [];
  const out: ChangeIntent[] = [];
  for (const v of value) {
    if (!v || typeof v !== "object") continue;
    const { kind, ids, undone } = v as Record<string, unknown>;
    if (typeof kind !== "string" || !Array.isArray(ids)) continue;
    const clean = ids.filter((id): id is string => typeof id === "string");
    out.push(undone === true ? { kind, ids: clean, undone: true } : { kind, ids: clean });
  }
  return out;
}
