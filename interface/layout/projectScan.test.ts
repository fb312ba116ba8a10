// @vitest-environment jsdom
import '../kit/testing/dom';
import { describe, expect, it } from 'vitest';
import type { AppState, StorageLocation } from '../state/core/records';
import { produceDraft } from '../state/core/patches';
import { baseTree } from '../state/domain/shared/testTree';
import { listLocalFolders, runFolderScan, storagePathOf, type LocalDir } from './projectScan';

const SHARE: StorageLocation = { kind: 'network', site: 'srv', library: 'projekte', path: '', url: '\\\\srv\\projekte\\' };

function world(folders: Record<string, string[]>) {
  let state: AppState = baseTree();
  state.setup = { projectsStorage: SHARE };
  const listed: string[] = [];
  let fail: string | null = null;
  const deps = {
    getState: () => state,
    applyExternal: (recipe: (d: AppState) => unknown) => void (state = produceDraft(state, recipe).next),
    list: async (path: string): Promise<LocalDir[]> => {
      listed.push(path);
      if (fail) throw fail;
      const names = folders[path];
      if (!names) throw 'Zugriff verweigert (os error 13)';
      return names.map((name) => ({ name, mtimeMs: Date.UTC(2025, 0, 2) }));
    },
  };
  return { deps, listed, state: () => state, failWith: (text: string | null) => void (fail = text), folders };
}

describe('the project-folder scan', () => {
  it('reads the share at its host path and makes its folders projects', async () => {
    const w = world({ '\\\\srv\\projekte': ['Brücke', 'Deich', '.sync'] });
    expect(storagePathOf(SHARE)).toBe('\\\\srv\\projekte');
    expect(await runFolderScan(w.deps)).toBeNull();
    expect(w.state().projects.map((p) => p.name).sort()).toEqual(['Brücke', 'Deich']);
    expect(w.state().projects[0].createdAt).toBe('2025-01-02T00:00:00.000Z');
  });

  it('an unreadable share answers its error and changes nothing; a short outage of a folder keeps its project', async () => {
    const w = world({ '\\\\srv\\projekte': ['A', 'B', 'C', 'D', 'E'] });
    await runFolderScan(w.deps);
    w.failWith('Der Netzwerkpfad wurde nicht gefunden');
    const before = w.state();
    expect(await runFolderScan(w.deps)).toBe('Der Netzwerkpfad wurde nicht gefunden');
    expect(w.state()).toBe(before);
    w.failWith(null);
    w.folders['\\\\srv\\projekte'] = ['A', 'B', 'C', 'E'];
    await runFolderScan(w.deps);
    expect(w.state().projects.map((p) => p.name).sort()).toEqual(['A', 'B', 'C', 'D', 'E']);
    w.folders['\\\\srv\\projekte'] = ['A', 'B', 'C', 'D', 'E'];
    await runFolderScan(w.deps);
    w.folders['\\\\srv\\projekte'] = ['A', 'B', 'C', 'E'];
    await runFolderScan(w.deps);
    expect(w.state().projects).toHaveLength(5);
    await runFolderScan(w.deps);
    expect(w.state().projects.map((p) => p.name).sort()).toEqual(['A', 'B', 'C', 'E']);
  });

  it('lists group folders in parallel; a sub-folder that fails has no children', async () => {
    const listed: Record<string, LocalDir[]> = { '/p': [{ name: '2025' }, { name: '2026' }, { name: '.git' }], '/p/2025': [{ name: 'A' }] };
    const steps: [number, number][] = [];
    const tree = await listLocalFolders(
      async (path) => {
        if (!listed[path]) throw 'nein';
        return listed[path];
      },
      '/p/',
      1,
      (done, total) => steps.push([done, total]),
    );
    expect(tree).toEqual([
      { name: '2025', children: [{ name: 'A' }] },
      { name: '2026', children: [], unreadable: true },
    ]);
    expect(steps.at(-1)).toEqual([2, 2]);
  });

  it('reports each listing as a progress activity that fails with the share and whose retry scans again', async () => {
    const w = world({ '\\\\srv\\projekte': ['Brücke', 'Deich'] });
    const seen: string[] = [];
    let retries = 0;
    const deps = {
      ...w.deps,
      rescan: () => void (retries += 1),
      activity: (o: { key: string; kind: string; scope?: string; retry?: () => void }) => {
        seen.push(`begin ${o.key} ${o.kind} ${o.scope}`);
        return {
          id: 'a', wait() {}, note() {}, cancelled() {},
          progress: (done?: number, total?: number) => void seen.push(`progress ${done}/${total}`),
          done: () => void seen.push('done'),
          fail: (e: unknown) => {
            seen.push(`fail ${String(e)}`);
            o.retry?.();
          },
        };
      },
    };
    await runFolderScan(deps);
    expect(seen[0]).toBe('begin projects:main projects Netzlaufwerk – srv › projekte');
    expect(seen.at(-1)).toBe('done');
    seen.length = 0;
    w.failWith('Der Netzwerkpfad wurde nicht gefunden');
    await runFolderScan(deps);
    expect(seen).toEqual(['begin projects:main projects Netzlaufwerk – srv › projekte', 'fail Der Netzwerkpfad wurde nicht gefunden']);
    expect(retries).toBe(1);
  });
});
