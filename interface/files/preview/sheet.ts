// Workbooks as plain tables, in the preview worker: each sheet's formatted
// cell texts, cut to a size a page can draw, with merges, column widths and
// the hidden flag. The reader loads on first use.
import { wholeReader, zipDirectory, zipEntryData, type ZipDirEntry } from './embedded';

export const SHEET_ROWS = 2000;
export const SHEET_COLS = 120;
/** A workbook whose parts unpack to more than this is refused before it is read. */
export const SHEET_UNPACKED_MAX = 400_000_000;

export interface SheetMerge {
  r: number;
  c: number;
  rs: number;
  cs: number;
}

export interface SheetTable {
  name: string;
  hidden: boolean;
  rows: string[][];
  numeric: boolean[][];
  merges: SheetMerge[];
  widths: (number | null)[];
  totalRows: number;
  totalCols: number;
}

export interface SheetData {
  sheets: SheetTable[];
  truncated: boolean;
}

type Cell = { t?: string; v?: unknown; w?: string };
type Range = { s: { r: number; c: number }; e: { r: number; c: number } };
type ColInfo = { hidden?: boolean; width?: number; wpx?: number; wch?: number };

function cellText(cell: Cell | undefined): string {
  if (!cell) return '';
  if (typeof cell.w === 'string') return cell.w;
  if (cell.v === undefined || cell.v === null) return '';
  if (cell.v instanceof Date) return Number.isNaN(cell.v.getTime()) ? '' : cell.v.toISOString().slice(0, 10);
  return String(cell.v);
}

function colWidth(col: ColInfo | undefined): number | null {
  if (!col) return null;
  if (col.hidden) return 0;
  // The file's own character width first: the reader's pixel figure rests on a guessed digit
  // width and came out near twice the real one (272 px for a 2-inch column).
  if (typeof col.width === 'number' && col.width > 0) return Math.round(col.width * 7 + 5);
  if (typeof col.wpx === 'number' && col.wpx >= 0) return Math.round(col.wpx);
  if (typeof col.wch === 'number' && col.wch >= 0) return Math.round(col.wch * 7 + 5);
  return null;
}

/** The names of an OpenDocument sheet's hidden tables: the reader does not keep that flag for this format. */
async function hiddenOdsTables(bytes: Uint8Array, dir: ZipDirEntry[]): Promise<Set<string>> {
  const out = new Set<string>();
  const entry = dir.find((e) => e.name === 'content.xml');
  const data = entry && (await zipEntryData(wholeReader(bytes), entry, SHEET_UNPACKED_MAX));
  if (!data) return out;
  const xml = new TextDecoder().decode(data);
  const hiddenStyles = new Set<string>();
  for (const m of xml.matchAll(/<style:style\b[^>]*style:name="([^"]+)"[^>]*style:family="table"[^>]*>\s*<style:table-properties\b[^>]*table:display="false"/g)) hiddenStyles.add(m[1]);
  if (!hiddenStyles.size) return out;
  for (const m of xml.matchAll(/<table:table\b([^>]*)>/g)) {
    const name = /table:name="([^"]*)"/.exec(m[1])?.[1];
    const style = /table:style-name="([^"]*)"/.exec(m[1])?.[1];
    if (name !== undefined && style && hiddenStyles.has(style)) out.add(unescapeXml(name));
  }
  return out;
}

const unescapeXml = (s: string) => s.replace(/&(lt|gt|quot|apos|amp);/g, (_, e: string) => ({ lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' })[e] ?? '');

/** ZIP (xlsx, xlsm, xlsb, ods), compound file (xls) or XML text (fods, Excel 2003 XML). */
function looksLikeWorkbook(b: Uint8Array): boolean {
  if (b[0] === 0x50 && b[1] === 0x4b) return true;
  if (b[0] === 0xd0 && b[1] === 0xcf && b[2] === 0x11 && b[3] === 0xe0) return true;
  let i = b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf ? 3 : 0;
  while (i < b.length && i < 64 && (b[i] === 0x20 || b[i] === 0x09 || b[i] === 0x0a || b[i] === 0x0d)) i++;
  return b[i] === 0x3c;
}

export async function sheetData(bytes: Uint8Array): Promise<SheetData> {
  // The reader takes any bytes as a text table; a broken file must fail, not show noise.
  if (!looksLikeWorkbook(bytes)) throw new Error('not a workbook');
  let odsHidden = new Set<string>();
  // A ZIP workbook names the unpacked size of its parts up front; a bomb is refused by that.
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) {
    const dir = await zipDirectory(wholeReader(bytes), bytes.length);
    const unpacked = (dir ?? []).reduce((sum, e) => sum + e.size, 0);
    if (unpacked > SHEET_UNPACKED_MAX) throw new Error('workbook too large');
    odsHidden = await hiddenOdsTables(bytes, dir ?? []);
  }
  const XLSX = await import('@e965/xlsx');
  // Column widths are kept by the reader only together with styles, so those are read too.
  const wb = XLSX.read(bytes, { type: 'array', sheetRows: SHEET_ROWS + 1, cellDates: true, cellNF: true, cellStyles: true, dense: false });
  const hidden = new Map<string, boolean>((wb.Workbook?.Sheets ?? []).map((s) => [s.name ?? '', !!s.Hidden]));
  let truncated = false;
  const sheets: SheetTable[] = [];
  for (const name of wb.SheetNames) {
    const ws = wb.Sheets[name] as Record<string, unknown> | undefined;
    const table: SheetTable = { name, hidden: (hidden.get(name) ?? false) || odsHidden.has(name), rows: [], numeric: [], merges: [], widths: [], totalRows: 0, totalCols: 0 };
    sheets.push(table);
    const ref = (ws?.['!fullref'] as string | undefined) ?? (ws?.['!ref'] as string | undefined);
    if (!ws || !ref) continue;
    const full = XLSX.utils.decode_range(ref) as Range;
    table.totalRows = full.e.r + 1;
    table.totalCols = full.e.c + 1;
    if (table.totalRows > SHEET_ROWS || table.totalCols > SHEET_COLS) truncated = true;
    const lastRow = Math.min(full.e.r, SHEET_ROWS - 1);
    const lastCol = Math.min(full.e.c, SHEET_COLS - 1);
    for (let r = 0; r <= lastRow; r++) {
      const texts: string[] = [];
      const nums: boolean[] = [];
      for (let c = 0; c <= lastCol; c++) {
        const cell = ws[XLSX.utils.encode_cell({ r, c })] as Cell | undefined;
        texts.push(cellText(cell));
        nums.push(cell?.t === 'n');
      }
      table.rows.push(texts);
      table.numeric.push(nums);
    }
    while (table.rows.length && table.rows[table.rows.length - 1].every((s) => s === '')) {
      table.rows.pop();
      table.numeric.pop();
    }
    for (const m of (ws['!merges'] as Range[] | undefined) ?? []) {
      if (m.s.r <= lastRow && m.s.c <= lastCol) table.merges.push({ r: m.s.r, c: m.s.c, rs: m.e.r - m.s.r + 1, cs: m.e.c - m.s.c + 1 });
    }
    const cols = (ws['!cols'] as (ColInfo | undefined)[] | undefined) ?? [];
    for (let c = 0; c <= lastCol; c++) table.widths.push(colWidth(cols[c]));
  }
  return { sheets, truncated };
}

/** Column letters: A … Z, AA, AB, … */
export function columnName(index: number): string {
  let n = index + 1;
  let out = '';
  while (n > 0) {
    const d = (n - 1) % 26;
    out = String.fromCharCode(65 + d) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}
