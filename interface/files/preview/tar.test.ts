import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'fflate';
import { InflateTooLarge, gunzipCapped, tarListing } from './tar';

// Archives made by GNU tar and gzip, in the formats other programs write.
// A path longer than the 100 bytes of a header's name field: GNU and pax write
// it in an entry of its own, ustar splits it at a "/" into prefix and name.
const LONG = { gnu: `${'langer-ordnername-'.repeat(8)}/plan.txt`, pax: `${'langer-ordnername-'.repeat(8)}/plan.txt`, ustar: `${'o'.repeat(70)}/${'p'.repeat(70)}/plan.txt` };

function made(format: 'ustar' | 'gnu' | 'pax', gzip = false): Uint8Array {
  const dir = mkdtempSync(join(tmpdir(), 'dv-tar-'));
  const long = LONG[format];
  mkdirSync(join(dir, 'in', 'docs'), { recursive: true });
  mkdirSync(join(dir, 'in', long.slice(0, long.lastIndexOf('/'))), { recursive: true });
  writeFileSync(join(dir, 'in', 'docs', 'a.txt'), 'hallo');
  writeFileSync(join(dir, 'in', long), 'x'.repeat(700));
  const out = join(dir, gzip ? 'a.tgz' : 'a.tar');
  execFileSync('tar', [`--format=${format}`, '--mtime=2024-05-06 07:08:09Z', gzip ? '-czf' : '-cf', out, '-C', join(dir, 'in'), '.']);
  return new Uint8Array(readFileSync(out));
}

describe('tarListing', () => {
  it.each(['gnu', 'pax', 'ustar'] as const)('lists the files of a %s archive with long names, sizes and times', (format) => {
    const { entries, data } = tarListing(made(format), 'a.tar');
    const files = entries.filter((e) => !e.folder);
    expect(files.map((e) => e.path).sort()).toEqual([LONG[format], 'docs/a.txt'].sort());
    expect(files.find((e) => e.path === LONG[format])!.size).toBe(700);
    const a = files.find((e) => e.path === 'docs/a.txt')!;
    expect(a.size).toBe(5);
    expect(a.mtime).toBe(Date.UTC(2024, 4, 6, 7, 8, 9));
    expect(new TextDecoder().decode(data.subarray(a.offset, a.offset + a.size))).toBe('hallo');
    expect(entries.find((e) => e.path === 'docs')?.folder).toBe(true);
  });

  it('lists the tar inside a tgz', () => {
    expect(tarListing(made('gnu', true), 'a.tgz').entries.some((e) => e.path === 'docs/a.txt')).toBe(true);
  });

  it.each([
    ['bericht.txt.gz', 'bericht.txt'],
    ['daten.tgz', 'daten.tar'],
    ['.gz', 'datei'],
  ])('shows a gzip file of one file %s as one entry %s', (name, entry) => {
    const got = tarListing(gzipSync(new TextEncoder().encode('nur ein Text')), name);
    expect(got.single).toBe(true);
    expect(got.entries).toEqual([{ path: entry, size: 12, mtime: 0, folder: false, offset: 0 }]);
  });

  it('stops at a header whose size runs past the end, and at bytes that are no tar', () => {
    const bytes = made('gnu').slice(0, 1024 + 100);
    expect(() => tarListing(bytes, 'a.tar')).not.toThrow();
    expect(tarListing(new TextEncoder().encode('kein Archiv'.repeat(100)), 'a.tar').entries.length).toBeLessThanOrEqual(1);
    expect(tarListing(new Uint8Array(0), 'a.tar').entries).toEqual([]);
  });

  it('refuses to inflate beyond its cap', () => {
    const bomb = gzipSync(new Uint8Array(5_000_000));
    expect(bomb.length).toBeLessThan(20_000);
    expect(() => gunzipCapped(bomb, 1_000_000)).toThrow(InflateTooLarge);
    expect(gunzipCapped(bomb, 5_000_000)).toHaveLength(5_000_000);
  });
});
