// The sidebar's project-folder tree: one folder per project base (the
// company's first), the base's project groups nested inside, and in each
// folder its sub-folders first, then its own projects. The rows come out flat,
// in the order they are drawn and walked by the keyboard.
import type { AppState, Project, ProjectGroup } from '../state/core/records';
import { baseIdOf, COMPANY_BASE, projectBases, type ProjectBase } from '../state/domain/projects/projectBases';

export type TreeRow =
  | { type: 'base'; key: string; base: ProjectBase; count: number; open: boolean; empty: boolean }
  | { type: 'folder'; key: string; group: ProjectGroup; depth: number; count: number; open: boolean }
  | { type: 'projects'; key: string; depth: number; projects: Project[] };

export interface TreeOptions {
  /** Closed flags by "base:" + id and "group:" + id. */
  closed: Record<string, boolean>;
  /** Personal list scope or a search: folders without projects are left out. */
  hideEmpty: boolean;
  /** While searching no folder is closed. */
  searching: boolean;
}

/** Whether the headless group shows the tree rather than a flat list. */
export function showsTree(state: AppState): boolean {
  return projectBases(state).length > 1 || (state.projectGroups?.length ?? 0) > 0;
}

export function projectTree(state: AppState, projects: readonly Project[], options: TreeOptions): TreeRow[] {
  const bases = projectBases(state);
  const baseIds = new Set(bases.map((b) => b.id));
  const groups = [...(state.projectGroups ?? [])].sort((a, b) => a.order - b.order);
  const groupIds = new Set(groups.map((g) => g.id));
  const groupBase = (g: ProjectGroup) => {
    const id = baseIdOf(g);
    return baseIds.has(id) ? id : COMPANY_BASE;
  };
  const children = new Map<string, ProjectGroup[]>();
  for (const g of groups) {
    const parent = g.parentId && groupIds.has(g.parentId) ? `group:${g.parentId}` : `base:${groupBase(g)}`;
    children.set(parent, [...(children.get(parent) ?? []), g]);
  }
  const own = new Map<string, Project[]>();
  for (const p of projects) {
    const baseId = baseIds.has(baseIdOf(p)) ? baseIdOf(p) : COMPANY_BASE;
    const at = p.groupId && groupIds.has(p.groupId) ? `group:${p.groupId}` : `base:${baseId}`;
    own.set(at, [...(own.get(at) ?? []), p]);
  }
  const total = new Map<string, number>();
  const countOf = (key: string, seen = new Set<string>()): number => {
    if (total.has(key)) return total.get(key)!;
    if (seen.has(key)) return 0;
    seen.add(key);
    const n = (own.get(key)?.length ?? 0) + (children.get(key) ?? []).reduce((sum, g) => sum + countOf(`group:${g.id}`, seen), 0);
    total.set(key, n);
    return n;
  };
  const isOpen = (key: string) => options.searching || !options.closed[key];

  const rows: TreeRow[] = [];
  const walk = (key: string, depth: number, seen: Set<string>) => {
    for (const g of children.get(key) ?? []) {
      const gKey = `group:${g.id}`;
      if (seen.has(gKey)) continue;
      const count = countOf(gKey);
      if (options.hideEmpty && count === 0) continue;
      const open = isOpen(gKey);
      rows.push({ type: 'folder', key: gKey, group: g, depth, count, open });
      if (open) walk(gKey, depth + 1, new Set(seen).add(gKey));
    }
    const list = own.get(key);
    if (list?.length) rows.push({ type: 'projects', key: `${key}:projects`, depth, projects: list });
  };
  for (const base of bases) {
    const key = `base:${base.id}`;
    const count = countOf(key);
    if (options.hideEmpty && count === 0 && base.id === COMPANY_BASE) continue;
    const open = isOpen(key);
    rows.push({ type: 'base', key, base, count, open, empty: count === 0 });
    if (open) walk(key, 1, new Set([key]));
  }
  return rows;
}

/** The projects in the order the keyboard walks them (closed folders skipped). */
export function treeOrder(rows: readonly TreeRow[]): string[] {
  return rows.flatMap((r) => (r.type === 'projects' ? r.projects.map((p) => p.id) : []));
}
