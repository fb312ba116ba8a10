import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recentLog, resetLogForTests } from '../applog';
import { behoben, getHinweise, laut, melde, onLaut, resetHinweise, type NoticeEntry } from './notices';
import { fehlerKurz, grundAusFehler, grundAusStatus, setErrorSystem } from './reasons';

const report = (key: string, extra: Partial<NoticeEntry> = {}) => melde({ key, bereich: 'dateien', was: 'W', ...extra });

beforeEach(() => {
  resetHinweise();
  resetLogForTests();
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
});

describe('notice list', () => {
  it('counts a repeated key up in one row, keeping its id and first time', () => {
    const first = report('a');
    vi.advanceTimersByTime(5000);
    report('b');
    const third = report('a', { was: 'again' });
    expect(getHinweise().map((n) => n.key)).toEqual(['a', 'b']);
    expect(third).toMatchObject({ id: first.id, seit: first.seit, anzahl: 2, was: 'again', schwere: 'fehler' });
    expect(third.at).toBeGreaterThan(first.at);
    expect(report('a').anzahl).toBe(3);
  });

  it('keeps the newest 30 keys', () => {
    for (let i = 0; i < 31; i++) report(`k${i}`);
    const keys = getHinweise().map((n) => n.key);
    expect(keys).toHaveLength(30);
    expect(keys[0]).toBe('k30');
    expect(keys).not.toContain('k0');
  });

  it('clears a prefix group with a trailing star, and logs only when something went', () => {
    report('vor:a');
    report('vor:b');
    report('vorlage');
    resetLogForTests();
    behoben('vor:*');
    expect(getHinweise().map((n) => n.key)).toEqual(['vorlage']);
    behoben('unbekannt');
    expect(recentLog().filter((l) => l.includes('behoben'))).toEqual([expect.stringContaining('[hinweis] behoben: vor:*')]);
  });

  it('logs the first report and every tenth', () => {
    for (let i = 0; i < 20; i++) report('x', { warum: 'why', wer: 'du', detail: 'D' });
    const lines = recentLog().filter((l) => l.includes('[hinweis]'));
    expect(lines).toHaveLength(3);
    expect(lines[0]).toMatch(/ warn \[hinweis\] dateien\/x: W – why \[du\] \| D$/);
    expect(lines[1]).toContain('dateien/x ×10: W');
    expect(report('w', { schwere: 'warnung' })).toBeTruthy();
    expect(recentLog().at(-1)).toContain(' info [hinweis] dateien/w: W');
  });

  it('hands loud notices reported before the first listener to it once, in order', () => {
    laut(report('one'));
    laut(report('two'));
    const seen: string[] = [];
    const off = onLaut((n) => seen.push(n.key));
    laut(report('three'));
    off();
    onLaut((n) => seen.push(`late:${n.key}`));
    expect(seen).toEqual(['one', 'two', 'three']);
  });
});

describe('reasons', () => {
  it.each([
    [undefined, 'offline', 'du', true],
    [0, 'offline', 'du', true],
    [401, 'signin', 'du', undefined],
    [403, 'denied', 'it', undefined],
    [410, 'gone', 'du', undefined],
    [412, 'clash', 'du', undefined],
    [413, 'tooBig', 'du', undefined],
    [423, 'locked', 'kollege', true],
    [429, 'busy', 'microsoft', true],
    [507, 'busy', 'microsoft', true],
    [400, 'rejected', 'app', undefined],
  ])('status %s is %s for %s', (status, grund, wer, vonSelbst) => {
    expect(grundAusStatus(status)).toEqual({ grund, wer, ...(vonSelbst ? { vonSelbst } : {}) });
  });

  it.each([
    ['Service Unavailable 503 from Graph', 'busy'],
    ['No space left on device (os error 28)', 'diskFull'],
    ['Device or resource busy (os error 16)', 'inUse'],
    ['Permission denied (os error 13)', 'denied'],
    ['Operation not permitted (os error 1)', 'denied'],
    ['No such file or directory (os error 2)', 'notFound'],
    // On Linux 5 is an input/output error and 32 a broken pipe: no access or sharing problem.
    ['Input/output error (os error 5)', 'unknown'],
    ['Broken pipe (os error 32)', 'unknown'],
    ['TypeError: Failed to fetch', 'offline'],
    ['something odd happened', 'unknown'],
  ])('%s on Linux is %s', (message, grund) => {
    setErrorSystem('linux');
    expect(grundAusFehler(new Error(message)).grund).toBe(grund);
  });

  it('reads the Windows numbers on Windows', () => {
    setErrorSystem('win32');
    expect(grundAusFehler('The process cannot access the file (os error 32)').grund).toBe('inUse');
    expect(grundAusFehler('Access is denied. (os error 5)').grund).toBe('denied');
    setErrorSystem('linux');
  });

  it('takes a status field before the message', () => {
    expect(grundAusFehler({ status: 404, message: 'disk full' })).toEqual({ grund: 'gone', wer: 'du' });
  });

  it('writes one short line of any thrown value', () => {
    expect(fehlerKurz(new TypeError('bad\nsecond'))).toBe('TypeError: bad');
    expect(fehlerKurz({ a: 1 })).toBe('{"a":1}');
    const round: Record<string, unknown> = {};
    round.self = round;
    expect(fehlerKurz(round)).toBe('[object Object]');
    expect(fehlerKurz('x'.repeat(400))).toHaveLength(300);
  });
});
