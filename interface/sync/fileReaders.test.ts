import { describe, expect, it } from 'vitest';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { registerSyncMessages } from './messages';
import { ONLINE_TREE_MAX, readOnlineRoots } from './fileReaders';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake));

describe('the online file trees', () => {
  it('reads a drive once when one root lies inside another, and leaves out dot names', async () => {
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/Neubau Nord/Pläne/EG.pdf', content: 'x' } });
    await g.fake.control({ putFile: { user: ADDRESS, path: 'Projekte/.drovanta/projekt.json', content: {} } });
    const mark = (await g.fake.log()).at(-1)?.seq ?? 0;
    const read = await readOnlineRoots(g.http, [
      { rootId: 'inner', storage: { kind: 'onedrive', path: 'Projekte/Neubau Nord' } },
      { rootId: 'outer', storage: { kind: 'onedrive', path: 'Projekte' } },
    ]);
    const names = (id: string) => read.find((r) => r.rootId === id)!.items.map((i) => i.name).sort();
    expect(names('outer')).toEqual(['Angebot Vermessung.docx', 'EG.pdf', 'Lageplan Neubau Nord.pdf', 'Neubau Nord', 'Pläne']);
    expect(names('inner')).toEqual(['Angebot Vermessung.docx', 'EG.pdf', 'Lageplan Neubau Nord.pdf', 'Pläne']);
    const listings = (await g.fake.log(mark)).filter((e) => e.path === '/v1.0/$batch');
    // Three levels of one tree; the inner root lists nothing of its own.
    expect(listings).toHaveLength(3);
  });

  it('stops a tree at its limit and reads the inner root by itself then', async () => {
    const files = Array.from({ length: ONLINE_TREE_MAX + 5 }, (_, i) => `Viele/d${i % 3}/f${i}.txt`);
    for (let i = 0; i < files.length; i += 200) {
      await Promise.all(files.slice(i, i + 200).map((path) => g.fake.control({ putFile: { user: ADDRESS, path, content: '' } })));
    }
    const read = await readOnlineRoots(g.http, [{ rootId: 'all', storage: { kind: 'onedrive', path: 'Viele' } }, { rootId: 'd1', storage: { kind: 'onedrive', path: 'Viele/d1' } }]);
    expect(read[0].items).toHaveLength(ONLINE_TREE_MAX);
    expect(read[1].items).toHaveLength(Math.ceil((ONLINE_TREE_MAX + 5 - 1) / 3));
  }, 30000);
});
