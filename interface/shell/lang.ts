// The page's one message lookup, over its device preferences and address.
import { useSyncExternalStore } from 'react';
import { createMessages, langOfAddress, type Lang } from './i18n';
import { devicePrefs } from './prefs';

export { LANG_NAMES } from './i18n';
export type { Lang, LangChoice, MessageTable, MessageValue } from './i18n';

function addressLang(): Lang | null {
  return typeof location === 'undefined' ? null : langOfAddress(location.search);
}

function browserLocales(): string[] {
  if (typeof navigator === 'undefined') return [];
  if (navigator.languages && navigator.languages.length) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}


const messages = createMessages({
  loadDe: () => import('../messages/de').then((m) => m.de),
  loadEn: () => import('../messages/en').then((m) => m.en),
  urlLang: addressLang(),
  prefs: typeof window !== 'undefined' ? devicePrefs() : null,
  browserLocales,
  root: typeof document !== 'undefined' ? document.documentElement : null,
});

export const {
  t,
  registerMessages,
  currentLang,
  localeTag,
  chosenLang,
  setLanguage,
  systemLang,
  effectiveLang,
  onLangChange,
  withLang,
  keyForText,
  sampleMap,
  loadSampleMap,
  addSampleLoaders,
  preloadMessages,
  initLang,
} = messages;

/** The current language; re-renders the calling view when it switches. */
export function useLang(): Lang {
  useSyncExternalStore(messages.subscribeLang, messages.langVersion, messages.langVersion);
  return messages.currentLang();
}

/** Whether the lookup has switched to the interface language yet (the start does so once the platform is up). */
export const langSwitched = (): boolean => messages.langVersion() > 0;
