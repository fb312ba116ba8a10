// The frame's texts in the language of the settings. Until the start has switched the lookup to
// its language (which waits for the platform), `t` answers in German; the frame is drawn long
// before that, so it reads its few texts from the side tables of the chosen language itself.
import { kitDe } from '../kit/messages.de';
import { kitEn } from '../kit/messages.en';
import { layoutDe } from '../layout/messages.de';
import { layoutEn } from '../layout/messages.en';
import type { MessageTable } from './i18n';
import { effectiveLang, langSwitched, t } from './lang';

const TABLES: Record<'de' | 'en', MessageTable[]> = { de: [layoutDe, kitDe], en: [layoutEn, kitEn] };

export function frameText(key: string): string {
  if (langSwitched()) return t(key);
  for (const table of TABLES[effectiveLang()]) {
    const value = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
    if (typeof value === 'string') return value;
  }
  return t(key);
}
