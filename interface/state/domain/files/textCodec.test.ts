import { describe, expect, it } from 'vitest';
import { decodeText, editedBytes, encodeText, losslessText, readEditable, type TextEncoding } from './textCodec';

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
