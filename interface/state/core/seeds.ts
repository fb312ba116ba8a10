// Where the store gets demo trees from. The demo data module registers
// itself here before the store starts; without it the store starts from the
// empty tree and the demo resets fail with the message below.

import type { AppState } from "./records";

export interface SeedSource {
  /** The demo variant chosen in the browser build (URL parameter seed), null inside the desktop host. */
  variant: string | null;
  seedReady(): boolean;
  /** The chosen variant's tree, or null. */
  variantSeed(): AppState | null;
  /** The same, for a variant too large to build in one task: built in slices; null where the variant has no such builder. */
  variantSeedSliced?(): Promise<AppState | null>;
  /** A new standard demo tree; throws while not loaded. */
  standardSeed(): AppState;
  loadStandardSeed(): Promise<void>;
}

/** A source without demo data: a store started on it starts on what it is given. */
export const noSeeds: SeedSource = {
  variant: null,
  seedReady: () => false,
  variantSeed: () => null,
  standardSeed: () => {
    throw new Error("Beispieldaten nicht geladen (loadStandardSeed)");
  },
  loadStandardSeed: () => Promise.reject(new Error("Beispieldaten nicht geladen (loadStandardSeed)")),
};

let source: SeedSource = noSeeds;

export function setSeedSource(next: SeedSource): void {
  source = next;
}

export function seedSource(): SeedSource {
  return source;
}
