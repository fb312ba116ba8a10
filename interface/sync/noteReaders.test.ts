import { describe, expect, it } from 'vitest';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { registerSyncMessages } from './messages';
import { notebookSections, readNotebooks } from './noteReaders';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake));

const pages = (n: number, from = 0) => Array.from({ length: n }, (_, i) => ({ title: `Seite ${from + i + 1}`, content: `<p>${from + i + 1}</p>`, modified: '2025-02-01T00:00:00Z' }));

describe('the OneNote reader', () => {
  it('names sections of nested groups with the groups in front', () => {
    expect(notebookSections({ sections: [{ id: 's1', displayName: 'Allgemein' }], sectionGroups: [{ displayName: 'Bau', sections: [{ id: 's2', displayName: 'Nord' }], sectionGroups: [{ displayName: 'Alt', sections: [{ id: 's3', displayName: 'Süd' }] }] }] })
      .map((s) => s.displayName)).toEqual(['Allgemein', 'Bau › Nord', 'Bau › Alt › Süd']);
  });

  it('reads my and the team notebooks, and downloads only changed pages, at most 60 a pull', async () => {
    await g.fake.control({ addNotebook: { user: ADDRESS, displayName: 'Meins', sections: [{ displayName: 'A', pages: pages(45) }], sectionGroups: [{ displayName: 'G', sections: [{ displayName: 'B', pages: pages(25, 45) }] }] } });
    await g.fake.control({ addNotebook: { group: 'team-1', displayName: 'Team', sections: [{ displayName: 'T', pages: pages(2) }] } });
    const read = await readNotebooks(g.http, 'team-1', {});
    expect(read.map((o) => [o.owner, o.notebooks.map((n) => n.displayName)])).toEqual([['me', ['Meins']], ['team-1', ['Team']]]);
    const mine = read[0].notebooks[0].allSections;
    expect(mine.map((s) => [s.displayName, s.pages?.length])).toEqual([['A', 45], ['G › B', 25]]);
    const all = [...mine.flatMap((s) => s.pages ?? []), ...read[1].notebooks[0].allSections.flatMap((s) => s.pages ?? [])];
    expect(all.filter((p) => p.content !== undefined)).toHaveLength(60);
    expect(all[0].content).toContain('<p>1</p>');

    const known = new Map(all.filter((p) => p.content !== undefined).map((p) => [p.id, p.lastModifiedDateTime]));
    const mark = (await g.fake.log()).at(-1)?.seq ?? 0;
    const again = await readNotebooks(g.http, 'team-1', { known: { pageModified: (id: string) => known.get(id) } as never });
    const downloaded = (await g.fake.log(mark)).filter((e) => e.path.endsWith('/content'));
    expect(downloaded).toHaveLength(12);
    expect(again[0].notebooks[0].allSections[0].pages![0].content).toBeUndefined();
  });

  it('falls back to sections only when the nested expansion answers 400', async () => {
    await g.fake.control({ onenoteLevels400: true });
    await g.fake.control({ addNotebook: { user: ADDRESS, displayName: 'Meins', sections: [{ displayName: 'A', pages: pages(1) }] } });
    const read = await readNotebooks(g.http, undefined, {});
    expect(read[0].notebooks[0].allSections.map((s) => s.displayName)).toEqual(['A']);
  });
});
