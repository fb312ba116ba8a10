import { describe, expect, it } from 'vitest';
import { assemblePdf, pdfString, wrapText, type PdfPage } from './guidePdf';

// One character is 10 pixels wide.
const measure = (s: string) => s.length * 10;

describe('wrapText', () => {
  const cases: { name: string; text: string; width: number; want: string[] }[] = [
    { name: 'words fill a line', text: 'aa bb cc dd', width: 50, want: ['aa bb', 'cc dd'] },
    { name: 'blank runs kept inside, trimmed at the break', text: 'aa  bb   cc', width: 60, want: ['aa  bb', 'cc'] },
    { name: 'a word wider than the line is cut', text: 'abcdefghij', width: 40, want: ['abcd', 'efgh', 'ij'] },
    { name: 'a long word after a short one', text: 'a abcdefgh', width: 30, want: ['a', 'abc', 'def', 'gh'] },
    { name: 'line feeds make paragraphs', text: 'aa\n\nbb', width: 100, want: ['aa', '', 'bb'] },
    { name: 'narrower than one character still moves on', text: 'abc', width: 5, want: ['a', 'b', 'c'] },
  ];
  it.each(cases)('$name', ({ text, width, want }) => {
    expect(wrapText(measure, text, width)).toEqual(want);
  });
});

describe('pdfString', () => {
  it.each([
    ['plain', 'plain'],
    ['a (b) c\\d', 'a \\(b\\) c\\\\d'],
    ['Grüße – ok', 'Gr??e ? ok'],
  ])('%s', (text, want) => expect(pdfString(text)).toBe(want));
});

// A JPEG's bytes are mostly above 0x7f; a string-built file would double them.
const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x80, 0x9f, 0xc3, 0xa9, 0xff, 0xd9]);
const page: PdfPage = { jpeg, width: 1240, height: 1754 };
const latin1 = (b: Uint8Array) => Array.from(b, (c) => String.fromCharCode(c)).join('');

describe('assemblePdf', () => {
  const bytes = assemblePdf(
    [page, page],
    [{ page: 1, x: 174, y: 400, w: 970, h: 52, url: 'https://login.example/t/v2.0/adminconsent?client_id=a&scope=b' }],
    [
      { page: 0, x: 186, y: 300, size: 17, width: 612, text: '$p = "User.Read" -split " "' },
      { page: 1, x: 186, y: 326, size: 17, width: 100, text: 'Grüße (x)' },
    ],
  );
  const text = latin1(bytes);

  it('keeps the image bytes as they are', () => {
    const at = text.indexOf('stream\n') + 'stream\n'.length;
    expect(Array.from(bytes.slice(at, at + jpeg.length))).toEqual(Array.from(jpeg));
    expect(text).toContain(`/Length ${jpeg.length} >>`);
  });

  it('points every cross-reference entry at its object, and startxref at the table', () => {
    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    expect(text.slice(xref, xref + 5)).toBe('xref\n');
    const [, count] = /^xref\n0 (\d+)\n/.exec(text.slice(xref))!;
    expect(Number(count)).toBe(3 + 3 * 2 + 1 + 1);
    const entries = text.slice(xref).split('\n').slice(3, 3 + Number(count) - 1);
    entries.forEach((e, i) => {
      expect(e).toMatch(/^\d{10} 00000 n $/);
      const off = Number(e.slice(0, 10));
      expect(text.slice(off, off + `${i + 1} 0 obj\n`.length)).toBe(`${i + 1} 0 obj\n`);
    });
    expect(text).toContain(`/Size ${count} /Root 1 0 R`);
  });

  it('counts two pages, puts the link on the second and the font last', () => {
    expect(text).toContain('<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>');
    expect(text).toContain('/Contents 8 0 R /Annots [9 0 R] >>');
    expect(text).toContain('/Contents 5 0 R >>');
    expect(text).toContain('9 0 obj\n<< /Type /Annot /Subtype /Link /Rect [83.53 625.04 549.19 650.01] /Border [0 0 0] /A << /S /URI /URI (https://login.example/t/v2.0/adminconsent?client_id=a&scope=b) >> >>');
    expect(text).toContain('10 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>');
  });

  it('lays each code line as invisible Courier text over the drawn one', () => {
    // 17 px = 8.16 pt; 612 px = 293.80 pt over 27 characters of 0.6 em.
    expect(text).toContain('q 595.28 0 0 842.03 0 0 cm /Im0 Do Q\nBT 3 Tr /F1 8.16 Tf 222.2 Tz 1 0 0 1 89.29 691.48 Tm ($p = "User.Read" -split " ") Tj ET\nendstream');
    expect(text).toContain('(Gr??e \\(x\\)) Tj ET');
    const content = /5 0 obj\n<< \/Length (\d+) >>\nstream\n([\s\S]*?)\nendstream/.exec(text)!;
    expect(Number(content[1])).toBe(content[2]!.length);
  });

  it('starts with the header and a binary comment', () => {
    expect(Array.from(bytes.slice(0, 15))).toEqual([...'%PDF-1.4\n%'].map((c) => c.charCodeAt(0)).concat([0xe2, 0xe3, 0xcf, 0xd3, 0x0a]));
  });
});
