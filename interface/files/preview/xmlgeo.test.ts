import { strToU8, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { zipBuild } from '../view/filesZip';
import { xmlGeoModel } from './xmlgeo';
import { vertexAt } from './vector';

const KML = `<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
  <Placemark><name>Grenzstein 17</name><Point><coordinates>11.5,48.1,520</coordinates></Point></Placemark>
  <Placemark><name>Weg</name><LineString><coordinates>11.5,48.1 11.6,48.2 11.7,48.15</coordinates></LineString></Placemark>
  <Placemark><name>Flurstück</name><Polygon><outerBoundaryIs><LinearRing><coordinates>11,48 11.1,48 11.1,48.1 11,48</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document></kml>`;

const GPX = `<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="47.5" lon="9.7"><name>Gipfel</name></wpt>
  <trk><name>Tour</name><trkseg><trkpt lat="47.5" lon="9.7"/><trkpt lat="47.6" lon="9.8"/><trkpt lat="47.7" lon="9.75"/></trkseg></trk>
</gpx>`;

const enc = (s: string) => strToU8(s);

describe('KML, KMZ and GPX', () => {
  it.each([
    ['KML', enc(KML), 'kml'],
    ['KMZ with doc.kml beside a picture', zipBuild([{ path: 'files/a.png', data: new Uint8Array(10) }, { path: 'doc.kml', data: enc(KML) }]), 'kmz'],
    ['KMZ whose only KML has another name', zipBuild([{ path: 'karte.kml', data: enc(KML) }]), 'kmz'],
  ])('draws %s with labelled points, lines and areas', (_l, bytes, ext) => {
    const m = xmlGeoModel(bytes, ext);
    expect(m.geographic).toBe(true);
    expect(m.points).toMatchObject([{ x: 11.5, y: 48.1, label: 'Grenzstein 17' }]);
    expect(m.paths.map((p) => [m.layers[p.l].name, p.n, p.closed])).toEqual([
      ['line', 3, false],
      ['polygon', 4, true],
    ]);
    expect(Object.fromEntries(m.info).format).toBe(ext.toUpperCase());
    expect(m.table?.total).toBe(3);
  });

  it('draws a GPX track and its waypoint', () => {
    const m = xmlGeoModel(enc(GPX), 'gpx');
    expect(m.points).toMatchObject([{ x: 9.7, y: 47.5, label: 'Gipfel' }]);
    expect(m.paths).toHaveLength(1);
    const track = [0, 1, 2].flatMap((i) => vertexAt(m, i));
    [9.7, 47.5, 9.8, 47.6, 9.75, 47.7].forEach((v, i) => expect(track[i]).toBeCloseTo(v, 7));
    expect(Object.fromEntries(m.info).format).toBe('GPX');
  });

  it('reads a KML written in windows-1252', () => {
    const text = KML.replace('UTF-8', 'windows-1252');
    const bytes = Uint8Array.from(text, (c) => (c === 'ü' ? 0xfc : c.charCodeAt(0)));
    const m = xmlGeoModel(bytes, 'kml');
    expect(m.table?.rows.some((r) => r.includes('Flurstück'))).toBe(true);
  });

  it.each([
    ['broken XML', enc('<kml><Document><Placemark>'), 'kml'],
    ['not XML at all', enc('just some words'), 'gpx'],
    ['a KMZ without KML', zipBuild([{ path: 'readme.txt', data: enc('x') }]), 'kmz'],
    ['a KMZ that is no ZIP', enc('PK but not really'), 'kmz'],
    ['a KMZ whose KML claims to inflate past the limit', zipSync({ 'doc.kml': new Uint8Array(61_000_000) }, { level: 9 }), 'kmz'],
  ])('fails with a clear error for %s', (_l, bytes, ext) => {
    expect(() => xmlGeoModel(bytes, ext)).toThrow(Error);
  });

  it('does not expand entities declared inside the file', () => {
    const bomb = `<?xml version="1.0"?><!DOCTYPE kml [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>
<kml><Document><Placemark><name>&c;</name><Point><coordinates>1,2</coordinates></Point></Placemark></Document></kml>`;
    let label = '';
    try {
      label = String(xmlGeoModel(enc(bomb), 'kml').points[0]?.label ?? '');
    } catch {
      // Refusing the file is as good as not expanding it.
    }
    expect(label.length).toBeLessThan(100);
  });
});
