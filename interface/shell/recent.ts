// The lists of recently used projects and files, newest first, kept in the
// device preferences so that every window and device sees them.
import type { AppState, FileNode } from '../state/core/records';
import type { DevicePrefs } from './prefs';

const LIMIT = 12;

export interface RecentFile {
  id: string;
  name: string;
  rootId: string;
  rel: string;
  projectId?: string;
  scope?: 'company' | 'personal';
}

type Prefs = Pick<DevicePrefs, 'get' | 'set'>;

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function recentProjectIds(prefs: Prefs): string[] {
  const own = list<string>(prefs.get('recent.projects'));
  return own.length ? own : list<string>(prefs.get('mail.recentProjects'));
}

export function noteProjectUse(prefs: Prefs, projectId: string): void {
  const ids = recentProjectIds(prefs);
  if (ids[0] === projectId) return;
  prefs.set('recent.projects', [projectId, ...ids.filter((id) => id !== projectId)].slice(0, LIMIT));
}

export function recentFiles(prefs: Prefs): RecentFile[] {
  return list<RecentFile>(prefs.get('recent.files'));
}

/** Records an opened file; entries the file view makes itself ("@…" ids) and folders are not recorded. */
export function noteFileOpen(prefs: Prefs, state: Pick<AppState, 'fileRoots' | 'files'>, node: FileNode): void {
  if (node.kind !== 'file' || node.id.startsWith('@')) return;
  const files = recentFiles(prefs);
  if (files[0]?.id === node.id) return;
  const root = state.fileRoots.find((r) => r.id === node.rootId);
  const byId = new Map(state.files.map((f) => [f.id, f]));
  const names = [node.name];
  const seen = new Set([node.id]);
  let parent = node.parentId ? byId.get(node.parentId) : undefined;
  while (parent && !seen.has(parent.id)) {
    seen.add(parent.id);
    names.unshift(parent.name);
    parent = parent.parentId ? byId.get(parent.parentId) : undefined;
  }
  const record: RecentFile = { id: node.id, name: node.name, rootId: node.rootId, rel: names.join('/') };
  if (root?.kind === 'project' && root.projectId) record.projectId = root.projectId;
  else record.scope = root?.kind === 'company' ? 'company' : 'personal';
  prefs.set('recent.files', [record, ...files.filter((f) => f.id !== node.id)].slice(0, LIMIT));
}
