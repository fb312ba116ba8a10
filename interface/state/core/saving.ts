// Saving: the persistence queue of the store. Decides between a journal line
// and a whole snapshot, runs the saves one after the other through the
// platform, compacts the journal, holds saves for the window sync and reports
// failures and recovery.
//
// A journal line only makes sense on top of the lines before it. Each job
// therefore belongs to an epoch: a snapshot (or a whole save) opens one, and
// the lines after it build on it. When a job fails, the jobs still queued in
// its epoch are skipped and become one snapshot of the newest state, so a
// stored journal never holds a later change without an earlier one. Recovery
// is reported only once a job of a later epoch succeeded, that is once the
// stored state again holds everything.

import type { AppState } from "./records";
import { diffStateSteps } from "./patches";
import { digestDiff, digestSteps } from "./digest";
import { journalLineSteps, runSliced, snapshotParts, snapshotStream, streamSliced, type Digest, type JournalLine, type StateEnvelope, type StateMode } from "./snapshot";
import { isPendingList } from "./sections";
import { reportSaveFailure, reportSaveRecovered } from "./saveNotice";
import type { ChangeIntent } from "./intents";
import type { PlatformObject } from "../platform/platform";

export const COMPACT_LINES = 400;
export const COMPACT_CHARS = 2_000_000;
const COMPACT_DELAY = 2000;
const COMPACT_IDLE_WAIT = 10_000;
const HOLD_MS = 20_000;
const WEB_WHOLE_LIMIT = 20_000;

export type Idle = (cb: (deadline?: { timeRemaining(): number }) => void, timeout: number) => void;

export interface SavedState {
  mode: StateMode;
  state: AppState;
  known: string[];
}

export interface SavingDeps {
  platform: () => PlatformObject | null;
  web: boolean;
  saveDelay: number;
  now: () => number;
  idle: Idle;
  /** False in replica mode, in a secondary window and while the stored state must not be overwritten. */
  writes: () => boolean;
  /** The envelope of the current tree. */
  envelope: () => StateEnvelope;
  markPerf: (name: string) => void;
}

interface Job {
  epoch: number;
  run: () => Promise<void>;
}

