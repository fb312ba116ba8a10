// Content search: the host's full-text hits for the indexed roots and the text
// files that live only in the state, merged into one result that is reported
// as its parts arrive. A hit lists the lines where the words of the query
// start words of the text, with the matches as parts of their own.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { isInside, relativePath } from '../../state/domain/files/fileLookups';
import { storageUrl } from '../../state/domain/files/storagePlaces';
import { fileIndex, fulltextStatus, indexedRoots, type FulltextStatus } from './fileindex';
import { graphSync, type GraphSync, type Spot } from '../graphSync';

export type { Spot };

export interface ContentHit {
  key: string;
  rootId?: string;
  rel?: string;
  nodeId?: string;
  name: string;
  source: 'local' | 'state' | 'm365';
  ocr: boolean;
  unit: 'page' | 'slide' | 'sheet' | 'none';
  spots: Spot[];
  more: number;
  /** The web address of a Microsoft 365 hit. */
  webUrl?: string;
}

export interface ContentResult {
  hits: ContentHit[];
  total: number;
  capped: boolean;
  loading: boolean;
  /** Microsoft 365's own search: off without a signed-in sync engine or a library to search. */
  m365: 'pending' | 'ok' | 'off' | 'failed';
  /** The full-text state of this device (null: no index at all). */
  status: FulltextStatus | null;
}

export const HOST_LIMIT = 40;
export const STATE_LIMIT = 40;
export const MAX_SPOTS = 6;
const BEFORE = 70;
const AFTER = 140;

/** Lower case, accents removed, "ß" as "ss". */
export function fold(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(/\p{M}+/gu, '').replace(/ß/g, 'ss');
}

export interface Word {
  at: number;
  end: number;
  folded: string;
}

// Letters and digits, with groups of "." or "," and digits kept in the word (1.250,50 is one word).
const WORD = /[\p{L}\p{N}]+(?:[.,]\p{N}+)*/gu;

export function words(text: string): Word[] {
  const out: Word[] = [];
  for (const m of text.matchAll(WORD)) out.push({ at: m.index!, end: m.index! + m[0].length, folded: fold(m[0]).replace(/,/g, '.') });
  return out;
}

/** The distinct folded words of a query. */
export function needlesOf(query: string): string[] {
  return [...new Set(words(query).map((w) => w.folded))];
}

/** The lines of the text where a word starts with a needle, when every needle starts some word; the first `max` as spots. */
export function textSpots(text: string, needles: readonly string[], max = MAX_SPOTS): { spots: Spot[]; total: number } | null {
  if (!needles.length) return null;
  const all = words(text);
  if (!needles.every((n) => all.some((w) => w.folded.startsWith(n)))) return null;
  const spots: Spot[] = [];
  let total = 0;
  text.split('\n').forEach((line, index) => {
    const hits = words(line).filter((w) => needles.some((n) => w.folded.startsWith(n)));
    if (!hits.length) return;
    total += 1;
    if (spots.length >= max) return;
    const from = Math.max(0, hits[0].at - BEFORE);
    const to = Math.min(line.length, hits[0].at + AFTER);
    const parts: string[] = [];
    let plain = from > 0 ? '…' : '';
    let at = from;
    for (const w of hits) {
      if (w.at < from || w.end > to) continue;
      plain += line.slice(at, w.at);
      parts.push(plain.replace(/\s+/g, ' '), line.slice(w.at, w.end));
      plain = '';
      at = w.end;
    }
    parts.push(`${line.slice(at, to)}${to < line.length ? '…' : ''}`.replace(/\s+/g, ' '));
    spots.push({ line: index + 1, parts });
  });
  return total ? { spots, total } : null;
}

