// A browser history for tests: entries with state and fragment, Back notices
// delivered asynchronously like the real thing.
import type { HistoryEnv, HistoryState } from './historyEnv';

export class FakeHistory implements HistoryEnv {
  entries: { state: HistoryState; hash: string }[];
  index = 0;
  isNarrow = false;
  isLayer = false;
  private pops = new Set<() => void>();
  private hashes = new Set<() => void>();

  constructor(hash = '') {
    this.entries = [{ state: null, hash }];
  }
  hash = () => this.entries[this.index].hash;
  state = () => this.entries[this.index].state;
  push = (state: HistoryState, hash: string) => {
    this.entries.splice(this.index + 1, Infinity, { state, hash });
    this.index++;
  };
  replace = (state: HistoryState, hash: string) => {
    this.entries[this.index] = { state, hash };
  };
  back = () => {
    if (this.index === 0) return;
    const before = this.hash();
    this.index--;
    setTimeout(() => {
      this.pops.forEach((l) => l());
      if (this.hash() !== before) this.hashes.forEach((l) => l());
    }, 0);
  };
  /** The user changes the fragment (link click or typing). */
  goTo = (hash: string) => {
    this.push(null, hash);
    this.hashes.forEach((l) => l());
  };
  onPop = (l: () => void) => {
    this.pops.add(l);
    return () => this.pops.delete(l);
  };
  onHashChange = (l: () => void) => {
    this.hashes.add(l);
    return () => this.hashes.delete(l);
  };
  narrow = () => this.isNarrow;
  layerDevice = () => this.isLayer || this.isNarrow;
}

export const settle = () => new Promise((r) => setTimeout(r, 5));
