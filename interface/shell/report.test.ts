import { describe, expect, it } from 'vitest';
import { appLog } from './applog';
import { isBlockedKey } from './keys';
import { readPageFlags } from './page';
import { errorReport } from './report';

describe('error report', () => {
  it('holds place, browser, error, component stack and the last 60 log lines', () => {
    for (let i = 1; i <= 80; i++) appLog('info', 'r', `zeile ${i}`);
    const err = new Error('kaputt');
    err.stack = 'Error: kaputt\n    at a\n    at b';
    const stack = '\n' + Array.from({ length: 20 }, (_, i) => `    in C${i}`).join('\n');
    const lines = errorReport('wurzel', err, stack, new Date('2025-01-02T03:04:05.000Z'), 'UA').split('\n');
    expect(lines.slice(0, 6)).toEqual([
      'drov:anta Zivevuve – Fehlerbericht 2025-01-02T03:04:05.000Z',
      'Ort: wurzel',
      'Browser: UA',
      '',
      'Error: kaputt',
      '    at a',
    ]);
    const k = lines.indexOf('Komponenten:');
    expect(lines.slice(k + 1, k + 17)).toHaveLength(16);
    expect(lines[k + 17]).toBe('');
    const log = lines.slice(lines.indexOf('Protokoll (diese Sitzung):') + 1);
    expect(log).toHaveLength(60);
    expect(log.at(-1)).toMatch(/zeile 80$/);
  });

  it('a thrown string is the error text, without stack lines', () => {
    const lines = errorReport('start', 'nur Text', null, new Date(), 'UA').split('\n');
    expect(lines.slice(3, 7)).toEqual(['', 'nur Text', '', '']);
  });
});

describe('page flags', () => {
  it.each([
    ['?bereich=company', true, { windowParam: null, scopeWindow: 'company', windowPage: true, ownWindow: true }],
    ['?bereich=elsewhere', true, { scopeWindow: null, windowPage: false, ownWindow: false }],
    ['?fenster=P1&bereich=company', true, { windowParam: 'P1', scopeWindow: null, ownWindow: true }],
    ['?fenster=', true, { windowParam: null, windowPage: false }],
    ['?fenster=P1', false, { windowPage: true, ownWindow: false, inHost: false }],
  ])('%s (host %s)', (search, host, flags) => {
    expect(readPageFlags(search, 'Mozilla', host)).toMatchObject(flags);
  });

  it('knows Android by its user agent', () => {
    expect(readPageFlags('', 'Mozilla/5.0 (Linux; Android 14)', false).isAndroid).toBe(true);
  });
});

describe('blocked keys', () => {
  const k = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) =>
    isBlockedKey({ key, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  it.each([
    ['F5', {}, true],
    ['BrowserRefresh', {}, true],
    ['r', { ctrlKey: true }, true],
    ['R', { ctrlKey: true }, true],
    ['r', { metaKey: true }, true],
    ['r', { ctrlKey: true, altKey: true }, false],
    ['p', { ctrlKey: true }, true],
    ['p', { ctrlKey: true, altKey: true }, false],
    ['Print', {}, true],
    ['r', {}, false],
  ])('%s %j blocked: %s', (key, mods, blocked) => expect(k(key, mods)).toBe(blocked));
});
