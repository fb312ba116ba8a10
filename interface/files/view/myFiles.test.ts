import { describe, expect, it } from 'vitest';
import { emptyState, type AppState } from '../../state/core/records';
import { produceDraft } from '../../state/core/patches';
import { addMyFilesFolder, missingPresets, moveMyFilesFolder, myFilesRoots, removeMyFilesFolder, type AddFolder } from './myFiles';

const now = new Date('2026-02-01T00:00:00Z');
const base = (): AppState => ({ ...emptyState(), me: 'u1', fileRoots: [{ id: 'root:personal:u1', kind: 'personal', ownerId: 'u1', label: 'Persönlich' }] });
const add = (s: AppState, a: Partial<AddFolder> & Pick<AddFolder, 'preset'>) =>
  produceDraft(s, (d) => addMyFilesFolder(d, { label: a.preset, path: null, deviceId: 'd1', auto: false, placeText: 'This PC', now, ...a }));
const labels = (s: AppState) => myFilesRoots(s).map((r) => r.label);

describe('My files folders', () => {
  it('adds each preset once and another folder once per location, in the order added', () => {
    let s = base();
    s = add(s, { preset: 'documents', label: 'Dokumente', path: '/home/u/Dokumente', auto: true }).next;
    const again = add(s, { preset: 'documents', label: 'Dokumente', path: '/somewhere/else' });
    expect(again.result.added).toBe(false);
    s = again.next;
    s = add(s, { preset: 'custom', label: 'Vermessung', path: '/data/Vermessung' }).next;
    const sameOther = add(s, { preset: 'custom', label: 'vermessung', path: '/DATA/vermessung/' });
    expect(sameOther.result).toMatchObject({ added: false });
    s = sameOther.next;
    expect(labels(s)).toEqual(['Dokumente', 'Vermessung']);
    expect(myFilesRoots(s)[0]).toMatchObject({ location: '/home/u/Dokumente', localPaths: { d1: '/home/u/Dokumente' }, extra: { preset: 'documents', auto: true } });
    expect(missingPresets(s)).toEqual(['downloads', 'desktop', 'pictures']);
  });

  it('a folder without a path on this device is only a place, named by the place text', () => {
    const { next, result } = add(base(), { preset: 'pictures', label: 'Bilder', placeText: 'Dieser PC › Bilder' });
    const root = next.fileRoots.find((r) => r.id === result.id)!;
    expect(root.location).toBe('Dieser PC › Bilder');
    expect(root.localPaths).toBeUndefined();
    expect(root.id).toMatch(/^root:local/);
  });

  it('Downloads becomes the downloads root and switches counting back on', () => {
    let s = base();
    s = { ...s, personalSetup: { u1: { downloads: { count: 'off' } } } as never };
    const { next, result } = add(s, { preset: 'downloads', label: 'Downloads', path: '/home/u/Downloads', auto: true });
    expect(result.id).toBe('root:local:downloads:u1');
    const dl = (next.personalSetup as Record<string, { downloads?: { count?: string; from?: string } }>).u1.downloads;
    expect(dl?.count).toBeUndefined();
    expect(dl?.from).toBe(now.toISOString());
  });

  it.each([
    ['the second moves up', 1, -1, ['B', 'A', 'C']],
    ['the first moves down', 0, 1, ['B', 'A', 'C']],
    ['the last moves down: nothing', 2, 1, ['A', 'B', 'C']],
    ['the first moves up: nothing', 0, -1, ['A', 'B', 'C']],
  ] as const)('order: %s', (_what, at, step, expected) => {
    let s = base();
    for (const l of ['A', 'B', 'C']) s = add(s, { preset: 'custom', label: l, path: `/x/${l}` }).next;
    const id = myFilesRoots(s)[at].id;
    s = produceDraft(s, (d) => void moveMyFilesFolder(d, id, step)).next;
    expect(labels(s)).toEqual(expected);
  });

  it('folders of equal order still swap', () => {
    let s = base();
    for (const l of ['A', 'B']) s = add(s, { preset: 'custom', label: l, path: `/x/${l}` }).next;
    s = { ...s, fileRoots: s.fileRoots.map((r) => (r.extra ? { ...r, extra: { ...r.extra, order: 3 } } : r)) };
    const b = myFilesRoots(s)[1].id;
    s = produceDraft(s, (d) => void moveMyFilesFolder(d, b, -1)).next;
    expect(labels(s)).toEqual(['B', 'A']);
  });

  it('removing forgets the root and its nodes (never a deletion), and a downloads root stops counting', () => {
    let s = add(base(), { preset: 'downloads', label: 'Downloads', path: '/home/u/Downloads' }).next;
    const id = myFilesRoots(s)[0].id;
    s = { ...s, files: [{ id: 'n1', rootId: id, parentId: null, name: 'a.pdf', kind: 'file' }, { id: 'n2', rootId: 'root:personal:u1', parentId: null, name: 'b.pdf', kind: 'file' }] };
    s = produceDraft(s, (d) => void removeMyFilesFolder(d, id, now)).next;
    expect(s.fileRoots.map((r) => r.id)).toEqual(['root:personal:u1']);
    expect(s.files.map((f) => f.id)).toEqual(['n2']);
    expect((s.personalSetup as Record<string, { downloads?: { count?: string } }>).u1.downloads?.count).toBe('off');
    // The personal root itself is no My files folder.
    expect(produceDraft(s, (d) => removeMyFilesFolder(d, 'root:personal:u1', now)).result).toBe(false);
  });
});
