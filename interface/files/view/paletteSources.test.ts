// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it, vi } from 'vitest';
import type { AppState, FileNode } from '../../state/core/records';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { preloadMessages } from '../../shell/lang';
import { registerLayoutMessages } from '../../layout/messages';
import { withFileResults, type PaletteEntry } from '../../layout/palette/paletteList';
import { registerFilesViewMessages } from './messages';
import { registerCommitted } from '../../state/core/indexes';
import { CONTENT_HITS, fileSearch, NAME_HITS, openPlace, placeOf, type FileSourceDeps } from './paletteSources';

registerLayoutMessages();
registerFilesViewMessages();
await preloadMessages();

const node = (id: string, parentId: string | null, name: string, kind: FileNode['kind'] = 'file'): FileNode => ({ id, rootId: 'root:p1', parentId, name, kind });

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau Halle')];
  s.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau Halle' }];
  s.files = [node('f-plaene', null, 'Pläne', 'folder'), node('n-grund', 'f-plaene', 'Grundriss.pdf')];
  registerCommitted(s);
  return s;
}

/** An index that answers 12 name hits (the first a node of the tree) and 9 content hits. */
function deps(state: AppState, over: Partial<FileSourceDeps> = {}): FileSourceDeps & { openNode: ReturnType<typeof vi.fn> } {
  const items = [
    { rootId: 'root:p1', rel: 'Pläne/Grundriss.pdf', name: 'Grundriss.pdf', kind: 'file' },
    ...Array.from({ length: 11 }, (_, i) => ({ rootId: 'root:p1', rel: `Pläne/Grundriss ${i}.dxf`, name: `Grundriss ${i}.dxf`, kind: 'file' })),
  ];
  return {
    state: () => state,
    index: () => ({ search: vi.fn(async (_q: string, _scope: unknown, limit?: number) => ({ total: items.length, items: items.slice(0, limit), micros: 1 })) }),
    indexedRoots: (ids: readonly string[]) => [...ids],
    contents: async () => ({ off: false, loading: false, total: 9, hits: Array.from({ length: 9 }, (_, i) => ({ rootId: 'root:p1', rel: `Text ${i}.txt`, name: `Text ${i}.txt`, spot: 'Grundriss EG' })) }),
    openNode: vi.fn(),
    ...over,
  } as never;
}

async function deliveries(d: FileSourceDeps, query: string, cancelled = () => false) {
  const got: [PaletteEntry[], PaletteEntry[]][] = [];
  fileSearch(d)(query, (names, contents) => got.push([names, contents]), cancelled);
  await new Promise((r) => setTimeout(r, 0));
  return got;
}

describe('palette file sources', () => {
  it('finds files by name in the index within the limits, names first and contents with them', async () => {
    const state = tree();
    const d = deps(state);
    const got = await deliveries(d, 'grundriss');
    const [names, contents] = got.at(-1)!;
    expect(names).toHaveLength(NAME_HITS);
    expect(contents).toHaveLength(CONTENT_HITS);
    expect(names[0]).toMatchObject({ title: 'Grundriss.pdf', group: 'Dateien', icon: 'file', kind: 'file', projectId: 'p1', nodeId: 'n-grund', hint: 'Neubau Halle › Pläne' });
    expect(contents[0]).toMatchObject({ group: 'In Dateiinhalten', icon: 'content', hint: 'Grundriss EG' });
    // A name already in the list as a state hit is not shown twice; the others follow the files group.
    const listed: PaletteEntry = { id: 'n-grund', group: 'Dateien', icon: 'file', title: 'Grundriss.pdf', kind: 'file', nodeId: 'n-grund', run: () => {} };
    const merged = withFileResults([listed], names, contents);
    expect(merged.filter((e) => e.title === 'Grundriss.pdf')).toHaveLength(1);
    expect(merged).toHaveLength(1 + NAME_HITS - 1 + CONTENT_HITS);
    // Choosing a hit opens the node in its place.
    names[0].run();
    expect(d.openNode).toHaveBeenCalledWith(state.fileRoots[0], state.files[1], state.files[0]);
  });

  it.each([
    ['without a file index', { index: () => null }, 'grundriss'],
    ['without an indexed root on this device', { indexedRoots: () => [] }, 'grundriss'],
  ])('delivers nothing %s', async (_what, over, query) => {
    expect(await deliveries(deps(tree(), over as Partial<FileSourceDeps>), query)).toEqual([]);
  });

  it('keeps late results of a cancelled search out', async () => {
    expect(await deliveries(deps(tree()), 'grundriss', () => true)).toEqual([]);
  });

  it.each([
    ['a path as shown', 'Projekte › Neubau Halle › Pläne', { kind: 'project', projectId: 'p1' }, { projectId: 'p1', tab: 'files', item: 'f-plaene' }, null],
    ['a web address outside the places', 'https://example.com/a', { kind: 'outside' }, null, 'https://example.com/a'],
    ['a path that leads nowhere', 'Nirgendwo › Ordner', { kind: 'outside' }, null, null],
  ])('%s', (_what, text, place, route, external) => {
    const state = tree();
    expect(placeOf(state, text)).toEqual(place);
    const navigate = vi.fn();
    const openExternal = vi.fn();
    const toast = vi.fn();
    const reveal = vi.fn();
    openPlace({ state: () => state, navigate, openExternal, toast, reveal }, text);
    // A project's place is also shown in the sidebar.
    if (place.kind === 'project') expect(reveal).toHaveBeenCalledWith('p1', { baseId: 'base:company', groupIds: [] });
    else expect(reveal).not.toHaveBeenCalled();
    if (route) expect(navigate).toHaveBeenCalledWith(route);
    else expect(navigate).not.toHaveBeenCalled();
    if (external) expect(openExternal).toHaveBeenCalledWith(external);
    else expect(openExternal).not.toHaveBeenCalled();
    if (!route && !external) expect(toast).toHaveBeenCalledWith(expect.stringContaining('Nirgendwo'));
  });
});
