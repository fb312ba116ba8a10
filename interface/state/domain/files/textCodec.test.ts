import { afterEach, describe, expect, it } from 'vitest';
import {
  blobText,
  decodeText,
  editedBytes,
  encodeText,
  fromBase64,
  losslessText,
  readEditable,
  setBlobStore,
  storedBytes,
  storedContent,
  TEXT_ENCODINGS,
  TEXT_MAX,
  toBase64,
  type TextEncoding,
} from './textCodec';

const bytes = (...b: number[]) => Uint8Array.from(b);

describe('text files as bytes', () => {
  it.each<[string, Uint8Array, TextEncoding | undefined, { text: string; encoding: TextEncoding; bom: boolean }]>([
    ['a UTF-16LE mark decides the encoding and is skipped', bytes(0xff, 0xfe, 0x41, 0x00), undefined, { text: 'A', encoding: 'utf-16le', bom: true }],
    ['a forced other encoding keeps the mark bytes in the text', bytes(0xff, 0xfe, 0x41, 0x00), 'utf-16be', { text: '\ufffe\u4100', encoding: 'utf-16be', bom: false }],
    ['strict UTF-8', bytes(0xc3, 0xa4), undefined, { text: 'ä', encoding: 'utf-8', bom: false }],
    ['bytes that are no UTF-8 fall back to windows-1252', bytes(0xe4), undefined, { text: 'ä', encoding: 'windows-1252', bom: false }],
    ['a UTF-8 mark', bytes(0xef, 0xbb, 0xbf, 0x78), undefined, { text: 'x', encoding: 'utf-8', bom: true }],
  ])('%s', (_what, input, encoding, expected) => {
    expect(decodeText(input, encoding)).toEqual(expected);
  });

  it.each<[string, TextEncoding, boolean, number[]]>([
    ['€', 'windows-1252', false, [0x80]],
    ['あ', 'windows-1252', false, [0x3f]],
    ['Aä', 'utf-16le', true, [0xff, 0xfe, 0x41, 0x00, 0xe4, 0x00]],
    ['A', 'utf-16be', true, [0xfe, 0xff, 0x00, 0x41]],
    ['ä', 'utf-8', true, [0xef, 0xbb, 0xbf, 0xc3, 0xa4]],
  ])('encodes %s as %s (mark %s)', (text, encoding, bom, expected) => {
    expect([...encodeText(text, encoding, bom)]).toEqual(expected);
  });

  it('an edited CRLF file keeps CRLF on every line, old and new', () => {
    const { text, format } = readEditable(new TextEncoder().encode('eins\r\nzwei'));
    expect(format).toEqual({ encoding: 'utf-8', bom: false, crlf: true });
    // The editor works with line feeds only.
    const edited = `${text.replace(/\r\n/g, '\n')}\ndrei\n`;
    expect(new TextDecoder().decode(editedBytes(edited, format))).toBe('eins\r\nzwei\r\ndrei\r\n');
  });

  it('an edited windows-1252 file is written back in windows-1252', () => {
    const { text, format } = readEditable(bytes(0x4d, 0xfc, 0x6c, 0x6c)); // "Müll"
    expect(text).toBe('Müll');
    expect([...editedBytes(`${text} €`, format)]).toEqual([0x4d, 0xfc, 0x6c, 0x6c, 0x20, 0x80]);
  });

  it('only unmarked strict UTF-8 is lossless text', () => {
    expect(losslessText(bytes(0x68, 0xc3, 0xa4))).toBe('hä');
    expect(losslessText(bytes(0xef, 0xbb, 0xbf, 0x68))).toBeUndefined();
    expect(losslessText(bytes(0xe4))).toBeUndefined();
  });
});

// Python's cp1252 codec, byte by byte ("----": the five bytes it leaves undefined).
const PYTHON_CP1252 = `
0000 0001 0002 0003 0004 0005 0006 0007 0008 0009 000a 000b 000c 000d 000e 000f
0010 0011 0012 0013 0014 0015 0016 0017 0018 0019 001a 001b 001c 001d 001e 001f
0020 0021 0022 0023 0024 0025 0026 0027 0028 0029 002a 002b 002c 002d 002e 002f
0030 0031 0032 0033 0034 0035 0036 0037 0038 0039 003a 003b 003c 003d 003e 003f
0040 0041 0042 0043 0044 0045 0046 0047 0048 0049 004a 004b 004c 004d 004e 004f
0050 0051 0052 0053 0054 0055 0056 0057 0058 0059 005a 005b 005c 005d 005e 005f
0060 0061 0062 0063 0064 0065 0066 0067 0068 0069 006a 006b 006c 006d 006e 006f
0070 0071 0072 0073 0074 0075 0076 0077 0078 0079 007a 007b 007c 007d 007e 007f
20ac ---- 201a 0192 201e 2026 2020 2021 02c6 2030 0160 2039 0152 ---- 017d ----
---- 2018 2019 201c 201d 2022 2013 2014 02dc 2122 0161 203a 0153 ---- 017e 0178
00a0 00a1 00a2 00a3 00a4 00a5 00a6 00a7 00a8 00a9 00aa 00ab 00ac 00ad 00ae 00af
00b0 00b1 00b2 00b3 00b4 00b5 00b6 00b7 00b8 00b9 00ba 00bb 00bc 00bd 00be 00bf
00c0 00c1 00c2 00c3 00c4 00c5 00c6 00c7 00c8 00c9 00ca 00cb 00cc 00cd 00ce 00cf
00d0 00d1 00d2 00d3 00d4 00d5 00d6 00d7 00d8 00d9 00da 00db 00dc 00dd 00de 00df
00e0 00e1 00e2 00e3 00e4 00e5 00e6 00e7 00e8 00e9 00ea 00eb 00ec 00ed 00ee 00ef
00f0 00f1 00f2 00f3 00f4 00f5 00f6 00f7 00f8 00f9 00fa 00fb 00fc 00fd 00fe 00ff`
  .trim()
  .split(/\s+/);

