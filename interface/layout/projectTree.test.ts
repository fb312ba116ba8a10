import { describe, expect, it } from 'vitest';
import type { AppState, ProjectGroup } from '../state/core/records';
import { baseTree, project } from '../state/domain/shared/testTree';
import { projectTree, showsTree, treeOrder, type TreeRow } from './projectTree';

const storage = { kind: 'network' as const, site: 'srv', library: 'projekte', path: 'Projekte', url: '' };
const group = (id: string, name: string, order: number, extra: Partial<ProjectGroup> = {}): ProjectGroup => ({ id, name, parentId: null, order, storage, ...extra });

/** Company base with groups 2025 (holding "Alt" below it) and 2026; a personal base "Privat". */
function tree(): AppState {
  const s = baseTree();
  s.projectGroups = [group('g26', '2026', 2), group('g25', '2025', 1), group('alt', 'Alt', 1, { parentId: 'g25' }), group('leer', 'Leer', 3)];
  s.personalSetup = { u1: { projectFolders: [{ id: 'pb1', name: 'Privat', storage: { kind: 'network', site: 'h', library: 'p', path: 'Privat' } }] } as never };
  s.projects = [
    project('a', 'Am Bach', { groupId: 'g26' }),
    project('b', 'Brücke', { groupId: 'alt' }),
    project('c', 'Canal', { groupId: 'g25' }),
    project('d', 'Direkt'),
    project('e', 'Eigenes', { baseId: 'pb1' }),
    project('f', 'Fremde Gruppe', { groupId: 'gone' }),
  ];
  return s;
}

const shape = (rows: TreeRow[]) =>
  rows.map((r) => (r.type === 'projects' ? `${'  '.repeat(r.depth)}[${r.projects.map((p) => p.id).join(',')}]` : `${'  '.repeat(r.type === 'base' ? 0 : r.depth)}${r.type === 'base' ? r.base.name || r.base.id : r.group.name} ${r.count}${r.open ? '' : ' (closed)'}`));

describe('the project-folder tree', () => {
  it('nests groups by order under their base, sub-folders before projects, counting what lies below', () => {
    const s = tree();
    expect(showsTree(s)).toBe(true);
    const rows = projectTree(s, s.projects, { closed: {}, hideEmpty: false, searching: false });
    expect(shape(rows).slice(1)).toEqual([
      '  2025 2',
      '    Alt 1',
      '      [b]',
      '    [c]',
      '  2026 1',
      '    [a]',
      '  Leer 0',
      '  [d,f]',
      'Privat 1',
      '  [e]',
    ]);
    expect(rows[0]).toMatchObject({ type: 'base', count: 5 });
    expect(treeOrder(rows)).toEqual(['b', 'c', 'a', 'd', 'f', 'e']);
  });

  it.each([
    ['a closed folder hides what is inside it and its projects leave the keyboard order', { closed: { 'group:g25': true }, hideEmpty: false, searching: false }, ['a', 'd', 'f', 'e']],
    ['a search opens every folder', { closed: { 'group:g25': true, 'base:pb1': true }, hideEmpty: true, searching: true }, ['b', 'c', 'a', 'd', 'f', 'e']],
    ['a closed base hides its whole content', { closed: { 'base:pb1': true }, hideEmpty: false, searching: false }, ['b', 'c', 'a', 'd', 'f']],
  ])('%s', (_name, options, order) => {
    const s = tree();
    expect(treeOrder(projectTree(s, s.projects, options))).toEqual(order);
  });

  it('hiding empty folders leaves out empty groups and an empty company base, not a personal base', () => {
    const s = tree();
    const rows = projectTree(s, s.projects.filter((p) => p.id === 'a'), { closed: {}, hideEmpty: true, searching: false });
    expect(shape(rows).slice(1)).toEqual(['  2026 1', '    [a]', 'Privat 0']);
    const none = projectTree(s, [], { closed: {}, hideEmpty: true, searching: false });
    expect(none.map((r) => r.type === 'base' && r.base.id)).toEqual(['pb1']);
    expect(none[0]).toMatchObject({ empty: true });
  });

  it('one base without groups is a flat list', () => {
    const s = baseTree();
    s.projects = [project('a', 'A')];
    expect(showsTree(s)).toBe(false);
  });
});
