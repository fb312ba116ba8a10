// When the page may move. Every endless animation stands still while nobody can be looking: the
// page is hidden (minimised, on another workspace) or its window has been in the background for a
// few seconds; a frame painted then costs a whole window's composite for nothing. The document
// element carries data-motion="still" meanwhile and the global stylesheet pauses the endless
// animations under it; one that ends (a dialog's entrance) runs on. Seconds-showing clocks read
// `pageHidden` and stop only while the page is hidden: a window in the background is still seen.

/** How long a window may stay in the background before its animations stand still. */
export const AWAY_AFTER_MS = 3000;

const listeners = new Set<() => void>();
let still = false;
let hidden = false;
let awayTimer: ReturnType<typeof setTimeout> | null = null;
let installed: (() => void) | null = null;

function tell(): void {
  for (const l of [...listeners]) l();
}

function apply(doc: Document, nextStill: boolean, nextHidden: boolean): void {
  const changed = nextStill !== still || nextHidden !== hidden;
  still = nextStill;
  hidden = nextHidden;
  if (still) doc.documentElement.setAttribute('data-motion', 'still');
  else doc.documentElement.removeAttribute('data-motion');
  if (changed) tell();
}

/**
 * Follows the page's visibility and focus from now on and answers the undo. Hidden: still at
 * once; in the background: still after `AWAY_AFTER_MS`; back in front or shown: moving at once.
 */
export function installMotionRest(win: Window = window): () => void {
  if (installed) return installed;
  const doc = win.document;
  const cancelAway = () => {
    if (awayTimer !== null) clearTimeout(awayTimer);
    awayTimer = null;
  };
  const update = () => {
    const isHidden = doc.visibilityState === 'hidden';
    if (isHidden) {
      cancelAway();
      apply(doc, true, true);
    } else if (doc.hasFocus()) {
      cancelAway();
      apply(doc, false, false);
    } else {
      apply(doc, still, false);
      awayTimer ??= setTimeout(() => {
        awayTimer = null;
        if (!doc.hasFocus()) apply(doc, true, doc.visibilityState === 'hidden');
      }, AWAY_AFTER_MS);
    }
  };
  // The focus events of the window itself: those of its elements bubble here as well but tell
  // nothing about the window, so the handler asks the document each time.
  const onBlur = () => update();
  const onFocus = () => update();
  doc.addEventListener('visibilitychange', update);
  win.addEventListener('blur', onBlur);
  win.addEventListener('focus', onFocus);
  update();
  installed = () => {
    doc.removeEventListener('visibilitychange', update);
    win.removeEventListener('blur', onBlur);
    win.removeEventListener('focus', onFocus);
    cancelAway();
    apply(doc, false, false);
    installed = null;
  };
  return installed;
}

/** True while endless animations stand still. */
export function motionStill(): boolean {
  return still;
}

/** True while the page is hidden: nothing of it is on screen. */
export function pageHidden(): boolean {
  return hidden || (typeof document !== 'undefined' && document.visibilityState === 'hidden');
}

/** Calls `listener` whenever stillness or visibility change; answers the unsubscribe. */
export function onMotionChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
