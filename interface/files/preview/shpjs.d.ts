// The parts of the shapefile reader this program uses; it ships no types.
declare module 'shpjs' {
  export function parseShp(shp: DataView | ArrayBuffer | Uint8Array, prj?: string): unknown[];
  export function parseDbf(dbf: DataView | ArrayBuffer | Uint8Array, cpg?: string): Record<string, unknown>[];
  export function combine(parts: [unknown[], unknown[] | undefined]): { type: 'FeatureCollection'; features: unknown[] };
}
