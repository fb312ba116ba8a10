// A place of the frame that an area draws: the registered part, loaded as its own chunk when
// first shown; nothing while no area registered one.
import { Suspense } from 'react';
import { loadable, type Loadable } from '../kit/loadable';
import { partLoader, type FramePart as Name } from './registry';
import { withFirstViewMark } from './views';

type PartProps = { firstView?: boolean } & Record<string, unknown>;
// Each part by its loader: a part that is registered again comes from its new loader.
const parts = new Map<() => Promise<{ default: unknown }>, Loadable<PartProps>>();

function partOf(name: Name): Loadable<PartProps> | null {
  const load = partLoader(name);
  if (!load) return null;
  let part = parts.get(load);
  if (!part) {
    part = loadable(() => load().then(({ default: Drawn }) => ({ default: withFirstViewMark(Drawn) })));
    parts.set(load, part);
  }
  return part;
}

/**
 * Loads a part before it is first drawn, so that the frame that first shows its place already
 * shows it instead of an empty place for a frame or more.
 */
export async function preloadPart(name: Name): Promise<void> {
  await partOf(name)?.preload();
}

export function FramePart({ name, firstView = false, ...props }: { name: Name; firstView?: boolean } & Record<string, unknown>) {
  const Part = partOf(name);
  if (!Part) return null;
  return (
    <Suspense fallback={null}>
      <Part firstView={firstView} {...props} />
    </Suspense>
  );
}
