import { describe, expect, it, vi } from 'vitest';
import { decodeDrawingText, detectSeparator, looksBinary, looksLikePoints, parseDelimited, readText } from './text';

describe('decodeDrawingText', () => {
  it.each([
    ['UTF-8 with a mark', [0xef, 0xbb, 0xbf, 0xc3, 0xa4], 'ä'],
    ['UTF-16LE with a mark', [0xff, 0xfe, 0xac, 0x20], '€'],
    ['UTF-16BE with a mark', [0xfe, 0xff, 0x20, 0xac], '€'],
    ['strict UTF-8', [0xe2, 0x82, 0xac], '€'],
    ['Windows-1252 where UTF-8 fails', [0x80, 0x20, 0xe4], '€ ä'],
  ])('reads %s', (_l, bytes, text) => {
    expect(decodeDrawingText(new Uint8Array(bytes))).toBe(text);
  });
});

describe('readText', () => {
  it('reads a 10 MB log as its beginning and end by ranges, dropping the cut line', async () => {
    const size = 10_000_000;
    const line = (i: number) => `Zeile ${String(i).padStart(10, '0')}\n`;
    const all = new TextEncoder().encode(Array.from({ length: Math.ceil(size / 17) + 1 }, (_, i) => line(i)).join('').slice(0, size));
    const bytes = vi.fn(async () => all);
    const range = vi.fn(async (o: number, n: number) => all.subarray(o, o + n));
    expect(all.length).toBe(size);
    const got = (await readText({ size, bytes, range }))!;
    expect(bytes).not.toHaveBeenCalled();
    expect(got.skipped).toBe(size - 524_288 - 131_072);
    expect(Math.max(1, Math.round(got.skipped / 1_000_000))).toBe(9);
    expect(got.text.startsWith('Zeile 0000000000\n')).toBe(true);
    const [, end] = got.text.split('\n…\n');
    expect(end.startsWith('Zeile ')).toBe(true);
    expect(end.split('\n')[0]).toMatch(/^Zeile \d{10}$/);
  });

  it('cuts the whole bytes the same way without range reads, and reads small files whole', async () => {
    const big = new Uint8Array(5_000_000).fill(0x61);
    expect((await readText({ size: big.length, bytes: async () => big }))!.skipped).toBe(5_000_000 - 524_288 - 131_072);
    expect(await readText({ size: 3, bytes: async () => new TextEncoder().encode('abc') })).toEqual({ text: 'abc', skipped: 0 });
  });

  it('refuses binary content but takes UTF-16 text', async () => {
    expect(await readText({ bytes: async () => new Uint8Array([0x50, 0x4b, 3, 4, 0, 0, 8, 0, 1, 2]) })).toBeNull();
    expect(looksBinary(new Uint8Array([0xff, 0xfe, 0x41, 0, 0x42, 0]))).toBe(false);
    expect(looksBinary(new TextEncoder().encode('Text mit\tTabulator\n'))).toBe(false);
  });
});

describe('delimited text', () => {
  it.each([
    ['3 ";" and 1 ","', 'a;b;c;d,e\n1;2;3;4\n5;6;7;8', ';'],
    ['commas', 'a,b,c\n1,2,3\n4,5,6', ','],
    ['tabs', 'a\tb\n1\t2', '\t'],
    ['pipes', 'a|b|c\n1|2|3', '|'],
    ['separators inside quotes left out', '"x;y;z",b,c\n"1;2",3,4', ','],
    ['nothing to split', 'eins\nzwei', ';'],
  ])('detects the separator of %s', (_l, text, sep) => {
    expect(detectSeparator(text)).toBe(sep);
  });

  it('reads quotes only at a field start, doubled quotes inside, all line ends, and drops empty rows', () => {
    expect(parseDelimited('a;"b;""c""";d"e\r\n\r\n;;\n1;2;3\r4;5;6', ';')).toEqual([
      ['a', 'b;"c"', 'd"e'],
      ['1', '2', '3'],
      ['4', '5', '6'],
    ]);
    expect(parseDelimited('"Zeile\nim Feld";x', ';')).toEqual([['Zeile\nim Feld', 'x']]);
    expect(parseDelimited('1\n2\n3\n4', ';', 2)).toEqual([['1'], ['2']]);
  });

  it('sees a point list when 80 % of its first rows have numbers in the second and third cells', () => {
    expect(looksLikePoints([['Nr', 'Ost', 'Nord'], ['1', '10,5', '20'], ['2', '11', '21.5'], ['3', '12', '22'], ['4', '13', '23']])).toBe(true);
    expect(looksLikePoints([['1', '2', '3'], ['a', 'b', 'c'], ['x', 'y', 'z']])).toBe(false);
    expect(looksLikePoints([['1', '2', '3'], ['1', '2', '3']])).toBe(false);
  });
});
