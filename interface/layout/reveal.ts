// Showing a project in the sidebar: whoever navigates to a project from
// elsewhere (a pasted path, an address) asks the sidebar to open the folders
// and the group around it, bring its row into view and mark it for a moment.
// The request is process-wide, so the sidebar and the phone drawer both see it;
// its sequence number tells a repeated request for the same project apart.
import { useSyncExternalStore } from 'react';
import type { AppState, Project } from '../state/core/records';
import { baseIdOf } from '../state/domain/projects/projectBases';
import type { Scope } from '../shell/page';
import type { ProjectGroup } from './projectList';

export interface RevealRequest {
  projectId: string | null;
  baseId: string | null;
  groupIds: readonly string[];
  seq: number;
}

let request: RevealRequest | null = null;
let seq = 0;
const listeners = new Set<() => void>();

/** Asks the sidebar to show a project, opening the given base and group folders first. */
export function revealProject(projectId: string | null, where: { baseId?: string | null; groupIds?: readonly string[] } = {}): void {
  seq += 1;
  request = { projectId, baseId: where.baseId ?? null, groupIds: [...(where.groupIds ?? [])], seq };
  for (const l of [...listeners]) l();
}

export function useRevealRequest(): RevealRequest | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => request,
    () => request,
  );
}

/** The group chain of a project from the top group down to its own (skipping loops and missing groups). */
export function groupChain(state: AppState, project: Project): string[] {
  const byId = new Map((state.projectGroups ?? []).map((g) => [g.id, g]));
  const chain: string[] = [];
  for (let id = project.groupId ?? null; id && byId.has(id) && !chain.includes(id); id = byId.get(id)!.parentId) chain.unshift(id);
  return chain;
}

/** The base and groups to hand to `revealProject` for a project. */
export function placeOfProject(state: AppState, projectId: string): { baseId: string | null; groupIds: string[] } {
  const p = state.projects.find((x) => x.id === projectId);
  return p ? { baseId: baseIdOf(p), groupIds: groupChain(state, p) } : { baseId: null, groupIds: [] };
}

export interface RevealPlan {
  /** Folder keys ("base:" + id, "group:" + id) to open. */
  openFolders: string[];
  /** A headed group of the list to open so the row is drawn, or null. */
  openGroup: ProjectGroup['key'] | null;
  clearQuery: boolean;
  /** Switch the list scope to the company's, where every project is listed. */
  toCompany: boolean;
}

/**
 * What the sidebar does for a request. `groupsFor` gives the list's groups
 * for a scope and query, so the plan sees where the row would land after the
 * query is cleared or the scope switched.
 */
export function revealPlan(
  state: AppState,
  req: RevealRequest,
  scope: Scope,
  query: string | null,
  groupsFor: (scope: Scope, query: string | null) => readonly ProjectGroup[],
): RevealPlan {
  const project = req.projectId ? state.projects.find((p) => p.id === req.projectId) : undefined;
  const folders = [req.baseId ? `base:${req.baseId}` : null, ...req.groupIds.map((g) => `group:${g}`)];
  if (project) folders.push(`base:${baseIdOf(project)}`, ...groupChain(state, project).map((g) => `group:${g}`));
  const openFolders = [...new Set(folders.filter((k): k is string => !!k))];
  if (!project) return { openFolders, openGroup: null, clearQuery: false, toCompany: false };
  const holding = (groups: readonly ProjectGroup[]) => groups.find((g) => g.projects.some((p) => p.id === project.id)) ?? null;
  let shownQuery = query;
  let found = holding(groupsFor(scope, query));
  const clearQuery = !found && query !== null && query.trim() !== '';
  if (clearQuery) {
    shownQuery = '';
    found = holding(groupsFor(scope, shownQuery));
  }
  const toCompany = !found && scope === 'personal';
  if (toCompany) found = holding(groupsFor('company', shownQuery));
  return { openFolders, openGroup: found && found.head !== null ? found.key : null, clearQuery, toCompany };
}
