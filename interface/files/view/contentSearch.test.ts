import { describe, expect, it } from 'vitest';
import { baseTree } from '../../state/domain/shared/testTree';
import { merge, needlesOf, stateHits, textSpots, type ContentHit } from './contentSearch';

const spotsOf = (text: string, query: string) => textSpots(text, needlesOf(query));

describe('spots of a text', () => {
  it.each([
    ['every word must start some word', 'Plankopf 2024 freigegeben', 'plan 2024', 1],
    ['a word missing gives nothing', 'Plankopf freigegeben', 'plan 2024', 0],
    ['a decimal number is one word', 'Summe 1.250,50 EUR', '1.250,50', 1],
    ['points for the comma find it too', 'Summe 1.250,50 EUR', '1.250.50', 1],
    ['accents and ß fold', 'Straße über Höhe', 'strasse uber hohe', 1],
    ['prefixes, not middles', 'Vermessungsplan', 'plan', 0],
  ])('%s', (_what, text, query, lines) => {
    expect(spotsOf(text, query)?.total ?? 0).toBe(lines);
  });

  it('marks every match of a line in one spot, plain and matched parts alternating', () => {
    expect(spotsOf('Plan A und   Plan B, dazu Planung', 'plan')!.spots).toEqual([{ line: 1, parts: ['', 'Plan', ' A und ', 'Plan', ' B, dazu ', 'Planung', ''] }]);
  });

  it('lists six spots of nine matching lines, and cuts long lines around the first match', () => {
    const nine = Array.from({ length: 9 }, (_, i) => `Zeile ${i} mit Plan`).join('\n');
    const found = spotsOf(nine, 'plan')!;
    expect([found.spots.length, found.total, found.spots.map((s) => s.line)]).toEqual([6, 9, [1, 2, 3, 4, 5, 6]]);
    const long = `${'x'.repeat(100)} Plan ${'y'.repeat(300)}`;
    const [spot] = spotsOf(long, 'plan')!.spots;
    expect(spot.parts[0].startsWith('…')).toBe(true);
    expect(spot.parts[2].endsWith('…')).toBe(true);
    expect(spot.parts.join('').length).toBeLessThan(long.length);
  });
});

describe('hits from the state', () => {
  it('finds text files below the folder only, live ones, and merges without the host’s keys', () => {
    const s = baseTree();
    s.fileRoots = [{ id: 'r', kind: 'project', projectId: 'p', label: 'P' }];
    s.files = [
      { id: 'd', rootId: 'r', parentId: null, name: 'Akte', kind: 'folder' },
      { id: 'a', rootId: 'r', parentId: 'd', name: 'Notiz.txt', kind: 'file', content: { type: 'text', text: 'Termin Plankopf' } },
      { id: 'b', rootId: 'r', parentId: null, name: 'Oben.txt', kind: 'file', content: { type: 'text', text: 'Plankopf oben' } },
      { id: 'c', rootId: 'r', parentId: 'd', name: 'Weg.txt', kind: 'file', trashedAt: '2026-01-01T00:00:00Z', content: { type: 'text', text: 'Plankopf' } },
    ];
    expect(stateHits(s, 'plankopf', ['r']).map((h) => h.nodeId).sort()).toEqual(['a', 'b']);
    const below = stateHits(s, 'plankopf', ['r'], { rootId: 'r', folderId: 'd' });
    expect(below).toMatchObject([{ key: 'r|Akte/Notiz.txt', nodeId: 'a', source: 'state', more: 0 }]);
    const host: ContentHit = { ...below[0], key: 'R|akte/notiz.TXT', source: 'local' };
    expect(merge([host], below)).toEqual([host]);
  });
});
