import { describe, expect, it } from 'vitest';
import { mulberry32 } from '../../content/demoKit';
import { docText, generatedAspect, generatedForm, generatedPixels, hatch, pictureWords, planDxf, planGeometry, seededRandom, sheetRows, wrap, type Shape, type VectorForm } from './generated';
import { dxfModel } from './vector';

const words = pictureWords('standard', 'de', 'Vermessung Talbach');
const KINDS = ['plan', 'cad', 'photo', 'points', 'sheet', 'doc', 'pdf'] as const;
const input = (preview: string, seed: number | string = 7, title = 'Lageplan Nord') => ({ preview, seed, title });
const texts = (f: VectorForm) => f.shapes.filter((s): s is Extract<Shape, { t: 'text' }> => s.t === 'text').map((s) => s.text);

/** Every point a shape touches, to check it against the picture's box. */
function pointsOf(s: Shape): [number, number][] {
  if (s.t === 'rect') return [[s.x, s.y], [s.x + s.w, s.y + s.h]];
  if (s.t === 'circle') return [[s.x - s.r, s.y - s.r], [s.x + s.r, s.y + s.r]];
  if (s.t === 'text') return [[s.x, s.y]];
  const out: [number, number][] = [];
  for (let i = 0; i + 1 < s.pts.length; i += 2) out.push([s.pts[i], s.pts[i + 1]]);
  return out;
}

function inside([x, y]: [number, number], poly: readonly [number, number][]): boolean {
  let yes = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) yes = !yes;
  }
  return yes;
}

describe('seeded chance', () => {
  it.each([
    [0, 1],
    [1, 2654435761],
    [123456789, Number((123456789n * 2654435761n) % 2n ** 32n)],
    [2 ** 32, 1],
  ])('seed %s starts the generator at %s', (seed, state) => {
    const a = seededRandom(seed);
    const b = mulberry32(state);
    expect([a(), a(), a()]).toEqual([b(), b(), b()]);
  });

  it('a text seed is as steady as a number, and a numeric text is that number', () => {
    expect(seededRandom('Plan-A')()).toBe(seededRandom('Plan-A')());
    expect(seededRandom('Plan-A')()).not.toBe(seededRandom('Plan-B')());
    expect(seededRandom('42')()).toBe(seededRandom(42)());
  });
});

describe('picture sizes', () => {
  it.each([
    ['doc', 210 / 297, { width: 141, height: 200 }],
    ['pdf', 210 / 297, { width: 141, height: 200 }],
    ['sheet', 3 / 2, { width: 200, height: 133 }],
    ['photo', 4 / 3, { width: 200, height: 150 }],
    ['points', 4 / 3, { width: 200, height: 150 }],
    ['plan', 420 / 297, { width: 200, height: 141 }],
    ['cad', 420 / 297, { width: 200, height: 141 }],
    ['something else', 420 / 297, { width: 200, height: 141 }],
  ])('%s: aspect %d, 200 px on the long side', (preview, aspect, px) => {
    expect(generatedAspect({ preview })).toBeCloseTo(aspect, 12);
    expect(generatedPixels({ preview }, 200)).toEqual(px);
    const f = generatedForm(input(preview), words);
    expect(f.width / f.height).toBeCloseTo(aspect, 12);
  });

  it('a tiny size never gives a side of zero pixels', () => {
    expect(generatedPixels({ preview: 'doc' }, 1)).toEqual({ width: 1, height: 1 });
  });
});