/** Text files of the state in these roots (below a folder) whose text holds the query. */
export function stateHits(state: AppState, query: string, rootIds: readonly string[], under?: { rootId: string; folderId: string | null }): ContentHit[] {
  const needles = needlesOf(query);
  if (!needles.length) return [];
  const roots = new Set(rootIds);
  const inside = (n: FileNode): boolean => !under?.folderId || isInside(state, n.parentId, under.folderId);
  const out: ContentHit[] = [];
  for (const n of state.files) {
    if (out.length >= STATE_LIMIT) break;
    if (n.kind !== 'file' || n.trashedAt || n.content?.type !== 'text' || !roots.has(n.rootId)) continue;
    if (under && (n.rootId !== under.rootId || !inside(n))) continue;
    const found = textSpots(n.content.text, needles);
    if (!found) continue;
    const rel = relativePath(state, n).replace(/\\/g, '/');
    out.push({ key: `${n.rootId}|${rel}`, rootId: n.rootId, rel, nodeId: n.id, name: n.name, source: 'state', ocr: false, unit: 'none', spots: found.spots, more: found.total - found.spots.length });
  }
  return out;
}

/** a, then the hits of b whose key (any case) is not in a. */
export function merge(a: readonly ContentHit[], b: readonly ContentHit[]): ContentHit[] {
  const seen = new Set(a.map((h) => h.key.toLowerCase()));
  return [...a, ...b.filter((h) => !seen.has(h.key.toLowerCase()))];
}

export const MAX_SCOPES = 12;

function decoded(url: string): string {
  try {
    return decodeURIComponent(url);
  } catch {
    return url;
  }
}

/** The distinct addresses, shorter first, without those below another one (in any case), at most 12. */
export function scopeUrls(urls: readonly string[]): string[] {
  const sorted = [...new Set(urls.map((u) => u.replace(/\/+$/, '')).filter(Boolean))].sort((a, b) => a.length - b.length);
  const out: string[] = [];
  for (const url of sorted) {
    const low = url.toLowerCase();
    if (out.some((o) => low === o.toLowerCase() || low.startsWith(`${o.toLowerCase()}/`))) continue;
    out.push(url);
    if (out.length >= MAX_SCOPES) break;
  }
  return out;
}

