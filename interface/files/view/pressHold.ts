// A press on a row of the files list holds back the preview pane until it ends:
// a pane that appears or changes while the button is down builds its preview in
// the page's thread and reflows the list under the pointer, just when the row's
// drag is about to start. The pane follows once the press (or the drag it
// started) is over. Module state and window listeners, not React state: a
// render at every press would itself be work between the press and the drag.

let pressed = false;
let dragging = false;
let watching = false;
const waiting = new Set<() => void>();

function release() {
  if (!pressed) return;
  pressed = false;
  dragging = false;
  const runs = [...waiting];
  waiting.clear();
  for (const run of runs) run();
}

/** Starts following presses on the list (once per page). */
export function watchPresses(): void {
  if (watching || typeof window === 'undefined') return;
  watching = true;
  window.addEventListener(
    'pointerdown',
    (e) => {
      if (e.button === 0 && (e.target as Element | null)?.closest?.('.fv-row')) pressed = true;
    },
    true,
  );
  window.addEventListener('dragstart', () => {
    if (pressed) dragging = true;
  }, true);
  // A drag that starts cancels the pointer; the press goes on until the drag ends.
  window.addEventListener('pointercancel', () => {
    if (!dragging) release();
  }, true);
  for (const type of ['pointerup', 'dragend', 'drop']) window.addEventListener(type, release, true);
  // A button let go where the page did not hear it.
  window.addEventListener('pointermove', (e) => {
    if (pressed && !dragging && e.buttons === 0) release();
  }, true);
}

/** Runs `run` now, or when the press on the list ends; the answer drops a run still waiting. */
export function afterPress(run: () => void): () => void {
  watchPresses();
  if (!pressed) {
    run();
    return () => {};
  }
  waiting.add(run);
  return () => waiting.delete(run);
}
