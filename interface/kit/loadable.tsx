// Components that come as chunks of their own: a view, a dialog, the palette, a preview.
// React's lazy is not used for them. Content that replaces a suspended boundary's fallback is
// held back until 300 ms after that fallback came, however soon the chunk was in, so the first
// showing of every dialog, view or viewer took at least that long. A loadable component draws
// its fallback until its chunk is in, then draws the chunk's component in a transition, which
// React commits as soon as it is rendered.
import { startTransition, useEffect, useState, type ComponentType, type ReactNode } from 'react';

export interface Loadable<P> {
  (props: P): ReactNode;
  /** Loads the chunk ahead, so that a later first drawing has it at once. */
  preload(): Promise<void>;
}

export function loadable<P extends object>(load: () => Promise<{ default: ComponentType<P> }>, fallback: () => ReactNode = () => null): Loadable<P> {
  let Loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const preload = (): Promise<void> =>
    (loading ??= load().then(
      (module) => {
        Loaded = module.default;
      },
      (error: unknown) => {
        // The next drawing (an error boundary's retry) tries again.
        loading = null;
        throw error;
      },
    ));
  function LoadableComponent(props: P): ReactNode {
    const [failed, setFailed] = useState<{ error: unknown } | null>(null);
    const [, setLoaded] = useState(false);
    const Component = Loaded;
    useEffect(() => {
      if (Component) return;
      let live = true;
      preload().then(
        () => {
          // A transition, as a suspended first render was: a large component renders in slices.
          if (live) startTransition(() => setLoaded(true));
        },
        (error: unknown) => {
          if (live) setFailed({ error });
        },
      );
      return () => {
        live = false;
      };
    }, [Component]);
    // A failed load is the nearest error boundary's, as a failed lazy load is.
    if (failed) throw failed.error;
    return Component ? <Component {...props} /> : fallback();
  }
  return Object.assign(LoadableComponent, { preload });
}
