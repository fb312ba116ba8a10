import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import * as parseMod from 'dxf/lib/parseString.js';
import * as denormMod from 'dxf/lib/denormalise.js';
import { dxfSections, flatEntities, parseDxf } from './dxfRead';
import { planDxf, pictureWords } from './generated';

// The reader's own parse and expansion, which the faster front end has to match exactly.
function pick<T>(m: unknown): T {
  let v = m as { default?: unknown };
  while (v && typeof v !== 'function' && 'default' in v) v = v.default as { default?: unknown };
  return v as T;
}
const parseString = pick<(text: string) => unknown>(parseMod);
const denormalise = pick<(parsed: unknown) => unknown[]>(denormMod);

const fixture = readFileSync(new URL('./fixtures/lageplan.dxf', import.meta.url), 'utf8');
const plan = planDxf(5, pictureWords('standard', 'de', 'Firma'));
const body = (lines: string[], eol = '\n') => lines.join(eol);
const line = (x: string) => ['0', 'LINE', '8', 'GRENZE', '10', x, '20', '2.5', '11', '3', '21', '4'];
const entitiesOf = (...groups: string[][]) => ['0', 'SECTION', '2', 'ENTITIES', ...groups.flat(), '0', 'ENDSEC', '0', 'EOF'];

const CASES: [string, string][] = [
  ['the drawing fixture (tables, blocks, inserts)', fixture],
  ['the fixture with CR LF line ends', fixture.replace(/\r?\n/g, '\r\n')],
  ['the fixture with bare CR line ends', fixture.replace(/\r?\n/g, '\r')],
  ['a generated plan in CR LF', plan],
  ['group codes with blanks, tabs, a plus sign and leading zeros', body(['  0', 'SECTION', '\t2', 'ENTITIES', ' +0', 'LINE', '008', 'A', '  10', ' 1.5 ', '20', '2', '0', 'ENDSEC'])],
  ['codes that are no numbers, a no-break space and a long number', body(['0', 'SECTION', '2', 'ENTITIES', '0', 'POINT', 'x', 'v', '\u00a010', '7', '12345678901', 'big', '-5', 'neg', '0', 'ENDSEC'])],
  ['values with blanks kept as they stand', body(['0', 'SECTION', '2', 'ENTITIES', '0', 'TEXT', '8', ' Layer 1 ', '1', '  Hallo  ', '10', '1e3', '70', ' 12abc', '0', 'ENDSEC'])],
  ['a file cut in the middle of an entity', body(entitiesOf(line('1'), line('2'))).slice(0, 90)],
  ['a file cut after a group code', body(entitiesOf(line('1')).slice(0, 9))],
  ['a section cut off, then a whole one', body(['0', 'SECTION', '2', 'HEADER', '9', '$INSUNITS', '70', '6', ...entitiesOf(line('7'))])],
  ['mixed line ends and a last line without one', body(entitiesOf(line('1'), line('2')), '\n').replace(/\n(?=LINE)/g, '\r\n').replace(/\n(?=GRENZE)/g, '\r')],
  ['text after EOF and empty lines', `${body(entitiesOf(line('9')))}\n\n\nrest\n`],
  [
    'coordinates in every form a number can take',
    body(entitiesOf(...['1.', '.5', '-0.0', '+7', '1e3', '  -12.25  ', '\t3.5\t', '123456789012345.6', '1234567890123456', '0.1', '0.30000000000000004', '3.14abc', '1.2.3', 'Infinity', '', '-', '.', '9007199254740993', '32499995.76', '5399993.377'].map((x) => ['0', 'POINT', '8', '0', '10', x, '20', x, '30', '0']))),
  ],
  [
    'light polylines with every group the reader knows, beside a POLYLINE and its vertices',
    body(
      entitiesOf(
        ['0', 'POLYLINE', '8', 'P', '66', '1', '70', '1', '0', 'VERTEX', '10', '1', '20', '2', '0', 'VERTEX', '10', '3', '20', '4', '0', 'SEQEND'],
        ['0', 'LWPOLYLINE', '5', '2A', '100', 'AcDbEntity', '8', 'GRENZE', '6', 'DASHED', '48', '2.5', '60', '1', '62', '3', '67', '0', '68', '1', '69', '2', '100', 'AcDbPolyline', '90', '3', '70', '129', '43', '0.0', '38', '1.5', '39', '0.25'],
        ['10', '32500.125', '20', '97000.5', '42', '0.414', '10', '32501', '20', '97001', '91', '7', '10', '32502', '20', '97000', '210', '0', '220', '0', '230', '-1', '410', 'Layout1', '1001', 'APP', '1000', 'x'],
        ['0', 'LWPOLYLINE', '8', 'B', '67', '1', '60', '0', '70', '0', '10', '1', '20', '1'],
        // A stray vertex after a light polyline still joins the POLYLINE before it.
        ['0', 'VERTEX', '10', '9', '20', '9'],
        ['0', 'UNKNOWN', '8', 'X'],
      ),
    ),
  ],
  ['an empty text', ''],
  ['only white space', '\n\n  \r\n'],
];

