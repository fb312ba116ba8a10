// Sources the palette takes from other parts of the program once they exist:
// the file index's name and content search, the resolver and opener of pasted
// locations, and the opener of a recently used file. Each part registers its
// own with `setPaletteSources`; without one the palette keeps to the state tree.
import type { RecentFile } from '../../shell/recent';
import type { Located, PaletteEntry } from './paletteList';

export interface PaletteSources {
  /** Delivers file-name and file-content entries (each delivery replaces the last) unless cancelled. */
  files?: (query: string, deliver: (names: PaletteEntry[], contents: PaletteEntry[]) => void, cancelled: () => boolean) => void;
  locate?: (text: string) => Located;
  openLocation?: (text: string) => void;
  openRecentFile?: (record: RecentFile) => void;
}

export const paletteSources: PaletteSources = {};

export function setPaletteSources(next: PaletteSources): void {
  Object.assign(paletteSources, next);
}
