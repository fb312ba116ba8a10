// What the host answers about the mirrored roots' places: the roots mounted
// inside others go into the mount registry, and the nodes of the outer root
// that a mounted root now stands for leave the tree and the listings.

import { rawList } from '../state/core/indexes';
import { setMountRegistry } from '../state/domain/files/fileLookups';
import { mountsFrom, shadowed, type PlaceRecord } from '../state/domain/files/mirrorMounts';
import type { MirrorStore } from './mirrorTypes';

export interface PlacesContext {
  store: MirrorStore;
  roots: ReadonlyMap<string, string>;
  /** The listed folders per root. */
  listed: Map<string, Set<string>>;
}

export function applyPlaces(ctx: PlacesContext, places: PlaceRecord[] | null): void {
  const { store, roots, listed } = ctx;
  const records = (places ?? []).filter((p) => roots.has(p.id));
  const mounts = mountsFrom(records);
  const registry: Record<string, Record<string, string>> = {};
  for (const m of mounts) (registry[m.outer] ??= {})[m.rel.toLowerCase()] = m.inner;
  setMountRegistry(registry);
  const { drop, points } = shadowed(store.getState(), mounts);
  if (!drop.size && !points.size) return;
  for (const set of listed.values()) for (const id of [...set]) if (drop.has(id) || points.has(id)) set.delete(id);
  const known = store.getKnown();
  let knownChanged = false;
  for (const id of drop) knownChanged = known.delete(id) || knownChanged;
  if (knownChanged) store.setKnown(known);
  if (drop.size) store.applyExternal((d) => {
    const before = rawList(d.files);
    const kept = before.filter((f) => !drop.has(f.id));
    if (kept.length === before.length) return false;
    d.files = kept;
  });
}
