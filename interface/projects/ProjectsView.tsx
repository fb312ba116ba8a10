// The company's projects: a sortable table, a board by status, or on narrow
// screens a list grouped by status; with status filter, search, time
// activities, pins, archive and the callouts for folders that are no project
// yet and for project folders that vanished.
import { memo, startTransition, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { ArrowDown, ArrowUp, Filter, MoreHorizontal, Pause, Play, Plus, Search } from 'lucide-react';
import { Avatar, AvatarStack, Button, ColorDot, EmptyPlaceholder, IconButton, ProgressBar, ProjectIcon, Segmented, useNarrow, useNow } from '../kit/primitives';
import { MenuButton, useMenu, type MenuEntries } from '../kit/menu';
import { applySelection, EMPTY_SELECTION, keepSelection, selectionModifiers, type Selection } from '../kit/selection';
import { openDialog } from '../kit/shellLinks';
import { mutate, useSelect } from '../state/core/store';
import { useAccountPref } from '../state/core/accountPrefs';
import { formatDate, formatDuration, formatWhen } from '../state/core/format';
import type { AppState, Project } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { kindLabel } from '../state/domain/workflow/workflow';
import { hasSetupRight } from '../state/domain/setup/rights';
import { mainStorage } from '../state/domain/setup/setup';
import { fitWidth, onlyFilesDiffer, PaneDivider, useColumnWidths, useTreeBesideFiles, scanProjectFolders, type ColumnSpec } from '../layout/frame';
import { useRowWindow } from './rowWindow';
import { useActivityRunning } from '../shell/notices/activities';
import { localeTag, t, useLang } from '../shell/lang';
import { navigate } from '../shell/navigation';
import { inChrome, overlayOpen } from '../shell/page';
import { registerProjectsMessages } from './messages';
import { holdTurns, LATER_FROM } from '../kit/later';
import { nextTask } from '../state/core/backgroundPause';
import { runSliced } from '../state/core/snapshot';
import { skeletonTree } from '../layout/frame';
import {
  buildRows, rowSteps, DEFAULT_FILTER, DEFAULT_SORT, filterRows, GROUP_COLORS, GROUPS, groupCounts, nextSort, sortRows,
  type Group, type Row, type Sort, type SortKey,
} from './viewModel';
import { groupLabel, projectMenu, runningOn, selectionMenu, toggleActivity } from './projectActions';
import { FoldersCallout, NoProjects, OneDriveRootCallout, OutsideCallout, UnreadableCallout, VanishedCallout } from './projectCallouts';
import { dateVariables, deadlineLabel, setDeadlineVariable } from '../state/domain/projects/deadline';
import './projects.css';

registerProjectsMessages();

const ROW_HEIGHT = 37;
const WINDOW_FROM = 150;

const firstName = (name: string | undefined) => (name ?? '').trim().split(/\s+/)[0] ?? '';

function SortHeader({ k, label, sort, onSort, className, handle }: { k: SortKey; label: string; sort: Sort; onSort: (k: SortKey) => void; className?: string; handle?: ReactNode }) {
  const on = sort.key === k;
  return (
    <div role="columnheader" className={`pv-th ${className ?? ''}`} aria-sort={on ? (sort.dir === 1 ? 'ascending' : 'descending') : 'none'}>
      <button type="button" className="pv-sort" onClick={() => onSort(k)}>
        {label}
        {on && (sort.dir === 1 ? <ArrowUp size={12} aria-hidden="true" /> : <ArrowDown size={12} aria-hidden="true" />)}
      </button>
      {handle}
    </div>
  );
}

// The table's resizable columns; the name column's width is its least, it takes the spare width beside the others.
const COLUMNS = {
  name: { width: 180, min: 140, max: 900 },
  number: { width: 64, min: 48, max: 200 },
  status: { width: 112, min: 56, max: 280 },
  progress: { width: 96, min: 60, max: 280 },
  open: { width: 48, min: 40, max: 160 },
  lead: { width: 96, min: 48, max: 260 },
  team: { width: 72, min: 40, max: 200 },
  due: { width: 88, min: 64, max: 200 },
  time: { width: 60, min: 48, max: 160 },
  activity: { width: 72, min: 48, max: 200 },
} satisfies Record<string, ColumnSpec>;
type Column = keyof typeof COLUMNS;
const ACTIONS_WIDTH = 60;
const COLUMN_GAP = 8;
const ROW_PADDING = 24 + 8;

function useTableColumns(table: { current: HTMLElement | null }) {
  const [widths, setWidth] = useColumnWidths('projects-table', COLUMNS);
  const columns = Object.keys(COLUMNS) as Column[];
  const template = [`minmax(${widths.name}px, 1fr)`, ...columns.slice(1).map((c) => `${widths[c]}px`), `${ACTIONS_WIDTH}px`].join(' ');
  const least = columns.reduce((sum, c) => sum + widths[c], ACTIONS_WIDTH) + COLUMN_GAP * columns.length + ROW_PADDING;
  const handle = (column: Column, label: string) => (
    <PaneDivider
      className="app-col-handle"
      label={t('shell.columnWidth', { column: label })}
      value={widths[column]}
      min={COLUMNS[column].min}
      max={COLUMNS[column].max}
      onChange={(w) => setWidth(column, w)}
      // A double click fits the column to its widest cell.
      onReset={() => setWidth(column, fitWidth(table.current, `.pv-body .pv-td.pv-${column}`) ?? COLUMNS[column].width)}
    />
  );
  return { style: { ['--pv-cols' as string]: template, minWidth: least }, handle };
}

function OpenCell({ s, row }: { s: AppState; row: Row }) {
  const o = row.open;
  if (!o.total && !o.waiting) return <span className="pv-muted">—</span>;
  const tip = t('projects.tasksEmailsWaiting', { tasks: o.tasks, mails: o.mails, events: o.events, label: kindLabel(s, 'waiting'), waiting: o.waiting });
  return (
    <span data-tip={tip} aria-label={tip}>
      {o.total}
      {o.waiting > 0 && <span className="pv-muted"> +{o.waiting}</span>}
    </span>
  );
}

function dueLate(row: Row, today: string) {
  return !!row.due && row.due < today && row.group !== 'done';
}

// A row draws again only when its props change: scrolling the window of rows mounts the new ones
// and leaves the others as they are.
const TableRow = memo(function TableRow({ s, row, selected, today, onClick, onMenu, onKey, top }: {
  s: AppState; row: Row; selected: boolean; today: string; top?: number;
  onClick: (e: ReactMouseEvent, id: string) => void; onMenu: (e: ReactMouseEvent | ReactKeyboardEvent, id: string) => void; onKey: (e: ReactKeyboardEvent, id: string) => void;
}) {
  // Its texts follow the interface language, which no prop carries.
  useLang();
  const p = row.project;
  const lead = s.people.find((x) => x.id === p.ownerId);
  const team = p.memberIds.map((id) => s.people.find((x) => x.id === id)).filter((x): x is NonNullable<typeof x> => !!x);
  const running = runningOn(s, p.id);
  const status = groupLabel(s, row.group);
  return (
    <div
      role="row"
      tabIndex={0}
      aria-selected={selected}
      data-project-id={p.id}
      className={`pv-tr${selected ? ' is-selected' : ''}`}
      style={top !== undefined ? { position: 'absolute', top, left: 0, right: 0 } : undefined}
      onClick={(e) => onClick(e, p.id)}
      onContextMenu={(e) => onMenu(e, p.id)}
      onKeyDown={(e) => onKey(e, p.id)}
    >
      <div role="gridcell" className="pv-td pv-name">
        <ProjectIcon project={p} size={16} />
        <span className="pv-ellipsis">{projectTitle(p)}</span>
      </div>
      <div role="gridcell" className="pv-td pv-number">{p.number || <span className="pv-muted">—</span>}</div>
      <div role="gridcell" className="pv-td pv-status" title={status}>
        <ColorDot color={GROUP_COLORS[row.group]} /> <span className="pv-ellipsis">{status}</span>
      </div>
      <div role="gridcell" className="pv-td pv-progress">
        {row.progress.percent === null ? <span className="pv-muted">—</span> : (
          <>
            <ProgressBar percent={row.progress.percent} label={`${row.progress.percent} %`} />
            <span className="pv-pct">{row.progress.percent} %</span>
          </>
        )}
      </div>
      <div role="gridcell" className="pv-td pv-open"><OpenCell s={s} row={row} /></div>
      <div role="gridcell" className="pv-td pv-lead">
        {lead ? <><Avatar person={lead} size={20} /> <span className="pv-ellipsis">{firstName(lead.name)}</span></> : <span className="pv-muted">—</span>}
      </div>
      <div role="gridcell" className="pv-td pv-team">{team.length ? <AvatarStack people={team} size={20} max={3} /> : <span className="pv-muted">—</span>}</div>
      <div role="gridcell" className={`pv-td pv-due${dueLate(row, today) ? ' is-late' : ''}`}>{row.due ? formatDate(row.due, { year: true }) : <span className="pv-muted">—</span>}</div>
      <div role="gridcell" className="pv-td pv-time">{row.timeMs ? formatDuration(row.timeMs) : <span className="pv-muted">—</span>}</div>
      <div role="gridcell" className="pv-td pv-activity">{row.activity ? formatWhen(row.activity) : <span className="pv-muted">—</span>}</div>
      <div role="gridcell" className="pv-td pv-actions" onClick={(e) => e.stopPropagation()}>
        <IconButton
          small
          icon={running ? <Pause size={14} /> : <Play size={14} />}
          label={t(running ? 'common.pauseActivity' : 'common.startActivity')}
          on={running}
          onClick={() => toggleActivity(p.id)}
        />
        <MenuButton className="app-icon-btn is-small" label={t('common.menu')} entries={() => projectMenu(p.id)}>
          <MoreHorizontal size={14} aria-hidden="true" />
        </MenuButton>
      </div>
    </div>
  );
});

function deadlineHeader(s: AppState): string {
  return deadlineLabel(s) ?? t('projects.due');
}

function Table({ s, rows, sort, onSort, selection, today, onClick, onMenu, onKey }: {
  s: AppState; rows: readonly Row[]; sort: Sort; onSort: (k: SortKey) => void; selection: Selection; today: string;
  onClick: (e: ReactMouseEvent, id: string) => void; onMenu: (e: ReactMouseEvent | ReactKeyboardEvent, id: string) => void; onKey: (e: ReactKeyboardEvent, id: string) => void;
}) {
  const { ref, range } = useRowWindow(rows, ROW_HEIGHT, WINDOW_FROM);
  const dueMenu = useMenu();
  const windowed = rows.length > WINDOW_FROM;
  const chosen = new Set(selection.ids);
  const tableRef = useRef<HTMLDivElement | null>(null);
  const { style, handle } = useTableColumns(tableRef);
  return (
    <div className="pv-table-wrap" ref={ref}>
      <div ref={tableRef} role="grid" className="pv-grid" style={style} aria-label={t('common.projects')} aria-rowcount={rows.length + 1} aria-multiselectable="true">
        <div role="row" className="pv-tr pv-head">
          <SortHeader k="name" label={t('common.name')} sort={sort} onSort={onSort} className="pv-name" handle={handle('name', t('common.name'))} />
          <SortHeader k="number" label={t('projects.numberHeader')} sort={sort} onSort={onSort} className="pv-number" handle={handle('number', t('projects.numberHeader'))} />
          <div role="columnheader" className="pv-th pv-status">{t('common.status')}{handle('status', t('common.status'))}</div>
          <SortHeader k="progress" label={t('common.progress')} sort={sort} onSort={onSort} className="pv-progress" handle={handle('progress', t('common.progress'))} />
          <SortHeader k="open" label={t('projects.openHeader')} sort={sort} onSort={onSort} className="pv-open" handle={handle('open', t('projects.openHeader'))} />
          <div role="columnheader" className="pv-th pv-lead">{t('common.projectLead')}{handle('lead', t('common.projectLead'))}</div>
          <div role="columnheader" className="pv-th pv-team">{t('common.team')}{handle('team', t('common.team'))}</div>
          <div
            className="pv-th-wrap pv-due"
            onContextMenu={(e) =>
              dueMenu.openAt(e, () => {
                const setKey = (key: string | null) => mutate(t('presets.deadlineChanged'), (d) => setDeadlineVariable(d, key));
                return [{ label: t('presets.firstDate'), onSelect: () => setKey(null) }, ...dateVariables(s).map(({ key: k }) => ({ label: k, checked: s.setup?.deadlineVariable === k, onSelect: () => setKey(k) }))];
              })
            }
          >
            <SortHeader k="due" label={deadlineHeader(s)} sort={sort} onSort={onSort} className="pv-due" handle={handle('due', deadlineHeader(s))} />
          </div>
          <SortHeader k="time" label={t('common.time')} sort={sort} onSort={onSort} className="pv-time" handle={handle('time', t('common.time'))} />
          <SortHeader k="activity" label={t('projects.activity')} sort={sort} onSort={onSort} className="pv-activity" handle={handle('activity', t('projects.activity'))} />
          <div role="columnheader" className="pv-th pv-actions"><span className="sr-only">{t('common.actions')}</span></div>
        </div>
        <div className="pv-body" style={windowed ? { position: 'relative', height: rows.length * ROW_HEIGHT } : undefined}>
          {rows.slice(range.from, range.to).map((row, i) => (
            <TableRow
              key={row.project.id}
              s={s}
              row={row}
              today={today}
              top={windowed ? (range.from + i) * ROW_HEIGHT : undefined}
              selected={chosen.has(row.project.id)}
              onClick={onClick}
              onMenu={onMenu}
              onKey={onKey}
            />
          ))}
        </div>
      </div>
      {dueMenu.element}
    </div>
  );
}

function Board({ s, rows, groups, onClick, onMenu, onKey }: {
  s: AppState; rows: readonly Row[]; groups: readonly Group[];
  onClick: (e: ReactMouseEvent, id: string) => void; onMenu: (e: ReactMouseEvent | ReactKeyboardEvent, id: string) => void; onKey: (e: ReactKeyboardEvent, id: string) => void;
}) {
  return (
    <div className="pv-board">
      {groups.map((g) => {
        const list = rows.filter((r) => r.group === g);
        return (
          <section key={g} className="pv-column" aria-label={groupLabel(s, g)}>
            <h2 className="pv-column-head"><ColorDot color={GROUP_COLORS[g]} /> {groupLabel(s, g)} <span className="pv-muted">{list.length}</span></h2>
            {list.map((r) => {
              const lead = s.people.find((x) => x.id === r.project.ownerId);
              return (
                <div key={r.project.id} role="button" tabIndex={0} className="pv-card" data-project-id={r.project.id} onClick={(e) => onClick(e, r.project.id)} onContextMenu={(e) => onMenu(e, r.project.id)} onKeyDown={(e) => onKey(e, r.project.id)}>
                  <div className="pv-card-title"><ProjectIcon project={r.project} size={16} /> <span className="pv-ellipsis">{projectTitle(r.project)}</span></div>
                  <div className="pv-muted">{r.project.number || '—'}{r.open.total > 0 && t('projects.open', { total: r.open.total })}</div>
                  {r.progress.percent !== null && <div className="pv-card-progress"><ProgressBar percent={r.progress.percent} label={`${r.progress.percent} %`} /> <span className="pv-pct">{r.progress.percent} %</span></div>}
                  {lead && <div className="pv-card-lead"><Avatar person={lead} size={18} /> {lead.name}</div>}
                </div>
              );
            })}
          </section>
        );
      })}
    </div>
  );
}

function NarrowList({ s, rows, groups, onClick, onMenu, onKey }: {
  s: AppState; rows: readonly Row[]; groups: readonly Group[];
  onClick: (e: ReactMouseEvent, id: string) => void; onMenu: (e: ReactMouseEvent | ReactKeyboardEvent, id: string) => void; onKey: (e: ReactKeyboardEvent, id: string) => void;
}) {
  return (
    <div className="pv-narrow">
      {groups.map((g) => {
        const list = rows.filter((r) => r.group === g);
        if (!list.length) return null;
        return (
          <section key={g} aria-label={groupLabel(s, g)}>
            <h2 className="pv-group-head"><ColorDot color={GROUP_COLORS[g]} /> {groupLabel(s, g)} <span className="pv-muted">{list.length}</span></h2>
            {list.map((r) => {
              const lead = s.people.find((x) => x.id === r.project.ownerId);
              return (
                <div key={r.project.id} role="button" tabIndex={0} className="pv-nrow" data-project-id={r.project.id} onClick={(e) => onClick(e, r.project.id)} onContextMenu={(e) => onMenu(e, r.project.id)} onKeyDown={(e) => onKey(e, r.project.id)}>
                  <span className="pv-tile"><ProjectIcon project={r.project} size={18} /></span>
                  <span className="pv-nrow-text">
                    <span className="pv-ellipsis pv-nrow-name">{projectTitle(r.project)}</span>
                    <span className="pv-muted pv-ellipsis">
                      {lead ? lead.name : t('mobil3.fromFolder')}
                      {r.open.total > 0 && ` · ${t('mobil3.openCount', { count: r.open.total })}`}
                    </span>
                    {r.progress.percent !== null && <ProgressBar percent={r.progress.percent} height={2} label={`${r.progress.percent} %`} />}
                  </span>
                  <span className="pv-muted pv-nrow-number">{r.project.number || '—'}</span>
                </div>
              );
            })}
          </section>
        );
      })}
    </div>
  );
}

/**
 * A click opens the project; the second click of a double click then lands on
 * the project's page and would select the words under it, across the page.
 */
function keepDoubleClickFromSelecting(): void {
  const stop = (e: MouseEvent) => {
    if (e.detail > 1) e.preventDefault();
  };
  document.addEventListener('mousedown', stop, true);
  setTimeout(() => document.removeEventListener('mousedown', stop, true), 600);
}

/** A first render of the view that starts within this of the last rows' takes them. */
const ROWS_REUSE_MS = 30_000;
let lastRows: { tree: AppState; now: number; rows: Row[] } | null = null;

/**
 * The rows, kept beyond a render. On the large set they take long to build,
 * and React throws away a first render that a change of the tree overtook
 * before it was shown: with the file mirror's commits coming several a
 * minute, a view that built its rows afresh on every try never appeared.
 */
function keptRows(tree: AppState, now: number): Row[] | null {
  const kept = lastRows;
  return kept && (kept.tree === tree || onlyFilesDiffer(kept.tree, tree)) && Math.abs(now - kept.now) < ROWS_REUSE_MS ? kept.rows : null;
}

function rowsOf(tree: AppState, now: number): Row[] {
  const kept = keptRows(tree, now);
  if (kept) return kept;
  const rows = buildRows(tree, now);
  lastRows = { tree, now, rows };
  return rows;
}

/** How long a render may build a large company's rows before it hands the rest to slices. */
const RENDER_ROWS_MS = 8;

/**
 * A large company's rows, as far as they come within RENDER_ROWS_MS: the rows when they are done
 * (the counts they read are mostly kept from the start's idle time), else the rest of their steps.
 */
function rowsWithin(tree: AppState, now: number): Row[] | Generator<void, Row[]> {
  const steps = rowSteps(tree, now);
  const until = performance.now() + RENDER_ROWS_MS;
  for (;;) {
    const step = steps.next();
    if (step.done) {
      lastRows = { tree, now, rows: step.value };
      return step.value;
    }
    if (performance.now() >= until) return steps;
  }
}

/**
 * The rows of the view. A large company's first rows of a mount that do not come within a render's
 * share are built in slices beside the page's other tasks while the view's toolbar already stands
 * (null until then); later changes of the tree build them again at once.
 */
export function useRows(tree: AppState, now: number): Row[] | null {
  const [built, setBuilt] = useState(false);
  const kept = keptRows(tree, now);
  const large = !kept && !built && tree.projects.length > LATER_FROM;
  const first = useMemo(() => (large ? rowsWithin(tree, now) : null), [large, tree, now]);
  const rest = first && !Array.isArray(first) ? first : null;
  useEffect(() => {
    if (!rest) return;
    let live = true;
    // The sidebar's list and the time bar wait: drawn meanwhile, they held the first rows back.
    const release = holdTurns();
    // The steps stop with the effect: a later run of it goes on with the same steps.
    const whileLive = function* (): Generator<void, Row[] | null> {
      for (;;) {
        if (!live) return null;
        const step = rest.next();
        if (step.done) return step.value;
        yield;
      }
    };
    void runSliced(whileLive(), nextTask)
      .then((rows) => {
        if (!live || !rows) return;
        lastRows = { tree, now, rows };
        startTransition(() => setBuilt(true));
      })
      .finally(release);
    return () => {
      live = false;
      release();
    };
  }, [rest, tree, now]);
  if (kept) return kept;
  if (Array.isArray(first)) return first;
  return large ? null : rowsOf(tree, now);
}

export default function ProjectsView() {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const narrow = useNarrow();
  const now = useNow(60_000);
  const [mode, setMode] = useAccountPref<'table' | 'board'>('drovanta:projects-view', 'table');
  const [sort, setSort] = useAccountPref<Sort>('projects:sort', DEFAULT_SORT);
  const [groups, setGroups] = useState<readonly Group[]>(DEFAULT_FILTER);
  const [query, setQuery] = useState('');
  const [searchOpen, setSearchOpen] = useState(false);
  const [selection, setSelection] = useState<Selection>(EMPTY_SELECTION);
  const menu = useMenu();
  const today = useMemo(() => {
    const d = new Date(now);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  }, [now]);

  // The rows read no files: the file mirror's many files-only commits keep them.
  const rowsTree = useTreeBesideFiles(s);
  const built = useRows(rowsTree, now.getTime());
  const all = useMemo(() => built ?? [], [built]);
  const counts = useMemo(() => groupCounts(all), [all]);
  const shownGroups = GROUPS.filter((g) => groups.includes(g));
  // The typed text and the header stand at once; the rows follow in a render that gives the
  // thread back between rows, since a new order or filter mounts a whole window of them.
  const shownQuery = useDeferredValue(query);
  const shownSort = useDeferredValue(sort);
  const rows = useMemo(() => sortRows(filterRows(all, new Set(groups), shownQuery), shownSort, localeTag()), [all, groups, shownQuery, shownSort]);
  const visible = useMemo(() => rows.map((r) => r.project.id), [rows]);

  useEffect(() => setSelection((sel) => keepSelection(sel, visible)), [visible]);

  // Folders of a newly chosen main storage become projects without waiting for the next periodic scan.
  const main = mainStorage(s);
  const mainKey = `${main.kind}|${main.url ?? ''}|${main.path ?? ''}`;
  useEffect(() => void scanProjectFolders().catch(() => {}), [mainKey]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (target?.closest('input, textarea, [contenteditable="true"]') || overlayOpen() || inChrome(e)) return;
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === 'a') {
        e.preventDefault();
        setSelection({ ids: [...visible], anchor: visible[0] ?? null, cursor: visible[visible.length - 1] ?? null });
      } else if (e.key === 'Escape') {
        setSelection((sel) => (sel.ids.length ? EMPTY_SELECTION : sel));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [visible]);

  const onClick = useCallback(
    (e: ReactMouseEvent, id: string) => {
      const m = selectionModifiers(e);
      if (!narrow && (m.toggle || m.range)) {
        setSelection((sel) => applySelection(sel, id, visible, m));
        return;
      }
      setSelection(EMPTY_SELECTION);
      keepDoubleClickFromSelecting();
      navigate({ projectId: id, scope: 'company' });
    },
    [narrow, visible],
  );
  const openMenuAt = menu.openAt;
  const onMenu = useCallback(
    (e: ReactMouseEvent | ReactKeyboardEvent, id: string) => {
      if (selection.ids.length > 1 && selection.ids.includes(id)) {
        const ids = selection.ids;
        openMenuAt(e as ReactMouseEvent, () => selectionMenu(ids, () => setSelection(EMPTY_SELECTION)));
      } else openMenuAt(e as ReactMouseEvent, () => projectMenu(id));
    },
    // The menu's own object is new in every render: the rows would all draw again with each.
    [openMenuAt, selection],
  );
  const onKey = useCallback(
    (e: ReactKeyboardEvent, id: string) => {
      if (e.target !== e.currentTarget) return;
      if (e.key === 'Enter') {
        e.preventDefault();
        navigate({ projectId: id, scope: 'company' });
      } else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
        onMenu(e, id);
      } else if (e.key === ' ') {
        e.preventDefault();
        setSelection((sel) => applySelection(sel, id, visible, { toggle: true, range: false }));
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const rowsEls = [...(e.currentTarget.parentElement?.querySelectorAll<HTMLElement>('[data-project-id]') ?? [])];
        const at = rowsEls.indexOf(e.currentTarget as HTMLElement);
        rowsEls[at + (e.key === 'ArrowDown' ? 1 : -1)]?.focus();
      }
    },
    [onMenu, visible],
  );

  const filterEntries = (): MenuEntries =>
    GROUPS.map((g) => ({
      label: `${groupLabel(s, g)} (${counts[g]})`,
      checked: groups.includes(g),
      keepOpen: true,
      onSelect: () => setGroups((cur) => (cur.includes(g) ? cur.filter((x) => x !== g) : [...cur, g])),
    }));
  const moreEntries = (): MenuEntries => [
    { label: t('presets.title'), opens: true, onSelect: () => openDialog({ type: 'company-preset' }) },
    { label: t('common.templates'), onSelect: () => navigate({ scope: 'company', projectId: null, tab: 'templates' }) },
  ];

  const canCreate = hasSetupRight(s, 'createProjects');
  const reading = useActivityRunning('projects');
  const filterText = shownGroups.length === GROUPS.length ? t('common.all') : shownGroups.map((g) => groupLabel(s, g)).join(', ') || t('projects.statusFilter');
  const showSearch = !narrow || searchOpen || query;

  let body;
  if (!built) {
    body = skeletonTree(10, t('common.projects'));
  } else if (!s.projects.length) {
    body = <NoProjects s={s} reading={reading} canCreate={canCreate} />;
  } else if (!rows.length) {
    body = <EmptyPlaceholder><p>{t('common.noResults')}</p></EmptyPlaceholder>;
  } else if (narrow) {
    body = <NarrowList s={s} rows={rows} groups={shownGroups} onClick={onClick} onMenu={onMenu} onKey={onKey} />;
  } else if (mode === 'board') {
    body = <Board s={s} rows={rows} groups={shownGroups} onClick={onClick} onMenu={onMenu} onKey={onKey} />;
  } else {
    // The tree apart from files-only changes: a filing's many changes do not draw the rows again.
    body = <Table s={rowsTree} rows={rows} sort={sort} onSort={(k) => setSort(nextSort(sort, k))} selection={selection} today={today} onClick={onClick} onMenu={onMenu} onKey={onKey} />;
  }

  return (
    <div className="pv" data-view="projects">
      <div className="pv-toolbar" role="toolbar" aria-label={t('common.projects')}>
        {showSearch ? (
          <label className="pv-search">
            <Search size={14} aria-hidden="true" />
            <input
              className="app-input"
              type="search"
              value={query}
              placeholder={t('common.search')}
              aria-label={t('projects.searchProjects')}
              autoFocus={narrow && searchOpen}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Escape' && query) {
                  e.stopPropagation();
                  setQuery('');
                }
              }}
            />
          </label>
        ) : (
          <IconButton icon={<Search size={16} />} label={t('common.search')} onClick={() => setSearchOpen(true)} />
        )}
        <MenuButton className="app-btn pv-filter" label={filterText} tip={t('projects.statusFilter')} entries={filterEntries}>
          <Filter size={14} aria-hidden="true" /> <span className="pv-ellipsis">{filterText}</span>
        </MenuButton>
        <span className="pv-grow" />
        {!narrow && (
          <Segmented value={mode} onChange={setMode} label={t('projects.viewMode')} options={[{ value: 'table', label: t('projects.table') }, { value: 'board', label: t('projects.board') }]} />
        )}
        <MenuButton label={t('common.more')} entries={moreEntries}>
          <MoreHorizontal size={16} aria-hidden="true" />
        </MenuButton>
        {narrow ? (
          <IconButton icon={<Plus size={16} />} label={t('common.newProject')} disabled={!canCreate} onClick={() => openDialog({ type: 'new-project' })} />
        ) : (
          <Button variant="primary" icon={<Plus size={14} />} disabled={!canCreate} onClick={() => openDialog({ type: 'new-project' })}>{t('common.newProject')}</Button>
        )}
      </div>
      <UnreadableCallout s={s} />
      <OneDriveRootCallout s={s} />
      <VanishedCallout s={s} />
      <OutsideCallout s={s} />
      <FoldersCallout s={s} narrow={narrow} />
      <div className="pv-content">{body}</div>
      {menu.element}
    </div>
  );
}

export { groupLabel, projectMenu } from './projectActions';
export { MainStorageButton, NoProjects, UnreadableCallout } from './projectCallouts';
export type { Project };