describe('the DXF front end', () => {
  it.each(CASES)('%s parses as the reader parses it', (_what, text) => {
    expect(parseDxf(text)).toEqual(parseString(text));
  });

  it.each(CASES)('%s gives the same entities to draw', (_what, text) => {
    const parsed = parseDxf(text);
    expect(flatEntities(parsed)).toEqual(denormalise(parseString(text)));
  });

  it('reads thousands of seeded decimals to the same bit as parseFloat', () => {
    let seed = 12345;
    const rnd = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
    const values: string[] = [];
    for (let i = 0; i < 5000; i++) {
      const digits = Array.from({ length: 1 + Math.floor(rnd() * 16) }, () => String(Math.floor(rnd() * 10))).join('');
      const point = Math.floor(rnd() * (digits.length + 1));
      values.push(`${rnd() < 0.3 ? '-' : ''}${digits.slice(0, point)}.${digits.slice(point)}`);
    }
    const text = body(entitiesOf(...values.map((x) => ['0', 'POINT', '8', '0', '10', x, '20', '0', '30', '0'])));
    const mine = parseDxf(text).entities.map((e) => e.x);
    const theirs = (parseString(text) as { entities: { x: number }[] }).entities.map((e) => e.x);
    expect(mine).toEqual(theirs);
  });

  it('expands a block insertion once per use, with its transforms', () => {
    const mine = flatEntities(parseDxf(fixture));
    expect(mine.some((e) => e.transforms.length > 0)).toBe(true);
  });

  it.each([
    ['an ENDSEC without its SECTION', body(['0', 'ENDSEC', '0', 'EOF'])],
    ['a section without a name', body(['0', 'SECTION', '0', 'ENDSEC'])],
    ['entity groups before the first entity', body(entitiesOf(['8', 'A'], line('1')))],
    ['a light polyline with a y before its first x', body(entitiesOf(['0', 'LWPOLYLINE', '20', '1', '10', '2']))],
    ['an entity named like an object property', body(entitiesOf(['0', 'constructor', '8', 'A']))],
  ])('%s fails as with the reader', (_what, text) => {
    expect(() => parseString(text)).toThrow();
    expect(() => parseDxf(text)).toThrow();
  });

  it('keeps -0 and NaN codes as parseInt gives them', () => {
    const [section] = dxfSections(body(['0', 'SECTION', '2', 'X', '-0', 'a', 'zz', 'b', '0', 'ENDSEC']));
    expect(Object.is(section!.codes[1], -0)).toBe(true);
    expect(section!.codes[2]).toBeNaN();
    expect(section!.values).toEqual(['X', 'a', 'b']);
  });
});
