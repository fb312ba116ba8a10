import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import { columnName, demoFileName, lasFile, onePagePdf, renderDemoFile, samplePoints, type ImageRenderer } from './demoFiles';
import { pictureWords } from './preview/generated';

const words = { de: pictureWords('standard', 'de', 'Vermessung Beispiel'), en: pictureWords('standard', 'en', 'Survey Example') };

// Stands in for the canvas: records the asked size and answers marked bytes.
const asked: [number, number, string, number | undefined][] = [];
const render: ImageRenderer = async (_form, w, h, type, q) => {
  asked.push([w, h, type, q]);
  return new Uint8Array([0xff, 0xd8, w & 0xff, h & 0xff, 0xff, 0xd9]);
};
const gen = (name: string, preview: string, seed: number | string = 7) => ({ name, content: { preview, seed, title: 'Lageplan' } });
const text = (b: Uint8Array) => new TextDecoder('latin1').decode(b);

describe('generated demo files', () => {
  it.each([
    ['Foto.jpg', 'Foto.jpg'],
    ['Scan.TIF', 'Scan.png'],
    ['Bild.heic', 'Bild.png'],
    ['Plan.pdf', 'Plan.pdf'],
    ['Kalkulation.xls', 'Kalkulation.xlsx'],
    ['Brief.doc', 'Brief.docx'],
    ['Lageplan.dwg', 'Lageplan.dxf'],
    ['Wolke.laz', 'Wolke.las'],
    ['Modell.ifc', 'Modell.ifc.png'],
    ['.hidden', '.hidden.png'],
  ])('%s is saved as %s', (name, saved) => {
    expect(demoFileName(name)).toBe(saved);
  });

  it('a PDF holds one A4 page, upright for a tall picture, with a cross-reference table that points at every object', async () => {
    const f = await renderDemoFile(gen('Brief.pdf', 'doc'), { words: words.de, render });
    expect(f.mime).toBe('application/pdf');
    expect(asked.at(-1)).toEqual([1697, 2400, 'image/jpeg', 0.88]);
    const pdf = text(f.bytes);
    expect(pdf.startsWith('%PDF-1.4')).toBe(true);
    expect(pdf).toContain('/MediaBox [0 0 595.28 841.89]');
    expect(pdf).toContain('/Filter /DCTDecode /Length 6 ');
    const xref = Number(/startxref\n(\d+)/.exec(pdf)![1]);
    expect(pdf.slice(xref, xref + 4)).toBe('xref');
    const offsets = pdf.slice(xref).split('\n').slice(3, 8).map((l) => Number(l.slice(0, 10)));
    offsets.forEach((o, i) => expect(pdf.slice(o, o + 8)).toBe(`${i + 1} 0 obj\n`));
    expect(pdf).toContain('trailer\n<< /Size 6 /Root 1 0 R >>');
    expect(text(onePagePdf(new Uint8Array(3), 300, 200))).toContain('/MediaBox [0 0 841.89 595.28]');
  });

  it.each([
    ['de', 'Tabelle1'],
    ['en', 'Sheet1'],
  ] as const)('a workbook in %s has the sheet %s with numbers as numbers and text inline', async (lang, sheet) => {
    const f = await renderDemoFile(gen('Kalkulation.xls', 'sheet'), { words: words[lang], render });
    expect(f.name).toBe('Kalkulation.xlsx');
    const parts = unzipSync(f.bytes);
    expect(strFromU8(parts['xl/workbook.xml'])).toContain(`<sheet name="${sheet}"`);
    const cells = strFromU8(parts['xl/worksheets/sheet1.xml']);
    expect(cells).toContain('<c r="A1" t="inlineStr"><is><t>Lageplan</t></is></c>');
    // Row 2 holds the sheet's heads; each position row: name, quantity, unit, price, total; then the net total.
    expect(cells).toContain(`<c r="A2" t="inlineStr"><is><t>${words[lang].profile.sheetHead[0]}</t></is></c>`);
    const a3 = /<c r="A3" t="inlineStr"><is><t>([^<]+)<\/t>/.exec(cells)![1];
    expect(words[lang].profile.positions).toContain(a3);
    expect(cells).toMatch(/<c r="B3"><v>\d+<\/v><\/c><c r="C3" t="inlineStr"><is><t>[^<]+<\/t><\/is><\/c><c r="D3"><v>[\d.]+<\/v><\/c><c r="E3"><v>[\d.]+<\/v><\/c>/);
    const totals = [...cells.matchAll(/<c r="E(\d+)"><v>([\d.]+)<\/v>/g)].map((m) => Number(m[2]));
    const net = totals.pop()!;
    expect(net).toBeCloseTo(totals.reduce((a, b) => a + b, 0), 2);
    expect(cells).toContain(`<t>${lang === 'de' ? 'Summe netto' : 'Net total'}</t>`);
    expect(Object.keys(parts).sort()).toEqual(['[Content_Types].xml', '_rels/.rels', 'xl/_rels/workbook.xml.rels', 'xl/workbook.xml', 'xl/worksheets/sheet1.xml']);
    expect([0, 25, 26, 27, 701, 702].map(columnName)).toEqual(['A', 'Z', 'AA', 'AB', 'ZZ', 'AAA']);
  });

  it('a Word document starts with the bold 16 pt title and the date', async () => {
    const f = await renderDemoFile(gen('Brief.doc', 'doc'), { words: words.en, render, date: '01/03/2026' });
    const doc = strFromU8(unzipSync(f.bytes)['word/document.xml']);
    expect(doc).toMatch(/^[\s\S]*<w:body><w:p><w:r><w:rPr><w:b\/><w:sz w:val="32"\/><\/w:rPr><w:t xml:space="preserve">Lageplan<\/w:t><\/w:r><\/w:p><w:p><w:r><w:t xml:space="preserve">01\/03\/2026</);
  });

  it('a drawing is the plan as DXF text in CR LF lines; the same seed gives the same file', async () => {
    const a = await renderDemoFile(gen('Plan.dwg', 'cad', 'x1'), { words: words.de, render });
    const b = await renderDemoFile(gen('Plan.dwg', 'cad', 'x1'), { words: words.de, render });
    expect(a.mime).toBe('image/vnd.dxf');
    const dxf = strFromU8(a.bytes);
    expect(dxf.startsWith('0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\nGRENZE\r\n')).toBe(true);
    expect(dxf.endsWith('0\r\nENDSEC\r\n0\r\nEOF')).toBe(true);
    expect(dxf.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
    expect(a.bytes).toEqual(b.bytes);
  });

  it('a point cloud is LAS 1.2 format 0: 227-byte header, 20,000 ground returns, bounds of the points', () => {
    const points = samplePoints(9);
    const las = lasFile(points, new Date('2026-02-10T12:00:00Z'));
    const v = new DataView(las.buffer);
    expect(text(las.subarray(0, 4))).toBe('LASF');
    expect([v.getUint8(24), v.getUint8(25)]).toEqual([1, 2]);
    expect(text(las.subarray(58, 76))).toBe('drov:anta Zivevuve');
    expect([v.getUint16(90, true), v.getUint16(92, true), v.getUint16(94, true), v.getUint32(96, true), v.getUint32(100, true)]).toEqual([41, 2026, 227, 227, 0]);
    expect([v.getUint8(104), v.getUint16(105, true), v.getUint32(107, true)]).toEqual([0, 20, 20_000]);
    expect(las.length).toBe(227 + 20 * 20_000);
    const scale = v.getFloat64(131, true);
    const offsets = [155, 163, 171].map((o) => v.getFloat64(o, true));
    expect([scale, ...offsets]).toEqual([0.001, 32500, 97000, 480]);
    const lo = [Infinity, Infinity, Infinity];
    const hi = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < 20_000; i++) {
      const at = 227 + i * 20;
      for (let k = 0; k < 3; k++) {
        const real = v.getInt32(at + k * 4, true) * scale + offsets[k];
        lo[k] = Math.min(lo[k], real);
        hi[k] = Math.max(hi[k], real);
      }
      if (i === 0) expect([v.getUint8(at + 14), v.getUint8(at + 15), v.getUint16(at + 12, true)]).toEqual([9, 2, Math.round(200 + 800 * points[0].height)]);
    }
    for (let k = 0; k < 3; k++) {
      expect(v.getFloat64(179 + k * 16, true)).toBeCloseTo(hi[k], 6);
      expect(v.getFloat64(187 + k * 16, true)).toBeCloseTo(lo[k], 6);
    }
    expect(hi[0] - lo[0]).toBeGreaterThan(59);
    expect(hi[0] - lo[0]).toBeLessThanOrEqual(60);
  });

  it('pictures are asked at 2000 px on the long side: JPEG at 0.9, PNG for other picture types', async () => {
    const jpg = await renderDemoFile(gen('Nord.jpg', 'photo'), { words: words.de, render });
    expect(jpg.mime).toBe('image/jpeg');
    expect(asked.at(-1)).toEqual([2000, 1500, 'image/jpeg', 0.9]);
    const tif = await renderDemoFile(gen('Scan.tif', 'plan'), { words: words.de, render });
    expect([tif.mime, tif.name]).toEqual(['image/png', 'Scan.png']);
    expect(asked.at(-1)).toEqual([2000, 1414, 'image/png', undefined]);
  });
});
