import { describe, expect, it } from 'vitest';
import { geoModel } from './geo';

const fc = (features: unknown[]) => ({ type: 'FeatureCollection', features });
const feature = (geometry: unknown, properties: Record<string, unknown> = {}) => ({ type: 'Feature', geometry, properties });

describe('geoModel', () => {
  it('puts points, lines and polygon rings on their layers and labels points by a name-like key', () => {
    const m = geoModel(
      fc([
        feature({ type: 'Point', coordinates: [8.5, 47.3] }, { Name: 'Brunnen', höhe: 420 }),
        feature({ type: 'MultiPoint', coordinates: [[8.6, 47.4], [8.7, 47.5]] }, { Name: 'Schacht' }),
        feature({ type: 'LineString', coordinates: [[8, 47], [9, 48]] }),
        feature({ type: 'Polygon', coordinates: [[[0, 0], [1, 0], [1, 1], [0, 0]], [[0.2, 0.2], [0.4, 0.2], [0.4, 0.4]]] }),
        feature({ type: 'GeometryCollection', geometries: [{ type: 'Point', coordinates: [1, 2] }, { type: 'LineString', coordinates: [[1, 1], [2, 2]] }] }),
      ]),
    );
    expect(m.layers.map((l) => [l.name, l.count])).toEqual([['polygon', 2], ['line', 2], ['point', 4]]);
    expect(m.points.map((p) => p.label)).toEqual(['Brunnen', 'Schacht', 'Schacht', undefined]);
    expect(m.paths.filter((p) => p.closed)).toHaveLength(2);
    expect(m.geographic).toBe(true);
    expect(m.table).toEqual({ columns: ['Name', 'höhe'], rows: [['Brunnen', '420'], ['Schacht', ''], ['', ''], ['', ''], ['', '']], total: 5 });
    expect(Object.fromEntries(m.info)).toMatchObject({ format: 'GeoJSON', features: '5', types: 'Point 2, MultiPoint 1, LineString 2, Polygon 1, GeometryCollection 1' });
  });

  it.each([
    ['a bare geometry', { type: 'Point', coordinates: [3, 4] }, 1],
    ['a single feature', feature({ type: 'Point', coordinates: [3, 4] }), 1],
    ['an array of collections', [fc([feature({ type: 'Point', coordinates: [1, 1] })]), fc([feature({ type: 'Point', coordinates: [2, 2] })])], 2],
    ['something that is no GeoJSON', { hello: 'world' }, 0],
    ['a feature without geometry and broken coordinates', fc([feature(null), feature({ type: 'Point', coordinates: ['x', 1] })]), 0],
  ])('reads %s', (_l, value, points) => {
    expect(geoModel(value).points).toHaveLength(points);
  });

  it('shows projected extents with one decimal and geographic ones with five, and is not geographic beyond ±180/±90', () => {
    const projected = geoModel(feature({ type: 'LineString', coordinates: [[3500000.04, 5400000.06], [3500100.44, 5400200.56]] }));
    expect(projected.geographic).toBe(false);
    expect(Object.fromEntries(projected.info).extent).toBe('3500000.0 … 3500100.4 × 5400000.1 … 5400200.6');
    const geographic = geoModel(feature({ type: 'LineString', coordinates: [[8.123456, 47.1], [8.2, 47.2]] }), 'KML', [['crs', 'WGS 84']]);
    expect(geographic.info.map(([k]) => k)).toEqual(['format', 'features', 'crs', 'types', 'extent']);
    expect(Object.fromEntries(geographic.info).extent).toBe('8.12346 … 8.20000 × 47.10000 … 47.20000');
  });

  it('does not recurse without end into nested collections', () => {
    let g: unknown = { type: 'Point', coordinates: [1, 1] };
    for (let i = 0; i < 10_000; i++) g = { type: 'GeometryCollection', geometries: [g] };
    expect(() => geoModel(g)).not.toThrow();
    expect(geoModel(g).points).toHaveLength(0);
  });
});
