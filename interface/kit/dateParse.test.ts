// @vitest-environment jsdom
import './testing/dom';
import { afterAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../shell/lang';
import { parseDay, parseTime } from './dateParse';

const today = new Date(2025, 11, 14, 10);

describe('parseTime', () => {
  it.each([
    ['8', '08:00'],
    ['8:5', null],
    ['0830', '08:30'],
    ['930', '09:30'],
    ['123', '01:23'],
    ['8.30', '08:30'],
    ['8,30 Uhr', '08:30'],
    ['14 Uhr', '14:00'],
    ['24', '00:00'],
    ['24:00', '00:00'],
    ['24:30', null],
    ['25', null],
    ['99', null],
    ['13 pm', null],
    ['12 am', '00:00'],
    ['12 pm', '12:00'],
    ['2pm', '14:00'],
    ['2 p.m.', '14:00'],
    ['11:30 am', '11:30'],
    ['9a', '09:00'],
    ['7.45 pm', '19:45'],
    ['12:15 a.m.', '00:15'],
    ['9 P', '21:00'],
    ['23:60', null],
    ['', null],
    ['abc', null],
  ])('%s → %s', (typed, result) => expect(parseTime(typed)).toBe(result));
});

describe('parseDay, German interface (today 14 December 2025)', () => {
  it.each([
    ['heute', '2025-12-14'],
    ['Today', '2025-12-14'],
    ['morgen', '2025-12-15'],
    ['Tomorrow', '2025-12-15'],
    ['3.1.', '2025-01-03'],
    ['3.1', '2025-01-03'],
    ['3.1.26', '2026-01-03'],
    ['05.03.2026', '2026-03-05'],
    ['2026-2-3', '2026-02-03'],
    ['1/2', '2025-02-01'],
    ['31.4.', null],
    ['31.2.', null],
    ['29.2.2028', '2028-02-29'],
    ['x', null],
    ['', null],
  ])('%s → %s', (typed, result) => expect(parseDay(typed, today)).toBe(result));
});

describe('parseDay, English interface', () => {
  afterAll(() => setLanguage('de'));
  it.each([
    ['1/2', '2025-01-02'],
    ['1/2/27', '2027-01-02'],
    ['3.1.', '2025-01-03'],
    ['heute', '2025-12-14'],
    ['tomorrow', '2025-12-15'],
  ])('%s → %s', async (typed, result) => {
    await setLanguage('en');
    expect(parseDay(typed, today)).toBe(result);
  });
});
