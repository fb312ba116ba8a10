// Message lookup: the German and English main tables (loaded on demand), the
// side tables that feature modules register, plural forms, placeholders, the
// interface language and the locale tag that formatting uses.
import type { MessageTable, MessageValue } from '../messages/types';
import type { DevicePrefs } from './prefs';

export type { MessageTable, MessageValue };
export type Lang = 'de' | 'en';
export type LangChoice = Lang | 'system';

export const LANG_NAMES: Readonly<Record<Lang, string>> = { de: 'Deutsch', en: 'English' };

export type SampleMap = Record<string, unknown>;
export type SampleMapLoader = () => Promise<{ default: string }>;

export interface RootElementLike {
  setAttribute(name: string, value: string): void;
}

export interface MessagesOptions {
  loadDe: () => Promise<MessageTable>;
  loadEn: () => Promise<MessageTable>;
  /** The page address's lang parameter, when it is "de" or "en". */
  urlLang: Lang | null;
  prefs: Pick<DevicePrefs, 'get' | 'set' | 'remove' | 'subscribe'> | null;
  browserLocales: () => string[];
  root: RootElementLike | null;
  /** Loaders of the sample-data translation maps by flavour "." language. */
  sampleLoaders?: Readonly<Record<string, SampleMapLoader>>;
}

const own = (table: object | null, key: string) => table !== null && Object.prototype.hasOwnProperty.call(table, key);

/** The language choice a stored preference holds: "de" or "en", anything else the system's. */
export function langChoiceOf(value: unknown): LangChoice {
  return value === 'de' || value === 'en' ? value : 'system';
}

/** The language a page address's lang parameter names, when it is "de" or "en". */
export function langOfAddress(search: string): Lang | null {
  const value = new URLSearchParams(search).get('lang');
  return value === 'de' || value === 'en' ? value : null;
}

/** The language that a locale list gives: the first entry that is German or English, else English. */
export function langOfLocales(locales: readonly string[]): Lang {
  for (const entry of locales) {
    const first = entry.toLowerCase().split(/[-_]/, 1)[0];
    if (first === 'de' || first === 'en') return first;
  }
  return 'en';
}

/** The locale tag of a language: the first matching regional entry of the list, else de-DE / en-US. */
export function localeTagFor(lang: Lang, locales: readonly string[]): string {
  for (const entry of locales) {
    const dashed = entry.replace('_', '-');
    if (dashed.toLowerCase().startsWith(`${lang}-`)) return dashed;
  }
  return lang === 'de' ? 'de-DE' : 'en-US';
}

/** "12" when the tag writes hours in the 12-hour clock, else "24". */
export function clockOf(tag: string): '12' | '24' {
  try {
    const options = new Intl.DateTimeFormat(tag, { hour: 'numeric' }).resolvedOptions();
    const cycle = options.hourCycle;
    if (cycle) return cycle === 'h11' || cycle === 'h12' ? '12' : '24';
    return options.hour12 ? '12' : '24';
  } catch {
    return '24';
  }
}

const PLACEHOLDER = /\{(\w+)\}/g;

function fill(text: string, values: Record<string, unknown> | undefined): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => (own(values, name) ? String(values[name]) : whole));
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

interface ReverseIndex {
  table: MessageTable | null;
  sideCount: number;
  exact: Map<string, string>;
  patterns: { key: string; re: RegExp; fixed: number }[];
}

