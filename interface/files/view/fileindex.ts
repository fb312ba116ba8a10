// The host's file index seen from the files view: name search (also with
// "ae", "oe", "ue" folded to plain vowels), paged listing of big folders and
// the full-text state that the contents search answers with.
import type { AppState, FileNode } from '../../state/core/records';
import { liveChildrenRaw } from '../../state/domain/files/fileLookups';
import { getPlatform, type FilesIndexMembers } from '../../state/platform/platform';
import { useEffect, useMemo, useRef, useState } from 'react';
import { hasLocalFiles, materialize } from '../mirror';

export interface IndexItem {
  rootId: string;
  rel: string;
  name: string;
  kind: 'file' | 'folder';
  size: number;
  mtimeMs: number;
  cloud?: string;
  count?: number;
}

export interface IndexHits {
  total: number;
  items: IndexItem[];
  micros: number;
}

export interface IndexPage {
  total: number;
  items: IndexItem[];
}

export function fileIndex(): FilesIndexMembers | null {
  return getPlatform()?.files?.index ?? null;
}

export function indexedRoots(rootIds: readonly string[]): string[] {
  if (!fileIndex()) return [];
  return rootIds.filter((id) => hasLocalFiles(id));
}

function asHits(raw: unknown): IndexHits {
  const r = (raw ?? {}) as Partial<IndexHits>;
  return { total: Number(r.total) || 0, items: Array.isArray(r.items) ? r.items : [], micros: Number(r.micros) || 0 };
}

/** The query without umlaut spellings: "mueller" → "muller". */
export function foldedQuery(query: string): string {
  return query.toLowerCase().replace(/ae/g, 'a').replace(/oe/g, 'o').replace(/ue/g, 'u');
}

/** Searches the query and, when it differs, its folded form; hits merged once each. */
export async function searchIndex(index: Pick<FilesIndexMembers, 'search'>, query: string, scope: unknown, limit: number): Promise<IndexHits> {
  const folded = foldedQuery(query);
  if (folded === query.toLowerCase()) return asHits(await index.search(query, scope, limit));
  const [typed, plain] = await Promise.all([
    index.search(query, scope, limit).then(asHits, () => null),
    index.search(folded, scope, limit).then(asHits),
  ]);
  const seen = new Set<string>();
  const items: IndexItem[] = [];
  for (const item of [...(typed?.items ?? []), ...plain.items]) {
    const key = `${item.rootId}\u0000${item.rel}`;
    if (seen.has(key)) continue;
    seen.add(key);
    items.push(item);
  }
  const cut = items.slice(0, limit);
  const total = Math.min(limit, Math.max(typed?.total ?? 0, plain.total, cut.length));
  return { total: Math.max(total, cut.length), items: cut, micros: (typed?.micros ?? 0) + plain.micros };
}

export const PAGE_ROWS = 200;

/** One page of a folder listing from the index; null when the index cannot answer. */
export async function indexPage(rootId: string, rel: string, sort: string, desc: boolean, offset: number, limit = PAGE_ROWS): Promise<IndexPage | null> {
  const index = fileIndex();
  if (!index) return null;
  const key = sort === 'modified' || sort === 'size' || sort === 'type' ? sort : 'name';
  try {
    const page = (await index.list(rootId, rel, { sort: key, desc, offset, limit })) as Partial<IndexPage> | null;
    if (!page) return null;
    return { total: Number(page.total) || 0, items: Array.isArray(page.items) ? page.items : [] };
  } catch {
    return null;
  }
}

export interface FulltextStatus {
  enabled: boolean;
  documents?: number;
  pending?: number;
  ocrPending?: number;
  paused?: string;
  bytes?: number;
  running?: boolean;
  pdf?: boolean;
  /** The host's German reason why text recognition is unavailable; shown as "suche.ocrMissing". */
  ocrMissing?: string;
  /** The message of the last failed indexing pass. */
  error?: string;
}

/** The full-text state, or null where there is no full-text index (browser, or not built on the host). */
export async function fulltextStatus(): Promise<FulltextStatus | null> {
  const index = fileIndex();
  if (!index) return null;
  try {
    const raw = (await index.fulltextStatus()) as Partial<FulltextStatus> | null;
    return raw ? { ...raw, enabled: !!raw.enabled } : null;
  } catch {
    return null;
  }
}

/** Switches the host's full-text index on or off; the new state, or null where there is none or it failed. */
export async function setFulltext(on: boolean): Promise<FulltextStatus | null> {
  const index = fileIndex();
  if (!index) return null;
  try {
    const raw = (await index.setFulltext(on)) as Partial<FulltextStatus> | null;
    return raw ? { ...raw, enabled: !!raw.enabled } : null;
  } catch {
    return null;
  }
}

