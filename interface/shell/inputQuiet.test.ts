import { describe, expect, it } from 'vitest';
import { inputQuietGate, LONGEST_WAIT_MS, QUIET_MS, type QuietClock } from './inputQuiet';

/** A clock that runs its timers when time is moved on. */
function fakeClock() {
  let now = 10_000;
  let hidden = false;
  const timers: { at: number; run: () => void }[] = [];
  const clock: QuietClock = {
    now: () => now,
    hidden: () => hidden,
    later: (run, ms) => void timers.push({ at: now + ms, run }),
  };
  const advance = (ms: number) => {
    const until = now + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > until) break;
      timers.shift();
      now = next.at;
      next.run();
    }
    now = until;
  };
  return { clock, advance, hide: () => void (hidden = true) };
}

const event = (type: string, buttons = 0) => Object.assign(new Event(type), { buttons });

/** When the pause asked for at this moment ends, in ms after asking (null: at once). */
async function pauseEnds(gate: () => Promise<void> | null, advance: (ms: number) => void, inputEvery: number | null, target: EventTarget) {
  const waiting = gate();
  if (!waiting) return null;
  let ended: number | null = null;
  let elapsed = 0;
  void waiting.then(() => (ended ??= elapsed));
  while (ended === null && elapsed < 5000) {
    advance(10);
    elapsed += 10;
    if (inputEvery && elapsed % inputEvery === 0) target.dispatchEvent(event('keydown'));
    await Promise.resolve();
  }
  return ended;
}

describe('background work waits for quiet input', () => {
  it.each([
    ['no input at all', [] as [string, number][], null, null],
    ['a wheel turn 1 s ago', [['wheel', 0]] as [string, number][], 1000, null],
    ['a key pressed just now', [['keydown', 0]] as [string, number][], 0, QUIET_MS],
    ['a scroll 100 ms ago', [['scroll', 0]] as [string, number][], 100, QUIET_MS - 100],
    ['a pointer moved without a button', [['pointermove', 0]] as [string, number][], 0, null],
    ['a pointer dragged', [['pointermove', 1]] as [string, number][], 0, QUIET_MS],
  ])('%s', async (_name, inputs, agoMs, endsAfter) => {
    const { clock, advance } = fakeClock();
    const target = new EventTarget();
    const gate = inputQuietGate(target, clock);
    for (const [type, buttons] of inputs) target.dispatchEvent(event(type, buttons));
    advance(agoMs ?? 0);
    expect(await pauseEnds(gate, advance, null, target)).toBe(endsAfter);
  });

  it('goes on after the longest wait while the user keeps typing', async () => {
    const { clock, advance } = fakeClock();
    const target = new EventTarget();
    const gate = inputQuietGate(target, clock);
    target.dispatchEvent(event('keydown'));
    expect(await pauseEnds(gate, advance, 100, target)).toBe(LONGEST_WAIT_MS);
  });

  it.each([
    ['a key pressed just now', null, 2000],
    ['keys pressed every 500 ms', 500, 4000],
  ])('a pause that asks for 2 s of quiet within 4 s, %s', async (_name, every, endsAfter) => {
    const { clock, advance } = fakeClock();
    const target = new EventTarget();
    const gate = inputQuietGate(target, clock);
    target.dispatchEvent(event('keydown'));
    expect(await pauseEnds(() => gate({ quietMs: 2000, longestMs: 4000 }), advance, every, target)).toBe(endsAfter);
  });

  it('never waits on a hidden page or one that unloads', async () => {
    const hiddenPage = fakeClock();
    const a = new EventTarget();
    const gateA = inputQuietGate(a, hiddenPage.clock);
    a.dispatchEvent(event('keydown'));
    hiddenPage.hide();
    expect(gateA()).toBeNull();

    const leaving = fakeClock();
    const b = new EventTarget();
    const gateB = inputQuietGate(b, leaving.clock);
    b.dispatchEvent(event('keydown'));
    b.dispatchEvent(event('beforeunload'));
    expect(gateB()).toBeNull();
  });
});
