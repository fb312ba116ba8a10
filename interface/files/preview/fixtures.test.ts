// Previews of files written by other programs (LibreOffice, ImageMagick, GNU tar
// and gzip, Python's email package), made by scripts/make-preview-fixtures.sh.
import { beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { psdImage, wholeReader, zipThumbByRange } from './embedded';
import { tarListing } from './tar';
import { emlData } from './mailfile';

let dir = '';
const file = (name: string) => new Uint8Array(readFileSync(join(dir, name)));

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'dv-fixtures-'));
  execFileSync('bash', [join(__dirname, '../../../scripts/make-preview-fixtures.sh'), dir], { stdio: 'ignore', timeout: 120_000 });
}, 150_000);

describe('office documents from LibreOffice', () => {
  it.each([
    ['bericht.odt', { mime: 'image/png', from: 'odf' }],
    ['tabelle.ods', { mime: 'image/png', from: 'odf' }],
    ['bericht-thumb.docx', { mime: 'image/jpeg', from: 'office' }],
    ['bericht.docx', null],
    ['bericht-zip64.docx', null],
  ])('%s gives %o', async (name, want) => {
    const bytes = file(name);
    const got = await zipThumbByRange(wholeReader(bytes), bytes.length);
    if (want === null) expect(got).toBeNull();
    else {
      expect(got).toMatchObject(want);
      // The picture is a real image of its type.
      expect([...got!.data.subarray(0, 2)]).toEqual(want.mime === 'image/png' ? [0x89, 0x50] : [0xff, 0xd8]);
    }
  });
});

describe('Photoshop files from ImageMagick', () => {
  it('decodes an RGB file at every second pixel and gives nothing for CMYK without a thumbnail', () => {
    const rgb = psdImage(file('rgb.psd'))!;
    expect([rgb.mime, rgb.width, rgb.height]).toEqual(['image/x-rgba', 1300, 650]);
    expect([...rgb.data.subarray(0, 4)]).toEqual([200, 100, 50, 255]);
    expect(psdImage(file('cmyk.psd'))).toBeNull();
  });
});

describe('archives from GNU tar and gzip', () => {
  it.each([
    ['archiv.tar', ['docs/a.txt', `${'langer-ordnername-'.repeat(8)}plan.txt`]],
    ['archiv.tgz', ['docs/a.txt', `${'langer-ordnername-'.repeat(8)}plan.txt`]],
    ['bericht.txt.gz', ['bericht.txt']],
  ])('%s lists %o', (name, paths) => {
    expect(tarListing(file(name), name).entries.filter((e) => !e.folder).map((e) => e.path).sort()).toEqual([...paths].sort());
  });
});

describe('a mail from Python', () => {
  it('reads the group, the cid image and the attachment', async () => {
    const m = await emlData(file('mail.eml'));
    expect(m.to.map((p) => p.address)).toEqual(['ana@example.com', 'bo@example.com']);
    expect(m.attachments.map((a) => [a.name, a.cid ?? null, a.inline])).toEqual([
      ['1.png', 'plan@x', true],
      ['Angebot.pdf', null, false],
    ]);
  });
});
