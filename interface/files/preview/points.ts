// Point clouds: the host reads the file and answers a summary with a top-view
// picture; the interface keeps that answer per content version and turns it
// into the info rows.
import { getPlatform } from '../../state/platform/platform';
import { cached } from '../diskCache';
import { formatNumber } from '../../state/core/format';
import { memoPreview, pathOf, type PreviewSource } from './source';

export interface PointCloudInfo {
  format: string;
  version: string | null;
  points: number;
  estimated: boolean;
  bounds: [number, number, number, number, number, number] | null;
  crs: string | null;
  attributes: string[];
  classes: [number, number][];
  scans: number | null;
  sampled: number;
  partial: boolean;
  width: number;
  height: number;
  png: string;
  ms: number;
}

const NAMED_CLASSES = new Set([0, 1, 2, 3, 4, 5, 6, 7, 9, 17, 18]);

type Tr = (key: string, vars?: Record<string, string | number>) => string;
const fixed = (n: number, digits: number) => formatNumber(n, { minimumFractionDigits: digits, maximumFractionDigits: digits });

/** The summary's info rows, as [message key suffix, value]. */
export function pointRows(info: PointCloudInfo, t: Tr): [string, string][] {
  const rows: [string, string][] = [];
  const format = [info.format, info.version].filter(Boolean).join(' ');
  if (format) rows.push(['format', format]);
  rows.push(['points', `${info.estimated ? '≈ ' : ''}${formatNumber(info.points)}`]);
  if (info.scans) rows.push(['scans', formatNumber(info.scans)]);
  const b = info.bounds;
  if (b) {
    rows.push(['extentXY', `${fixed(b[3] - b[0], 1)} × ${fixed(b[4] - b[1], 1)} m`]);
    rows.push(['heights', `${fixed(b[2], 2)} … ${fixed(b[5], 2)}`]);
  }
  if (info.crs) rows.push(['crs', info.crs]);
  if (info.attributes.length) rows.push(['attributes', info.attributes.join(', ')]);
  if (info.classes.length > 1) {
    const total = info.classes.reduce((s, [, n]) => s + n, 0) || 1;
    const label = (c: number) => (NAMED_CLASSES.has(c) ? t(`vorschau.lasClass.${c}`) : t('vorschau.lasClass.x', { c }));
    rows.push(['classes', info.classes.map(([c, n]) => `${label(c)} ${Math.round((n / total) * 100)} %`).join(', ')]);
  }
  return rows;
}

/** The host's summary of the source's point cloud, once per content version; null without the host. */
export function pointCloudSummary(source: PreviewSource): Promise<PointCloudInfo | null> {
  const key = source.key;
  return memoPreview(`points|${key}`, async () => {
    const preview = getPlatform()?.files?.preview;
    const path = preview ? await pathOf(source) : null;
    if (!preview || !path) return null;
    const text = await cached('vorschau-points', key, async () => JSON.stringify(await preview.pointCloud(path, 1024)));
    return typeof text === 'string' ? (JSON.parse(text) as PointCloudInfo) : null;
  });
}
