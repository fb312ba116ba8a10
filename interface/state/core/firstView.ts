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
