// Which demo set this page starts on, and the loaders of the builders. The
// variant is read once when the module loads: the address parameter `seed`
// in a plain browser, never inside the desktop host. Each set is its own
// module, loaded only when needed.
import type { AppState } from "../state/core/records";
import type { SeedSource } from "../state/core/seeds";
import type { Flavor } from "./seed";

export const VARIANTS = ["edge", "empty", "agentur", "allgemein", "gross", "neu", "beitritt"] as const;
export type Variant = (typeof VARIANTS)[number];

/** The variant for a page address and platform kind; the desktop host never has one. */
export function variantFor(search: string, kind: string): Variant | null {
  if (kind !== "web") return null;
  const value = new URLSearchParams(search).get("seed");
  return (VARIANTS as readonly string[]).includes(value ?? "") ? (value as Variant) : null;
}

export interface VariantModule extends SeedSource {
  variant: Variant | null;
  seedFlavor: Flavor;
  /** Loads the builder; a first start on the large set also builds it here, in slices, telling `progress` the share done. */
  loadVariant(progress?: (share: number) => void): Promise<void>;
  /** Works out, in slices, what the first screen reads of a set built here; run once the domain library is wired. */
  warmPrebuilt(): Promise<void>;
}

/** The variant module over explicit inputs (the page passes its address and platform; tests pass their own). */
export function createVariant(variant: Variant | null, hasStoredState: () => boolean): VariantModule {
  const seedFlavor: Flavor = variant === "allgemein" ? "allgemein" : "standard";
  let variantBuilder: (() => AppState) | null = null;
  // The large set of a first start, built in slices while the start waits
  // (a build in one go would hold the page for a second or more); handed out once.
  let prebuilt: AppState | null = null;
  let standard: ((flavor: Flavor) => AppState) | null = null;
  let standardLoad: Promise<void> | null = null;
  // The standard set of a start that begins on it, built in slices once the texts of the
  // language are in; handed out once, as the large set's.
  let prebuiltStandard: AppState | null = null;
  const startsOnStandard = () => !variantBuilder && (variant === "allgemein" || !hasStoredState());

  function loadStandardSeed(): Promise<void> {
    if (standard) return Promise.resolve();
    standardLoad ??= import("./seed")
      .then((m) => {
        standard = (flavor) => m.seedForApp(flavor);
      })
      .finally(() => {
        standardLoad = null;
      });
    return standardLoad;
  }

  async function loadBuilder(): Promise<(() => AppState) | null> {
    switch (variant) {
      case "agentur":
        return (await import("./seedAgentur")).seedAgenturForApp;
      case "gross": {
        const m = await import("./seedGross");
        return () => m.seedGross();
      }
      case "neu":
      case "beitritt": {
        const m = await import("./seedVariants");
        return () => m.seedFirstStart(variant);
      }
      case "edge":
      case "empty": {
        const m = await import("./seedVariants");
        return () => m.seedVariant(variant);
      }
      default:
        return null;
    }
  }

  function variantSeed(): AppState | null {
    if (prebuilt) {
      const tree = prebuilt;
      prebuilt = null;
      return tree;
    }
    return variantBuilder ? variantBuilder() : null;
  }

  return {
    variant,
    seedFlavor,
    loadStandardSeed,
    async loadVariant(progress?: (share: number) => void) {
      variantBuilder = await loadBuilder();
      if (variant === "gross" && !hasStoredState()) prebuilt = await (await import("./seedGross")).seedGrossSliced(new Date(), progress);
      if (startsOnStandard()) await loadStandardSeed();
    },
    async warmPrebuilt() {
      if (prebuilt) await (await import("./seedGross")).warmSliced(prebuilt);
      else if (standard && startsOnStandard()) prebuiltStandard = await (await import("./seed")).seedForAppSliced(seedFlavor);
    },
    seedReady: () => variantBuilder !== null || standard !== null,
    variantSeed,
    async variantSeedSliced() {
      if (variant !== "gross") return null;
      if (prebuilt) return variantSeed();
      return (await import("./seedGross")).seedGrossSliced();
    },
    standardSeed() {
      if (prebuiltStandard) {
        const tree = prebuiltStandard;
        prebuiltStandard = null;
        return tree;
      }
      if (!standard) throw new Error("Beispieldaten nicht geladen (loadStandardSeed)");
      return standard(seedFlavor);
    },
  };
}
