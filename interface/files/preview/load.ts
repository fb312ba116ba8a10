// The loading hook every viewer uses: one load per key, with an abort signal,
// whose late answers for an older key are ignored.
import { useEffect, useState } from 'react';
import { PreviewCancelled } from './worker';

export type Load<T> = { state: 'loading' } | { state: 'ok'; value: T } | { state: 'error'; error: unknown };

export function usePreviewLoad<T>(key: string, loader: (signal: AbortSignal) => Promise<T | null>): Load<T> {
  const [load, setLoad] = useState<{ key: string; value: Load<T> }>({ key, value: { state: 'loading' } });
  useEffect(() => {
    const abort = new AbortController();
    setLoad({ key, value: { state: 'loading' } });
    loader(abort.signal).then(
      (value) => {
        if (abort.signal.aborted) return;
        setLoad({ key, value: value == null ? { state: 'error', error: new Error('empty') } : { state: 'ok', value } });
      },
      (error) => {
        if (abort.signal.aborted || error instanceof PreviewCancelled) return;
        setLoad({ key, value: { state: 'error', error } });
      },
    );
    return () => abort.abort();
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return load.key === key ? load.value : { state: 'loading' };
}

/** Calls back with the element's content width now and whenever it changes. */
export function observeWidth(el: HTMLElement, onWidth: (w: number) => void): () => void {
  onWidth(el.clientWidth);
  if (typeof ResizeObserver === 'undefined') return () => undefined;
  let last = el.clientWidth;
  const ro = new ResizeObserver(() => {
    const w = el.clientWidth;
    if (Math.abs(w - last) >= 2) {
      last = w;
      onWidth(w);
    }
  });
  ro.observe(el);
  return () => ro.disconnect();
}
