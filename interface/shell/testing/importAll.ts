// Imports every module of the interface one by one and records what each
// import did that it must not: a failure to load, a timer, a listener. The
// entry's modules and the workers' are left out: they are the page's and the
// workers' start and run by design when loaded.
import { vi } from 'vitest';

const modules = import.meta.glob([
  '../../**/*.{ts,tsx}',
  '!../../**/*.test.{ts,tsx}',
  '!../../**/*.d.ts',
  '!../../e2e/**',
  '!../../**/bench/**',
  '!../../**/testing/**',
  '!../../**/gallery/**',
  '!../../**/*.worker.ts',
]);

/** A glob key as a path inside interface/. */
const inside = (key: string) => new URL(key, 'file:///interface/shell/testing/').pathname.slice('/interface/'.length);

const STARTS = new Set(['shell/main.tsx', 'shell/start.tsx', 'shell/firstFrame.ts', 'shell/paintEntry.ts', 'files/preview/previewWorker.ts']);

/** The first module of the interface on a stack: the one that did it. */
function culprit(stack: string | undefined): string {
  const line = (stack ?? '').split('\n').find((l) => /\/interface\//.test(l) && !/\/testing\/importAll|\.test\.tsx?/.test(l));
  return line?.match(/\/interface\/([^?:)]+)/)?.[1] ?? '(unknown)';
}

export interface ImportReport {
  count: number;
  failed: string[];
  timers: string[];
  listeners: string[];
}

/** Imports the modules, watching `listenOn` (the window, the document) for listeners added meanwhile. */
export async function importAll(listenOn: EventTarget[] = []): Promise<ImportReport> {
  let importing = false;
  const timers = new Set<string>();
  const listeners = new Set<string>();
  const note = (into: Set<string>, what: string) => importing && into.add(`${culprit(new Error().stack)}: ${what}`);
  const realTimeout = globalThis.setTimeout;
  const realInterval = globalThis.setInterval;
  const spies: { mockRestore(): void }[] = [
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((run: () => void, ms?: number, ...rest: unknown[]) => {
      note(timers, 'setTimeout');
      return realTimeout(run, ms, ...rest);
    }) as typeof setTimeout),
    vi.spyOn(globalThis, 'setInterval').mockImplementation(((run: () => void, ms?: number, ...rest: unknown[]) => {
      note(timers, 'setInterval');
      return realInterval(run, ms, ...rest);
    }) as typeof setInterval),
  ];
  // The object on each target's prototype chain that holds addEventListener.
  const owner = (t: object): EventTarget => {
    let at: object | null = t;
    while (at && !Object.prototype.hasOwnProperty.call(at, 'addEventListener')) at = Object.getPrototypeOf(at) as object | null;
    if (!at) throw new Error('no addEventListener');
    return at as EventTarget;
  };
  const protos = new Set(listenOn.map(owner));
  for (const proto of protos) {
    const real = proto.addEventListener;
    spies.push(
      vi.spyOn(proto, 'addEventListener').mockImplementation(function (this: EventTarget, type: string, ...rest: unknown[]) {
        note(listeners, `${type} listener`);
        return (real as (...args: unknown[]) => void).call(this, type, ...rest);
      }),
    );
  }
  const failed: string[] = [];
  const paths = Object.keys(modules).filter((p) => !STARTS.has(inside(p))).sort((a, b) => inside(a).localeCompare(inside(b)));
  try {
    for (const path of paths) {
      importing = true;
      try {
        await modules[path]();
      } catch (e) {
        failed.push(`${inside(path)}: ${e instanceof Error ? `${e.message} (${culprit(e.stack)})` : String(e)}`);
      } finally {
        importing = false;
      }
    }
  } finally {
    for (const spy of spies) spy.mockRestore();
  }
  return { count: paths.length, failed, timers: [...timers].sort(), listeners: [...listeners].sort() };
}
