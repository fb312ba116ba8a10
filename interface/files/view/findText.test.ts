import { describe, expect, it } from 'vitest';
import { asPages, spotContext, type TextPage } from './findText';
import type { Spot } from './contentSearch';

const spot = (line: number, parts: string[], extra: Partial<Spot> = {}): Spot => ({ line, parts, ...extra });

describe('the find bar’s context', () => {
  it('shows the line before, the spot’s line and the line after, with every folded match marked', () => {
    const pages: TextPage[] = [{ text: 'Kopf\nDer  PLANKOPF   steht hier\nund Plankopf unten\nweit weg' }];
    expect(spotContext(pages, spot(2, ['Der ', 'PLANKOPF', ' steht hier']))).toEqual([
      ['Kopf'],
      ['Der ', 'PLANKOPF', ' steht hier'],
      ['und ', 'Plankopf', ' unten'],
    ]);
  });

  it.each<[string, TextPage[], Spot, string[][]]>([
    ['the page of the spot, the text of its recognition kind first', [{ page: 1, text: 'Plan' }, { page: 2, text: 'Straße Plan' }, { page: 2, ocr: true, text: 'Strasse P1an\nPlan b' }], spot(2, ['', 'Plan', ' b'], { page: 2, ocr: true }), [['Strasse P1an'], ['', 'Plan', ' b']]],
    ['the spot itself when the text has no such line', [{ text: 'eine Zeile' }], spot(5, ['x ', 'Plan', '']), [['x ', 'Plan', '']]],
    ['the spot itself without any text', [], spot(1, ['', 'Plan', '']), [['', 'Plan', '']]],
    ['empty neighbour lines are left out', [{ text: '\nPlan\n   ' }], spot(2, ['', 'Plan', '']), [['', 'Plan', '']]],
  ])('%s', (_what, pages, s, want) => {
    expect(spotContext(pages, s)).toEqual(want);
  });

  it('cuts plain parts longer than 220 characters, keeping the side next to the match', () => {
    const line = `${'a '.repeat(200)}Plan ${'b '.repeat(200)}`;
    const [[before, match, after]] = spotContext([{ text: line }], spot(1, ['…', 'Plan', '…']));
    expect(match).toBe('Plan');
    expect([before.startsWith('…'), before.length, after.endsWith('…'), after.length]).toEqual([true, 221, true, 221]);
  });

  it('reads the host’s page list and ignores what is not text', () => {
    expect(asPages([{ page: 1, text: 'a', ocr: true }, { text: 2 }, null, { text: 'b' }])).toEqual([{ page: 1, text: 'a', ocr: true }, { text: 'b' }]);
    expect(asPages({ pages: [{ text: 'c' }] })).toEqual([{ text: 'c' }]);
    expect(asPages('kaputt')).toEqual([]);
  });
});
