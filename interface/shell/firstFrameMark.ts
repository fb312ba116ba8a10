// When the page's first frame was painted. Whichever draws the frame first (the page's classic
// script, or the entry module when that script drew none) watches for its paint here; the state
// lives on the window, since the classic script and the modules share nothing else.

export interface FirstFrame {
  /** The page clock at the frame's animation frame; null until it came. */
  at: number | null;
  /** Settles once the frame has been painted, or after a short wait when no frame comes. */
  painted: Promise<void>;
}

// A window that is not shown may get no animation frame: the start then goes on after this.
const FRAME_WAIT_MS = 100;
const KEY = '__drovantaFirstFrame';

type Holder = { [KEY]?: FirstFrame };

/** The first frame that was drawn, or null while none was. */
export function firstFrame(): FirstFrame | null {
  return (globalThis as Holder)[KEY] ?? null;
}

/** Called right after the frame went into the page: watches for its paint. */
export function watchFirstFrame(): FirstFrame {
  const frame: FirstFrame = { at: null, painted: Promise.resolve() };
  frame.painted = new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_MS);
    requestAnimationFrame(() => {
      frame.at = performance.now();
      try {
        performance.mark('dv:frame');
      } catch {
        // Marks are only for the developer tools.
      }
      // The paint follows the frame's callbacks; go on in the task after it.
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0);
    });
  });
  (globalThis as Holder)[KEY] = frame;
  return frame;
}
