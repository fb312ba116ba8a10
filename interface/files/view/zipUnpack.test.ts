import { describe, expect, it } from 'vitest';
import { strToU8, zipSync } from 'fflate';
import { EXTRACT_BYTES_MAX, planExtraction, refusalOf, zipExtract, zipListing, type ZipEntry } from './filesZip';
import { unpackPlanned } from './zipUnpack';

const entry = (path: string, size = 1, packed = size): ZipEntry => ({ path, name: path.split('/').filter(Boolean).pop()!, folder: path.endsWith('/'), size, packed });

async function unpack(bytes: Uint8Array, plan = planExtraction(zipListing(bytes))) {
  const out: Record<string, string> = {};
  await unpackPlanned(bytes, plan, async (e, blob) => {
    out[e.path] = new TextDecoder().decode(new Uint8Array(await blob.arrayBuffer()));
  });
  return out;
}

describe('extraction plan', () => {
  it.each([
    ['a name of 255 bytes', 'a'.repeat(255), false],
    ['a name of 256 bytes', 'a'.repeat(256), true],
    ['a name of 364 bytes', 'b'.repeat(364), true],
    ['127 umlauts (254 bytes)', 'ä'.repeat(127), false],
    ['128 umlauts (256 bytes, 128 characters)', 'ä'.repeat(128), true],
    ['a folder of 300 bytes above a short name', `${'c'.repeat(300)}/x.txt`, true],
  ])('%s: refused %s', (_what, path, refused) => {
    const plan = planExtraction([entry(path), entry('ok.txt')]);
    expect(plan.tooLong).toEqual(refused ? [path] : []);
    expect(plan.files.map((f) => f.path)).toEqual(refused ? ['ok.txt'] : [path, 'ok.txt']);
  });

  it('checks names after the strip prefix, as they land on disk', () => {
    const long = 'd'.repeat(250);
    expect(planExtraction([entry(`${long}/${long}.txt`)], undefined, `${long}/`).tooLong).toEqual([]);
  });

  it.each([
    ['a 1 GiB bomb of 1 MB', [entry('zeros.bin', 1024 ** 3, 1024 ** 2)], 'ratio'],
    ['more than the limit in plain files', [entry('a.mov', EXTRACT_BYTES_MAX, EXTRACT_BYTES_MAX - 1), entry('b.mov', 2, 2)], 'size'],
    ['many small repetitive texts under the floor', [entry('log.txt', 8 * 1024 ** 2, 8 * 1024)], null],
    ['an ordinary archive', [entry('plan.pdf', 5_000_000, 4_000_000), entry('notes.txt', 10_000, 3_000)], null],
  ])('%s → %s', (_what, entries, why) => {
    expect(refusalOf(planExtraction(entries))?.why ?? null).toBe(why);
  });
});

describe('unpacking planned members', () => {
  it('yields the members of a compressed and a stored archive', async () => {
    const members = { 'Plaene/a.txt': strToU8('A'.repeat(200_000)), 'b.txt': strToU8('bee'), 'Leer/': new Uint8Array(0) };
    for (const level of [0, 6] as const) {
      const got = await unpack(zipSync(members, { level }));
      expect(Object.keys(got).sort()).toEqual(['Plaene/a.txt', 'b.txt']);
      expect(got['Plaene/a.txt']).toHaveLength(200_000);
      expect(got['b.txt']).toBe('bee');
    }
  });

  it('stops a member that inflates beyond its declared size', async () => {
    const bytes = zipSync({ 'x.txt': strToU8('x'.repeat(100_000)) }, { level: 9 });
    // The central directory's unpacked size (offset 24 of its header) is made to claim 10 bytes.
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let cd = bytes.length - 22;
    while (view.getUint32(cd, true) !== 0x06054b50) cd--;
    const header = view.getUint32(cd + 16, true);
    view.setUint32(header + 24, 10, true);
    expect(zipListing(bytes)[0].size).toBe(10);
    await expect(unpack(bytes)).rejects.toThrow(/larger than declared/);
  });

  it('zipExtract refuses what the plan refuses, before unpacking', () => {
    const bomb = zipSync({ 'zeros.bin': new Uint8Array(40 * 1024 ** 2) }, { level: 9 });
    expect(bomb.length).toBeLessThan(200_000);
    expect(() => zipExtract(bomb)).toThrow(/too large/);
  });
});
