import { describe, expect, it } from 'vitest';
import { nodesFor, searchIndex, type IndexItem } from './fileindex';

const item = (rel: string): IndexItem => ({ rootId: 'r', rel, name: rel, kind: 'file', size: 1, mtimeMs: 0 });

describe('index name search', () => {
  it('searches the typed and the folded query and lists every hit once', async () => {
    const asked: string[] = [];
    const index = {
      search: async (q: string) => {
        asked.push(q);
        return q === 'Mueller' ? { total: 2, items: [item('Mueller.pdf'), item('Müller.pdf')], micros: 5 } : { total: 3, items: [item('Müller.pdf'), item('Muller.txt'), item('Mullerei.txt')], micros: 7 };
      },
    };
    const hits = await searchIndex(index, 'Mueller', {}, 60);
    expect(asked).toEqual(['Mueller', 'muller']);
    expect(hits.items.map((i) => i.rel)).toEqual(['Mueller.pdf', 'Müller.pdf', 'Muller.txt', 'Mullerei.txt']);
    expect(hits).toMatchObject({ total: 4, micros: 12 });
  });

  it('ignores a failing typed search and asks once when folding changes nothing', async () => {
    const asked: string[] = [];
    await searchIndex({ search: async (q: string) => { asked.push(q); return { total: 0, items: [], micros: 0 }; } }, 'Plan 2024', {}, 5);
    expect(asked).toEqual(['Plan 2024']);
    asked.length = 0;
    const hits = await searchIndex({ search: async (q: string) => { asked.push(q); return q === 'Schoen' ? Promise.reject(new Error('x')) : { total: 9, items: [item('a'), item('b')], micros: 1 }; } }, 'Schoen', {}, 2);
    expect(asked).toEqual(['Schoen', 'schon']);
    expect(hits).toMatchObject({ total: 2, items: [{ rel: 'a' }, { rel: 'b' }] });
  });
});

describe('index hits as nodes', () => {
  it('makes the nodes root by root and answers their ids in the hits’ order, leaving out what made none', async () => {
    const asked: [string, string[]][] = [];
    const make = async (rootId: string, items: { rel: string }[]) => {
      asked.push([rootId, items.map((i) => i.rel)]);
      return new Map(items.filter((i) => !i.rel.includes('weg')).map((i) => [i.rel, `${rootId}/${i.rel}`]));
    };
    const hits = [{ ...item('a/Plan.pdf'), rootId: 'r1' }, { ...item('Plan.dwg'), rootId: 'r2' }, { ...item('weg/Plan.txt'), rootId: 'r1' }, { ...item('b/Plan.xlsx'), rootId: 'r1' }];
    expect(await nodesFor(hits, make)).toEqual(['r1/a/Plan.pdf', 'r2/Plan.dwg', 'r1/b/Plan.xlsx']);
    expect(asked).toEqual([['r1', ['a/Plan.pdf', 'weg/Plan.txt', 'b/Plan.xlsx']], ['r2', ['Plan.dwg']]]);
  });
});
