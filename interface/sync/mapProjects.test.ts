import { describe, expect, it } from 'vitest';
import { recentLog } from '../shell/applog';
import { stableId } from '../state/core/ids';
import type { StorageLocation } from '../state/core/fileRecords';
import { applySnapshot, emptyState } from './map';
import { registerSyncMessages } from './messages';
import type { DriveItem, ProjectsDriveRead } from './projectReaders';
import type { Snapshot } from './pull';

registerSyncMessages();

const me = { id: 'oid-a', displayName: 'Anna Berg', mail: 'anna@contoso.example' };
const STORAGE: StorageLocation = { kind: 'sharepoint', site: 'Firma', library: 'Projekte', path: '', url: 'https://contoso.sharepoint.com/sites/firma/Projekte' };
const folder = (id: string, name = `Projekt ${id}`, parent = 'root'): DriveItem => ({ id, name, folder: {}, webUrl: `https://web/${id}`, lastModifiedDateTime: '2025-01-01T00:00:00Z', parentReference: { driveId: 'd1', id: parent } });
const drive = (folders: DriveItem[], extra: Partial<ProjectsDriveRead> = {}): ProjectsDriveRead => ({
  driveId: 'd1', folderId: 'root', folders, groups: [], unread: [], metas: {}, mails: {}, links: {}, mailLinks: {}, team: {}, ...extra,
});
const snap = (read: ProjectsDriveRead, at = '2025-06-01T00:00:00Z'): Snapshot => ({ at, me, mailboxes: [], docs: {}, limited: [], projectsDrive: read, projectsDriveOf: STORAGE });
const ids = ['a', 'b', 'c', 'd', 'e'];