export function createMessages(options: MessagesOptions) {
  const sampleLoaders: Record<string, SampleMapLoader> = { ...options.sampleLoaders };
  let current: MessageTable | null = null;
  let deTable: MessageTable | null = null;
  let enTable: MessageTable | null = null;
  let deLoad: Promise<MessageTable> | null = null;
  let enLoad: Promise<MessageTable> | null = null;
  let lang: Lang = 'de';
  let tag = 'de-DE';
  let plural = new Intl.PluralRules(tag);
  const sideDe: Record<string, MessageValue> = {};
  const sideEn: Record<string, MessageValue> = {};
  const listeners = new Set<() => void>();
  let hostLocales: string[] = [];
  let switchSerial = 0;
  let langVersion = 0;
  const langWatchers = new Set<() => void>();
  const sampleMaps = new Map<string, SampleMap>();
  const sampleLoads = new Map<string, Promise<void>>();
  const flavours = new Set<string>();
  let reverse: ReverseIndex | null = null;

  const storedChoice = (): LangChoice => langChoiceOf(options.prefs?.get('lang'));
  let choice: LangChoice = options.urlLang ?? storedChoice();

  const localeList = () => [...hostLocales, ...options.browserLocales()];
  const systemLang = () => langOfLocales(localeList());
  const effectiveLang = (): Lang => (choice === 'system' ? systemLang() : choice);

  const tell = () => {
    for (const l of [...listeners]) {
      try {
        l();
      } catch (e) {
        console.error(e);
      }
    }
  };

  const loadGerman = () => (deLoad ??= options.loadDe().then((t) => (deTable = t)));
  const loadEnglish = () => (enLoad ??= options.loadEn().then((t) => (enTable = t)));

  function loadSampleMap(flavour: string, l: Lang): Promise<void> {
    flavours.add(flavour);
    const key = `${flavour}.${l}`;
    const loader = sampleLoaders[key];
    if (!loader || sampleMaps.has(key)) return Promise.resolve();
    const running = sampleLoads.get(key);
    if (running) return running;
    const load = loader()
      .then((mod) => {
        sampleMaps.set(key, JSON.parse(mod.default) as SampleMap);
      })
      .finally(() => sampleLoads.delete(key));
    sampleLoads.set(key, load);
    return load;
  }

  /** Switches to a language. When switches overlap, the one asked for last wins, whatever finishes first. */
  async function applyLang(target: Lang): Promise<void> {
    const serial = ++switchSerial;
    const [german, english] = await Promise.all([loadGerman(), target === 'en' ? loadEnglish() : Promise.resolve(null)]);
    if (serial !== switchSerial) return;
    deTable = german;
    if (english) enTable = english;
    current = target === 'en' ? (english as MessageTable) : german;
    lang = target;
    tag = localeTagFor(target, localeList());
    plural = new Intl.PluralRules(tag);
    options.root?.setAttribute('lang', target);
    options.root?.setAttribute('data-clock', clockOf(tag));
    for (const flavour of flavours) loadSampleMap(flavour, target).catch(() => {});
    langVersion++;
    for (const w of [...langWatchers]) w();
    tell();
  }

  function lookup(key: string): MessageValue {
    if (own(current, key)) return current![key];
    if (lang === 'en' && own(sideEn, key)) return sideEn[key];
    if (own(deTable, key)) return deTable![key];
    if (own(sideDe, key)) return sideDe[key];
    return key;
  }

  function t(key: string, values?: Record<string, unknown>): string {
    const value = lookup(key);
    if (typeof value === 'string') return fill(value, values);
    const n = Number(values?.count ?? 0);
    if (n === 0 && value.zero !== undefined) return fill(value.zero, values);
    return fill(plural.select(n) === 'one' ? value.one : value.other, values);
  }

  function buildReverse(): ReverseIndex {
    const side = lang === 'en' ? sideEn : sideDe;
    const exact = new Map<string, string>();
    const patterns: ReverseIndex['patterns'] = [];
    const add = (key: string, text: string) => {
      const fixedText = text.replace(PLACEHOLDER, '');
      if (fixedText.trim().length < 8) return;
      if (!/\{\w+\}/.test(text)) {
        exact.set(text.trim(), key);
        return;
      }
      const source = text
        .split(/(\{\w+\})/)
        .map((part) => (/^\{\w+\}$/.test(part) ? '[\\s\\S]*?' : escapeRegExp(part)))
        .join('');
      patterns.push({ key, re: new RegExp(`^${source}$`), fixed: fixedText.length });
    };
    const addTable = (table: Readonly<Record<string, MessageValue>>) => {
      for (const [key, value] of Object.entries(table)) {
        if (typeof value === 'string') add(key, value);
        else {
          add(key, value.one);
          add(key, value.other);
          if (value.zero !== undefined) add(key, value.zero);
        }
      }
    };
    addTable(side);
    if (current) addTable(current);
    patterns.sort((a, b) => b.re.source.length - a.re.source.length);
    return { table: current, sideCount: Object.keys(side).length, exact, patterns };
  }

  function keyForText(text: string): string | undefined {
    const sideCount = Object.keys(lang === 'en' ? sideEn : sideDe).length;
    if (!reverse || reverse.table !== current || reverse.sideCount !== sideCount) reverse = buildReverse();
    const wanted = text.trim();
    const hit = reverse.exact.get(wanted);
    if (hit !== undefined) return hit;
    for (const p of reverse.patterns) {
      if (p.fixed * 2 >= wanted.length && p.re.test(wanted)) return p.key;
    }
    return undefined;
  }

  function withLang<T>(target: Lang, fn: () => T): T {
    const saved = { current, lang, tag, plural };
    if (target === 'en' && enTable) current = enTable;
    else if (deTable) current = deTable;
    lang = current !== null && current === enTable ? 'en' : 'de';
    tag = lang === 'en' ? 'en-US' : 'de-DE';
    plural = new Intl.PluralRules(tag);
    try {
      return fn();
    } finally {
      ({ current, lang, tag, plural } = saved);
    }
  }

  // Follow changes of the stored choice made elsewhere (another window, another device).
  options.prefs?.subscribe(() => {
    if (options.urlLang || current === null) return;
    const stored = storedChoice();
    if (stored === choice) return;
    choice = stored;
    applyLang(effectiveLang()).catch((e) => console.error('Sprache', e));
  });

  return {
    t,
    registerMessages(german: MessageTable, english: MessageTable) {
      Object.assign(sideDe, german);
      Object.assign(sideEn, english);
      tell();
    },
    currentLang: () => lang,
    localeTag: () => tag,
    chosenLang: () => choice,
    systemLang,
    effectiveLang,
    async setLanguage(next: LangChoice) {
      choice = next;
      if (next === 'system') options.prefs?.remove('lang');
      else options.prefs?.set('lang', next);
      await applyLang(effectiveLang());
    },
    onLangChange(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    withLang,
    keyForText,
    sampleMap(flavour: string, l: Lang): SampleMap | 'not loaded yet' | 'none' {
      const key = `${flavour}.${l}`;
      if (!sampleLoaders[key]) return 'none';
      return sampleMaps.get(key) ?? 'not loaded yet';
    },
    loadSampleMap,
    /** Adds loaders of sample-data maps by flavour "." language (the demo content brings its own). */
    addSampleLoaders(loaders: Readonly<Record<string, SampleMapLoader>>) {
      Object.assign(sampleLoaders, loaders);
    },
    preloadMessages() {
      loadGerman().catch(() => {});
      if (effectiveLang() === 'en') loadEnglish().catch(() => {});
    },
    async initLang(locales: readonly string[] | null | undefined) {
      hostLocales = [...(locales ?? [])];
      await applyLang(effectiveLang());
    },
    /** For useLang: changes only with a language switch. */
    subscribeLang(watcher: () => void) {
      langWatchers.add(watcher);
      return () => {
        langWatchers.delete(watcher);
      };
    },
    langVersion: () => langVersion,
  };
}

export type Messages = ReturnType<typeof createMessages>;
