// The loaders of the sample-data text maps, by flavour "." language. Each map
// is its own module whose default export is the map's JSON text; German
// standard data needs none.
import type { SampleMapLoader } from "../shell/i18n";

export const SAMPLE_MAP_LOADERS: Readonly<Record<string, SampleMapLoader>> = {
  "standard.en": () => import("./maps/standard.en"),
  "allgemein.de": () => import("./maps/allgemein.de"),
  "allgemein.en": () => import("./maps/allgemein.en"),
};
