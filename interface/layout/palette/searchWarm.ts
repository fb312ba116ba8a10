// Keeps the palette's precomputed search keys fresh: a warm run at start, once
// the stored lists are all in, and 1500 ms after the last change of the state.
// A run stops early when the state changed again, and a change during a run
// makes it run once more.
import type { AppState } from '../../state/core/records';
import { warmSearch } from '../../state/domain/search/stateSearch';

export const SEARCH_WARM_MS = 1500;

export interface SearchWarmDeps {
  getState: () => AppState;
  onStateChange: (fn: () => void) => () => void;
  /** Settles once the stored lists are all in: the runs before leave those still coming in. */
  listsIn?: Promise<void>;
  warm?: (state: AppState, stale: () => boolean) => Promise<void>;
}

/** Starts the warm-up; answers its stop. */
export function startSearchWarm({ getState, onStateChange, listsIn, warm = warmSearch }: SearchWarmDeps): () => void {
  let generation = 0;
  let stopped = false;
  let running = false;
  let again = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const run = () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    const mine = generation;
    void warm(getState(), () => generation !== mine)
      .catch(() => {})
      .finally(() => {
        running = false;
        if (again) {
          again = false;
          run();
        }
      });
  };
  const stop = onStateChange(() => {
    generation++;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      run();
    }, SEARCH_WARM_MS);
  });
  run();
  void listsIn?.then(() => {
    if (!stopped) run();
  });
  return () => {
    stopped = true;
    stop();
    if (timer) clearTimeout(timer);
  };
}
