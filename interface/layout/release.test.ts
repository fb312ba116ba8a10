// @vitest-environment jsdom
import '../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import type { AppState, StorageLocation } from '../state/core/records';
import { createChanges } from '../state/core/changes';
import { baseTree, bucket, project, task } from '../state/domain/shared/testTree';
import { COMPANY_BASE } from '../state/domain/projects/projectBases';
import { mergeFolderScan } from '../state/domain/projects/folderScan';
import { registerItemMessages } from './dnd/messages';
import { releaseProjects, type ReleaseDeps } from './release';
import type { ConfirmRequest } from './confirm';

registerItemMessages();

const SHARE: StorageLocation = { kind: 'network', site: 'srv', library: 'projekte', path: '', url: '\\\\srv\\projekte' };

function tree(): AppState {
  const s = baseTree();
  s.setup = { projectsStorage: SHARE };
  s.projects = [project('p1', 'Brücke'), project('p2', 'Deich'), project('p3', 'Elbe')];
  s.fileRoots = s.projects.map((p) => ({ id: `root:${p.id}`, kind: 'project' as const, projectId: p.id, label: p.name, storage: { ...SHARE, path: p.name } }));
  s.files = [{ id: 'f1', rootId: 'root:p1', parentId: null, name: 'Plan.pdf', kind: 'file', size: 3 }];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0), bucket('b2', 'p2', 'Offen', 'open', 0)];
  s.tasks = [task('t2', 'p2', 'b2', 0)];
  s.events = [];
  return s;
}

function testStore(initial: AppState) {
  let state = initial;
  const changes = createChanges({ current: () => state, replica: () => null, commit: (next) => void (state = next) });
  return { getState: () => state, ...changes };
}

function deps(store: ReturnType<typeof testStore>, answer = true, shown: string | null = null) {
  const d = {
    store,
    confirm: vi.fn(async (_request: ConfirmRequest) => answer),
    toast: vi.fn((_text: string, _action?: { label: string; run: () => void }) => 0),
    shownProject: () => shown,
    leave: vi.fn(),
  };
  return d satisfies ReleaseDeps;
}

const scan = (s: AppState) => mergeFolderScan(s, { baseId: COMPANY_BASE, storage: SHARE, depth: 0, tree: ['Brücke', 'Deich', 'Elbe'].map((name) => ({ name })) });



describe('releasing projects', () => {
  it('releases a project without content at once, and the global undo brings back the project and clears its mark', async () => {
    const store = testStore(tree());
    const d = deps(store);
    expect(await releaseProjects(['p1'], d)).toBe(true);
    expect(d.confirm).not.toHaveBeenCalled();
    expect(d.toast).toHaveBeenCalledWith('„Brücke“ ist kein Projekt mehr', expect.objectContaining({ label: 'Rückgängig' }));
    expect(store.getState().projects.map((p) => p.id)).toEqual(['p2', 'p3']);
    expect(store.getState().personalSetup?.[store.getState().me]?.releasedFolders).toEqual(['at:network|\\\\srv\\projekte|brücke']);
    // A scan now leaves the released folder alone.
    const afterScan = structuredClone(store.getState());
    expect(scan(afterScan).created).toBe(0);

    store.undo();
    const back = store.getState();
    expect(back.projects.map((p) => p.id).sort()).toEqual(['p1', 'p2', 'p3']);
    expect(back.buckets.map((b) => b.id).sort()).toEqual(['b1', 'b2']);
    expect(back.fileRoots.some((r) => r.id === 'root:p1') && back.files.some((f) => f.id === 'f1')).toBe(true);
    expect(back.personalSetup?.[back.me]?.releasedFolders).toBeUndefined();
    // The next scan finds the project in its place instead of making a bare one.
    const rescanned = structuredClone(back);
    expect(scan(rescanned).created).toBe(0);
    expect(rescanned.projects.filter((p) => p.name === 'Brücke').map((p) => p.id)).toEqual(['p1']);
  });

  it('the toast undo restores the same step', async () => {
    const store = testStore(tree());
    const d = deps(store);
    await releaseProjects(['p2'], d);
    expect(store.getState().tasks).toEqual([]);
    d.toast.mock.calls[0][1]!.run();
    expect(store.getState().tasks.map((t) => t.id)).toEqual(['t2']);
    expect(store.getState().projects.some((p) => p.id === 'p2')).toBe(true);
    expect(d.toast).toHaveBeenLastCalledWith('Wieder als Projekt geführt');
  });

  it('asks once for several projects, listing those with content; declining changes nothing', async () => {
    const s = tree();
    s.tasks.push(task('t3', 'p3', 'b2', 1, { projectId: 'p3' }));
    const store = testStore(s);
    const d = deps(store, false);
    expect(await releaseProjects(['p1', 'p2', 'p3'], d)).toBe(false);
    expect(d.confirm).toHaveBeenCalledTimes(1);
    expect(d.confirm.mock.calls[0][0]).toMatchObject({
      title: '3 Projekte nicht mehr als Projekt führen?',
      confirm: 'Nicht mehr führen',
      lines: ['Deich: 1 Aufgabe', 'Elbe: 1 Aufgabe'],
    });
    expect(store.getState()).toBe(s);
  });

  it('leaves the page of a released project for the company projects', async () => {
    const store = testStore(tree());
    const d = deps(store, true, 'p3');
    await releaseProjects(['p3'], d);
    expect(d.leave).toHaveBeenCalledTimes(1);
    const other = deps(testStore(tree()), true, 'p2');
    await releaseProjects(['p3'], other);
    expect(other.leave).not.toHaveBeenCalled();
    expect(await releaseProjects(['nope'], other)).toBe(false);
  });
});