describe('generated pictures', () => {
  it.each(KINDS)('%s: the same content and words give the same picture, another seed another one', (kind) => {
    const a = generatedForm(input(kind, 31), words);
    expect(generatedForm(input(kind, 31), words)).toEqual(a);
    expect(generatedForm(input(kind, 32), words)).not.toEqual(a);
  });

  it.each(KINDS)('%s stays inside its own box for any seed', (kind) => {
    for (let seed = 0; seed < 60; seed++) {
      const f = generatedForm(input(kind, seed * 7919), words);
      const out = f.shapes.filter((s) => pointsOf(s).some(([x, y]) => !(x >= 0 && x <= f.width && y >= 0 && y <= f.height)));
      expect(out, `seed ${seed * 7919}`).toEqual([]);
    }
  });

  it.each([
    ['standard', 'de', 'Maßstab', 'Gemarkung', 'Summe netto', 'Ort, Datum, Unterschrift'],
    ['standard', 'en', 'Scale', 'District', 'Net total', 'Place, date, signature'],
    // The agency's demo set is German in both languages.
    ['agentur', 'en', 'Maßstab', 'Standort', 'Summe netto', 'Ort, Datum, Unterschrift'],
  ])('%s in %s: the texts of the demo set and its language', (flavor, lang, scale, area, net, signature) => {
    const w = pictureWords(flavor, lang, 'Firma GmbH');
    const plan = texts(generatedForm(input('plan'), w));
    expect(plan.some((t) => t.startsWith(`${scale} 1:`))).toBe(true);
    expect(plan.some((t) => w.profile.plan.areas.some((a) => t === `${area} ${a}`))).toBe(true);
    expect(plan).toContain('Firma GmbH');
    expect(texts(generatedForm(input('sheet'), w))).toContain(net);
    const pdf = texts(generatedForm(input('pdf'), w));
    expect(pdf).toContain(signature);
    expect(pdf).toContain(w.profile.tagline);
    expect(texts(generatedForm(input('doc'), w))).not.toContain(signature);
  });

  it('an empty title and company draw the demo set’s default title and no empty texts', () => {
    const w = pictureWords('standard', 'en', '');
    for (const kind of KINDS) {
      const f = generatedForm(input(kind, 5, ''), w);
      expect(f.shapes.length).toBeGreaterThan(0);
      if (kind === 'plan' || kind === 'cad' || kind === 'points') expect(texts(f)).toContain('Site plan');
    }
    expect(pictureWords(null, 'fr', null).profile.locale).toBe('de-DE');
  });

  it('the drawing on the dark sheet is the same plan as on paper', () => {
    const lines = (f: VectorForm) => f.shapes.filter((s) => s.t === 'path').map((s) => (s.t === 'path' ? s.pts : []));
    const plan = generatedForm(input('plan', 12), words);
    const cad = generatedForm(input('cad', 12), words);
    expect(lines(cad)).toEqual(lines(plan));
    expect(texts(cad)).toEqual(texts(plan));
    expect(cad.paper).not.toBe(plan.paper);
  });
});

describe('the plan', () => {
  it('has 5 × 2 and 4 × 1 lots numbered in steps of 3 from a start between 1100 and 1699, buildings inside their lots', () => {
    for (let seed = 1; seed < 40; seed++) {
      const g = planGeometry(seed, words);
      expect(g.lots).toHaveLength(14);
      const numbers = g.lots.map((l) => /^(\d+)(?:\/([1-6]))?$/.exec(l.number)!);
      expect(numbers.every(Boolean)).toBe(true);
      const start = Number(numbers[0][1]);
      expect(start).toBeGreaterThanOrEqual(1100);
      expect(start).toBeLessThanOrEqual(1699);
      numbers.forEach((m, k) => expect(Number(m[1])).toBe(start + 3 * k));
      expect(g.target).toBeGreaterThanOrEqual(0);
      expect(g.target).toBeLessThan(14);
      expect([250, 500, 1000]).toContain(g.scale);
      for (const b of g.buildings) {
        const home = g.lots.filter((l) => b.every((p) => inside(p, l.corners)));
        expect(home, `seed ${seed}`).toHaveLength(1);
        expect(home[0]).not.toBe(g.lots[g.target]);
      }
    }
  });

  it('hatches its target lot within the lot', () => {
    const g = planGeometry(3, words);
    const f = generatedForm(input('plan', 3), words);
    const lot = g.lots[g.target].corners;
    const strokes = f.shapes.filter((s) => s.t === 'path' && s.pts.length === 4 && s.width === 0.4 && Math.abs(s.pts[2] - s.pts[0] - (s.pts[3] - s.pts[1])) < 1e-6);
    expect(strokes.length).toBeGreaterThan(5);
    for (const s of strokes) if (s.t === 'path') expect(inside([(s.pts[0] + s.pts[2]) / 2, (s.pts[1] + s.pts[3]) / 2], lot)).toBe(true);
  });
});

describe('hatch', () => {
  it('fills a square with 45° strokes whose ends lie on its edges', () => {
    const lines = hatch([[0, 0], [10, 0], [10, 10], [0, 10]], 2);
    expect(lines).toHaveLength(9);
    for (const [x1, y1, x2, y2] of lines) {
      expect(x2 - x1).toBeCloseTo(y2 - y1, 9);
      for (const [x, y] of [[x1, y1], [x2, y2]]) expect(Math.min(Math.abs(x), Math.abs(x - 10), Math.abs(y), Math.abs(y - 10))).toBeLessThan(1e-9);
    }
  });

  it('leaves the notch of an L shape empty', () => {
    const l: [number, number][] = [[0, 0], [10, 0], [10, 4], [4, 4], [4, 10], [0, 10]];
    for (const [x1, y1, x2, y2] of hatch(l, 0.5))
      for (let k = 0.05; k < 1; k += 0.1) expect(inside([x1 + k * (x2 - x1), y1 + k * (y2 - y1)], l)).toBe(true);
  });

  it.each([
    ['no corners', [], 1],
    ['a line', [[0, 0], [5, 5]], 1],
    ['no gap', [[0, 0], [1, 0], [1, 1]], 0],
  ] as const)('%s gives no strokes', (_what, poly, gap) => {
    expect(hatch(poly as unknown as [number, number][], gap)).toEqual([]);
  });
});

