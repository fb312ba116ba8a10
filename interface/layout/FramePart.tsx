// A place of the frame that an area draws: the registered part, loaded as its
// own chunk when first shown; nothing while no area registered one.
import { lazy, Suspense, type ComponentType } from 'react';
import { partLoader, type FramePart as Name } from './registry';
import { FirstViewMark } from './views';

const loaded = new Map<Name, ComponentType<Record<string, unknown>>>();

/**
 * Loads a part before it is first drawn, so that the frame that first shows its place already
 * shows it instead of an empty place for a frame or more. A part drawn before this settles stays
 * the lazily loaded one it started as.
 */
export async function preloadPart(name: Name): Promise<void> {
  const load = partLoader(name);
  if (!load || loaded.has(name)) return;
  const part = (await load()).default as ComponentType<Record<string, unknown>>;
  if (!loaded.has(name)) loaded.set(name, part);
}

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
