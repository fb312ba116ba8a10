// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { registerFilesViewMessages } from '../view/messages';
import SheetView from './SheetView';
import { clearPreviewMemo, nestedSource } from './source';
import type { SheetData, SheetTable } from './sheet';

const answer = vi.hoisted(() => ({ value: null as unknown }));
vi.mock('./worker', () => ({
  PreviewCancelled: class extends Error {},
  runInWorker: vi.fn(async (job: { task: string }) => {
    if (job.task !== 'sheet') throw new Error('unknown');
    if (answer.value instanceof Error) throw answer.value;
    return answer.value;
  }),
}));

registerFilesViewMessages();

const table = (name: string, rows: string[][], over: Partial<SheetTable> = {}): SheetTable => ({
  name,
  hidden: false,
  rows,
  numeric: rows.map((r) => r.map((c) => /^\d+$/.test(c))),
  merges: [],
  widths: [],
  totalRows: rows.length,
  totalCols: rows[0]?.length ?? 0,
  ...over,
});

const book = (...sheets: SheetTable[]): SheetData => ({ sheets, truncated: false });
const show = (fail = vi.fn()) => {
  render(<SheetView source={nestedSource('Punkte.xlsx', new Uint8Array([0x50, 0x4b]))} kind="sheet" full={false} fail={fail} />);
  return fail;
};

beforeEach(() => {
  clearPreviewMemo();
});
afterEach(cleanup);

it('opens at the first visible sheet, lists only visible ones as tabs and moves between them by keyboard', async () => {
  answer.value = book(table('Intern', [['geheim']], { hidden: true }), table('Punkte', [['Punkt', 'Ost'], ['1', '100']]), table('Leer', []));
  show();
  const tabs = await screen.findAllByRole('tab');
  expect(tabs.map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([
    ['Punkte', 'true'],
    ['Leer', 'false'],
  ]);
  expect(screen.queryByText('geheim')).toBeNull();
  const grid = screen.getByRole('region', { name: 'Punkte' });
  // Column letters, row numbers, and numbers right-aligned.
  expect(within(grid).getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['A', 'B']);
  expect(within(grid).getByText('100').className).toContain('is-num');
  expect(within(grid).getByText('Ost').className).not.toContain('is-num');
  const user = userEvent.setup();
  await user.tab();
  expect(document.activeElement).toBe(tabs[0]);
  await user.keyboard('{ArrowRight}');
  expect(document.activeElement?.textContent).toBe('Leer');
  await user.keyboard('{Enter}');
  expect(screen.getByRole('tab', { name: 'Leer' }).getAttribute('aria-selected')).toBe('true');
  expect(screen.getByText('Leeres Blatt')).toBeTruthy();
  await user.keyboard('{ArrowRight}');
  expect(document.activeElement?.textContent).toBe('Punkte');
});

it('spans merged cells and leaves out the cells they cover', async () => {
  answer.value = book(table('Punkte', [['Grenzpunkte', '', ''], ['1', '2', '3']], { merges: [{ r: 0, c: 0, rs: 1, cs: 3 }] }));
  show();
  const title = await screen.findByText('Grenzpunkte');
  expect(title.getAttribute('colspan')).toBe('3');
  expect(title.closest('tr')!.querySelectorAll('td')).toHaveLength(1);
});

it('shows 300 rows, adds 900 on request, and names the size of a sheet larger than shown', async () => {
  const rows = Array.from({ length: 2000 }, (_, i) => [`z${i + 1}`]);
  answer.value = book(table('Lang', rows, { totalRows: 2500, totalCols: 1 }));
  show();
  const size = await screen.findByText('2500 × 1');
  expect(size.getAttribute('title')).toBe('Das Blatt hat 2500 Zeilen und 1 Spalten; gezeigt wird der Anfang');
  const body = () => screen.getByRole('region', { name: 'Lang' }).querySelectorAll('tbody tr');
  expect(body()).toHaveLength(300);
  await userEvent.click(screen.getByRole('button', { name: '900 weitere Zeilen zeigen' }));
  expect(body()).toHaveLength(1200);
  // The last step adds only what is left.
  await userEvent.click(screen.getByRole('button', { name: '800 weitere Zeilen zeigen' }));
  expect(body()).toHaveLength(2000);
  expect(screen.queryByRole('button', { name: /weitere Zeilen/ })).toBeNull();
});

it.each([
  ['the worker fails', new Error('not a workbook')],
  ['no sheet is visible', book(table('Intern', [['x']], { hidden: true }))],
  ['the workbook has no sheet', book()],
])('hands on to the next stage when %s', async (_l, value) => {
  answer.value = value;
  const fail = show();
  await waitFor(() => expect(fail).toHaveBeenCalledTimes(1));
});
