// Workbooks as grids: the visible sheets as tabs, column letters and row
// numbers, merged cells spanned, numbers right-aligned, rows added in steps.
// The workbook is read in the preview worker. The page's roving focus moves
// between the tabs by arrow keys; Enter or Space shows the sheet.
import { useMemo, useState } from 'react';
import { t } from '../../shell/lang';
import { usePreviewLoad } from './load';
import { memoPreview, type PreviewSource } from './source';
import { columnName, type SheetData, type SheetTable } from './sheet';
import { runInWorker } from './worker';
import { NoPreview, PreviewLoading, useFailWhen, type ViewerProps } from './viewers';

const FIRST_ROWS = 300;
const MORE_ROWS = 900;
const COL_DEFAULT = 80;
const COL_MAX = 400;
/** A workbook that takes longer than this to read is given up: the pane moves on. */
export const SHEET_TIME_MS = 30_000;

/** Runs a worker job that is stopped when the viewer goes or the time is up. */
export function timedJob<T>(signal: AbortSignal, ms: number, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const stop = new AbortController();
  const onAbort = () => stop.abort();
  signal.addEventListener('abort', onAbort, { once: true });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      stop.abort();
      reject(new Error('timeout'));
    }, ms);
  });
  return Promise.race([run(stop.signal), late]).finally(() => {
    clearTimeout(timer);
    signal.removeEventListener('abort', onAbort);
  });
}

function sheetOf(source: PreviewSource, signal: AbortSignal): Promise<SheetData | null> {
  return memoPreview(`sheet|${source.key}`, async () => {
    const bytes = await source.bytes();
    if (!bytes) return null;
    const data = await timedJob(signal, SHEET_TIME_MS, (s) => runInWorker<SheetData>({ task: 'sheet' }, bytes, s));
    return data.sheets.length ? data : null;
  });
}

/** For each shown cell: its spans when it starts a merge, 'covered' when a merge hides it. */
function mergeMap(sheet: SheetTable): Map<string, { rs: number; cs: number } | 'covered'> {
  const out = new Map<string, { rs: number; cs: number } | 'covered'>();
  for (const m of sheet.merges) {
    for (let r = m.r; r < m.r + m.rs && r < sheet.rows.length; r++) {
      for (let c = m.c; c < m.c + m.cs; c++) out.set(`${r},${c}`, 'covered');
    }
    out.set(`${m.r},${m.c}`, { rs: m.rs, cs: m.cs });
  }
  return out;
}

function Grid({ sheet }: { sheet: SheetTable }) {
  const [shown, setShown] = useState(FIRST_ROWS);
  const merges = useMemo(() => mergeMap(sheet), [sheet]);
  const cols = sheet.rows.reduce((n, r) => Math.max(n, r.length), 0);
  if (!sheet.rows.length || !cols) return <p className="pv-caption pv-sheet-empty">{t('vorschau.emptySheet')}</p>;
  const rows = sheet.rows.slice(0, shown);
  const more = Math.min(MORE_ROWS, sheet.rows.length - rows.length);
  const widths = Array.from({ length: cols }, (_, c) => {
    const w = sheet.widths[c];
    return w === 0 ? 0 : Math.min(COL_MAX, w ?? COL_DEFAULT);
  });
  return (
    <>
      <div className="pv-table-box pv-sheet-box" tabIndex={0} role="region" aria-label={sheet.name}>
        <table className="pv-table pv-sheet">
          <colgroup>
            <col style={{ width: 40 }} />
            {widths.map((w, c) => (
              <col key={c} style={{ width: w, ...(w === 0 ? { visibility: 'collapse' as const } : {}) }} />
            ))}
          </colgroup>
          <thead>
            <tr>
              <td className="pv-sheet-corner" />
              {widths.map((w, c) => (
                <th key={c} scope="col" className={w === 0 ? 'is-hidden' : undefined}>
                  {columnName(c)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, r) => (
              <tr key={r}>
                <th scope="row" className="pv-sheet-row">
                  {r + 1}
                </th>
                {widths.map((w, c) => {
                  const m = merges.get(`${r},${c}`);
                  if (m === 'covered') return null;
                  const cls = [sheet.numeric[r]?.[c] ? 'is-num' : '', w === 0 ? 'is-hidden' : ''].filter(Boolean).join(' ');
                  return (
                    <td key={c} className={cls || undefined} rowSpan={m && m.rs > 1 ? Math.min(m.rs, rows.length - r) : undefined} colSpan={m && m.cs > 1 ? m.cs : undefined}>
                      {row[c] ?? ''}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {more > 0 && (
        <div className="pv-tools">
          <button type="button" className="fv-btn" onClick={() => setShown((n) => n + MORE_ROWS)}>
            {t('vorschau.moreRows', { count: more })}
          </button>
        </div>
      )}
    </>
  );
}

export default function SheetView({ source, full, fail }: ViewerProps) {
  const load = usePreviewLoad(`sheet|${source.key}`, (signal) => sheetOf(source, signal));
  const data = load.state === 'ok' ? load.value : null;
  const visible = useMemo(() => (data ? data.sheets.filter((s) => !s.hidden) : []), [data]);
  const [chosen, setChosen] = useState(0);
  useFailWhen(load.state === 'error' || (!!data && !visible.length), fail);
  if (load.state === 'error' || (data && !visible.length)) return <NoPreview name={source.name} />;
  if (!data) return <PreviewLoading />;
  const at = Math.min(chosen, visible.length - 1);
  const sheet = visible[at];
  const cut = sheet.totalRows > sheet.rows.length || sheet.totalCols > (sheet.rows[0]?.length ?? 0);
  return (
    <div className={`pv-sheetview${full ? ' is-full' : ''}`}>
      <div className="pv-tools">
        {visible.length > 1 && (
          <div role="tablist" aria-label={source.name} className="pv-sheet-tabs">
            {visible.map((s, i) => (
              <button
                key={`${s.name}|${i}`}
                type="button"
                role="tab"
                className="fv-btn"
                aria-selected={i === at}
                tabIndex={i === at ? 0 : -1}
                onClick={() => setChosen(i)}
              >
                {s.name}
              </button>
            ))}
          </div>
        )}
        {cut && sheet.rows.length > 0 && (
          <span className="pv-caption pv-sheet-size" title={t('vorschau.sheetSize', { rows: sheet.totalRows, cols: sheet.totalCols })}>
            {sheet.totalRows} × {sheet.totalCols}
          </span>
        )}
      </div>
      <div role={visible.length > 1 ? 'tabpanel' : undefined} aria-label={sheet.name} className="pv-sheet-panel">
        <Grid key={`${at}|${sheet.name}`} sheet={sheet} />
      </div>
    </div>
  );
}