/** Whether the full-text index is on (undefined until known, or where there is none) and its switch. */
export function useFulltext(): [boolean | undefined, (on: boolean) => Promise<void>] {
  const [enabled, setEnabled] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    let live = true;
    void fulltextStatus().then((s) => { if (live) setEnabled(s ? s.enabled : undefined); });
    return () => { live = false; };
  }, []);
  const set = async (on: boolean) => {
    const s = await setFulltext(on);
    if (s) setEnabled(s.enabled);
  };
  return [enabled, set];
}

/** The live node at a "/"-separated path below a root, by name in any case. */
export function nodeAtRel(state: AppState, rootId: string, rel: string): FileNode | undefined {
  let parent: string | null = null;
  let node: FileNode | undefined;
  for (const part of rel.split('/').filter(Boolean)) {
    const want = part.toLowerCase();
    node = liveChildrenRaw(state, rootId, parent).find((c) => c.name.toLowerCase() === want);
    if (!node) return undefined;
    parent = node.id;
  }
  return node;
}

type Materializer = (rootId: string, items: { rel: string; kind?: 'file' | 'folder'; size?: number; mtimeMs?: number; cloud?: string }[]) => Promise<Map<string, string>>;

/** Index items as state nodes (made where missing), grouped by root; answers the node ids in the items' order. */
export async function nodesFor(items: readonly IndexItem[], make: Materializer = materialize): Promise<string[]> {
  const byRoot = new Map<string, IndexItem[]>();
  for (const i of items) {
    const list = byRoot.get(i.rootId);
    if (list) list.push(i);
    else byRoot.set(i.rootId, [i]);
  }
  const made = new Map<string, string>();
  for (const [rootId, list] of byRoot) {
    const got = await make(rootId, list.map((i) => ({ rel: i.rel, kind: i.kind, size: i.size, mtimeMs: i.mtimeMs, ...(i.cloud ? { cloud: i.cloud } : {}) })));
    for (const [rel, id] of got) made.set(`${rootId}\u0000${rel}`, id);
  }
  return items.map((i) => made.get(`${i.rootId}\u0000${i.rel}`)).filter((id): id is string => !!id);
}

export interface IndexSearch {
  ids: string[];
  total: number;
  micros: number;
  roots: string[];
}

/**
 * Name hits from the index for the query (below a folder when given), as state nodes; null without a query or an indexed root.
 * `onMade` hears of the nodes that had to be made for the hits, so that the caller can take them out again after the search.
 */
export function useIndexSearch(query: string, rootIds: readonly string[], under?: { rootId: string; rel: string } | null, limit = 60, onMade?: (ids: string[]) => void): IndexSearch | null {
  const madeRef = useRef(onMade);
  madeRef.current = onMade;
  const q = query.trim();
  const roots = indexedRoots(under ? [under.rootId] : rootIds);
  const key = `${q}|${roots.join(',')}|${under ? `${under.rootId}|${under.rel}` : ''}|${limit}`;
  const [result, setResult] = useState<{ key: string; value: IndexSearch } | null>(null);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const index = fileIndex();
    if (!index || !roots.length) return;
    // A change of one of these roots' indexes asks again.
    return index.onChange((payload) => {
      if (roots.includes(String(payload))) setTick((n) => n + 1);
    });
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const index = fileIndex();
    if (!q || !index || !roots.length) return;
    let live = true;
    setResult((old) => (old?.key === key ? old : { key, value: { ids: [], total: 0, micros: 0, roots } }));
    const scope = under ? { rootId: under.rootId, rel: under.rel } : { roots };
    const made: string[] = [];
    void searchIndex(index, q, scope, limit)
      .then(async (hits) => ({ hits, ids: await nodesFor(hits.items, (rootId, list) => materialize(rootId, list, made)) }))
      .then(({ hits, ids }) => {
        // Made even when this answer came too late to be shown: the caller still has to take them out.
        if (made.length) madeRef.current?.(made);
        if (live) setResult({ key, value: { ids, total: hits.total, micros: hits.micros, roots } });
      }, () => undefined);
    return () => {
      live = false;
    };
  }, [key, tick]); // eslint-disable-line react-hooks/exhaustive-deps
  // While the answer is on its way: one empty value per query, so the caller's lists keep their identity.
  const pending = useMemo<IndexSearch>(() => ({ ids: [], total: 0, micros: 0, roots }), [key]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!q || !roots.length || !fileIndex()) return null;
  return result?.key === key ? result.value : pending;
}
