// Media-query hooks, kept apart from the kit's building blocks so that the start's first frame
// can lay itself out for narrow screens without loading them.
import { useCallback, useSyncExternalStore } from 'react';
import { NARROW_QUERY } from './narrowQuery';

export function useMedia(query: string): boolean {
  const subscribe = useCallback(
    (cb: () => void) => {
      if (typeof window === 'undefined' || !window.matchMedia) return () => {};
      const list = window.matchMedia(query);
      list.addEventListener('change', cb);
      return () => list.removeEventListener('change', cb);
    },
    [query],
  );
  const read = () => (typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(query).matches : false);
  return useSyncExternalStore(subscribe, read, () => false);
}

export { NARROW_QUERY };
export const useNarrow = () => useMedia(NARROW_QUERY);
