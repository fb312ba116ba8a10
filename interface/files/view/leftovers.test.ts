import { describe, expect, it } from 'vitest';
import type { FileNode } from '../../state/core/records';
import { baseTree, task } from '../../state/domain/shared/testTree';
import { leftovers, type KeepContext } from './leftovers';

// Root r: Akten (listed before the search) / 2026 (made) / Brief.pdf, Plan.dwg, Fest.pdf (made);
// Alt (made) / Rest (made) / Notiz.txt (made); Oben.txt (made at the top).
const node = (id: string, parentId: string | null, name: string, extra: Partial<FileNode> = {}): FileNode => ({ id, rootId: 'r', parentId, name, kind: name.includes('.') ? 'file' : 'folder', ...extra });
const made = new Set(['y', 'brief', 'plan', 'fest', 'alt', 'rest', 'notiz', 'oben']);

function tree(extra: Partial<Record<string, Partial<FileNode>>> = {}) {
  const s = baseTree();
  s.files = [
    node('akten', null, 'Akten'),
    node('y', 'akten', '2026'),
    node('brief', 'y', 'Brief.pdf', extra.brief),
    node('plan', 'y', 'Plan.dwg', extra.plan),
    node('fest', 'y', 'Fest.pdf', extra.fest),
    node('alt', null, 'Alt'),
    node('rest', 'alt', 'Rest'),
    node('notiz', 'rest', 'Notiz.txt'),
    node('oben', null, 'Oben.txt'),
  ];
  return s;
}
const none: KeepContext = { listed: [], used: new Set() };
const sorted = (s: Set<string>) => [...s].sort();

describe('search leftovers', () => {
  it.each<[string, Partial<Record<string, Partial<FileNode>>>, KeepContext, string[]]>([
    ['nothing needed: every made node goes', {}, none, ['alt', 'brief', 'fest', 'notiz', 'oben', 'plan', 'rest', 'y']],
    ['an opened file keeps its folders', {}, { listed: [], used: new Set(['brief']) }, ['alt', 'fest', 'notiz', 'oben', 'plan', 'rest']],
    ['a pinned and a trashed file stay', { plan: { favorite: true }, fest: { trashedAt: '2026-01-01T00:00:00Z' } }, none, ['alt', 'brief', 'notiz', 'oben', 'rest']],
    ['a listed folder keeps its contents and the way to it', {}, { listed: [{ rootId: 'r', folderId: 'rest' }], used: new Set() }, ['brief', 'fest', 'oben', 'plan', 'y']],
    ['the listed top of the root keeps what lies there', {}, { listed: [{ rootId: 'r', folderId: null }], used: new Set() }, ['brief', 'fest', 'notiz', 'plan', 'rest', 'y']],
  ])('%s', (_what, extra, ctx, gone) => {
    expect(sorted(leftovers(tree(extra), made, ctx))).toEqual(gone);
  });

  it('keeps a file attached to a task, and a made folder that holds a node it did not make', () => {
    const s = tree();
    s.tasks = [task('t1', 'p1', 'b1', 0, { attachments: [{ id: 'a1', name: 'Notiz.txt', fileId: 'notiz' }] })];
    s.files.push(node('own', 'y', 'Eigen.pdf'));
    expect(sorted(leftovers(s, made, none))).toEqual(['brief', 'fest', 'oben', 'plan']);
  });

  it('ignores made nodes that are gone already', () => {
    expect(sorted(leftovers(tree(), new Set(['weg', 'oben']), none))).toEqual(['oben']);
  });
});
