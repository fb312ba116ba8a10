// The store's side of the lazy sections: the sections of the loaded tree that
// are still pending, their idle loading, the hydration waiters and warming in
// idle time. sections.ts holds the sections themselves.

import type { AppState } from "./records";
import { holdDigest, registerCommitted, releaseDigest, withoutHeldDigest } from "./indexes";
import { DIGEST_SECTIONS, digestSteps, sectionDigestSteps, type DigestSection } from "./digest";
import { HYDRATION_ORDER, onSectionLoaded, sectionOf, settleLoadedSections, type LazyKey, type Section } from "./sections";
import type { Idle } from "./saving";
import { afterPaint, backgroundPause } from "./backgroundPause";
import { firstFrameDrawn } from "./firstView";

export interface SectionHost {
  current(): AppState;
  /** The other trees the store holds (the saved one), whose stand-ins are swapped for plain lists too. */
  heldTrees(): (object | undefined)[];
  idle: Idle;
  now: () => number;
  notifyNow(): void;
  /** A section finished loading: selections must be computed again. */
  loaded(): void;
  markPerf(name: string): void;
  /** Runs `run` once the start's first view is on screen. */
  afterFirstView(run: () => void): void;
}

/** How long one task of a requested load parses stored lines: a line of about a megabyte takes 5–15 ms. */
const LOAD_SLICE_MS = 30;

