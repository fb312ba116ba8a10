// The hand-over of the stored state from the interface start to the store.
//
// The start reads the snapshot and journal through the platform object before
// the store module is imported, and parks them here; the store takes each of
// them once when it starts. Two failures are told apart: a stored state that
// was read but cannot be decoded (`error`, for example a damaged gzip answer)
// is unreadable and must be kept; a platform call that failed (`unavailable`)
// says nothing about the stored state, and the start goes on without it.

import type { StateRepair } from "../platform/platform";
import type { StoredSnapshot } from "./snapshot";

let snapshot: StoredSnapshot = null;
let repair: StateRepair | null = null;
let journal: string[] | null = null;
let readError: string | null = null;
let unavailable: string | null = null;
let secondary = false;

/**
 * Called by the interface start once it has read the stored state.
 * `journal` is null when no journal was read (no journal on the platform, or
 * no snapshot, in which case the journal is not read at all).
 */
export function handOverStored(stored: {
  snapshot: StoredSnapshot;
  journal?: string[] | null;
  error?: unknown;
  unavailable?: unknown;
  repair?: StateRepair | null;
  /** A project or scope window of the desktop host: its store never writes the stored state. */
  secondary?: boolean;
}): void {
  secondary = stored.secondary === true;
  snapshot = stored.snapshot ?? null;
  repair = stored.repair ?? null;
  journal = stored.journal ?? null;
  readError = stored.error === undefined || stored.error === null ? null : errorString(stored.error);
  unavailable = stored.unavailable === undefined || stored.unavailable === null ? null : errorString(stored.unavailable);
}

function errorString(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** Whether the page is a secondary window that never writes the stored state. */
export function isSecondaryWindow(): boolean {
  return secondary;
}

/** Whether a stored state was handed over. */
export function hasStoredState(): boolean {
  return snapshot !== null;
}

/** The stored snapshot, once; every later call answers null. */
export function takeStoredSnapshot(): StoredSnapshot {
  const s = snapshot;
  snapshot = null;
  return s;
}

/** The journal lines read at start, once; null when none were read. */
export function takeStoredJournal(): string[] | null {
  const j = journal;
  journal = null;
  return j;
}

/** Why the stored state could not be read at start, once; null when it could (or there was none). */
export function takeStoredReadError(): string | null {
  const e = readError;
  readError = null;
  return e;
}

/** Why reading the stored state failed at start (the platform call), once; null when it did not. */
export function takeStoredUnavailable(): string | null {
  const e = unavailable;
  unavailable = null;
  return e;
}

/** What the host mended while loading the stored state, once; null when nothing was damaged. */
export function takeStoredRepair(): StateRepair | null {
  const r = repair;
  repair = null;
  return r && (r.backup !== null || r.setAside.length > 0) ? r : null;
}
