import { describe, expect, it } from 'vitest';
import { setLanguage, t } from '../shell/lang';
import { compare, EXPECTED } from '../../scripts/check-setup-keys.mjs';
import { einrichtungDe } from './messages.de';
import { einrichtungEn } from './messages.en';
import './messages';

const placeholders = (v: unknown) => [...new Set(JSON.stringify(v).match(/\{[a-z]+\}/gi) ?? [])].sort();

describe('setup message table', () => {
  it('both tables hold exactly the listed 377 keys', () => {
    expect(EXPECTED).toHaveLength(377);
    expect(compare('de', Object.keys(einrichtungDe))).toEqual([]);
    expect(compare('en', Object.keys(einrichtungEn))).toEqual([]);
  });

  it('each key has the same placeholders and the same kind of value in both languages', () => {
    const differ = EXPECTED.filter((k) => placeholders(einrichtungDe[k]).join() !== placeholders(einrichtungEn[k]).join() || typeof einrichtungDe[k] !== typeof einrichtungEn[k]);
    expect(differ).toEqual([]);
  });

  it.each([
    ['de', 1, '1 Ebene tiefer'],
    ['de', 2, '2 Ebenen tiefer'],
    ['en', 1, '1 level deeper'],
    ['en', 0, '0 levels deeper'],
    ['en', 3, '3 levels deeper'],
  ] as const)('%s, count %i takes its form', async (lang, count, text) => {
    await setLanguage(lang);
    expect(t('einr.depth.deeper', { count })).toBe(text);
  });

  it('looks the texts up once the module is loaded, German style kept', async () => {
    await setLanguage('de');
    expect(t('einr.pick.title')).toBe('Wo liegen eure Projekte?');
    expect(t('einr.found.by', { company: 'Firma', name: 'Anna', date: '1.1.' })).toBe('Firma – eingerichtet von Anna am 1.1.');
    await setLanguage('en');
    expect(t('stand.file.setup')).toBe('Company settings');
  });
});
