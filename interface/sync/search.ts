// File search in SharePoint and OneDrive: Microsoft Search with a KQL query limited to library
// paths, or, for a personal Microsoft account (which has no Microsoft Search), the drive's own
// name search.
import type { GraphHttp } from './http';
import { expectOk } from './util';

export interface DriveSpot {
  /** Texts alternating between plain (even positions) and highlighted (odd positions). */
  parts: string[];
}

export interface DriveHit {
  driveId: string;
  itemId: string;
  name: string;
  webUrl: string;
  modified: string;
  size: number;
  spots: DriveSpot[];
}

export interface DriveSearch {
  hits: DriveHit[];
  total: number;
  more: boolean;
}

/** The KQL query of a text, limited to the given paths: quotes, backslashes and brackets become spaces. */
export function kql(text: string, paths?: readonly string[]): string {
  const words = text.replace(/["\\()]/g, ' ').trim();
  if (!paths?.length) return words;
  return `${words} (${paths.map((p) => `path:"${p.replaceAll('"', '')}"`).join(' OR ')})`;
}

const SUMMARY_ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", apos: "'" };
const decodeSummary = (text: string) => text.replace(/&(amp|lt|gt|quot|#39|apos);/g, (_, name: string) => SUMMARY_ENTITIES[name]);

/** The highlighted parts of a search summary ("<c0>…</c0>" marks a hit, "<ddd/>" an ellipsis). */
export function summarySpot(summary: string | null | undefined): DriveSpot | undefined {
  const text = String(summary ?? '').replace(/<ddd\s*\/>/g, '…').replace(/\s+/g, ' ').trim();
  if (!text) return undefined;
  const parts: string[] = [];
  let rest = text;
  for (;;) {
    const open = rest.indexOf('<c0>');
    const close = open < 0 ? -1 : rest.indexOf('</c0>', open);
    if (open < 0 || close < 0) {
      parts.push(rest);
      break;
    }
    parts.push(rest.slice(0, open), rest.slice(open + 4, close));
    rest = rest.slice(close + 5);
  }
  return { parts: parts.map(decodeSummary) };
}

interface DriveItem {
  id?: string;
  name?: string;
  webUrl?: string;
  lastModifiedDateTime?: string;
  size?: number;
  folder?: unknown;
  parentReference?: { driveId?: string };
}

const hitOf = (item: DriveItem, spots: DriveSpot[]): DriveHit => ({
  driveId: item.parentReference?.driveId ?? '',
  itemId: item.id ?? '',
  name: item.name ?? '',
  webUrl: item.webUrl ?? '',
  modified: item.lastModifiedDateTime ?? '',
  size: item.size ?? 0,
  spots,
});

export async function searchDrives(
  http: GraphHttp,
  text: string,
  paths: readonly string[],
  options: { size?: number; personal?: boolean } = {},
): Promise<DriveSearch> {
  const size = options.size ?? 25;
  if (options.personal) {
    const q = encodeURIComponent(text.replaceAll("'", "''"));
    const path = `/me/drive/root/search(q='${q}')?$top=${size}&$select=id,name,webUrl,lastModifiedDateTime,size,folder,parentReference`;
    const body = expectOk<{ value?: DriveItem[] }>(await http.request({ method: 'GET', path }), { method: 'GET', path });
    const hits = (body.value ?? []).filter((item) => !item.folder).map((item) => hitOf(item, []));
    return { hits, total: hits.length, more: false };
  }
  const request = {
    method: 'POST' as const,
    path: '/search/query',
    body: {
      requests: [{
        entityTypes: ['driveItem'],
        query: { queryString: kql(text, paths) },
        from: 0,
        size,
        fields: ['id', 'name', 'webUrl', 'lastModifiedDateTime', 'size', 'parentReference'],
      }],
    },
  };
  type Container = { hits?: { summary?: string; resource?: DriveItem }[]; total?: number; moreResultsAvailable?: boolean };
  const body = expectOk<{ value?: { hitsContainers?: Container[] }[] }>(await http.request(request), request);
  const container = body.value?.[0]?.hitsContainers?.[0];
  const hits = (container?.hits ?? [])
    .filter((h) => h.resource?.id && h.resource.name && h.resource.webUrl)
    .map((h) => {
      const spot = summarySpot(h.summary);
      return hitOf(h.resource!, spot ? [spot] : []);
    });
  return { hits, total: container?.total ?? hits.length, more: container?.moreResultsAvailable === true };
}
