import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appLog, errorText, etagKurz, etagWechsel, flushLog, kurz, logMark, recentLog, resetLogForTests, scrub, setProcessStart } from './applog';

describe('scrub', () => {
  it.each([
    ['mail inside words', 'x an max.muster@firma.de heute', 'x an [mail] heute'],
    ['bearer token', `Bearer ${'a'.repeat(20)}.${'b'.repeat(30)}`, 'Bearer […]'],
    ['40-character hex digest', `sha ${'0123456789'.repeat(4)}`, 'sha […]'],
    ['39-character run stays', `id ${'x'.repeat(39)}`, `id ${'x'.repeat(39)}`],
  ])('%s', (_name, input, output) => {
    expect(scrub(input)).toBe(output);
  });

  it('cuts to 4000 characters and never splits a surrogate pair', () => {
    expect(scrub('a b '.repeat(5000))).toHaveLength(4000);
    const cut = scrub(`${'a '.repeat(1999)}x😀tail`);
    expect(cut.length).toBe(3999);
    expect(cut.endsWith('x')).toBe(true);
  });
});

describe('appLog', () => {
  const invoke = vi.fn(() => Promise.resolve(null));
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    resetLogForTests();
    invoke.mockClear();
    (globalThis as Record<string, unknown>).__drovantaShell = { invoke };
  });
  afterEach(() => {
    vi.useRealTimers();
    delete (globalThis as Record<string, unknown>).__drovantaShell;
  });

  it('counts the stage lines from the page and, once known, from the process start as well', () => {
    logMark('Start', 'Agent');
    // The process began 800 ms before the page.
    setProcessStart(performance.timeOrigin - 800);
    logMark('Erstes Bild', 'um 1', 120);
    setProcessStart(null);
    logMark('Module', undefined, 50);
    const lines = recentLog().map((l) => l.replace(/^\+\S+ /, ''));
    expect(lines[0]).toMatch(/^info \[start\] Start nach \d+ ms Agent$/);
    expect(lines.slice(1)).toEqual(['info [start] Erstes Bild nach 120 ms um 1, ab Programmstart 920 ms', 'info [start] Module nach 50 ms']);
  });

  it('formats lines with time, level and masked area and message', () => {
    appLog('warn', 'console', 'x an max@firma.de');
    expect(recentLog()[0]).toMatch(/^\+\d+\.\ds warn \[console\] x an \[mail\]$/);
  });

  it('stores a 10,000-character message cut to 4000 characters counted with the area', () => {
    appLog('info', 'start', 'a b '.repeat(2500));
    const line = recentLog()[0];
    expect(line.slice(line.indexOf('['))).toHaveLength(4000);
  });

  it('batches warnings for a second and sends an error at once with them', () => {
    appLog('warn', 'a', 'one');
    appLog('warn', 'a', 'two');
    expect(invoke).not.toHaveBeenCalled();
    appLog('error', 'a', 'three');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('app_log', {
      lines: [
        { level: 'warn', msg: '[a] one' },
        { level: 'warn', msg: '[a] two' },
        { level: 'error', msg: '[a] three' },
      ],
    });
    vi.advanceTimersByTime(2000);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('hands info lines over after one second in one call', () => {
    appLog('info', 'a', 'one');
    vi.advanceTimersByTime(999);
    appLog('info', 'a', 'two');
    expect(invoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(invoke).toHaveBeenCalledTimes(1);
    flushLog();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('keeps the last 300 lines', () => {
    for (let i = 1; i <= 301; i++) appLog('info', 'n', `line ${i}`);
    const ring = recentLog();
    expect(ring).toHaveLength(300);
    expect(ring[0]).toMatch(/\[n\] line 2$/);
  });

  it('never throws when the host call fails', () => {
    invoke.mockImplementationOnce(() => {
      throw new Error('gone');
    });
    expect(() => appLog('error', 'a', 'x')).not.toThrow();
  });
});

describe('errorText', () => {
  it('gives name, message and stack lines 2 to 14', () => {
    const err = new TypeError('kaputt');
    err.stack = ['TypeError: kaputt', ...Array.from({ length: 20 }, (_, i) => `    at f${i + 1}`)].join('\n');
    const text = errorText(err).split('\n');
    expect(text[0]).toBe('TypeError: kaputt');
    expect(text.slice(1)).toEqual(Array.from({ length: 13 }, (_, i) => `    at f${i + 1}`));
  });

  it('gives a thrown string as it is', () => {
    expect(errorText('nur Text')).toBe('nur Text');
  });
});

describe('fingerprints', () => {
  it('kurz is FNV-1a over UTF-16 code units', () => {
    // FNV-1a of "a" is e40c292c.
    expect(kurz('a')).toBe('#e40c29');
    expect(kurz('')).toBe('–');
    expect(kurz(undefined)).toBe('–');
  });

  it('etagKurz reads Graph tags alike in either letter case', () => {
    const lower = etagKurz('W/"{3f2504e0-4f89-11d3-9a0c-0305e82c3301},7"');
    const upper = etagKurz('W/"{3F2504E0-4F89-11D3-9A0C-0305E82C3301},7"');
    expect(lower).toMatch(/^#[0-9a-f]{6}\.7$/);
    expect(upper).toBe(lower);
    expect(lower).toBe(`${kurz('3f2504e0-4f89-11d3-9a0c-0305e82c3301')}.7`);
    expect(etagKurz('"abc"')).toBe(kurz('abc'));
    expect(etagKurz(null)).toBe('–');
  });

  it('etagWechsel shows both tags only when they differ', () => {
    expect(etagWechsel(undefined, '"b"')).toBe(kurz('b'));
    expect(etagWechsel('"b"', '"b"')).toBe(kurz('b'));
    expect(etagWechsel('"a"', '"b"')).toBe(`${kurz('a')}→${kurz('b')}`);
  });
});