export function createLazySections(host: SectionHost) {
  let startTree: AppState | null = null;
  const sections = new Map<LazyKey, Section>();
  let hydrationStarted = false;
  let hydrationTimer: ReturnType<typeof setTimeout> | null = null;
  let hydrationWaiters: (() => void)[] = [];
  let sectionNotifyQueued = false;
  let hydrating = false;
  let disposed = false;

  const unlisten = onSectionLoaded((key, _list, section) => {
    if (sections.get(key) !== section) return;
    sections.delete(key);
    // Put the plain list into the trees this store holds, so reads stop going through the stand-in.
    settleLoadedSections(host.current());
    for (const t of host.heldTrees()) settleLoadedSections(t);
    settleLoadedSections(startTree);
    registerCommitted(host.current());
    if ((DIGEST_SECTIONS as readonly string[]).includes(key)) holdWhileWorkedOut(key as DigestSection);
    host.loaded();
    if (!sections.size) startTree = null;
    if (!hydrating && !sectionNotifyQueued) {
      sectionNotifyQueued = true;
      queueMicrotask(() => {
        sectionNotifyQueued = false;
        host.notifyNow();
      });
    }
    if (!hydrating) finishHydration();
    // Once the last list is in, whichever way it came, what the first screens read of every
    // project (counts, states, booked times) is worked out in idle time on the tree then
    // current: a first visit of a large company's projects table finds it kept.
    if (!sections.size) warmWhenIdle(() => digestSteps(host.current(), host.now()));
  });

  function adopt(tree: AppState, loaded: Map<LazyKey, Section>): void {
    for (const [k, s] of loaded) if (s.pending) sections.set(k, s);
    if (sections.size) startTree = tree;
  }

  /**
   * A reset to `next`: sections whose stand-ins the new tree still holds are
   * loaded (the tree was built from the start tree and means to keep them);
   * the others are dropped and read as empty lists from then on.
   */
  function resetTo(next: AppState): void {
    if (!sections.size) return;
    const t = next as unknown as Record<string, unknown>;
    for (const [key, s] of [...sections]) {
      if (sectionOf(t[key]) === s) s.load("idle");
      else s.drop();
    }
    settleLoadedSections(next);
    sections.clear();
    startTree = null;
    hydrating = false;
    finishHydration();
  }

  function startHydration(): void {
    if (hydrationStarted || !sections.size) return;
    hydrationStarted = true;
    hydrating = true;
    const slice = (deadline?: { timeRemaining(): number }) => {
      const t0 = performance.now();
      const budget = () => Math.min(8, deadline ? deadline.timeRemaining() : 8);
      while (performance.now() - t0 < Math.max(1, budget())) {
        const key = HYDRATION_ORDER.find((k) => sections.has(k));
        if (!key) break;
        const s = sections.get(key)!;
        if (s.parseOne()) {
          s.load("idle");
          host.notifyNow();
          break;
        }
      }
      // Between slices the loading gives way to scrolling and typing, as the saves do: the lists
      // of a large state take seconds to come in, and their slices cost every other frame.
      if (sections.size) void backgroundPause().then(() => host.idle(slice, 150));
      else {
        hydrating = false;
        finishHydration();
      }
    };
    host.idle(slice, 150);
  }

  function finishHydration(): void {
    if (sections.size) return;
    hydrating = false;
    host.markPerf("dv:hydrated");
    const waiters = hydrationWaiters;
    hydrationWaiters = [];
    for (const w of waiters) w();
  }

  function whenHydrated(): Promise<void> {
    if (!sections.size) return Promise.resolve();
    const p = new Promise<void>((resolve) => hydrationWaiters.push(resolve));
    if (!hydrationStarted && !hydrationTimer) {
      hydrationTimer = setTimeout(() => {
        hydrationTimer = null;
        startHydration();
      }, 1500);
    }
    return p;
  }

  // Requests are served one after the other, in the order they came: the first view's list is
  // not slowed by a list a part beside it asked for a moment later.
  let loading: Promise<void> = Promise.resolve();

  /**
   * Loads the named sections that are still pending, a few stored lines per task, and settles once
   * they are in. A view that needs a large list waits for this behind its skeleton, instead of
   * reading the list in its first render, which parses all of it in one long task.
   */
  function loadSoon(keys: readonly LazyKey[]): Promise<void> {
    if (!keys.some((key) => sections.has(key))) return Promise.resolve();
    const turn = loading.then(() => loadNow(keys));
    loading = turn.catch(() => {});
    return turn;
  }

  async function loadNow(keys: readonly LazyKey[]): Promise<void> {
    await firstFrameDrawn();
    for (const key of keys) {
      const s = sections.get(key);
      if (!s) continue;
      let since = performance.now();
      while (s.pending && !s.parseOne()) {
        if (performance.now() - since >= LOAD_SLICE_MS) {
          await afterPaint();
          since = performance.now();
        }
      }
      s.load("idle");
    }
  }

  /**
   * A list the stored digest stands in for has come in: reading its values from the whole list
   * at once is one long task (a large company's mail: every project's counts in the sidebar), so
   * the digest goes on answering for it while they are worked out in idle slices, and the views
   * are told once they are kept. A change of the tree ends the digest's part at once. The slices
   * wait for the first view, whose render goes on between them and came later by their time, or
   * for every list to be in, should no view come.
   */
  function holdWhileWorkedOut(section: DigestSection): void {
    const tree = host.current();
    if (!holdDigest(tree, section)) return;
    const steps = sectionDigestSteps(tree, section, host.now());
    const release = () => {
      releaseDigest(tree, section);
      if (host.current() !== tree) return;
      host.loaded();
      host.notifyNow();
    };
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      runInIdleSlices(() => host.current() !== tree || !!withoutHeldDigest(() => steps.next().done), release);
    };
    host.afterFirstView(start);
    void whenHydrated().then(start);
  }

  /** Runs `make`'s steps once every list is in, in idle slices. */
  function warmWhenIdle(make: () => Iterator<unknown>): void {
    void whenHydrated().then(() => {
      if (disposed) return;
      let it: Iterator<unknown>;
      try {
        it = make();
      } catch (e) {
        console.error("Vorrechnen", e);
        return;
      }
      runInIdleSlices(() => !!it.next().done);
    });
  }

  /**
   * Calls `step` until it answers true, in idle slices of 8 ms that give way to scrolling and
   * typing as the loading's slices do, then `done` (also after a failed step). The page's web
   * view may have no idle callback; the store's idle then stands in with a plain task.
   */
  function runInIdleSlices(step: () => boolean, done: () => void = () => {}): void {
    const run = (deadline?: { timeRemaining(): number }) => {
      if (disposed) return;
      const t0 = performance.now();
      const budget = Math.min(8, deadline ? deadline.timeRemaining() : 8);
      try {
        while (performance.now() - t0 < Math.max(1, budget)) {
          if (step()) {
            done();
            return;
          }
        }
      } catch (e) {
        console.error("Vorrechnen", e);
        done();
        return;
      }
      void backgroundPause().then(() => host.idle(run, 1000));
    };
    host.idle(run, 1000);
  }

  return {
    adopt,
    resetTo,
    startHydration,
    whenHydrated,
    loadSoon,
    dispose(): void {
      disposed = true;
      unlisten();
      if (hydrationTimer) clearTimeout(hydrationTimer);
    },
  };
}
