import { describe, expect, it, vi } from 'vitest';
import { clockOf, createMessages, langOfLocales, localeTagFor, type MessagesOptions } from './i18n';

const DE = {
  'a.plain': 'Hallo {name}',
  'a.onlyDe': 'Nur deutsch',
  'naming.renameCount': { zero: 'Umbenennen', one: '{count} umbenennen', other: '{count} umbenennen' },
  'suche.moreSpots': { one: '+1 Stelle', other: '+{count} Stellen' },
  'sync.long': 'Datei wurde in {place} geändert',
  'x.short': 'Kurz',
};
const EN = {
  'a.plain': 'Hello {name}',
  'a.onlyDe': 'Only German',
  'naming.renameCount': { zero: 'Rename', one: 'Rename {count}', other: 'Rename {count}' },
  'suche.moreSpots': { one: '+1 match', other: '+{count} matches' },
  'sync.long': 'File was changed in {place}',
  'x.short': 'Short',
};

function setup(over: Partial<MessagesOptions> = {}) {
  const attrs: Record<string, string> = {};
  let stored: unknown;
  const subs = new Set<() => void>();
  const prefs = {
    get: (k: string) => (k === 'lang' ? stored : undefined),
    set: (_k: string, v: unknown) => {
      stored = v;
      subs.forEach((s) => s());
    },
    remove: () => {
      stored = undefined;
      subs.forEach((s) => s());
    },
    subscribe: (l: () => void) => {
      subs.add(l);
      return () => subs.delete(l);
    },
  };
  const m = createMessages({
    loadDe: async () => DE,
    loadEn: async () => EN,
    urlLang: null,
    prefs,
    browserLocales: () => ['de-DE'],
    root: { setAttribute: (n, v) => (attrs[n] = v) },
    ...over,
  });
  return { m, attrs, setStored: (v: unknown) => prefs.set('lang', v) };
}

describe('language choice and locale tag', () => {
  it.each([
    [['fr-FR', 'de-AT'], 'de', 'de-AT'],
    [['fr-FR'], 'en', 'en-US'],
    [['en_GB'], 'en', 'en-GB'],
    [['en', 'de'], 'en', 'en-US'],
  ])('%j gives %s and %s', (locales, lang, tag) => {
    expect(langOfLocales(locales)).toBe(lang);
    expect(localeTagFor(lang as 'de' | 'en', locales)).toBe(tag);
  });

  it.each([
    ['en-US', '12'],
    ['en-GB', '24'],
    ['de-DE', '24'],
  ])('data-clock of %s is %s', (tag, clock) => expect(clockOf(tag)).toBe(clock));

  it('initLang puts host locales first and sets lang and data-clock on the root', async () => {
    const { m, attrs } = setup({ browserLocales: () => ['de-DE'] });
    await m.initLang(['en-US']);
    expect(m.currentLang()).toBe('en');
    expect(m.localeTag()).toBe('en-US');
    expect(attrs).toEqual({ lang: 'en', 'data-clock': '12' });
  });
});

describe('t', () => {
  it('answers from the German side texts or with the key before the first switch', () => {
    const { m } = setup();
    m.registerMessages({ 'side.x': 'Seite' }, { 'side.x': 'Side' });
    expect(m.t('side.x')).toBe('Seite');
    expect(m.t('a.plain')).toBe('a.plain');
  });

  it('fills placeholders and leaves unknown ones and all of them without values', async () => {
    const { m } = setup();
    await m.initLang([]);
    expect(m.t('a.plain', { name: 'Ana' })).toBe('Hallo Ana');
    expect(m.t('a.plain', { other: 1 })).toBe('Hallo {name}');
    expect(m.t('naming.renameCount')).toBe('Umbenennen');
    expect(m.t('suche.moreSpots')).toBe('+{count} Stellen');
  });

  it.each([
    [1, '+1 Stelle'],
    ['1', '+1 Stelle'],
    [0, '+0 Stellen'],
    [5, '+5 Stellen'],
  ])('plural of count %j is %s', async (count, text) => {
    const { m } = setup();
    await m.initLang([]);
    expect(m.t('suche.moreSpots', { count })).toBe(text);
  });

  it('uses the zero form where the record has one', async () => {
    const { m } = setup();
    await m.initLang([]);
    expect(m.t('naming.renameCount', { count: 0 })).toBe('Umbenennen');
    expect(m.t('naming.renameCount', { count: 2 })).toBe('2 umbenennen');
  });

  it('falls back from English to English side texts, the German table and German side texts', async () => {
    const { m } = setup({ loadEn: async () => ({ 'a.plain': 'Hello {name}' }) });
    m.registerMessages({ 'side.de': 'Nur Seite DE', 'side.both': 'Beide' }, { 'side.both': 'Both', 'side.en': 'Side EN' });
    await m.setLanguage('en');
    expect(m.t('a.plain', { name: 'x' })).toBe('Hello x');
    expect(m.t('side.both')).toBe('Both');
    expect(m.t('a.onlyDe')).toBe('Nur deutsch');
    expect(m.t('side.de')).toBe('Nur Seite DE');
    await m.setLanguage('de');
    expect(m.t('side.en')).toBe('side.en');
  });

  it('keeps an empty text as present', async () => {
    const { m } = setup({ loadDe: async () => ({ 'e.empty': '' }) });
    await m.initLang([]);
    expect(m.t('e.empty')).toBe('');
  });
});

