// The pause between two slices of the store's background work: the digest,
// the text and (in the browser build) the bytes of a saved state. By default
// it is one turn of the event loop. The page may install a gate that holds
// the pause while the user scrolls or types: on a large state the first save
// runs for seconds, and its slices and the garbage they leave competed with
// every frame of a scrolling list.

/** How long the input must have been quiet, and the longest a pause waits for that. */
export interface QuietWait {
  quietMs: number;
  longestMs: number;
}

/** Answers a promise to wait for, or null when the work may go on at once; `wait` asks for a quiet other than the gate's own. */
export type PauseGate = (wait?: QuietWait) => Promise<void> | null;

let gate: PauseGate | null = null;

export function setPauseGate(next: PauseGate | null): void {
  gate = next;
}

export function backgroundPause(wait?: QuietWait): Promise<void> {
  return gate?.(wait) ?? new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * One turn of the event loop without the least delay of a timer, so that input and frames come
 * between two slices of work that is in a hurry (a first frame, a large set's first build).
 */
export function nextTask(): Promise<void> {
  const g = globalThis as { scheduler?: { yield?: () => Promise<void> } };
  if (typeof g.scheduler?.yield === "function") return g.scheduler.yield();
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The longest `afterPaint` waits for a frame: a hidden window may get none.
const PAINT_WAIT_MS = 50;

/**
 * One turn of the event loop after the page's next frame, or after a moment where no frame comes
 * (a hidden window): for work in a hurry that goes on in slices back to back. Between slices
 * that followed each other in the next task, the desktop's web view drew no frame at all.
 */
export function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== "function") return nextTask();
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      void nextTask().then(resolve);
    };
    const timer = setTimeout(go, PAINT_WAIT_MS);
    requestAnimationFrame(go);
  });
}
