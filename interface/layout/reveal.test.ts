import { describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import type { Scope } from '../shell/page';
import { projectGroups } from './projectList';
import { groupChain, placeOfProject, revealPlan, type RevealRequest } from './reveal';

const texts = { pinned: 'Angeheftet', archive: 'Archiv', planned: 'Geplant', nothingOpen: 'Nichts offen', others: 'Weitere Projekte' };

function tree(): AppState {
  const s = baseTree();
  s.projectGroups = [
    { id: 'g-year', name: '2026', parentId: null, order: 1 },
    { id: 'g-town', name: 'Hamburg', parentId: 'g-year', order: 1 },
    // A loop in stored data must not hang the walk.
    { id: 'g-a', name: 'A', parentId: 'g-b', order: 2 },
    { id: 'g-b', name: 'B', parentId: 'g-a', order: 3 },
  ] as AppState['projectGroups'];
  s.projects = [
    project('p-hall', 'Neubau Halle', { baseId: 'base-own', groupId: 'g-town' }),
    project('p-old', 'Altbau', { archived: true }),
    project('p-loop', 'Schleife', { groupId: 'g-a' }),
    project('p-pin', 'Angeheftet und ruhig'),
  ];
  s.personalSetup = { [s.me]: { pinnedProjects: ['p-pin'] } } as unknown as AppState['personalSetup'];
  return s;
}

const req = (projectId: string | null, extra: Partial<RevealRequest> = {}): RevealRequest => ({ projectId, baseId: null, groupIds: [], seq: 1, ...extra });

describe('revealing a project in the sidebar', () => {
  it('walks the group chain from the top, stopping at loops', () => {
    const s = tree();
    expect(groupChain(s, s.projects[0])).toEqual(['g-year', 'g-town']);
    expect(groupChain(s, s.projects[2])).toEqual(['g-b', 'g-a']);
    expect(placeOfProject(s, 'p-hall')).toEqual({ baseId: 'base-own', groupIds: ['g-year', 'g-town'] });
  });

  // Projects without my work are left out of my list unless searching; a pinned one stays.
  it.each<[string, string | null, Scope, string | null, { openGroup: string | null; clearQuery: boolean; toCompany: boolean }]>([
    ['an archived project in the company list opens the archive', 'p-old', 'company', null, { openGroup: 'archived', clearQuery: false, toCompany: false }],
    ['a query that hides the project is cleared', 'p-hall', 'company', 'zzz', { openGroup: null, clearQuery: true, toCompany: false }],
    ['a matching query stays', 'p-hall', 'company', 'halle', { openGroup: null, clearQuery: false, toCompany: false }],
    ['a project without my work switches my list to the company', 'p-hall', 'personal', null, { openGroup: null, clearQuery: false, toCompany: true }],
    ['an archived one in my list: the company list with its archive', 'p-old', 'personal', null, { openGroup: 'archived', clearQuery: false, toCompany: true }],
    ['found by the query among the other projects of my list', 'p-hall', 'personal', 'neubau', { openGroup: 'others', clearQuery: false, toCompany: false }],
    ['a pinned project stays in my list', 'p-pin', 'personal', null, { openGroup: 'pinned', clearQuery: false, toCompany: false }],
    ['an unknown project only opens the folders', 'p-gone', 'personal', 'zzz', { openGroup: null, clearQuery: false, toCompany: false }],
  ])('%s', (_what, id, scope, query, want) => {
    const s = tree();
    const plan = revealPlan(s, req(id), scope, query, (sc, q) => projectGroups(s, sc, q, texts));
    expect({ openGroup: plan.openGroup, clearQuery: plan.clearQuery, toCompany: plan.toCompany }).toEqual(want);
  });

  it('opens the requested folders and those around the project, each once', () => {
    const s = tree();
    const plan = revealPlan(s, req('p-hall', { baseId: 'base-own', groupIds: ['g-year'] }), 'company', null, (sc, q) => projectGroups(s, sc, q, texts));
    expect(plan.openFolders).toEqual(['base:base-own', 'group:g-year', 'group:g-town']);
    const container = revealPlan(s, req(null, { baseId: 'company', groupIds: ['g-year'] }), 'company', null, () => []);
    expect(container.openFolders).toEqual(['base:company', 'group:g-year']);
  });
});
