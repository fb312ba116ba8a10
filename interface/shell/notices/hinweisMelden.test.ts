import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { initLang, withLang } from '../lang';
import { dateiabgleichText, grundText, meldeDateivorgaenge, meldeOrdnerFehlt, meldeSpeichern, registerNoticeTexts } from './hinweisMelden';
import { getHinweise, onLaut, resetHinweise, type NoticeEntry } from './notices';
import { setErrorSystem } from './reasons';

beforeAll(async () => {
  registerNoticeTexts();
  await initLang(['en']);
  setErrorSystem('linux');
});
beforeEach(() => resetHinweise());

describe('reporters', () => {
  it('counts a save failure up and shows only the loud report as a toast', () => {
    const toasts: NoticeEntry[] = [];
    const off = onLaut((n) => toasts.push(n));
    meldeSpeichern(new Error('No space left on device (os error 28)'), false, () => {});
    meldeSpeichern(new Error('No space left on device (os error 28)'), true, () => {});
    off();
    expect(getHinweise()).toHaveLength(1);
    expect(getHinweise()[0]).toMatchObject({
      key: 'speichern',
      bereich: 'speicher',
      was: 'Changes not saved on this device',
      warum: 'disk full',
      wer: 'du',
      anzahl: 2,
      aktionen: [{ id: 'protokoll' }],
      detail: 'Error: No space left on device (os error 28)',
    });
    expect(toasts.map((n) => n.anzahl)).toEqual([2]);
  });

  it('sums failed file operations in one loud notice with five details', () => {
    const errors = Array.from({ length: 7 }, (_, i) => `Permission denied (os error 13): /p/${i}`);
    const toasts: NoticeEntry[] = [];
    const off = onLaut((n) => toasts.push(n));
    const row = meldeDateivorgaenge(errors);
    off();
    expect(row).toMatchObject({ key: 'dateien:vorgang:denied', was: '7 file operations not done', warum: 'no access', wer: 'du' });
    expect(row.detail?.split(' | ')).toEqual(errors.slice(0, 5));
    expect(toasts).toHaveLength(1);
    expect(withLang('de', () => meldeDateivorgaenge(errors.slice(0, 1)).was)).toBe('1 Dateivorgang nicht ausgeführt');
  });

  it('offers the personal settings only for a missing personal folder', () => {
    const company = meldeOrdnerFehlt({ id: 'root:company', label: 'Projekte', kind: 'company' }, () => {});
    const personal = meldeOrdnerFehlt({ id: 'root:personal:me', label: 'OneDrive', kind: 'personal' }, () => {});
    expect(company.aktionen).toBeUndefined();
    expect(company.was).toBe('Storage folder missing: Projekte');
    expect(personal.aktionen).toEqual([{ id: 'personalSetup', arg: 'onedrive' }]);
  });

  it.each([
    ['The name is already taken.', 'The name is already taken.'],
    ['x/y failed', 'unexpected error'],
    ['TypeError at foo (a.js:1)', 'unexpected error'],
    ['No such file or directory (os error 2)', 'not found'],
  ])('grundText of %j is %j', (message, text) => {
    expect(grundText(new Error(message))).toBe(text);
  });

  it('names the file sync start failure', () => {
    expect(dateiabgleichText()).toBe('Part of the app didn’t start: File sync');
  });
});
