import { describe, expect, it } from 'vitest';
import { looksLikeCoordList, parseCoordList, parseGsi, parseJobXml, parseLandXml, surveyModel } from './survey';

describe('GSI', () => {
  it.each([
    ['81..00+00001234567', 1234.567],
    ['81..06-00001234567', -123.4567],
    ['81..01+00001000000', 304.8],
    ['81..08+00012345678', 123.45678],
  ])('reads %s as easting %d', (word, e) => {
    const [p] = parseGsi(`*110001+0000000000000P17 ${word} \n`);
    expect(p.id).toBe('P17');
    expect(p.e).toBeCloseTo(e, 6);
  });

  it('reads points of GSI-8 lines with code and measured values, and names the format', () => {
    const text = ['110001+00000101 21.322+20000000 22.322+09500000 31..00+00012345 71....+0000BAUM 81..00+00012345 82..00-00054321 83..00+00000420 87..10+00001500', '110002+00000102 81..00+00012000 82..00+00054000'].join('\r\n');
    const points = parseGsi(text);
    expect(points.map((p) => [p.id, p.code, p.e, p.n, p.h])).toEqual([
      ['101', 'BAUM', 12.345, -54.321, 0.42],
      ['102', '', 12, 54, undefined],
    ]);
    expect(points[0].extra).toMatchObject({ hz: 200, v: 95, sd: 12.345 });
    const model = surveyModel(text, 'gsi');
    expect(Object.fromEntries(model.info)).toMatchObject({ format: 'Leica GSI-8', points: '2' });
    expect(surveyModel(`*${text.split('\r\n')[0]}`, 'txt').info[0]).toEqual(['format', 'Leica GSI-16']);
    expect(model.table!.columns).toEqual(['id', 'e', 'n', 'h', 'code', 'hz', 'v', 'sd', 'th']);
    expect(model.table!.rows[0].slice(0, 5)).toEqual(['101', '12.345', '-54.321', '0.420', 'BAUM']);
    expect(model.layers.map((l) => l.name)).toEqual(['BAUM', 'points']);
  });
});

describe('coordinate lists', () => {
  it.each([
    ['semicolons, with a header line skipped', 'Punkt;Rechts;Hoch;Höhe;Code\n1;32500100,5;5400200,25;420,1;GR\n2;32500110;5400210;;', [['1', 32500100.5, 5400200.25, 420.1, 'GR'], ['2', 32500110, 5400210, undefined, '']]],
    ['tabs', '7\t1.5\t2.5\t3.5\tBaum Eiche', [['7', 1.5, 2.5, 3.5, 'Baum Eiche']]],
    ['white space and comments', '# Kopf\n; auch\n\n  A1   100.0  200.0  10.0\n', [['A1', 100, 200, 10, '']]],
    ['commas followed by numbers', 'P1,100.5,200.25,3', [['P1', 100.5, 200.25, 3, '']]],
  ])('reads %s', (_l, text, want) => {
    expect(parseCoordList(text).map((p) => [p.id, p.e, p.n, p.h, p.code])).toEqual(want);
  });

  it('is recognised when at least 80 % of its first lines are coordinates', () => {
    expect(looksLikeCoordList('a 1 2\nb 3 4\nc 5 6\nd 7 8\nKopf ohne Zahlen')).toBe(true);
    expect(looksLikeCoordList('a 1 2\nb 3 4\nText\nmehr Text')).toBe(false);
    expect(looksLikeCoordList('a 1 2\nb 3 4')).toBe(false);
  });
});

describe('XML formats', () => {
  it('reads LandXML points (northing first) and counts terrain models', () => {
    const xml = `<?xml version="1.0"?>\n<!-- Export -->\n<LandXML xmlns="http://www.landxml.org/schema/LandXML-1.2"><CgPoints><CgPoint name="100" code="GR">5400200.1 32500100.2 420.5</CgPoint><CgPoint oID="x">1 2</CgPoint><CgPoint pntRef="100"/></CgPoints><Surfaces><Surface name="DGM"><Definition><Faces><F>1 2 3</F><F>2 3 4</F></Faces></Definition></Surface></Surfaces></LandXML>`;
    const got = parseLandXml(xml);
    expect(got.points.map((p) => [p.id, p.code, p.e, p.n, p.h])).toEqual([
      ['100', 'GR', 32500100.2, 5400200.1, 420.5],
      ['x', '', 2, 1, undefined],
      ['100', '', undefined, undefined, undefined],
    ]);
    expect([got.surfaces, got.faces]).toEqual([1, 2]);
    const info = Object.fromEntries(surveyModel(xml, 'xml').info);
    expect(info).toMatchObject({ format: 'LandXML', points: '3', surfaces: '1', faces: '2', withCoords: '2' });
  });

  it('reads JobXML points: deleted ones left out, grid before WGS84, a later record of a name replacing the earlier', () => {
    const rec = (name: string, inner: string) => `<PointRecord ID="${name}"><Name>${name}</Name><Code>FP</Code>${inner}</PointRecord>`;
    const xml = `<JOBFile version="6.0"><FieldBook>${[
      rec('1', '<Grid><North>100</North><East>200</East><Elevation>3</Elevation></Grid>'),
      rec('2', '<Deleted>true</Deleted><Grid><North>1</North><East>1</East></Grid>'),
      rec('3', '<WGS84><Latitude>47.3</Latitude><Longitude>8.5</Longitude><Height>400</Height></WGS84>'),
      rec('1', '<ComputedGrid><North>101</North><East>201</East><Elevation>4</Elevation></ComputedGrid>'),
    ].join('')}</FieldBook></JOBFile>`;
    expect(parseJobXml(xml).map((p) => [p.id, p.e, p.n, p.h])).toEqual([
      ['3', 8.5, 47.3, 400],
      ['1', 201, 101, 4],
    ]);
    expect(surveyModel(xml, 'jxl').info[0]).toEqual(['format', 'Trimble JobXML']);
  });

  it('refuses a .jxl or .landxml file that is not XML', () => {
    expect(() => surveyModel('110001+00000101', 'jxl')).toThrow('kein XML');
    expect(() => surveyModel('   \n  <LandXML/>', 'landxml')).not.toThrow();
  });

  it('names a list by its extension', () => {
    expect(surveyModel('1 2 3\n4 5 6\n7 8 9', 'koo').info[0]).toEqual(['format', 'KOO']);
    expect(surveyModel('1 2 3', '').info[0]).toEqual(['format', 'TXT']);
  });
});