/** The root whose decoded address is the longest prefix of the hit's address followed by "/", with the rest as rel. */
export function mapToRoot(roots: readonly { rootId: string; url: string }[], webUrl: string): { rootId: string; rel: string } | null {
  const hit = decoded(webUrl);
  const low = hit.toLowerCase();
  let best: { rootId: string; rel: string; length: number } | null = null;
  for (const r of roots) {
    const base = decoded(r.url).replace(/\/+$/, '');
    if (!base || !low.startsWith(`${base.toLowerCase()}/`) || (best && best.length >= base.length)) continue;
    best = { rootId: r.rootId, rel: hit.slice(base.length + 1).split(/[?#]/)[0], length: base.length };
  }
  return best && best.rel ? { rootId: best.rootId, rel: best.rel } : null;
}

/** The Microsoft 365 addresses of a root: its library folder (not a network share) and its own web address. */
export function rootAddresses(root: FileRoot): string[] {
  const out: string[] = [];
  if (root.storage && root.storage.kind !== 'network' && root.storage.url) out.push(storageUrl(root.storage));
  if (root.graph?.webUrl) out.push(root.graph.webUrl);
  return out;
}

function below(url: string, rel: string): string {
  const parts = rel.split('/').filter(Boolean).map(encodeURIComponent);
  return parts.length ? `${url.replace(/\/+$/, '')}/${parts.join('/')}` : url;
}

interface HostHit {
  rootId: string;
  rel: string;
  name: string;
  unit?: string;
  spots?: Spot[];
  more?: number;
}

const UNITS = new Set(['page', 'slide', 'sheet']);

/** Runs the search, reporting the state's hits at once and the host's and Microsoft 365's as they come; a cancelled search reports nothing more. */
export async function searchContents(
  state: AppState,
  query: string,
  scope: { rootIds: readonly string[]; under?: { rootId: string; folderId: string | null; rel: string } },
  report: (r: ContentResult) => void,
  cancelled: () => boolean,
  engine: GraphSync | null = graphSync(),
): Promise<void> {
  const rootIds = scope.under ? [scope.under.rootId] : scope.rootIds;
  const indexed = indexedRoots(rootIds);
  const other = rootIds.filter((id) => !indexed.includes(id));
  const own = stateHits(state, query, other, scope.under);
  // Microsoft 365 searches the libraries of these roots (below the folder when one is shown).
  const mapped: { rootId: string; url: string }[] = [];
  for (const id of rootIds) {
    const root = state.fileRoots.find((r) => r.id === id);
    if (root) for (const url of rootAddresses(root)) mapped.push({ rootId: id, url });
  }
  const urls = scopeUrls(mapped.map((m) => (scope.under ? below(m.url, scope.under.rel) : m.url)));
  const account = engine?.status()?.account;
  const status = await fulltextStatus();
  if (cancelled()) return;
  const searching = !!fileIndex() && !!status?.enabled && indexed.length > 0;
  let near = { hits: own, total: own.length, capped: false };
  let localPending = searching;
  let web: ContentHit[] = [];
  let m365: ContentResult['m365'] = engine && account && urls.length ? 'pending' : 'off';
  const emit = () => {
    if (cancelled()) return;
    const hits = merge(near.hits, web);
    report({ hits, total: near.total + hits.length - near.hits.length, capped: near.capped, loading: localPending || m365 === 'pending', m365, status });
  };
  emit();
  const local = async () => {
    if (!searching) return;
    try {
      const raw = (await fileIndex()!.fulltext(query, indexed, HOST_LIMIT)) as { hits?: HostHit[]; total?: number; capped?: boolean } | null;
      const rel = scope.under?.rel ?? '';
      const kept = (raw?.hits ?? []).filter((h) => !scope.under || (h.rootId === scope.under.rootId && (!rel || h.rel.startsWith(`${rel}/`))));
      const hits: ContentHit[] = kept.map((h) => ({
        key: `${h.rootId}|${h.rel}`,
        rootId: h.rootId,
        rel: h.rel,
        name: h.name,
        source: 'local',
        ocr: (h.spots ?? []).some((s) => s.ocr),
        unit: UNITS.has(h.unit ?? '') ? (h.unit as ContentHit['unit']) : 'none',
        spots: h.spots ?? [],
        more: Number(h.more) || 0,
      }));
      near = { hits: merge(hits, own), total: own.length + (scope.under ? hits.length : Number(raw?.total) || hits.length), capped: !!raw?.capped };
    } catch {
      // The state's hits stay.
    }
    localPending = false;
    emit();
  };
  const remote = async () => {
    if (m365 !== 'pending') return;
    try {
      const personal = engine!.status()?.capabilities?.account === 'personal';
      const answer = await engine!.searchDrives(query, urls, { personal });
      web = (answer?.hits ?? []).map((h) => {
        const at = mapToRoot(mapped, h.webUrl);
        return {
          key: at ? `${at.rootId}|${at.rel}` : `m365:${h.webUrl}`,
          ...(at ? { rootId: at.rootId, rel: at.rel } : {}),
          name: h.name,
          source: 'm365' as const,
          ocr: false,
          unit: 'none' as const,
          spots: h.spots ?? [],
          more: 0,
          webUrl: h.webUrl,
        };
      });
      m365 = 'ok';
    } catch {
      m365 = 'failed';
    }
    emit();
  };
  await Promise.all([local(), remote()]);
}

/** One line of a hit for short lists (the palette): where it lies and the first spot's text. */
export interface HitLine {
  rootId: string;
  rel: string;
  name: string;
  spot?: string;
}

/** The finished result as short lines, for callers that want one answer (the command palette). */
export function contentLines(state: AppState, query: string, rootIds: readonly string[]): Promise<{ hits: HitLine[] }> {
  return new Promise((done) => {
    let last: ContentResult | null = null;
    void searchContents(state, query, { rootIds }, (r) => {
      last = r;
      if (!r.loading) done({ hits: r.hits.filter((h) => h.rootId && h.rel).map((h) => ({ rootId: h.rootId!, rel: h.rel!, name: h.name, spot: (h.spots[0]?.parts ?? []).join('').slice(0, 90) })) });
    }, () => false).then(() => {
      if (!last) done({ hits: [] });
    }, () => done({ hits: [] }));
  });
}
