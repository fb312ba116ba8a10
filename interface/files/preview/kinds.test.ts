import { describe, expect, it } from 'vitest';
import { kindOf, previewExt, withinLimit } from './kinds';

describe('kindOf', () => {
  it.each([
    ['Plan.DWG', undefined, 'dwg'],
    ['Makefile', undefined, 'text'],
    ['.gitignore', undefined, 'text'],
    ['Ordner/Scan.LAZ', undefined, 'pointcloud'],
    ['C:\\Daten\\Bericht.pdf', undefined, 'pdf'],
    ['Logo.ai', undefined, 'pdf'],
    ['scan.heic', 'image/heic', null],
    ['ohne', 'application/pdf', 'pdf'],
    ['ohne', 'text/plain; charset=utf-8', 'text'],
  ])('%s (%s) is %s', (name, mime, kind) => expect(kindOf(name, mime)).toBe(kind));

  it('reads the extension of the last path part only', () => expect(previewExt('a.b/c')).toBe('c'));

  it('gives a file over its kind’s limit no viewer, except text and kinds without a limit', () => {
    expect(withinLimit('dxf', 60_000_001)).toBe(false);
    expect(withinLimit('dxf', 60_000_000)).toBe(true);
    expect(withinLimit('text', 10 ** 10)).toBe(true);
    expect(withinLimit('pdf', 10 ** 10)).toBe(true);
  });
});
