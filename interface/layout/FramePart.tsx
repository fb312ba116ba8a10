// A place of the frame that an area draws: the registered part, loaded as its
// own chunk when first shown; nothing while no area registered one.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { partLoader, type FramePart as Name } from './registry';
import { FirstViewMark } from './views';

const loaded = new Map<Name, LazyExoticComponent<ComponentType<Record<string, unknown>>>>();

export function FramePart({ name, firstView = false, ...props }: { name: Name; firstView?: boolean } & Record<string, unknown>) {
  let Part = loaded.get(name);
  if (!Part) {
    const load = partLoader(name);
    if (!load) return null;
    Part = lazy(load);
    loaded.set(name, Part);
  }
  return (
    <Suspense fallback={null}>
      {firstView && <FirstViewMark />}
      <Part {...props} />
    </Suspense>
  );
}
