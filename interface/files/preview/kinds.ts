// Which viewer a file goes to, by its extension (or its media type when the
// extension says nothing), and how large a file each viewer is given.

export type PreviewKind =
  | 'image' | 'tiff' | 'pdf' | 'video' | 'audio' | 'text' | 'markdown' | 'csv' | 'docx' | 'sheet' | 'mailfile' | 'ics' | 'vcf'
  | 'zip' | 'tar' | 'font' | 'epub' | 'dxf' | 'dwg' | 'geojson' | 'kml' | 'gpx' | 'shape' | 'pointcloud' | 'survey' | 'embedded' | 'geotiff';

const KINDS: [PreviewKind, string, number | null][] = [
  ['image', 'jpg jpeg jpe jfif png apng gif webp avif bmp ico svg', 80_000_000],
  ['tiff', 'tif tiff', 120_000_000],
  ['pdf', 'pdf ai', null],
  ['video', 'mp4 m4v webm mov ogv', null],
  ['audio', 'mp3 m4a aac wav ogg oga opus flac weba', null],
  [
    'text',
    'txt log ini cfg conf env properties json jsonc json5 geojsonl xml xsd xsl xslt yml yaml toml html htm css scss less js mjs cjs jsx ts tsx py rb php java kt cs c h cpp hpp rs go swift sh bash zsh ps1 psm1 bat cmd sql r m lua pl vb vbs ahk tex bib srt vtt reg gitignore editorconfig dockerfile makefile lsp scr',
    50_000_000,
  ],
  ['markdown', 'md markdown mdown mkd', 5_000_000],
  ['csv', 'csv tsv tab', 50_000_000],
  ['docx', 'docx docm dotx dotm', 40_000_000],
  ['sheet', 'xlsx xlsm xltx xltm xlsb xls ods fods', 40_000_000],
  ['mailfile', 'msg eml oft', 60_000_000],
  ['ics', 'ics ical', 2_000_000],
  ['vcf', 'vcf vcard', 2_000_000],
  ['zip', 'zip', null],
  ['tar', 'tar tgz gz', 300_000_000],
  ['font', 'ttf otf woff woff2', 30_000_000],
  ['epub', 'epub', 120_000_000],
  ['dxf', 'dxf', 60_000_000],
  ['dwg', 'dwg', 120_000_000],
  ['geojson', 'geojson', 60_000_000],
  ['kml', 'kml kmz', 60_000_000],
  ['gpx', 'gpx', 40_000_000],
  ['shape', 'shp', 120_000_000],
  ['pointcloud', 'las laz e57 ply pts ptx xyz', null],
  ['survey', 'gsi landxml jxl job koo kor', 40_000_000],
  [
    'embedded',
    'pptx pptm ppsx potx odt odp odg pages numbers key psd psb eps skp cr2 cr3 nef nrw arw srf sr2 dng raf orf rw2 pef srw x3f 3fr erf kdc mrw raw rwl iiq',
    400_000_000,
  ],
];

const BY_EXT = new Map<string, PreviewKind>();
for (const [kind, exts] of KINDS) for (const e of exts.split(' ')) BY_EXT.set(e, kind);

const LIMITS = new Map<PreviewKind, number | null>(KINDS.map(([k, , limit]) => [k, limit]));
LIMITS.set('geotiff', 200_000_000);

/** Kinds whose files only the host can read. */
export const HOST_KINDS: ReadonlySet<PreviewKind> = new Set(['pointcloud', 'dwg']);

/** Reads of files that lie only online stop here. */
export const ONLINE_READ_MAX = 1_000_000;

/**
 * The text after the last dot of the last path component, lower-cased. A name
 * without a dot, or whose only dot leads it (".gitignore"), is its own extension.
 */
export function previewExt(name: string): string {
  const last = name.split(/[\\/]/).pop() ?? '';
  const dot = last.lastIndexOf('.');
  return (dot > 0 ? last.slice(dot + 1) : last.replace(/^\./, '')).toLowerCase();
}

const WORD = /^application\/(msword|vnd\.openxmlformats-officedocument\.wordprocessingml\.|vnd\.ms-word)/;
const SHEET = /^application\/(vnd\.ms-excel|vnd\.openxmlformats-officedocument\.spreadsheetml\.|vnd\.oasis\.opendocument\.spreadsheet)/;

function kindOfMime(mime: string): PreviewKind | null {
  const m = mime.toLowerCase().split(';')[0].trim();
  if (m === 'image/tiff') return 'tiff';
  if (/^image\/(jpeg|png|gif|webp|avif|bmp|svg\+xml|x-icon|vnd\.microsoft\.icon)$/.test(m)) return 'image';
  if (m === 'application/pdf') return 'pdf';
  if (/^video\/(mp4|webm|quicktime|ogg)$/.test(m)) return 'video';
  if (m.startsWith('audio/')) return 'audio';
  if (m === 'text/markdown') return 'markdown';
  if (m === 'text/csv' || m === 'text/tab-separated-values') return 'csv';
  if (m === 'text/calendar') return 'ics';
  if (m === 'text/vcard' || m === 'text/x-vcard') return 'vcf';
  if (m === 'message/rfc822' || m === 'application/vnd.ms-outlook') return 'mailfile';
  if (WORD.test(m)) return 'docx';
  if (SHEET.test(m)) return 'sheet';
  if (m === 'application/zip') return 'zip';
  if (m.startsWith('text/') || /^application\/(json|xml|javascript|x-yaml|yaml|toml|sql)$/.test(m)) return 'text';
  return null;
}

/** The viewer kind of a file, or null when no viewer takes it. */
export function kindOf(name: string, mime?: string | null): PreviewKind | null {
  return BY_EXT.get(previewExt(name)) ?? (mime ? kindOfMime(mime) : null);
}

/** Whether a file of this size goes to its kind's viewer (text and csv viewers read only the ends). */
export function withinLimit(kind: PreviewKind, size: number | undefined): boolean {
  if (kind === 'text' || kind === 'csv') return true;
  const limit = LIMITS.get(kind);
  return limit == null || size == null || size <= limit;
}
