// A shown clock: it ticks on the boundaries of its interval (a seconds clock on the full second,
// so the digits change together with the wall clock and never twice a second), and not at all
// while the page is hidden; shown again, it ticks at once and goes on from there.

export interface ClockEnv {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  hidden(): boolean;
  /** Calls `listener` when the page is hidden or shown; answers the unsubscribe. */
  onVisibility(listener: () => void): () => void;
}

export const pageClockEnv: ClockEnv = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  onVisibility: (listener) => {
    if (typeof document === 'undefined') return () => {};
    document.addEventListener('visibilitychange', listener);
    return () => document.removeEventListener('visibilitychange', listener);
  },
};

/** Milliseconds from `now` to the next multiple of `interval` since the epoch (never 0). */
export function untilBoundary(now: number, interval: number): number {
  return interval - (((now % interval) + interval) % interval) || interval;
}

// A timer can fire a little early; waking just after the boundary keeps the tick on its own side.
const SLACK_MS = 4;

/** Calls `tick(now)` on every boundary of `interval` while the page is shown; answers the stop. */
export function startClock(interval: number, tick: (now: number) => void, env: ClockEnv = pageClockEnv): () => void {
  let timer: unknown = null;
  const arm = () => {
    if (timer !== null) env.clearTimeout(timer);
    timer = null;
    if (env.hidden()) return;
    timer = env.setTimeout(() => {
      timer = null;
      tick(env.now());
      arm();
    }, untilBoundary(env.now(), interval) + SLACK_MS);
  };
  const off = env.onVisibility(() => {
    if (!env.hidden()) tick(env.now());
    arm();
  });
  arm();
  return () => {
    off();
    if (timer !== null) env.clearTimeout(timer);
    timer = null;
  };
}