describe('project folders', () => {
  it('makes folder-only projects with their file roots, and the same listing again changes nothing', () => {
    const state = emptyState();
    applySnapshot(state, snap(drive(ids.map((id) => folder(id)))));
    expect(state.projects.map((p) => [p.id, p.name, p.folderOnly])).toEqual(ids.map((id) => [stableId('pf', id), `Projekt ${id}`, true]));
    const root = state.fileRoots.find((r) => r.id === `root:${stableId('pf', 'a')}`)!;
    expect(root).toMatchObject({ kind: 'project', label: 'Projekt a', storage: { path: 'Projekt a' }, graph: { id: 'a', extra: { driveId: 'd1' } } });
    const text = JSON.stringify(state);
    expect(applySnapshot(state, snap(drive(ids.map((id) => folder(id))))).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(text);
  });

  it('archives nothing when 3 of 5 folders vanish at once, but archives 2 of 5, and brings a folder back', () => {
    const state = emptyState();
    applySnapshot(state, snap(drive(ids.map((id) => folder(id)))));
    // Statuses make the projects worth keeping: they are archived, not forgotten.
    for (const id of ids) state.buckets.push({ id: `b-${id}`, projectId: stableId('pf', id), name: 'Offen', order: 0 } as never);
    const before = recentLog().length;
    applySnapshot(state, snap(drive([folder('a'), folder('b')])));
    expect(state.projects.filter((p) => p.archived)).toEqual([]);
    expect(recentLog().slice(before).some((l) => l.includes('3 von 5 Projektordnern fehlen auf einmal – nicht archiviert'))).toBe(true);
    applySnapshot(state, snap(drive([folder('a'), folder('b'), folder('c')]), '2025-06-02T00:00:00Z'));
    expect(state.projects.filter((p) => p.archived).map((p) => [p.name, p.vanishedAt])).toEqual([['Projekt d', '2025-06-02T00:00:00Z'], ['Projekt e', '2025-06-02T00:00:00Z']]);
    applySnapshot(state, snap(drive([folder('a'), folder('b'), folder('c'), folder('d')])));
    const d = state.projects.find((p) => p.name === 'Projekt d')!;
    expect(d.archived).toBe(false);
    expect(d.vanishedAt).toBeUndefined();
  });

  it('renames a project with its folder and reports the old name', () => {
    const state = emptyState();
    applySnapshot(state, snap(drive([folder('a', 'Neubau')])));
    const result = applySnapshot(state, snap(drive([folder('a', 'Neubau Nord')])));
    const id = stableId('pf', 'a');
    expect(result.renamed).toEqual([{ projectId: id, from: 'Neubau' }]);
    expect(state.projects[0].name).toBe('Neubau Nord');
    expect(state.fileRoots.find((r) => r.id === `root:${id}`)).toMatchObject({ label: 'Neubau Nord', storage: { path: 'Neubau Nord' } });
  });

  it('takes a project from its projekt.json, carries automations without approval, and leaves it alone when the document is newer', () => {
    const state = emptyState();
    const meta = (json: unknown, eTag = '"e1"') => ({ metas: { a: { item: { id: 'doc-a', name: 'projekt.json', eTag, parentReference: { driveId: 'd1' } }, json } } });
    const doc = {
      format: 1, id: 'p-neubau', name: 'ignoriert', number: '2025-01', ownerId: 'u-ben', memberIds: ['u-ben'],
      automations: [{ id: 'au1', script: 'run()', approved: { by: state.me, fingerprint: 'x' } }],
      m365: { planId: 'plan-1', channelId: 'ch-1', outlookFolders: { 'Anna@Contoso.example': 'of-1' } },
    };
    applySnapshot(state, snap(drive([folder('a', 'Neubau')], meta(doc))));
    const p = state.projects.find((x) => x.id === 'p-neubau')!;
    expect(p).toMatchObject({ name: 'Neubau', number: '2025-01', ownerId: 'u-ben', graph: { id: 'doc-a', etag: '"e1"', extra: { folderId: 'a', driveId: 'd1', planId: 'plan-1', channelId: 'ch-1', 'outlook:anna@contoso.example': 'of-1' } } });
    expect(p.folderOnly).toBeUndefined();
    expect(p.automations).toEqual([{ id: 'au1', script: 'run()' }]);
    // A newer format: the project stays as it was, one notice.
    applySnapshot(state, snap(drive([folder('a', 'Neubau')], meta({ ...doc, format: 9, number: 'neu' }, '"e2"'))));
    expect(state.projects.find((x) => x.id === 'p-neubau')).toMatchObject({ number: '2025-01', graph: { etag: '"e1"' } });
    expect((state.graph?.notices as { kind: string }[]).filter((n) => n.kind === 'newer')).toHaveLength(1);
    // An unchanged document (not downloaded) only refreshes its item.
    applySnapshot(state, snap(drive([folder('a', 'Neubau')], meta(null, '"e3"'))));
    expect(state.projects.find((x) => x.id === 'p-neubau')).toMatchObject({ number: '2025-01', graph: { etag: '"e3"' } });
  });

  it('takes the projects of a released folder out, and keeps an ignored folder a candidate', () => {
    const state = emptyState();
    applySnapshot(state, snap(drive([folder('a'), folder('b')])));
    state.personalSetup = { [state.me]: { releasedFolders: ['id:d1/a'] } };
    state.folderCandidates = [{ id: 'c', name: 'Alt', storage: { ...STORAGE, path: 'Alt' }, modifiedAt: '', modifiedBy: '', folders: [], files: [], ignored: true }];
    applySnapshot(state, snap(drive([folder('a'), folder('b'), folder('c', 'Alt')])));
    expect(state.projects.map((p) => p.name)).toEqual(['Projekt b']);
    expect(state.fileRoots.some((r) => r.id === `root:${stableId('pf', 'a')}`)).toBe(false);
    expect(state.folderCandidates).toEqual([expect.objectContaining({ id: 'c', ignored: true })]);
  });

  it('keeps the projects of a group folder that could not be listed, and puts grouped projects into their group', () => {
    const state = emptyState();
    const groups = [folder('g1', '2024', 'root'), folder('g2', '2025', 'root')];
    applySnapshot(state, snap(drive([folder('a', 'A', 'g1'), folder('b', 'B', 'g2'), folder('c', 'C', 'g2'), folder('d', 'D', 'g2')], { groups })));
    for (const id of ['a', 'b', 'c', 'd']) state.tasks.push({ id: `t-${id}`, projectId: stableId('pf', id), title: 'x' } as never);
    const a = state.projects.find((p) => p.name === 'A')!;
    expect(a.groupId).toBe(state.projectGroups!.find((g) => g.name === '2024')!.id);
    expect(state.fileRoots.find((r) => r.projectId === a.id)!.storage?.path).toBe('2024/A');
    applySnapshot(state, snap(drive([folder('b', 'B', 'g2'), folder('c', 'C', 'g2')], { groups, unread: ['g1'] })));
    expect(state.projects.filter((p) => p.archived).map((p) => p.name)).toEqual(['D']);
  });
});
