// The start's first view on screen. Background work that would compete with the start's
// rendering waits for it: the first save of a large generated set streams tens of megabytes of
// text, and the major collection its garbage brings landed in the window's first frames.

let shown = false;
const waiting: (() => void)[] = [];

/** The page reports a view on screen (a signed-out start's sign-in screen counts as well); true for the first. */
export function firstViewShown(): boolean {
  if (shown) return false;
  shown = true;
  for (const run of waiting.splice(0)) run();
  return true;
}

/** Runs `run` once the first view is on screen, at once when it is already. */
export function afterFirstView(run: () => void): void {
  if (shown) run();
  else waiting.push(run);
}

// A start waits for its first view once its application is rendered; outside a start (tests, a
// page without one) nothing waits for it.
let viewAwaited: Promise<void> | null = null;

/** The start renders its application: its first view is to come, at the latest after `longestMs` (a start may show none). */
export function awaitFirstView(longestMs: number): Promise<void> {
  viewAwaited = new Promise((up) => {
    const timer = setTimeout(up, longestMs);
    afterFirstView(() => {
      clearTimeout(timer);
      up();
    });
  });
  return viewAwaited;
}

/** Settles once the start's first view is on screen or its wait ran out; at once outside a start. */
export function firstViewDrawn(): Promise<void> {
  return viewAwaited ?? Promise.resolve();
}

// The application's first frame. While the start renders it, work a view asks for ahead (a large
// list loaded behind its skeleton) waits: the render runs in slices, and the list's slices in
// between held the first frame back by a tenth of a second on a large state.
let frameHeld: Promise<void> | null = null;

/** Holds `firstFrameDrawn` back until the returned function is called; the start calls it once its first frame is up. */
export function holdForFirstFrame(): () => void {
  let release = () => {};
  frameHeld = new Promise<void>((resolve) => (release = resolve));
  return release;
}

/** Settles once the application's first frame is up; at once where no start holds it. */
export function firstFrameDrawn(): Promise<void> {
  return frameHeld ?? Promise.resolve();
}