describe('switching', () => {
  it('the switch asked for last wins even when an earlier one finishes later', async () => {
    let releaseEn!: () => void;
    const slowEn = new Promise<typeof EN>((resolve) => (releaseEn = () => resolve(EN)));
    const { m, attrs } = setup({ loadEn: () => slowEn });
    await m.initLang([]);
    const toEn = m.setLanguage('en');
    const toDe = m.setLanguage('de');
    await toDe;
    releaseEn();
    await toEn;
    expect(m.currentLang()).toBe('de');
    expect(m.t('x.short')).toBe('Kurz');
    expect(attrs.lang).toBe('de');
  });

  it('tells listeners after switches and registrations', async () => {
    const { m } = setup();
    const heard = vi.fn();
    m.onLangChange(heard);
    await m.initLang([]);
    m.registerMessages({}, {});
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it('follows a stored choice changed elsewhere, unless the address names a language', async () => {
    const followed = setup();
    await followed.m.initLang([]);
    followed.setStored('en');
    await vi.waitFor(() => expect(followed.m.currentLang()).toBe('en'));

    const pinned = setup({ urlLang: 'en' });
    await pinned.m.initLang([]);
    pinned.setStored('de');
    await new Promise((r) => setTimeout(r, 0));
    expect(pinned.m.currentLang()).toBe('en');
  });

  it('a failed table load fails the switch and keeps failing', async () => {
    const loadEn = vi.fn(async () => {
      throw new Error('offline');
    });
    const { m } = setup({ loadEn });
    await m.initLang([]);
    await expect(m.setLanguage('en')).rejects.toThrow('offline');
    await expect(m.setLanguage('en')).rejects.toThrow('offline');
    expect(loadEn).toHaveBeenCalledTimes(1);
    expect(m.currentLang()).toBe('de');
  });
});

describe('withLang', () => {
  it('runs in German when English was never loaded, and restores afterwards', async () => {
    const { m } = setup();
    await m.initLang([]);
    expect(m.withLang('en', () => m.t('x.short'))).toBe('Kurz');
    await m.setLanguage('en');
    await m.setLanguage('de');
    expect(m.withLang('en', () => [m.t('x.short'), m.currentLang(), m.localeTag()])).toEqual(['Short', 'en', 'en-US']);
    expect(m.currentLang()).toBe('de');
    expect(() => m.withLang('en', () => {
      throw new Error('x');
    })).toThrow();
    expect(m.t('x.short')).toBe('Kurz');
  });
});

describe('keyForText', () => {
  it('finds exact texts, fills patterns within twice their length, and skips short texts', async () => {
    const { m } = setup();
    await m.initLang([]);
    expect(m.keyForText('  Nur deutsch ')).toBe('a.onlyDe');
    expect(m.keyForText('Datei wurde in Ordner A geändert')).toBe('sync.long');
    expect(m.keyForText(`Datei wurde in ${'x'.repeat(40)} geändert`)).toBeUndefined();
    expect(m.keyForText('Kurz')).toBeUndefined();
  });

  it('prefers main-table keys over side-table keys for the same text', async () => {
    const { m } = setup();
    m.registerMessages({ 'side.dup': 'Nur deutsch' }, { 'side.dup': 'Only German' });
    await m.initLang([]);
    expect(m.keyForText('Nur deutsch')).toBe('a.onlyDe');
  });
});

describe('sample maps', () => {
  it('answers none without a loader and not loaded yet until a load completes', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const loader = vi.fn(async () => {
      await gate;
      return { default: '{"Haus":"House"}' };
    });
    const { m } = setup({ sampleLoaders: { 'allgemein.en': loader } });
    expect(m.sampleMap('standard', 'de')).toBe('none');
    const first = m.loadSampleMap('allgemein', 'en');
    const second = m.loadSampleMap('allgemein', 'en');
    expect(m.sampleMap('allgemein', 'en')).toBe('not loaded yet');
    release();
    await Promise.all([first, second]);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(m.sampleMap('allgemein', 'en')).toEqual({ Haus: 'House' });
  });

  it('forgets a failed load so a later request tries again', async () => {
    const loader = vi
      .fn<() => Promise<{ default: string }>>()
      .mockResolvedValueOnce({ default: '{broken' })
      .mockResolvedValueOnce({ default: '{}' });
    const { m } = setup({ sampleLoaders: { 'allgemein.de': loader } });
    await expect(m.loadSampleMap('allgemein', 'de')).rejects.toThrow();
    await m.loadSampleMap('allgemein', 'de');
    expect(m.sampleMap('allgemein', 'de')).toEqual({});
  });
});
