import { describe, expect, it } from 'vitest';
import { compressedRtfContent, decompressRtf, deEncapsulate } from './rtf';

/** A compressed-RTF stream of only literal bytes, ended by a reference to the write position. */
function lzfu(text: string): Uint8Array {
  const body: number[] = [];
  const data = [...text].map((c) => c.charCodeAt(0));
  let write = 207;
  for (let i = 0; i < data.length; i += 8) {
    const chunk = data.slice(i, i + 8);
    if (chunk.length === 8) {
      body.push(0, ...chunk);
      write = (write + 8) & 4095;
    } else {
      // The last control byte: its literals, then the end reference.
      body.push(1 << chunk.length, ...chunk, (((write + chunk.length) & 4095) >> 4) & 255, (((write + chunk.length) & 4095) << 4) & 255);
    }
  }
  if (data.length % 8 === 0) body.push(1, (write >> 4) & 255, (write << 4) & 255);
  const out = new Uint8Array(16 + body.length);
  const dv = new DataView(out.buffer);
  dv.setUint32(0, body.length + 12, true);
  dv.setUint32(4, data.length, true);
  dv.setUint32(8, 0x75465a4c, true);
  out.set(body, 16);
  return out;
}

describe('deEncapsulate', () => {
  it.each([
    ['\\u8364? in encapsulated text', '{\\rtf1\\ansi\\fromtext \\u8364?5}', { text: '€5' }],
    ['a code page byte', '{\\rtf1\\ansi\\ansicpg1252\\fromtext Gr\\\'fc\\\'dfe}', { text: 'Grüße' }],
    ['UTF-8 bytes under code page 65001', "{\\rtf1\\ansicpg65001\\fromtext \\'c3\\'a4}", { text: 'ä' }],
    ['named characters, tabs and escapes', '{\\rtf1\\fromtext \\ldblquote a\\rdblquote\\tab\\emdash\\~\\{x\\}\\\\}', { text: '“a”\t— {x}\\' }],
    ['par in text mode', '{\\rtf1\\fromtext a\\par b}', { text: 'a\nb' }],
    ['a skipped font table and ignorable groups', '{\\rtf1\\fromtext{\\fonttbl{\\f0 Arial;}}{\\*\\generator X;}ok}', { text: 'ok' }],
  ])('reads %s', (_l, rtf, want) => {
    expect(deEncapsulate(rtf)).toEqual(want);
  });

  it('takes the HTML out, with par as CR LF and RTF-only text left out', () => {
    const rtf = '{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag34 <p>}\\htmlrtf {\\b nur RTF}\\htmlrtf0 Hallo\\par{\\*\\htmltag42 </p>}}';
    expect(deEncapsulate(rtf)).toEqual({ html: '<html><p>Hallo\r\n</p>' });
  });

  it('leaves RTF that encapsulates nothing', () => {
    expect(deEncapsulate('{\\rtf1\\ansi Hallo}')).toBeNull();
  });
});

describe('compressed RTF', () => {
  it('decompresses literals and references into the preloaded dictionary', () => {
    expect(new TextDecoder().decode(decompressRtf(lzfu('{\\rtf1\\fromtext Hallo Welt}'))!)).toBe('{\\rtf1\\fromtext Hallo Welt}');
    // One reference: offset 0, length 6 of the preloaded text is "{\rtf1".
    const ref = new Uint8Array(16 + 3 + 3);
    const dv = new DataView(ref.buffer);
    dv.setUint32(0, 18, true);
    dv.setUint32(4, 6, true);
    dv.setUint32(8, 0x75465a4c, true);
    ref.set([0b11, 0x00, 0x04, (207 >> 4) & 255, (207 << 4) & 255], 16);
    expect(new TextDecoder().decode(decompressRtf(ref)!)).toBe('{\\rtf1');
  });

  it('gives the encapsulated content, and null for streams that are broken or too short', () => {
    expect(compressedRtfContent(lzfu('{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag0 <b>}x{\\*\\htmltag0 </b>}}'))).toEqual({ html: '<b>x</b>' });
    expect(compressedRtfContent(new Uint8Array(10))).toBeNull();
    const bad = lzfu('{\\rtf1}');
    new DataView(bad.buffer).setUint32(8, 0x12345678, true);
    expect(compressedRtfContent(bad)).toBeNull();
    const huge = lzfu('{\\rtf1}');
    new DataView(huge.buffer).setUint32(4, 0xffffffff, true);
    expect(decompressRtf(huge)).toBeNull();
  });
});
