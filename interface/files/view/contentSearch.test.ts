import { describe, expect, it } from 'vitest';
import { baseTree } from '../../state/domain/shared/testTree';
import { mapToRoot, merge, needlesOf, scopeUrls, searchContents, stateHits, textSpots, type ContentHit, type ContentResult } from './contentSearch';
import type { GraphSync } from '../graphSync';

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

describe('Microsoft 365 hits', () => {
  it.each<[string, string[], string[]]>([
    ['shorter first, nothing below another one, in any case', ['https://t/sites/a/Docs/Projekt', 'https://t/sites/a/Docs', 'https://t/sites/A/docs/x', 'https://t/sites/b/Docs/'], ['https://t/sites/a/Docs', 'https://t/sites/b/Docs']],
    ['a prefix that is no parent folder stays', ['https://t/Docs', 'https://t/Docs2'], ['https://t/Docs', 'https://t/Docs2']],
    ['at most twelve', Array.from({ length: 15 }, (_, i) => `https://t/l${String(i).padStart(2, '0')}`), Array.from({ length: 12 }, (_, i) => `https://t/l${String(i).padStart(2, '0')}`)],
  ])('scopes: %s', (_what, urls, want) => {
    expect(scopeUrls(urls)).toEqual(want);
  });

  it.each<[string, string, { rootId: string; rel: string } | null]>([
    ['the longest decoded prefix wins', 'https://t/sites/a/Docs/Projekt%20X/Plan%20A.pdf', { rootId: 'inner', rel: 'Plan A.pdf' }],
    ['in any case', 'https://T/SITES/a/docs/Brief.docx', { rootId: 'outer', rel: 'Brief.docx' }],
    ['a prefix must end at a folder', 'https://t/sites/a/Docs2/Brief.docx', null],
    ['no root holds it', 'https://other/x/Brief.docx', null],
  ])('mapping: %s', (_what, url, want) => {
    const roots = [{ rootId: 'outer', url: 'https://t/sites/a/Docs' }, { rootId: 'inner', url: 'https://t/sites/a/Docs/Projekt%20X' }];
    expect(mapToRoot(roots, url)).toEqual(want);
  });

  const tree = () => {
    const s = baseTree();
    s.fileRoots = [
      { id: 'r', kind: 'project', projectId: 'p', label: 'P', storage: { kind: 'sharepoint', site: 's', library: 'Docs', path: 'Projekte/P', url: 'https://t/sites/s/Docs' } },
      { id: 'n', kind: 'company', label: 'N', storage: { kind: 'network', site: 'srv', library: 'share', path: '', url: '\\\\srv\\share' } },
    ];
    s.files = [{ id: 'a', rootId: 'r', parentId: null, name: 'Notiz.txt', kind: 'file', content: { type: 'text', text: 'Plankopf' } }];
    return s;
  };
  const run = async (engine: GraphSync | null, rootIds = ['r', 'n']) => {
    const seen: ContentResult[] = [];
    await searchContents(tree(), 'plankopf', { rootIds }, (r) => seen.push(r), () => false, engine);
    return seen;
  };
  const engine = (search: GraphSync['searchDrives'], account: unknown = 'jk'): GraphSync & { asked: unknown[] } => {
    const asked: unknown[] = [];
    return { asked, status: () => ({ account, capabilities: { account: 'work' } }), searchDrives: (...args) => (asked.push(args), search(...args)) };
  };

  it('searches the libraries of the roots, maps hits to their root, and keeps the state’s hit of the same file', async () => {
    const e = engine(async () => ({ hits: [
      { webUrl: 'https://t/sites/s/Docs/Projekte/P/Notiz.txt', name: 'Notiz.txt', spots: [{ parts: ['', 'Plankopf', ''] }] },
      { webUrl: 'https://t/sites/s/Docs/Projekte/P/Akte/Plan%20B.pdf', name: 'Plan B.pdf' },
      { webUrl: 'https://elsewhere/sites/x/Docs/Fremd.pdf', name: 'Fremd.pdf' },
    ] }));
    const seen = await run(e);
    expect(e.asked).toEqual([['plankopf', ['https://t/sites/s/Docs/Projekte/P'], { personal: false }]]);
    expect(seen[0]).toMatchObject({ m365: 'pending', loading: true, total: 1 });
    const last = seen[seen.length - 1];
    expect(last).toMatchObject({ m365: 'ok', loading: false, total: 3 });
    expect(last.hits.map((h) => [h.key, h.source])).toEqual([['r|Notiz.txt', 'state'], ['r|Akte/Plan B.pdf', 'm365'], ['m365:https://elsewhere/sites/x/Docs/Fremd.pdf', 'm365']]);
    expect(last.hits[2]).toMatchObject({ webUrl: 'https://elsewhere/sites/x/Docs/Fremd.pdf', more: 0 });
  });

  it.each<[string, GraphSync | null, string[], ContentResult['m365']]>([
    ['no sync engine', null, ['r'], 'off'],
    ['nobody signed in', engine(async () => ({ hits: [] }), null), ['r'], 'off'],
    ['only a network share', engine(async () => ({ hits: [] })), ['n'], 'off'],
    ['the search fails', engine(async () => Promise.reject(new Error('503'))), ['r'], 'failed'],
  ])('%s: Microsoft 365 is off or failed, the state’s hits stay', async (_what, e, roots, m365) => {
    const last = (await run(e, roots)).pop()!;
    expect(last).toMatchObject({ m365, loading: false });
    expect(last.hits.map((h) => h.source)).toEqual(roots.includes('r') ? ['state'] : []);
  });
});
