// The pause between two slices of the store's background work: the digest,
// the text and (in the browser build) the bytes of a saved state. By default
// it is one turn of the event loop. The page may install a gate that holds
// the pause while the user scrolls or types: on a large state the first save
// runs for seconds, and its slices and the garbage they leave competed with
// every frame of a scrolling list.

/** Answers a promise to wait for, or null when the work may go on at once. */
export type PauseGate = () => Promise<void> | null;

let gate: PauseGate | null = null;

export function setPauseGate(next: PauseGate | null): void {
  gate = next;
}

export function backgroundPause(): Promise<void> {
  return gate?.() ?? new Promise((resolve) => setTimeout(resolve, 0));
}
