// Workbooks written by LibreOffice (scripts/make-office-fixtures.sh) read as tables.
import { beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { zipSync } from 'fflate';
import { columnName, sheetData, SHEET_ROWS } from './sheet';

let dir = '';
const file = (name: string) => new Uint8Array(readFileSync(join(dir, name)));

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'dv-sheets-'));
  execFileSync('bash', [join(__dirname, '../../../scripts/make-office-fixtures.sh'), dir], { stdio: 'ignore', timeout: 120_000 });
}, 150_000);

describe('sheetData on LibreOffice workbooks', () => {
  // LibreOffice writes the wide column into the .xlsx only (22.68 characters: 164 px).
  it.each([
    ['punkte.xlsx', [164, null, null]],
    ['punkte.ods', [null, null, null]],
  ])('%s: hidden sheet, merged title, numbers, widths and the row cut', async (name, widths) => {
    const data = await sheetData(file(name));
    expect(data.sheets.map((s) => [s.name, s.hidden])).toEqual([
      ['Intern', true],
      ['Punkte', false],
      ['Lang', false],
    ]);
    const punkte = data.sheets[1];
    expect(punkte.rows.slice(0, 2)).toEqual([
      ['Grenzpunkte Berger', '', ''],
      ['Punkt', 'Ost', 'Nord'],
    ]);
    expect(punkte.rows[2].slice(0, 2)).toEqual(['1', '100.5']);
    // The date is shown formatted, not as its serial number, and is not a number.
    expect(punkte.rows[2][2]).toMatch(/26/);
    expect(punkte.numeric[2]).toEqual([true, true, false]);
    expect(punkte.merges).toEqual([{ r: 0, c: 0, rs: 1, cs: 3 }]);
    expect(punkte.widths).toEqual(widths);
    const lang = data.sheets[2];
    expect([lang.totalRows, lang.totalCols, lang.rows.length]).toEqual([2500, 1, SHEET_ROWS]);
    expect(data.truncated).toBe(true);
  });
});

describe('sheetData on bad input', () => {
  it.each([
    ['random bytes', new Uint8Array(4096).map((_, i) => (i * 7919) % 251)],
    ['a ZIP without a workbook', zipSync({ 'a.txt': new TextEncoder().encode('hallo') })],
    ['a text file', new TextEncoder().encode('Punkt;Ost;Nord\n1;2;3\n')],
  ])('%s fails with an error', async (_name, bytes) => {
    await expect(sheetData(bytes)).rejects.toThrow(Error);
  });

  it('refuses a ZIP whose parts claim to unpack to more than the limit before reading it', async () => {
    const zip = zipSync({ 'xl/workbook.xml': new Uint8Array(100) });
    // The central directory's stated size of the only entry set to 4 GB − 1.
    const view = new DataView(zip.buffer);
    let at = zip.length - 22;
    while (view.getUint32(at, true) !== 0x06054b50) at--;
    const dirAt = view.getUint32(at + 16, true);
    view.setUint32(dirAt + 24, 0xffff_fffe, true);
    await expect(sheetData(zip)).rejects.toThrow('workbook too large');
  });
});

describe('columnName', () => {
  it.each([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [51, 'AZ'],
    [52, 'BA'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('%i → %s', (i, want) => expect(columnName(i)).toBe(want));
});
