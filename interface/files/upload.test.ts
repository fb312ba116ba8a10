import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from '../state/core/storeCore';
import { emptyState, type AppState } from '../state/core/records';
import { noSeeds } from '../state/core/seeds';
import type { UploadItem } from '../state/domain/files/uploadImport';
import { fileInSlices } from './upload';

const item = (path: string): UploadItem => ({ path, name: path.split('/').pop() ?? '', size: 1, mime: 'text/plain', modified: '2026-01-01T00:00:00Z', content: { type: 'text', text: path } });

afterEach(() => vi.restoreAllMocks());

describe('filing in slices', () => {
  it('commits thousands of files in several changes that one Undo takes back, and runs the last step once', async () => {
    const store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
    store.startReal({ ...emptyState(), me: 'u1', fileRoots: [{ id: 'r', kind: 'company', label: 'Firma' }] } as AppState);
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    let changes = 0;
    const mutate: typeof store.mutate = (label, recipe, options) => {
      changes += 1;
      store.mutate(label, recipe, options);
    };
    const last = vi.fn();
    const drop = [item('Scan/'), ...Array.from({ length: 3000 }, (_, i) => item(`Scan/p${i}.txt`))];
    const { tops } = await fileInSlices(mutate, 'Abgelegt', drop, { rootId: 'r', parentId: null }, 'keep-both', { last });
    const files = store.getState().files;
    expect(changes).toBeGreaterThan(1);
    expect(files).toHaveLength(3001);
    expect(new Set(files.map((f) => f.name)).size).toBe(3001);
    expect(last).toHaveBeenCalledTimes(1);
    expect(last.mock.calls[0][1]).toEqual(tops);
    expect(store.undo()).toBe('Abgelegt');
    expect(store.getState().files).toHaveLength(0);
    expect(store.canUndo()).toBe(false);
    store.redo();
    expect(store.getState().files).toHaveLength(3001);
    store.dispose();
  });
});
