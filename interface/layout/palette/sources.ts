// Sources the palette takes from the areas (registry.ts, `registerPaletteSource`):
// the file index's name and content search, the resolver and opener of pasted
// locations, and the opener of a recently used file. Without them the palette
// keeps to the state tree.
import type { RecentFile } from '../../shell/recent';
import type { Located, PaletteEntry } from './paletteList';

export interface PaletteSources {
  /** Delivers file-name and file-content entries (each delivery replaces the last) unless cancelled. */
  files?: (query: string, deliver: (names: PaletteEntry[], contents: PaletteEntry[]) => void, cancelled: () => boolean) => void;
  locate?: (text: string) => Located;
  openLocation?: (text: string) => void;
  openRecentFile?: (record: RecentFile) => void;
}
