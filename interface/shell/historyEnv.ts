// The browser history and address as the navigation modules see them; tests
// give a fake with the same behaviour.

export type HistoryState = Record<string, unknown> | null;

export interface HistoryEnv {
  hash(): string;
  state(): HistoryState;
  push(state: HistoryState, hash: string): void;
  replace(state: HistoryState, hash: string): void;
  /** Steps back one entry; the pop and fragment notices follow asynchronously. */
  back(): void;
  onPop(listener: () => void): () => void;
  onHashChange(listener: () => void): () => void;
  /** The page is at most 760 pixels wide. */
  narrow(): boolean;
  /** Narrow, or the primary pointer is coarse. */
  layerDevice(): boolean;
}

export function windowHistory(): HistoryEnv {
  const media = (q: string) => typeof matchMedia !== 'undefined' && matchMedia(q).matches;
  const url = (hash: string) => `${location.pathname}${location.search}${hash}`;
  return {
    hash: () => location.hash,
    state: () => (history.state && typeof history.state === 'object' ? (history.state as HistoryState) : null),
    push: (state, hash) => history.pushState(state, '', url(hash)),
    replace: (state, hash) => history.replaceState(state, '', url(hash)),
    back: () => history.back(),
    onPop(listener) {
      window.addEventListener('popstate', listener);
      return () => window.removeEventListener('popstate', listener);
    },
    onHashChange(listener) {
      window.addEventListener('hashchange', listener);
      return () => window.removeEventListener('hashchange', listener);
    },
    narrow: () => media('(max-width: 760px)'),
    layerDevice: () => media('(max-width: 760px)') || media('(pointer: coarse)'),
  };
}
