// The frame's few texts in a given language, read from the side tables they belong to, without
// the page's message lookup: the first frame is drawn before that lookup has its language.
import { kitDe } from '../kit/messages.de';
import { kitEn } from '../kit/messages.en';
import { layoutDe } from '../layout/messages.de';
import { layoutEn } from '../layout/messages.en';
import type { Lang, MessageTable } from './i18n';

const TABLES: Record<Lang, MessageTable[]> = { de: [layoutDe, kitDe], en: [layoutEn, kitEn] };

/** The text of a key in one language; null when no frame table holds it as a text. */
export function frameTextIn(lang: Lang, key: string): string | null {
  for (const table of TABLES[lang]) {
    const value = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
    if (typeof value === 'string') return value;
  }
  return null;
}
