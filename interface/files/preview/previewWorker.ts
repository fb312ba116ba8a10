// The preview worker: parses heavy files away from the page's thread. Each job
// loads its parser on first use; large arrays of the answer are handed over.
import { decodeDrawingText } from './text';

interface Job {
  id: number;
  job: { task: string; text?: string; language?: string; label?: string; name?: string; ext?: string; page?: number; dbf?: Uint8Array | null; prj?: string | null; cpg?: string | null };
  bytes: Uint8Array;
}

/** A GeoJSON file's text is JSON; anything else fails the job with a plain message. */
function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new Error('not JSON');
  }
}

const parsers: Record<string, (job: Job['job'], bytes: Uint8Array) => Promise<unknown>> = {
  async dxf(job, bytes) {
    const { dxfModel } = await import('./vector');
    return dxfModel(decodeDrawingText(bytes), job.label ?? 'DXF');
  },
  async geojson(_job, bytes) {
    const { geoModel } = await import('./geo');
    return geoModel(parseJson(decodeDrawingText(bytes)));
  },
  async xmlgeo(job, bytes) {
    const { xmlGeoModel } = await import('./xmlgeo');
    return xmlGeoModel(bytes, job.ext ?? '');
  },
  async shape(job, bytes) {
    const { shapeModel } = await import('./shape');
    return shapeModel(bytes, { dbf: job.dbf, prj: job.prj, cpg: job.cpg });
  },
  async embedded(job, bytes) {
    const { embeddedImage } = await import('./embedded');
    return embeddedImage((job.ext ?? '').toLowerCase(), bytes);
  },
  async survey(job, bytes) {
    const { surveyModel } = await import('./survey');
    return surveyModel(decodeDrawingText(bytes), job.ext ?? '');
  },
  async sheet(_job, bytes) {
    const { sheetData } = await import('./sheet');
    return sheetData(bytes);
  },
  async eml(_job, bytes) {
    const { emlData } = await import('./mailfile');
    return emlData(bytes);
  },
  async msg(_job, bytes) {
    const { emlData, isCompoundFile, msgData } = await import('./mailfile');
    // An .msg that is really MIME text is read as such.
    return isCompoundFile(bytes) ? msgData(bytes) : emlData(bytes);
  },
  async tiff(job, bytes) {
    const { tiffData } = await import('./raster');
    return tiffData(bytes, job.page ?? 0);
  },
  async highlight(job) {
    const { highlightHtml } = await import('./highlight');
    return highlightHtml(job.text ?? '', job.language ?? '');
  },
  async tar(job, bytes) {
    const { tarListing } = await import('./tar');
    return tarListing(bytes, job.name ?? '');
  },
};

/** Typed arrays over 64 KiB that own their whole buffer, within four levels of the answer. */
function transferables(value: unknown, depth = 0, out: Transferable[] = []): Transferable[] {
  if (depth > 4 || !value || typeof value !== 'object') return out;
  if (ArrayBuffer.isView(value)) {
    if (value.byteLength > 65_536 && value.byteOffset === 0 && value.byteLength === value.buffer.byteLength && value.buffer instanceof ArrayBuffer) out.push(value.buffer);
    return out;
  }
  const items = Array.isArray(value) ? value.slice(0, 200) : Object.values(value);
  for (const v of items) transferables(v, depth + 1, out);
  return out;
}

self.onmessage = async (e: MessageEvent<Job>) => {
  const { id, job, bytes } = e.data;
  try {
    const parse = parsers[job.task];
    if (!parse) throw new Error(`unknown task ${job.task}`);
    const result = await parse(job, bytes);
    (self as unknown as Worker).postMessage({ id, ok: true, result }, transferables(result));
  } catch (err) {
    (self as unknown as Worker).postMessage({ id, ok: false, error: err instanceof Error ? err.message : String(err) });
  }
};
