// Finding the place a pasted text means: a local or network path, a path as
// the program shows it (words joined by " › "), or a SharePoint or OneDrive
// address. The longest matching root prefix wins; the rest is walked through
// the live folders by name, stopping at the deepest folder that exists.
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { liveChildrenRaw } from '../../state/domain/files/fileLookups';

export type LocateVia = 'web' | 'local' | 'path';

export type Located =
  | { kind: 'shareLink'; url: string }
  | { kind: 'project'; projectId: string; rootId: string; folderId: string | null; fileId?: string; missing: string[]; via: LocateVia }
  | { kind: 'root'; rootId: string; folderId: string | null; fileId?: string; missing: string[]; via: LocateVia }
  | { kind: 'outside'; input: string; via: LocateVia };

export interface LocateOptions {
  deviceId?: string;
  currentRootId?: string | null;
  /** The interface language's word for projects; a first path segment equal to it is dropped. */
  projectsWord?: string;
}

const norm = (s: string) => s.normalize('NFC').toLowerCase();

const SHORT_LINK_HOSTS = new Set(['1drv.ms']);

function isShareLink(url: URL): boolean {
  return /^\/:[a-z]:\//i.test(url.pathname) || SHORT_LINK_HOSTS.has(url.hostname.toLowerCase());
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

function webSegments(url: URL): string[] {
  const id = url.searchParams.get('id');
  let path: string;
  if (id && id.startsWith('/')) path = id;
  else {
    path = safeDecode(url.pathname);
    path = path.replace(/\/Forms\/[^/]*\.aspx$/i, '').replace(/\/[^/]*\.aspx$/i, '');
  }
  return [url.hostname, ...path.split('/')].map((s) => s.trim()).filter(Boolean);
}

function splitPath(text: string): string[] {
  return text.split(/[\\/›]/).map((s) => s.trim()).filter(Boolean);
}

function webPrefix(url: string, path: string): string[] | null {
  try {
    const u = new URL(url);
    return [u.hostname, ...safeDecode(u.pathname).split('/'), ...path.split('/')].map((s) => s.trim()).filter(Boolean);
  } catch {
    return null;
  }
}

interface Candidate {
  prefix: string[];
  root: FileRoot;
}

function candidates(state: AppState, mode: LocateVia): Candidate[] {
  const out: Candidate[] = [];
  for (const root of state.fileRoots) {
    if (root.linked) continue;
    if (mode === 'web' && root.storage && root.storage.kind !== 'network') {
      const p = webPrefix(root.storage.url, root.storage.path);
      if (p) out.push({ prefix: p, root });
    } else if (mode === 'local') {
      if (root.storage?.kind === 'network') out.push({ prefix: splitPath(`${root.storage.url}/${root.storage.path}`), root });
      for (const path of Object.values(root.localPaths ?? {})) out.push({ prefix: splitPath(path), root });
    } else if (mode === 'path') out.push({ prefix: [root.label], root });
  }
  return out.map((c) => ({ ...c, prefix: c.prefix.map(norm) }));
}

function walk(state: AppState, rootId: string, rest: readonly string[]): { folderId: string | null; fileId?: string; missing: string[] } {
  let folderId: string | null = null;
  for (let i = 0; i < rest.length; i++) {
    const want = norm(rest[i]);
    const hit: FileNode | undefined = liveChildrenRaw(state, rootId, folderId).find((c) => norm(c.name) === want);
    if (!hit) return { folderId, missing: rest.slice(i) };
    if (hit.kind === 'file') return { folderId, fileId: hit.id, missing: rest.slice(i + 1) };
    folderId = hit.id;
  }
  return { folderId, missing: [] };
}

function resultFor(state: AppState, root: FileRoot, rest: readonly string[], via: LocateVia): Located {
  const place = walk(state, root.id, rest);
  const project = root.kind === 'project' && root.projectId ? state.projects.find((p) => p.id === root.projectId) : undefined;
  if (project) return { kind: 'project', projectId: project.id, rootId: root.id, ...place, via };
  return { kind: 'root', rootId: root.id, ...place, via };
}

export function locate(state: AppState, input: string, options: LocateOptions = {}): Located | null {
  let text = input.trim();
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.slice(1, -1).trim();
  if (!text) return null;
  let mode: LocateVia = 'path';
  let segments: string[];
  if (/^https?:\/\//i.test(text)) {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return { kind: 'outside', input: text, via: 'web' };
    }
    if (isShareLink(url)) return { kind: 'shareLink', url: text };
    mode = 'web';
    segments = webSegments(url);
  } else {
    if (/^[a-z]:[\\/]/i.test(text) || text.startsWith('\\\\') || text.startsWith('/')) mode = 'local';
    segments = splitPath(text);
    if (mode === 'path' && options.projectsWord && segments.length && norm(segments[0]) === norm(options.projectsWord)) segments.shift();
  }
  if (!segments.length) return null;
  const folded = segments.map(norm);
  let best: Candidate | null = null;
  for (const c of candidates(state, mode)) {
    if (c.prefix.length > folded.length || (best && c.prefix.length <= best.prefix.length)) continue;
    if (c.prefix.every((s, i) => s === folded[i])) best = c;
  }
  if (best) return resultFor(state, best.root, segments.slice(best.prefix.length), mode);
  if (mode === 'path') {
    const first = norm(segments[0]);
    const named = [...state.projects].sort((a, b) => Number(!!a.archived) - Number(!!b.archived)).find((p) => norm(p.name) === first);
    const root = named && state.fileRoots.find((r) => r.kind === 'project' && r.projectId === named.id && !r.linked);
    if (root) return resultFor(state, root, segments.slice(1), mode);
    const current = options.currentRootId ? state.fileRoots.find((r) => r.id === options.currentRootId) : undefined;
    if (current) return resultFor(state, current, segments, mode);
  }
  return { kind: 'outside', input: text, via: mode };
}
