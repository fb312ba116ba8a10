import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { dxfModel, fitBox, plainMtext, vertexAt, VectorModelBuilder } from './vector';
import { decodeDrawingText } from './text';

const fixture = readFileSync(new URL('./fixtures/lageplan.dxf', import.meta.url), 'utf8');

describe('dxfModel', () => {
  const model = dxfModel(fixture);
  const layer = (name: string) => model.layers.findIndex((l) => l.name === name);

  it('takes the layer table with colours, and starts a switched-off layer hidden', () => {
    expect(model.layers.slice(0, 3).map((l) => [l.name, l.color, l.visible])).toEqual([
      ['GRENZE', '#ff0000', true],
      ['GEBAEUDE', '#0000ff', true],
      ['ENTWURF', '#00ff00', false],
    ]);
  });

  it('draws a by-layer line without a colour of its own and closes a closed polyline', () => {
    const building = model.paths.filter((p) => p.l === layer('GEBAEUDE'));
    expect(building).toHaveLength(2);
    expect(building.every((p) => p.c === -1)).toBe(true);
    const parcel = model.paths.find((p) => p.l === layer('GRENZE') && p.closed && p.n >= 4);
    expect(parcel).toBeDefined();
  });

  it('places a block reference’s circle at the insertion point', () => {
    const circle = model.paths.find((p) => p.n > 8 && p.closed)!;
    const xs: number[] = [];
    const ys: number[] = [];
    for (let v = 0; v < circle.n; v++) {
      const [x, y] = vertexAt(model, circle.s + v);
      xs.push(x);
      ys.push(y);
    }
    expect((Math.min(...xs) + Math.max(...xs)) / 2).toBeCloseTo(35, 1);
    expect((Math.min(...ys) + Math.max(...ys)) / 2).toBeCloseTo(5, 1);
    expect(Math.max(...xs) - Math.min(...xs)).toBeCloseTo(3, 1);
  });

  it('reads texts plain, and lists version, units and types', () => {
    expect(model.texts.map((t) => t.t)).toEqual(['Flurstück 1234/5', 'Wohnhaus\nNeubau ⌀ 12']);
    expect(model.texts[0].h).toBe(2.5);
    const info = Object.fromEntries(model.info);
    expect(info).toMatchObject({ format: 'DXF', version: 'AC1015', units: 'm', layers: '3' });
    expect(info.types).toMatch(/^LINE 3, /);
  });

  it('fails on a file that is no drawing', () => {
    const junk = dxfModel('kein DXF\n');
    expect(junk.paths.length + junk.texts.length + junk.points.length).toBe(0);
  });
});

describe('plainMtext', () => {
  it.each([
    ['Zeile 1\\PZeile 2', 'Zeile 1\nZeile 2'],
    ['{\\fArial|b1|i0;Fett} normal', 'Fett normal'],
    ['\\H2.5x;gross\\W0.8;schmal', 'grossschmal'],
    ['\\LUnterstrichen\\l', 'Unterstrichen'],
    ['1\\S1^2; Zoll', '11/2 Zoll'],
    ['%%c50 %%d %%p0,5 %%uweg', '⌀50 ° ±0,5 weg'],
    ['a\\~b C:\\\\Pfad', 'a b C:\\Pfad'],
  ])('%s', (input, out) => expect(plainMtext(input)).toBe(out));
});

describe('fitBox', () => {
  it('fits the main drawing when one stray element lies far away, but keeps it in the bounds', () => {
    const b = new VectorModelBuilder();
    const l = b.layer('0');
    for (let i = 0; i < 400; i++) b.path(l, [[100 + (i % 20), 200 + Math.floor(i / 20)], [101 + (i % 20), 201 + Math.floor(i / 20)]]);
    b.path(l, [[100_000, 100_000], [100_001, 100_001]]);
    const m = b.build('cad', []);
    expect(m.bounds[2]).toBe(100_001);
    expect(m.view[2]).toBeLessThan(200);
    expect(m.view[0]).toBeLessThan(100);
  });

  it('widens a flat drawing and gives a unit box without coordinates', () => {
    expect(fitBox(new Float64Array([0, 5, 10, 5]), [], []).view).toEqual([0, 4, 10, 6]);
    expect(fitBox(new Float64Array(), [], [])).toEqual({ bounds: [0, 0, 1, 1], view: [0, 0, 1, 1] });
  });

  it('keeps survey coordinates millimetre exact in its 32-bit vertices', () => {
    const b = new VectorModelBuilder();
    const l = b.layer('0');
    const line = [[32_512_345.678, 5_403_210.987], [32_512_845.001, 5_403_710.002], [32_498_000.5, 5_390_000.25]];
    b.path(l, line);
    const m = b.build('cad', []);
    expect(m.coords).toBeInstanceOf(Float32Array);
    line.forEach(([x, y], i) => {
      const [gx, gy] = vertexAt(m, i);
      expect(Math.abs(gx - x)).toBeLessThan(0.001);
      expect(Math.abs(gy - y)).toBeLessThan(0.001);
    });
  });

  it('drops a path left with fewer than two finite vertices', () => {
    const b = new VectorModelBuilder();
    const l = b.layer('0');
    b.path(l, [[0, 0], [NaN, 1]]);
    b.path(l, [[0, 0], [Infinity, 1], [2, 2]]);
    const m = b.build('cad', []);
    expect(m.paths).toEqual([{ l: 0, c: -1, closed: false, s: 0, n: 2 }]);
    expect(m.layers[0].count).toBe(1);
  });
});

describe('decodeDrawingText', () => {
  it.each([
    [[0xef, 0xbb, 0xbf, 0x61, 0xc3, 0xa4], 'aä'],
    [[0xff, 0xfe, 0x61, 0x00, 0xe4, 0x00], 'aä'],
    [[0x61, 0xe4], 'aä'],
  ])('%j', (bytes, text) => expect(decodeDrawingText(new Uint8Array(bytes))).toBe(text));
});
