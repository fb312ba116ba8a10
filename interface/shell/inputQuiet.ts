// Holds the store's background work (see state/core/backgroundPause.ts) while
// the user scrolls, types, presses or drags, until the input has been quiet
// for a moment. A pause never waits longer than LONGEST_WAIT_MS, so a save
// still gets on while somebody types for minutes; a hidden page never waits.
import type { PauseGate, QuietWait } from '../state/core/backgroundPause';

export const QUIET_MS = 300;
export const LONGEST_WAIT_MS = 1000;

const INPUT_EVENTS = ['wheel', 'scroll', 'keydown', 'pointerdown', 'touchmove', 'input'] as const;

export interface QuietClock {
  now(): number;
  hidden(): boolean;
  later(run: () => void, ms: number): void;
}

const pageClock: QuietClock = {
  now: () => performance.now(),
  hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  later: (run, ms) => void setTimeout(run, ms),
};

/** Listens for input on the target (capturing, so element scrolls count) and answers the gate. */
export function inputQuietGate(target: EventTarget, clock: QuietClock = pageClock): PauseGate {
  let last = -Infinity;
  const note = () => {
    last = clock.now();
  };
  const options = { capture: true, passive: true };
  for (const type of INPUT_EVENTS) target.addEventListener(type, note, options);
  // A pointer that moves with a button held drags something.
  target.addEventListener('pointermove', (e) => (e as PointerEvent).buttons && note(), options);
  // What is saved while the page goes away must not wait for a quiet that never comes.
  target.addEventListener('beforeunload', () => {
    last = -Infinity;
  });
  return ({ quietMs, longestMs }: QuietWait = { quietMs: QUIET_MS, longestMs: LONGEST_WAIT_MS }) => {
    const began = clock.now();
    if (began - last >= quietMs || clock.hidden()) return null;
    return new Promise<void>((resolve) => {
      const check = () => {
        const now = clock.now();
        const wait = Math.min(quietMs - (now - last), longestMs - (now - began));
        if (wait <= 0 || clock.hidden()) resolve();
        else clock.later(check, wait);
      };
      check();
    });
  };
}
