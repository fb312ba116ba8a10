import { describe, expect, it } from 'vitest';
import { zipSync, strToU8, strFromU8, unzipSync } from 'fflate';
import { cleanEntryPath, singleTopFolder, zipBuild, zipChildren, zipExtract, zipListing, zipStats } from './filesZip';

// Builds an archive with raw member names (fflate writes names as given, so
// climbing names and junk can be planted the way a hostile archive would).
function archive(members: Record<string, string>): Uint8Array {
  const tree: Record<string, Uint8Array> = {};
  for (const [name, text] of Object.entries(members)) tree[name] = strToU8(text);
  return zipSync(tree, { level: 0 });
}

const hostile = archive({
  'Plaene/Grundriss.pdf': 'grundriss',
  'Plaene/Schnitte/A.pdf': 'aaaa',
  '../../x': 'escaped',
  'Plaene/../../y': 'escaped too',
  '__MACOSX/Plaene/._Grundriss.pdf': 'fork',
  'Plaene/.DS_Store': 'junk',
  'THUMBS.DB': 'junk',
  'Leer/': '',
  'Plan 10.txt': '10',
  'Plan 9.txt': '9',
  '\\Windows\\style.txt': 'w',
});

describe('zip listing', () => {
  it('drops climbing paths, Mac forks and junk, adds missing parents and sorts numerically', () => {
    const paths = zipListing(hostile).map((e) => e.path);
    expect(paths).toEqual(['Leer/', 'Plaene/', 'Plaene/Grundriss.pdf', 'Plaene/Schnitte/', 'Plaene/Schnitte/A.pdf', 'Plan 9.txt', 'Plan 10.txt', 'Windows/', 'Windows/style.txt']);
  });

  it('lists the direct children of a dir and sums what lies below it', () => {
    const entries = zipListing(hostile);
    expect(zipChildren(entries, 'Plaene/').map((e) => e.name)).toEqual(['Grundriss.pdf', 'Schnitte']);
    expect(zipChildren(entries, '').map((e) => e.path)).toEqual(['Leer/', 'Plaene/', 'Plan 9.txt', 'Plan 10.txt', 'Windows/']);
    expect(zipStats(entries, 'Plaene/')).toMatchObject({ files: 2, folders: 1, size: 'grundriss'.length + 4 });
  });
});

describe('member names', () => {
  it.each([
    ['Plaene/a.pdf', 'Plaene/a.pdf'],
    ['./Plaene/a.pdf', 'Plaene/a.pdf'],
    ['Plaene/./a.pdf', 'Plaene/a.pdf'],
    ['./', null],
    ['.', null],
    ['/etc/passwd', 'etc/passwd'],
    ['C:\\Plaene\\a.pdf', 'C:/Plaene/a.pdf'],
    ['a/../../b', null],
    ['a//b', null],
    ['Leer/', 'Leer/'],
  ])('%j is read as %j', (raw, clean) => {
    expect(cleanEntryPath(raw)).toBe(clean);
  });
});

describe('zip extraction', () => {
  it('never yields a member that climbs out, whatever is asked for', () => {
    const all = zipExtract(hostile).map((e) => e.path);
    expect(all.some((p) => p.includes('..') || p.startsWith('/') || p.includes('__MACOSX') || /ds_store|thumbs/i.test(p))).toBe(false);
    expect(zipExtract(hostile, ['../../x'])).toEqual([]);
  });

  it('yields one entry where two members name one path', () => {
    const twice = archive({ 'a.txt': 'first', './a.txt': 'second', '/a.txt': 'third' });
    expect(zipExtract(twice).map((e) => e.path)).toEqual(['a.txt']);
  });

  it.each([
    [['Plaene/Grundriss.pdf'], 'Plaene/', ['Grundriss.pdf']],
    [['Leer/'], '', ['Leer/']],
    [['Plaene/'], 'Plaene/', ['Grundriss.pdf', 'Schnitte/A.pdf']],
  ])('extracts %j stripped of %j', (paths, strip, want) => {
    expect(zipExtract(hostile, paths, strip).map((e) => e.path)).toEqual(want);
  });

  it('builds an archive that reads back, folders as empty entries', () => {
    const bytes = zipBuild([{ path: 'a/', data: new Uint8Array(0) }, { path: 'b/c.txt', data: strToU8('hallo hallo hallo') }]);
    const back = unzipSync(bytes);
    expect(Object.keys(back).sort()).toEqual(['a/', 'b/c.txt']);
    expect(strFromU8(back['b/c.txt'])).toBe('hallo hallo hallo');
    expect(singleTopFolder(zipListing(bytes))).toBeUndefined();
    expect(singleTopFolder(zipListing(zipBuild([{ path: 'Top/x.txt', data: strToU8('x') }])))).toBe('Top/');
  });
});
