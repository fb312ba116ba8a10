// When the page's first frame was painted. Whichever draws the frame first (the page's classic
// script, or the entry module when that script drew none) watches for its paint here; the state
// lives on the window, since the classic script and the modules share nothing else.

export interface FirstFrame {
  /** Settles once the frame's animation frame has run, or after a short wait when none comes. */
  painted: Promise<void>;
  /**
   * The page clock once the frame is on screen; never settles in a window that draws nothing.
   * An animation frame only begins the frame's rendering: the web view composites it afterwards,
   * and the first composite of a start can take far longer than the rendering (shaders are built
   * then). The next animation frame begins once that composite is done, so its time is the
   * frame's time on screen.
   */
  shown: Promise<number>;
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
  let shownAt: (at: number) => void = () => {};
  const frame: FirstFrame = { painted: Promise.resolve(), shown: new Promise((resolve) => (shownAt = resolve)) };
  frame.painted = new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_MS);
    requestAnimationFrame(() => {
      try {
        performance.mark('dv:frame');
      } catch {
        // Marks are only for the developer tools.
      }
      requestAnimationFrame(() => shownAt(performance.now()));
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
