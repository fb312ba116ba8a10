// The page's demo content: the variant of this page load (read once, from the
// address, never inside the desktop host) and the builders tied to the page's
// message lookup. The entry hands `pageSeeds` to the state wiring and runs
// `loadDemoVariant` as the boot's demo step.
import { addSampleLoaders, currentLang, sampleMap, withLang } from "../shell/lang";
import { inHost } from "../shell/page";
import { hasStoredState } from "../state/core/stored";
import { setContentLang } from "./demoKit";
import { SAMPLE_MAP_LOADERS } from "./sampleMaps";
import { createVariant, variantFor } from "./variant";

addSampleLoaders(SAMPLE_MAP_LOADERS);
setContentLang({ currentLang, withLang, sampleMap });

export const pageSeeds = createVariant(
  variantFor(typeof location !== "undefined" ? location.search : "", inHost ? "desktop" : "web"),
  hasStoredState,
);

/** Loads the variant's builder (and the standard set when it is needed) and answers the flavour (null: standard). */
export async function loadDemoVariant(): Promise<string | null> {
  await pageSeeds.loadVariant();
  return pageSeeds.seedFlavor === "standard" ? null : pageSeeds.seedFlavor;
}

/** Works out ahead what the first screen reads of a demo set built at this start (the large set's). */
export function warmDemoVariant(): Promise<void> {
  return pageSeeds.warmPrebuilt();
}
