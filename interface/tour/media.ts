// Where the tour's clips and stills live: one folder per language, English for
// an English interface and German for every other language.
import { currentLang } from '../shell/lang';

export type MediaKind = 'webm' | 'jpg';

export function clipUrl(id: string, extension: MediaKind, lang: string = currentLang()): string {
  return `/tour/${lang === 'en' ? 'en' : 'de'}/${id}.${extension}`;
}
