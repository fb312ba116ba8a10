// KML, KMZ and GPX as a vector model: the XML is parsed here (the worker has no
// browser parser), converted to GeoJSON and drawn like any GeoJSON file.
import { DOMParser } from '@xmldom/xmldom';
import { gpx, kml } from '@tmcw/togeojson';
import { zipExtract, zipListing } from '../view/filesZip';
import { geoModel } from './geo';
import { decodeDrawingText } from './text';
import type { VectorModel } from './vector';

/** The largest KML a KMZ may unpack to, as the KML files themselves. */
export const KMZ_KML_MAX = 60_000_000;

/** The KML inside a KMZ: "doc.kml", else the first ".kml" entry; none is an error. */
function kmlOfKmz(bytes: Uint8Array): Uint8Array {
  let entries;
  try {
    entries = zipListing(bytes);
  } catch {
    throw new Error('not a KMZ');
  }
  const kmls = entries.filter((e) => !e.folder && /\.kml$/i.test(e.path));
  const pick = kmls.find((e) => e.name.toLowerCase() === 'doc.kml') ?? kmls[0];
  if (!pick) throw new Error('KMZ without KML');
  if (pick.size > KMZ_KML_MAX) throw new Error('KML too large');
  const data = zipExtract(bytes, [pick.path])[0]?.data;
  if (!data?.length) throw new Error('KMZ without KML');
  return data.length > KMZ_KML_MAX ? data.subarray(0, KMZ_KML_MAX) : data;
}

function parseXml(text: string): Document {
  const fail = () => {
    throw new Error('kein XML');
  };
  const doc = new DOMParser({ onError: (level) => level !== 'warning' && fail() }).parseFromString(text, 'text/xml');
  if (!doc.documentElement) fail();
  return doc as unknown as Document;
}

export function xmlGeoModel(bytes: Uint8Array, extension: string): VectorModel {
  const ext = extension.toLowerCase();
  const xml = ext === 'kmz' ? kmlOfKmz(bytes) : bytes;
  const doc = parseXml(decodeDrawingText(xml));
  const geojson = ext === 'gpx' ? gpx(doc) : kml(doc);
  return geoModel(geojson, ext.toUpperCase() || 'KML');
}
