// The frame's few texts in a given language, read from the side tables they belong to, without
// the page's message lookup: the first frame is drawn before that lookup has its language.
import { FRAME_TABLES } from './frameTables';
import type { Lang } from './i18n';

/** The text of a key in one language; null when no frame table holds it as a text. */
export function frameTextIn(lang: Lang, key: string): string | null {
  for (const table of FRAME_TABLES[lang]) {
    const value = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
    if (typeof value === 'string') return value;
  }
  return null;
}