describe('the plan as DXF', () => {
  const dxf = planDxf(21, words);
  const g = planGeometry(21, words);

  it('writes lot edges once, lot numbers at the lot centres and buildings, in the survey coordinates', () => {
    const lines = dxf.split('\r\n');
    const layerOf = (type: string) => lines.flatMap((v, i) => (v === type && lines[i - 1] === '0' ? [lines[i + 2]] : []));
    // 5 × 2 lots have 27 edges, 4 × 1 lots 13.
    expect(layerOf('LINE').filter((l) => l === 'GRENZE')).toHaveLength(40);
    expect(layerOf('LINE').filter((l) => l === 'GEBAEUDE')).toHaveLength(4 * g.buildings.length);
    expect(layerOf('TEXT')).toEqual(Array(14).fill('TEXT'));
    const lot = g.lots[0];
    const at = lines.indexOf(lot.number);
    expect(lines.slice(at - 9, at + 1)).toEqual(['10', (32500 + 0.36 * lot.centre[0]).toFixed(3), '20', (97000 + 0.36 * (297 - lot.centre[1])).toFixed(3), '30', '0.000', '40', '1.5', '1', lot.number]);
    expect(lines.filter((v, i) => ['10', '20', '11', '21'].includes(lines[i - 1] ?? '') && i % 2 === 1).every((v) => /^\d+\.\d{3}$/.test(v))).toBe(true);
  });

  it('reads back as a drawing of its three layers', () => {
    const model = dxfModel(dxf);
    expect(model.layers.map((l) => l.name).sort()).toEqual(['GEBAEUDE', 'GRENZE', 'TEXT']);
    expect(model.texts.map((t) => t.t).sort()).toEqual(g.lots.map((l) => l.number).sort());
    expect(model.texts.every((t) => Math.abs(t.h - 1.5) < 1e-9)).toBe(true);
  });
});

describe('sheet rows and page words', () => {
  it('a sheet has 6 to 10 different positions of the trade whose totals add up to the net total', () => {
    for (let seed = 0; seed < 30; seed++) {
      const s = sheetRows(input('sheet', seed), words);
      expect(s.rows.length).toBeGreaterThanOrEqual(6);
      expect(s.rows.length).toBeLessThanOrEqual(10);
      expect(s.head).toEqual(words.profile.sheetHead);
      for (const [position, qty, unit, price, total] of s.rows) {
        expect(words.profile.positions).toContain(position);
        expect(words.profile.units).toContain(unit);
        expect(total).toBeCloseTo(qty * price, 2);
      }
      expect(new Set(s.rows.map((r) => r[0])).size).toBe(s.rows.length);
      expect(s.net).toBeCloseTo(s.rows.reduce((n, r) => n + r[4], 0), 2);
    }
  });

  it('writes money in the demo set’s locale', () => {
    const de = texts(generatedForm(input('sheet', 4), words));
    const en = texts(generatedForm(input('sheet', 4), pictureWords('standard', 'en', '')));
    const net = sheetRows(input('sheet', 4), words).net;
    expect(de).toContain(new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(net));
    expect(en).toContain(new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(net));
  });

  it('a page has 3 to 5 paragraphs of the trade, a date of its seed and sometimes the four-row table', () => {
    let tables = 0;
    for (let seed = 0; seed < 40; seed++) {
      const d = docText(input('doc', seed), words);
      expect(d.paragraphs.length).toBeGreaterThanOrEqual(3);
      expect(d.paragraphs.length).toBeLessThanOrEqual(5);
      for (const p of d.paragraphs) expect(words.profile.sentences.some((s) => p.startsWith(s))).toBe(true);
      expect(docText(input('doc', seed), words).date).toBe(d.date);
      if (d.table) {
        tables++;
        expect(d.table).toEqual([words.profile.docTable.head(), ...[1, 2, 3, 4].map((t) => words.profile.docTable.row(seed, t))]);
      }
    }
    expect(tables).toBeGreaterThan(5);
    expect(tables).toBeLessThan(35);
  });

  it.each([
    ['', 10, []],
    ['one two three', 7, ['one two', 'three']],
    ['a verylongword b', 4, ['a', 'verylongword', 'b']],
  ] as const)('wraps %j at %d characters', (text, chars, lines) => {
    expect(wrap(text, chars)).toEqual(lines);
  });
});