/** More records than the browser saves whole: such a state is written as a snapshot in parts. */
export function isLargeState(state: AppState): boolean {
  return recordCount(state) > WEB_WHOLE_LIMIT;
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

export function createSaving(deps: SavingDeps) {
  let lastSaved: SavedState | null = null;
  let seq = 0;
  let lineCount = 0;
  let charCount = 0;
  let currentDigest: Digest | undefined;
  let digestOwed = false;
  let queue: Promise<void> = Promise.resolve();
  let failing = false;
  /** The epoch of the newest queued job; a snapshot or whole save opens the next. */
  let epoch = 0;
  /** Jobs queued and not yet run, by epoch. */
  const waiting = new Map<number, number>();
  /** Epochs whose chain broke: their remaining jobs are skipped. */
  const broken = new Set<number>();
  /** The newest epoch in which a job failed. */
  let failedEpoch = -1;
  let lastHanded: StateEnvelope | null = null;
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let compactTimer: ReturnType<typeof setTimeout> | null = null;
  let compactWanted = false;
  const holds = new Map<string, ReturnType<typeof setTimeout>>();
  /** The platform's journal may hold a snapshot or lines (cleared when the whole state moves to saveState). */
  let journalHolds = false;
  /** Intents of committed changes not yet written to a line. */
  let pendingIntents: ChangeIntent[] = [];

  function cancelSave(): void {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
  }

  function scheduleSave(): void {
    if (!deps.writes()) return;
    cancelSave();
    saveTimer = setTimeout(fireSave, deps.saveDelay);
  }

  function fireSave(): void {
    saveTimer = null;
    if (holds.size) {
      saveTimer = setTimeout(fireSave, deps.saveDelay);
      return;
    }
    deps.markPerf("dv:save");
    persist(deps.envelope(), {});
  }

  function enqueue(job: Job): Promise<void> {
    waiting.set(job.epoch, (waiting.get(job.epoch) ?? 0) + 1);
    queue = queue.then(async () => {
      const left = (waiting.get(job.epoch) ?? 1) - 1;
      if (left) waiting.set(job.epoch, left);
      else waiting.delete(job.epoch);
      if (broken.has(job.epoch)) return;
      try {
        await job.run();
        if (failing && job.epoch > failedEpoch) {
          failing = false;
          reportSaveRecovered();
        }
      } catch (e) {
        console.error("Zustand nicht gespeichert", e);
        failed(job.epoch);
        const loud = !failing;
        failing = true;
        reportSaveFailure(e, loud, retry);
      }
    });
    return queue;
  }

  function failed(jobEpoch: number): void {
    broken.add(jobEpoch);
    failedEpoch = Math.max(failedEpoch, jobEpoch);
    if (jobEpoch !== epoch) return; // a later snapshot is queued and covers everything
    const skipped = waiting.get(jobEpoch) ?? 0;
    if (skipped && lastSaved && deps.writes()) {
      // The queued lines build on the one that failed: write their newest state whole.
      writeSnapshot({ format: 1, mode: lastSaved.mode, state: lastSaved.state, known: lastSaved.known, savedAt: new Date(deps.now()).toISOString() });
    } else {
      lastSaved = null; // the next save writes a snapshot
    }
  }

  function retry(): void {
    if (lastHanded && deps.writes()) persist(lastHanded, { snapshot: true });
  }

  async function computeDigest(state: AppState): Promise<Digest> {
    try {
      return await runSliced(digestSteps(state, deps.now()));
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
      lastSaved = null;
      pendingIntents = [];
      epoch += 1;
      enqueue({
        epoch,
        run: async () => {
          // The new store first: the old one is cleared only once the whole
          // state is written and read back (saveState rejects otherwise). The
          // browser keeps sample data as the bare tree; an account's state keeps
          // its envelope, or a reload would take it for sample data.
          await platform.saveState(JSON.stringify(deps.web && env.mode !== "real" ? env.state : env));
          if (journal?.clear && journalHolds) {
            await journal.clear();
            journalHolds = false;
          }
        },
      });
      return;
    }
    if (!lastSaved || opts.snapshot) {
      writeSnapshot(env);
      return;
    }
    const line: Omit<JournalLine, "seq"> & { seq?: number } = {};
    // The trees are never changed in place: the job works out their patches when it runs, in
    // slices (a drop of thousands of files makes a diff of tens of milliseconds).
    const previous = lastSaved.state;
    if (env.mode !== lastSaved.mode) line.mode = env.mode;
    if (pendingIntents.length) {
      line.intents = pendingIntents;
      pendingIntents = [];
    }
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
    const changed = env.state !== previous;
    let digestDue = false;
    if (opts.light) {
      if (changed) digestOwed = true;
    } else {
      digestDue = changed || digestOwed;
      digestOwed = false;
    }
    lastSaved = { mode: env.mode, state: env.state, known: newKnown };
    const carries = () => Boolean(line.patches || line.mode || line.known || line.knownAdd || line.knownDel || line.digest || line.intents);
    if (!carries() && !digestDue && !changed) return;
    enqueue({
      epoch,
      run: async () => {
        if (changed) {
          const patches = await runSliced(diffStateSteps(previous, env.state));
          if (patches.length) line.patches = patches;
        }
        if (digestDue) {
          const d = await computeDigest(env.state);
          const diff = digestDiff(currentDigest, d);
          currentDigest = d;
          if (Object.keys(diff).length) line.digest = diff;
        }
        if (!carries()) return;
        seq += 1;
        line.seq = seq;
        const text = await runSliced(journalLineSteps(line as JournalLine));
        lineCount += 1;
        charCount += text.length;
        await journal.append([text]);
        journalHolds = true;
        if (lineCount > COMPACT_LINES || charCount > COMPACT_CHARS) requestCompaction();
      },
    });
  }

  function writeSnapshot(env: StateEnvelope): void {
    const platform = deps.platform();
    const journal = platform?.journal;
    if (!platform || !journal) return;
    lastSaved = { mode: env.mode, state: env.state, known: env.known ?? [] };
    pendingIntents = [];
    lineCount = 0;
    charCount = 0;
    epoch += 1;
    enqueue({
      epoch,
      run: async () => {
        const at = seq;
        const d = await computeDigest(env.state);
        currentDigest = d;
        const full = { ...env, seq: at, digest: d };
        // Before anything was written or loaded, lines in the stored journal
        // belong to no snapshot of ours: a snapshot without a number drops them.
        const covers = at === 0 ? null : at;
        // Where the store takes the parts as they come, each line is let go once written.
        if (journal.snapshotStream) await journal.snapshotStream(streamSliced(snapshotStream(full)), covers);
        else await journal.snapshot(await runSliced(snapshotParts(full)), covers);
        journalHolds = true;
        if (deps.web) await platform.dropWholeState?.();
      },
    });
  }

  function requestCompaction(): void {
    if (!deps.writes() || compactTimer) return;
    compactWanted = true;
    compactTimer = setTimeout(() => {
      deps.idle(() => {
        compactTimer = null;
        if (!compactWanted || !deps.writes()) return;
        if (holds.size) {
          compactWanted = false;
          requestCompaction();
          return;
        }
        compactWanted = false;
        if (lastSaved) writeSnapshot({ format: 1, mode: lastSaved.mode, state: lastSaved.state, known: lastSaved.known, savedAt: new Date(deps.now()).toISOString() });
      }, COMPACT_IDLE_WAIT);
    }, COMPACT_DELAY);
  }

  function persistNow(): Promise<void> {
    if (!deps.writes()) return Promise.resolve();
    persist(deps.envelope(), { light: true });
    scheduleSave();
    return queue;
  }

  async function flush(): Promise<void> {
    if (!deps.writes()) return;
    if (saveTimer) {
      cancelSave();
      persist(deps.envelope(), {});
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

  function cancelCompaction(): void {
    if (compactTimer) clearTimeout(compactTimer);
    compactTimer = null;
    compactWanted = false;
  }

  return {
    scheduleSave,
    cancelSave,
    persist,
    requestCompaction,
    cancelCompaction,
    persistNow,
    flush,
    holdSaves,
    /** Keeps the intents of a committed change for the next journal line. */
    noteIntents(intents: readonly ChangeIntent[]): void {
      if (intents.length && deps.writes()) pendingIntents.push(...intents);
    },
    /** The state the stored snapshot and journal describe, when known. */
    savedTree: (): AppState | undefined => lastSaved?.state,
    /** The next save works out the digest and writes it, even when the tree has not changed. */
    oweDigest(): void {
      digestOwed = true;
      scheduleSave();
    },
    /** What the start loaded: the stored state, its sequence number, counts and digest. */
    adoptLoaded(l: { saved: SavedState | null; seq: number; lines: number; chars: number; digest?: Digest }): void {
      lastSaved = l.saved;
      journalHolds = l.saved !== null;
      seq = l.seq;
      lineCount = l.lines;
      charCount = l.chars;
      currentDigest = l.digest;
      if (lineCount > COMPACT_LINES || charCount > COMPACT_CHARS) requestCompaction();
    },
    info: () => ({ seq, lineCount, charCount, failing, compactionScheduled: compactTimer !== null, holds: holds.size }),
    dispose(): void {
      cancelSave();
      cancelCompaction();
    },
  };
}
