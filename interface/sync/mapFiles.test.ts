import { describe, expect, it } from 'vitest';
import type { Project } from '../state/core/records';
import { applySnapshot, emptyState } from './map';
import { registerSyncMessages } from './messages';
import type { OnlineRootRead } from './fileReaders';
import type { ProjectsDriveRead } from './projectReaders';
import type { Snapshot } from './pull';

registerSyncMessages();

const me = { id: 'oid-a', displayName: 'Anna Berg', mail: 'anna@contoso.example' };
const snap = (extra: Partial<Snapshot> = {}, at = '2025-06-01T00:00:00Z'): Snapshot => ({ at, me, mailboxes: [], docs: {}, limited: [], ...extra });

describe('online file trees', () => {
  const item = (id: string, parent: string, extra: Record<string, unknown> = {}) => ({ id, name: `${id}.txt`, eTag: `"${id}1"`, file: { mimeType: 'text/plain' }, size: 3, parentReference: { driveId: 'd1', id: parent }, ...extra });
  const tree = (items: ReturnType<typeof item>[]): OnlineRootRead => ({ rootId: 'root:x', driveId: 'd1', rootItemId: 'top', items });

  it('builds the tree below the root, drops downloaded content of a changed file, keeps what only this device knows, removes what is gone', () => {
    const state = emptyState();
    state.fileRoots.push({ id: 'root:x', kind: 'company', label: 'X' });
    const folder = { id: 'dir', name: 'Ordner', folder: {}, parentReference: { driveId: 'd1', id: 'top' } } as never;
    applySnapshot(state, snap({ files: [tree([folder, item('a', 'dir'), item('b', 'top'), item('c', 'top')])] }));
    const byGraph = (id: string) => state.files.find((f) => f.graph?.id === id)!;
    expect(byGraph('a')).toMatchObject({ parentId: byGraph('dir').id, kind: 'file', mime: 'text/plain', modifiedBy: state.me, graph: { etag: '"a1"', extra: { driveId: 'd1' } } });
    expect(byGraph('dir')).toMatchObject({ parentId: null, kind: 'folder' });
    byGraph('a').content = { type: 'blob', key: 'k' };
    byGraph('a').favorite = true;
    byGraph('b').content = { type: 'generated', preview: 'sheet', seed: 1, title: 'b' };
    byGraph('c').trashedAt = '2025-05-01T00:00:00Z';
    const text = JSON.stringify(state.files);
    expect(applySnapshot(state, snap({ files: [tree([folder, item('a', 'dir'), item('b', 'top'), item('c', 'top')])] })).changes.files).toBeUndefined();
    expect(JSON.stringify(state.files)).toBe(text);
    applySnapshot(state, snap({ files: [tree([folder, item('a', 'dir', { eTag: '"a2"' }), item('b', 'top', { eTag: '"b2"' })])] }));
    expect(byGraph('a').content).toBeUndefined();
    expect(byGraph('a').favorite).toBe(true);
    expect(byGraph('b').content?.type).toBe('generated');
    // Trashed here: kept although Graph no longer lists it.
    expect(byGraph('c')).toBeDefined();
    applySnapshot(state, snap({ files: [tree([folder])] }));
    expect(state.files.map((f) => f.graph?.id).sort()).toEqual(['c', 'dir']);
  });
});

describe('the end of a run', () => {
  it('adds my own root and the company root, and records the time of the pull', () => {
    const state = emptyState();
    (state.graph as Record<string, unknown>).error = 'alt';
    applySnapshot(state, snap({}, '2025-06-03T00:00:00Z'));
    expect(state.fileRoots.map((r) => r.id).sort()).toEqual(['root:company', `root:personal:${state.me}`]);
    expect(state.graph?.lastSync).toBe('2025-06-03T00:00:00Z');
    expect((state.graph as Record<string, unknown>).error).toBeUndefined();
  });
});

describe('project team documents', () => {
  it('takes contact cards and stamps, and logs once that an older app overwrote the project lead', () => {
    const state = emptyState();
    applySnapshot(state, snap());
    state.people.push({ id: 'u-b', name: 'Ben', initials: 'B', email: '', title: '' }, { id: 'u-c', name: 'Cleo', initials: 'C', email: '', title: '' });
    state.projects.push({ id: 'p1', name: 'Neubau', ownerId: 'u-c', outlookFolderIds: [], graph: { id: 'doc', extra: { folderId: 'f1', driveId: 'd1' } } } as unknown as Project);
    const drive = (json: unknown): ProjectsDriveRead => ({
      driveId: 'd1', folderId: 'root', folders: [{ id: 'f1', name: 'Neubau', folder: {}, parentReference: { driveId: 'd1', id: 'root' } }], groups: [], unread: [],
      metas: { f1: { item: { id: 'doc', name: 'projekt.json', eTag: '"e"' }, json: null } }, mails: {}, links: {}, mailLinks: {},
      team: { f1: { item: { id: 'team-doc', name: 'projekt-team.json', eTag: '"t1"' }, json } },
    });
    const doc = { format: 1, contacts: { 'c-1': { name: 'Frau Ott' } }, stamps: { ownerId: { value: 'u-b', by: 'u-b', at: '2025-05-01T00:00:00Z' } } };
    applySnapshot(state, snap({ projectsDrive: drive(doc) }));
    const p = state.projects[0] as Project & { contactCards?: unknown; conflicts?: Record<string, { overwritten?: unknown }> };
    expect(p.contactCards).toEqual({ 'c-1': { name: 'Frau Ott' } });
    expect(p.graph?.extra).toMatchObject({ teamItem: 'team-doc', teamEtag: '"t1"' });
    expect(p.conflicts?.ownerId?.overwritten).toEqual(doc.stamps.ownerId);
    expect(state.sync.map((e) => e.text)).toEqual([expect.stringContaining('Ben')]);
    applySnapshot(state, snap({ projectsDrive: drive(doc) }));
    expect(state.sync).toHaveLength(1);
    // The card is a contact of the project until no project holds it any more.
    expect(state.contacts).toEqual([expect.objectContaining({ id: 'c-1', name: 'Frau Ott', fromProject: 'p1', projectIds: ['p1'], status: 'confirmed', createdAt: '' })]);
    applySnapshot(state, snap({ projectsDrive: drive({ format: 1, stamps: doc.stamps }) }));
    expect(state.contacts).toEqual([]);
  });
});

describe('personal and time documents', () => {
  it('does not apply a time document of a newer format and names it in the notice', () => {
    const state = emptyState();
    const time = { item: { id: 'z', eTag: '"z1"' }, json: { format: 7, work: [{ id: 'w1', userId: 'x', start: '2025-06-01T08:00:00Z' }] } };
    applySnapshot(state, snap({ docs: { time } }));
    expect(state.work).toEqual([]);
    expect(state.graph?.docs?.time).toEqual({ id: 'z', etag: '"z1"' });
    expect(state.graph?.notices).toEqual([expect.objectContaining({ kind: 'newer' })]);
    applySnapshot(state, snap({ docs: { time: { ...time, json: { format: 1, work: [{ id: 'w1', userId: 'x', start: '2025-06-01T08:00:00Z' }] } } } }));
    expect(state.work.map((w) => [w.id, w.userId])).toEqual([['w1', state.me]]);
  });
});