describe('windows-1252', () => {
  it('every byte decodes as Python reads it; its five gaps as the byte itself, and every byte encodes back', () => {
    expect(PYTHON_CP1252).toHaveLength(256);
    for (let b = 0; b < 256; b++) {
      const expected = PYTHON_CP1252[b] === '----' ? b : parseInt(PYTHON_CP1252[b], 16);
      const { text } = decodeText(bytes(b), 'windows-1252');
      expect([b, text.codePointAt(0)]).toEqual([b, expected]);
      expect([b, [...encodeText(text, 'windows-1252')]]).toEqual([b, [b]]);
    }
  });

  it('a character outside the code page becomes "?", a C1 control without a place too', () => {
    expect([...encodeText('a\u0080b\u{1f600}', 'windows-1252')]).toEqual([0x61, 0x3f, 0x62, 0x3f]);
  });
});

describe('base64', () => {
  it('round-trips more than one piece of bytes of every value', () => {
    const data = Uint8Array.from({ length: 100_003 }, (_, i) => (i * 31) % 256);
    const text = toBase64(data);
    expect(text.slice(0, 8)).toBe(btoa(String.fromCharCode(...data.subarray(0, 6))));
    expect(fromBase64(text)).toEqual(data);
  });

  it.each([
    ['', []],
    ['QQ==', [0x41]],
    ['//79\n', [0xff, 0xfe, 0xfd]],
  ])('fromBase64(%j)', (text, expected) => {
    expect([...fromBase64(text)]).toEqual(expected);
  });

  it('text that is no base64 throws', () => {
    expect(() => fromBase64('ab$d')).toThrow();
  });
});

describe('stored content', () => {
  const put: Blob[] = [];
  setBlobStore({ put: async (blob) => `blob-${put.push(blob)}` });
  afterEach(() => {
    put.length = 0;
  });

  it.each<[string, Uint8Array, boolean, 'text' | 'blob']>([
    ['small strict UTF-8, text preferred', new TextEncoder().encode('Grüße\r\n'), true, 'text'],
    ['the same without preference', new TextEncoder().encode('Grüße'), false, 'blob'],
    ['UTF-8 with a mark', bytes(0xef, 0xbb, 0xbf, 0x41), true, 'blob'],
    ['UTF-16LE with a mark', bytes(0xff, 0xfe, 0x41, 0x00), true, 'blob'],
    ['windows-1252', bytes(0x4d, 0xfc), true, 'blob'],
    ['exactly the largest text', new Uint8Array(TEXT_MAX).fill(0x61), true, 'text'],
    ['one byte more', new Uint8Array(TEXT_MAX + 1).fill(0x61), true, 'blob'],
  ])('%s', async (_what, data, preferText, type) => {
    const content = await storedBytes(data, preferText, 'text/plain');
    expect(content.type).toBe(type);
    if (content.type === 'text') expect(new TextEncoder().encode(content.text)).toEqual(data);
    else {
      expect(content).toEqual({ type: 'blob', key: 'blob-1' });
      expect(new Uint8Array(await put[0].arrayBuffer())).toEqual(data);
      expect(put[0].type).toBe('text/plain');
    }
  });

  it('a blob keeps its own type', async () => {
    await storedContent(new Blob([bytes(1, 2)], { type: 'image/png' }), false);
    expect(put[0].type).toBe('image/png');
  });

  it('without a blob store the store refuses rather than losing the content silently', async () => {
    setBlobStore(null);
    try {
      await expect(storedBytes(bytes(0xe4), true)).rejects.toThrow();
    } finally {
      setBlobStore({ put: async (blob) => `blob-${put.push(blob)}` });
    }
  });

  it('blobText reads a marked UTF-16 blob as its text', async () => {
    expect(await blobText(new Blob([bytes(0xfe, 0xff, 0x00, 0xe4, 0x00, 0x0a)]))).toBe('ä\n');
  });

  it('the encodings in their fixed order', () => {
    expect(TEXT_ENCODINGS).toEqual(['utf-8', 'utf-16le', 'utf-16be', 'windows-1252']);
  });
});
