// The list of a location in its three views, windowed when long, with its rows and the rename field.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent as ReactDragEvent, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { CircleCheck, Cloud, Download, Inbox, Mail, Star } from 'lucide-react';
import { isIntakeFolder, isOpenDownload } from '../../state/domain/files/fileTree';
import { TransferBar } from '../TransfersButton';
import { statusText } from '../transferTexts';
import { transferFraction, useRunningTransferFor, useTransfers, type TransferEntry } from '../transfers';
import type { AppState, FileNode } from '../../state/core/records';
import { formatDateTime } from '../../state/core/format';
import { displayPath, nodeById, rootById, rootLabel, typeLabel } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { type Selection } from '../../kit/selection';
import { type SortKey } from './location';
import { iconFor, isPseudo, rowId, sizeText, type ViewMode } from './viewItems';
import { itemsInRect, rowSlots } from './listWindow';
import { listWindow } from '../../kit/listWindow';
import { FileThumb } from '../preview/FileThumb';
import { useRowTouch } from './rowTouch';
import { fitWidth, PaneDivider, useColumnWidths, type ColumnSpec } from '../../layout/frame';

const WINDOW_ABOVE = 150;
const OVERSCAN = 8;

export interface ItemListProps {
  listRef: React.RefObject<HTMLDivElement | null>;
  state: AppState;
  items: readonly FileNode[];
  sel: Selection;
  view: ViewMode;
  sort: SortKey;
  dir: 1 | -1;
  narrow: boolean;
  showLocation: boolean;
  trash: boolean;
  cut: readonly string[];
  renaming: { node: FileNode; attempt: number; value?: string } | null;
  emptyText: string;
  onSort: (k: SortKey) => void;
  onCols: (cols: number) => void;
  onClick: (e: ReactMouseEvent, n: FileNode) => void;
  onOpen: (n: FileNode) => void;
  onMenu: (e: ReactMouseEvent, n: FileNode) => void;
  onRename: (id: string, value: string) => void;
  onRenameCancel: () => void;
  onBackground: () => void;
  onDragStart: (e: ReactDragEvent, n: FileNode) => void;
  dropFor: (n: FileNode) => object;
  dropKey: string | null;
  onVisible: (from: number, to: number) => void;
  /** A selection made by dragging a rectangle over the list. */
  onSelect: (next: Selection) => void;
  /** A tap (touch, or any click in the narrow layout) and a finger's long press on a row. */
  onTap: (n: FileNode) => void;
  onLongPress: (n: FileNode, row: HTMLElement) => void;
}

// The details view's resizable columns; the name takes the spare width. A column's handle sits at its start edge.
const LIST_COLUMNS = {
  location: { width: 120, min: 80, max: 600 },
  trashed: { width: 150, min: 90, max: 300 },
  modified: { width: 150, min: 90, max: 300 },
  by: { width: 140, min: 70, max: 300 },
  type: { width: 130, min: 60, max: 300 },
  size: { width: 96, min: 60, max: 200 },
} satisfies Record<string, ColumnSpec>;
type ListColumn = keyof typeof LIST_COLUMNS;

const FALLBACK_HEIGHT: Record<string, number> = { details: 34, list: 30, tiles: 190, compact: 52 };

export function ItemList(p: ItemListProps) {
  const { items, sel, view, state } = p;
  const scrollRef = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ top: 0, height: 600, width: 800 });
  const compact = view === 'details' && (p.narrow || box.width < 420);
  const mode = compact ? 'compact' : view;
  const [rowH, setRowH] = useState(FALLBACK_HEIGHT[mode]);
  useEffect(() => setRowH(FALLBACK_HEIGHT[mode]), [mode]);
  const minCol = view === 'tiles' ? 156 : view === 'list' ? 240 : 0;
  const cols = minCol ? Math.max(1, Math.floor((box.width - 16) / minCol)) : 1;
  useEffect(() => p.onCols(cols), [cols]); // eslint-disable-line react-hooks/exhaustive-deps

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => setBox({ top: el.scrollTop, height: el.clientHeight, width: el.clientWidth });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Rectangle selection: a drag that starts on the empty list area selects the items it
  // touches (added to the earlier selection with Ctrl, Cmd or Shift); near the top or bottom
  // edge the list scrolls along.
  const band = useRef<{ x: number; y: number; cx: number; cy: number; base: readonly string[]; add: boolean; moved: boolean; hits: string[] } | null>(null);
  const [bandBox, setBandBox] = useState<{ x0: number; y0: number; x1: number; y1: number } | null>(null);
  const swallowClick = useRef(false);
  const listPoint = (el: HTMLElement, clientX: number, clientY: number) => {
    const r = el.getBoundingClientRect();
    return { x: clientX - r.left + el.scrollLeft, y: clientY - r.top + el.scrollTop };
  };
  const bandTo = (el: HTMLElement, clientX: number, clientY: number) => {
    const b = band.current;
    if (!b) return;
    b.cx = clientX;
    b.cy = clientY;
    const at = listPoint(el, clientX, clientY);
    const maxY = Math.max(0, el.scrollHeight);
    const box2 = { x0: b.x, y0: b.y, x1: Math.max(0, Math.min(el.clientWidth, at.x)), y1: Math.max(0, Math.min(maxY, at.y)) };
    setBandBox(box2);
    const itemsEl = el.querySelector<HTMLElement>('.fv-items');
    const hits = itemsInRect({ count: items.length, cols, rowH, width: itemsEl?.clientWidth ?? el.clientWidth, padX: cols > 1 ? 8 : 0, gap: cols > 1 ? 4 : 0 }, box2)
      .map((i) => items[i].id)
      .filter((id) => !id.startsWith('@ix-wait'));
    b.hits = box2.y1 >= box2.y0 ? hits : [...hits].reverse();
    const ids = b.add ? [...new Set([...b.base, ...hits])] : hits;
    const cur = handlers.current.sel;
    if (ids.length === cur.ids.length && ids.every((id, i) => cur.ids[i] === id)) return;
    handlers.current.onSelect({ ids, anchor: b.hits[0] ?? cur.anchor, cursor: cur.cursor });
  };
  const bandProps = {
    onPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => {
      const el = e.currentTarget;
      const target = e.target as HTMLElement;
      if (e.button !== 0 || e.pointerType === 'touch' || !(target === el || target.classList.contains('fv-items') || target.classList.contains('fv-empty'))) return;
      if (e.clientX - el.getBoundingClientRect().left >= el.clientWidth) return; // the scroll bar
      const at = listPoint(el, e.clientX, e.clientY);
      const m = e.ctrlKey || e.metaKey || e.shiftKey;
      band.current = { x: at.x, y: at.y, cx: e.clientX, cy: e.clientY, base: m ? handlers.current.sel.ids : [], add: m, moved: false, hits: [] };
    },
    onPointerMove: (e: ReactPointerEvent<HTMLDivElement>) => {
      const b = band.current;
      if (!b) return;
      const el = e.currentTarget;
      if (!b.moved) {
        if (Math.hypot(e.clientX - b.cx, e.clientY - b.cy) < 5) return;
        b.moved = true;
        el.setPointerCapture?.(e.pointerId);
      }
      const r = el.getBoundingClientRect();
      if (e.clientY - r.top < 24) el.scrollTop -= 16;
      else if (r.bottom - e.clientY < 24) el.scrollTop += 16;
      bandTo(el, e.clientX, e.clientY);
    },
    onPointerUp: (e: ReactPointerEvent<HTMLDivElement>) => {
      const b = band.current;
      band.current = null;
      if (!b?.moved) return;
      swallowClick.current = true;
      setBandBox(null);
      e.currentTarget.releasePointerCapture?.(e.pointerId);
      const last = b.hits[b.hits.length - 1];
      const cur = handlers.current.sel;
      if (last && cur.ids.length) handlers.current.onSelect({ ...cur, cursor: last });
      p.listRef.current?.focus({ preventScroll: true });
    },
    onPointerCancel: () => {
      band.current = null;
      setBandBox(null);
    },
  };

  const { from, to, padTop, padBottom, minHeight } = listWindow({ count: items.length, cols, rowH, top: box.top, height: box.height, overscan: OVERSCAN, windowAbove: WINDOW_ABOVE });
  const shown = items.slice(from, to);
  // A windowed list keys its rows by slot, not by item: an item that scrolls in takes the row of
  // one that scrolled out, so each step updates the texts of existing rows instead of building
  // and tearing down their elements (and their garbage).
  const windowed = minHeight !== undefined;
  const slots = rowSlots(box.height, rowH, OVERSCAN, cols);

  useEffect(() => {
    p.onVisible(from, to);
  }, [from, to, items.length]); // eslint-disable-line react-hooks/exhaustive-deps

  // Measure the real row height from the first rendered row.
  useLayoutEffect(() => {
    const first = scrollRef.current?.querySelector<HTMLElement>('.fv-row');
    const h = first?.getBoundingClientRect().height;
    if (h && Math.abs(h - rowH) > 0.5) setRowH(h);
  }, [shown.length > 0, mode]); // eslint-disable-line react-hooks/exhaustive-deps

  // Keep the cursor in view.
  useEffect(() => {
    if (!sel.cursor) return;
    const at = items.findIndex((n) => n.id === sel.cursor);
    const el = scrollRef.current;
    if (at < 0 || !el) return;
    const top = Math.floor(at / cols) * rowH;
    const header = view === 'details' && !compact ? 0 : 0;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + rowH > el.scrollTop + el.clientHeight - header) el.scrollTop = top + rowH - el.clientHeight;
  }, [sel.cursor]); // eslint-disable-line react-hooks/exhaustive-deps

  const width = box.width;
  const showModified = !p.trash && width > 470;
  const showType = width > 720;
  const showBy = !p.trash && width > 940;
  const [colW, setColW] = useColumnWidths('files-list', LIST_COLUMNS);
  const shownCols = (['location', 'trashed', 'modified', 'by', 'type', 'size'] as const).filter(
    (c) => ({ location: p.showLocation, trashed: p.trash, modified: showModified, by: showBy, type: showType, size: true })[c],
  );
  const gridCols = ['minmax(200px, 1fr)', ...shownCols.map((c) => (c === 'location' ? `minmax(${colW.location}px, 0.8fr)` : `${colW[c]}px`))].join(' ');
  // A column's handle; a double click fits the column to its widest cell (the name is the row's first cell).
  const handle = (c: ListColumn, label: string) => (
    <PaneDivider
      className="app-col-handle"
      side="end"
      label={t('shell.columnWidth', { column: label })}
      value={colW[c]}
      min={LIST_COLUMNS[c].min}
      max={LIST_COLUMNS[c].max}
      onChange={(w) => setColW(c, w)}
      onReset={() => setColW(c, fitWidth(scrollRef.current, `.fv-row > .fv-cell:nth-child(${shownCols.indexOf(c) + 2})`) ?? LIST_COLUMNS[c].width)}
    />
  );
  // One subscription for the whole list: a row that subscribed on its own paid for it each time
  // it scrolled into view.
  const transfers = useTransfers();
  const running = useMemo(() => {
    const m = new Map<string, TransferEntry>();
    for (const e of transfers) if (e.state === 'running' && e.nodeId && !m.has(e.nodeId)) m.set(e.nodeId, e);
    return m;
  }, [transfers]);
  const selected = new Set(sel.ids);
  const cutSet = new Set(p.cut);
  const activeId = sel.cursor && items.some((n) => n.id === sel.cursor) ? rowId(sel.cursor) : undefined;
  const handlers = useRef(p);
  handlers.current = p;
  const touch = useRowTouch({ narrow: p.narrow, item: (id) => items.find((n) => n.id === id), onTap: (n) => p.onTap(n), onLongPress: (n, row) => p.onLongPress(n, row) });
  const colsShown = `${p.showLocation ? 'l' : ''}${p.trash ? 't' : ''}${showModified ? 'm' : ''}${showBy ? 'b' : ''}${showType ? 'y' : ''}`;
  return (
    <div className={`fv-list is-${mode}`}>
      {view === 'details' && !compact && (
        <div role="table" aria-label={t('files.sortBy')} className="fv-head-table">
        <div className="fv-head" role="row" style={{ gridTemplateColumns: gridCols }}>
          <SortHead k="name" label={t('common.name')} sort={p.sort} dir={p.dir} onSort={p.onSort} />
          {p.showLocation && <SortHead k="location" label={p.trash ? t('files.originalLocation') : t('common.location')} sort={p.sort} dir={p.dir} onSort={p.onSort} handle={handle('location', p.trash ? t('files.originalLocation') : t('common.location'))} />}
          {p.trash && <SortHead k="trashed" label={t('files.dateDeleted')} sort={p.sort} dir={p.dir} onSort={p.onSort} handle={handle('trashed', t('files.dateDeleted'))} />}
          {showModified && <SortHead k="modified" label={t('files.modified')} sort={p.sort} dir={p.dir} onSort={p.onSort} handle={handle('modified', t('files.modified'))} />}
          {showBy && <div role="columnheader" className="fv-th is-plain">{t('files.modifiedBy')}{handle('by', t('files.modifiedBy'))}</div>}
          {showType && <SortHead k="type" label={t('common.type2')} sort={p.sort} dir={p.dir} onSort={p.onSort} handle={handle('type', t('common.type2'))} />}
          <SortHead k="size" label={t('files.size')} sort={p.sort} dir={p.dir} onSort={p.onSort} end handle={handle('size', t('files.size'))} />
        </div>
        </div>
      )}
      <div
        className="fv-scroll"
        ref={scrollRef}
        tabIndex={-1}
        onScroll={(e) => {
          const el = e.currentTarget;
          setBox((b) => (b.top === el.scrollTop ? b : { ...b, top: el.scrollTop }));
        }}
        onClick={(e) => {
          if (swallowClick.current) {
            swallowClick.current = false;
            return;
          }
          if (e.target === e.currentTarget || (e.target as HTMLElement).classList.contains('fv-items')) p.onBackground();
        }}
        {...bandProps}
        {...touch}
      >
        {bandBox && (
          <div
            className="fv-band"
            aria-hidden="true"
            style={{ left: Math.min(bandBox.x0, bandBox.x1), top: Math.min(bandBox.y0, bandBox.y1), width: Math.abs(bandBox.x1 - bandBox.x0), height: Math.abs(bandBox.y1 - bandBox.y0) }}
          />
        )}
        {items.length === 0 ? (
          p.emptyText ? <div className="fv-empty">{p.emptyText}</div> : null
        ) : (
          <div
            ref={p.listRef}
            className="fv-items"
            role="listbox"
            aria-multiselectable="true"
            aria-label={t('common.files')}
            aria-activedescendant={activeId}
            tabIndex={0}
            // A list reached by the keyboard shows where its cursor stands: without one, the first row takes it (nothing is selected).
            onFocus={(e) => {
              if (e.target !== e.currentTarget || activeId || !items.length) return;
              handlers.current.onSelect({ ...sel, cursor: items[0].id });
            }}
            style={{
              paddingTop: padTop,
              paddingBottom: padBottom,
              minHeight,
              gridTemplateColumns: cols > 1 ? `repeat(${cols}, minmax(0, 1fr))` : undefined,
              // The details rows take their columns from here: one style for the list, none per row.
              ['--fv-cols' as string]: gridCols,
            }}
          >
            {shown.map((n, i) => (
              <Row
                key={windowed ? `slot:${(from + i) % slots}` : n.id}
                n={n}
                h={handlers}
                state={state}
                selected={selected.has(n.id)}
                cursor={sel.cursor === n.id}
                cut={cutSet.has(n.id)}
                renaming={p.renaming?.node.id === n.id ? p.renaming : null}
                view={view}
                compact={compact}
                cols={colsShown}
                dropOn={p.dropKey === `row:${n.id}`}
                running={n.kind === 'file' ? running.get(n.id) : undefined}
              />
            ))}
          </div>
        )}
        {p.renaming && shown.some((n) => n.id === p.renaming?.node.id) && (
          <RenameField
            key={`${p.renaming.node.id}:${p.renaming.attempt}`}
            node={p.renaming.node}
            value={p.renaming.value}
            onDone={(v) => handlers.current.onRename(p.renaming!.node.id, v)}
            onCancel={() => handlers.current.onRenameCancel()}
          />
        )}
      </div>
    </div>
  );
}

// A column head; a component of its own, so the heads stay mounted while the list scrolls.
function SortHead({ k, label, end, sort, dir, onSort, handle }: { k: SortKey; label: string; end?: boolean; sort: SortKey; dir: 1 | -1; onSort: (k: SortKey) => void; handle?: ReactNode }) {
  return (
    <div role="columnheader" className={`fv-th${end ? ' is-end' : ''}`} aria-sort={sort === k ? (dir === 1 ? 'ascending' : 'descending') : 'none'}>
      {handle}
      <button type="button" onClick={() => onSort(k)}>
        {label}
        {sort === k ? <span aria-hidden="true">{dir === 1 ? ' ▲' : ' ▼'}</span> : null}
      </button>
    </div>
  );
}

interface RowProps {
  n: FileNode;
  h: { current: ItemListProps };
  state: AppState;
  selected: boolean;
  cursor: boolean;
  cut: boolean;
  renaming: { node: FileNode; attempt: number; value?: string } | null;
  view: ViewMode;
  compact: boolean;
  /** Which optional columns show: l location, t deleted, m modified, b by, y type. */
  cols: string;
  dropOn: boolean;
  /** The file's running transfer. */
  running: TransferEntry | undefined;
}

// One row; drawn again only when its own data changes, so scrolling renders just the rows that come into view.
const Row = memo(function Row({ n, h, state, selected, cursor, cut, renaming, view, compact, cols, dropOn, running }: RowProps) {
  const p = h.current;
  const date = cols.includes('t') ? n.trashedAt : n.modifiedAt;
  const locationOf = (x: FileNode) => {
    const parent = x.parentId ? nodeById(state, x.parentId) : undefined;
    const root = rootById(state, x.rootId);
    return parent ? displayPath(state, parent) : root ? rootLabel(state, root) : '';
  };
  return (
    <div
      id={rowId(n.id)}
      role="option"
      aria-selected={selected}
      className={`fv-row${selected ? ' is-selected' : ''}${cursor ? ' is-cursor' : ''}${cut ? ' is-cut' : ''}${n.id.startsWith('@ix-wait') ? ' is-wait' : ''}`}
      draggable={!isPseudo(n.id) && !n.trashedAt && !renaming}
      data-id={n.id}
      onClick={(e) => h.current.onClick(e, n)}
      onDoubleClick={() => h.current.onOpen(n)}
      onContextMenu={(e) => h.current.onMenu(e, n)}
      onDragStart={(e) => h.current.onDragStart(e, n)}
      {...p.dropFor(n)}
      data-drop={dropOn ? 'on' : undefined}
    >
      <div className="fv-cell fv-name">
        {view === 'tiles' ? <span className="fv-tile-pic"><FileThumb node={n} icon={iconFor(n, 40)} /></span> : iconFor(n)}
        <span className={`fv-label${renaming ? ' is-renaming' : ''}`}>{n.name}</span>
        {!isPseudo(n.id) && <NameMarks n={n} state={state} running={running} />}
      </div>
      {view === 'details' && !compact && (
        <>
          {cols.includes('l') && <div className="fv-cell is-dim">{locationOf(n)}</div>}
          {cols.includes('t') && <div className="fv-cell is-dim">{n.trashedAt ? formatDateTime(n.trashedAt) : ''}</div>}
          {cols.includes('m') && <div className="fv-cell is-dim">{n.modifiedAt ? formatDateTime(n.modifiedAt) : ''}</div>}
          {cols.includes('b') && <div className="fv-cell is-dim">{state.people.find((x) => x.id === n.modifiedBy)?.name ?? ''}</div>}
          {cols.includes('y') && <div className="fv-cell is-dim">{n.id.startsWith('@ix-wait') ? '' : typeLabel(n)}</div>}
          <div className="fv-cell is-dim is-end">{sizeText(state, n)}</div>
        </>
      )}
      {compact && (
        <div className="fv-sub is-dim">
          {[date ? formatDateTime(date) : '', sizeText(state, n), cols.includes('l') ? locationOf(n) : ''].filter(Boolean).join(' · ')}
        </div>
      )}
    </div>
  );
});

/**
 * The rename field lies over the row's name rather than inside the row: a list's option may
 * hold no field of its own. It takes the place and size of the name it edits.
 */
function RenameField({ node, value, onDone, onCancel }: { node: FileNode; value?: string; onDone: (v: string) => void; onCancel: () => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const [place, setPlace] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const box = el?.parentElement;
    const label = document.getElementById(rowId(node.id))?.querySelector<HTMLElement>('.fv-label');
    if (!el || !box || !label) return;
    const b = box.getBoundingClientRect();
    const r = label.getBoundingClientRect();
    const row = label.closest<HTMLElement>('.fv-row')!.getBoundingClientRect();
    setPlace({ left: r.left - b.left + box.scrollLeft - 5, top: r.top - b.top + box.scrollTop + r.height / 2, width: Math.max(120, row.right - r.left - 8), height: r.height });
  }, [node.id]);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    const text = el.value;
    const dot = node.kind === 'file' ? text.lastIndexOf('.') : -1;
    el.setSelectionRange(0, dot > 0 ? dot : text.length);
  }, [node]);
  const finish = (v: string | null) => {
    if (done.current) return;
    done.current = true;
    // The field goes with the rename; focus goes back to the list it was opened from, unless it moved on elsewhere.
    const list = ref.current?.parentElement?.querySelector<HTMLElement>('[role="listbox"]') ?? null;
    const held = document.activeElement === ref.current;
    if (v === null) onCancel();
    else onDone(v);
    if (held && list)
      requestAnimationFrame(() => {
        const active = document.activeElement;
        if ((!active || active === document.body) && list.isConnected) list.focus({ preventScroll: true });
      });
  };
  return (
    <input
      ref={ref}
      className="fv-rename"
      style={place ? { left: place.left, top: place.top, width: place.width } : { opacity: 0 }}
      defaultValue={value ?? node.name}
      aria-label={t('common.rename')}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}

const MARK = 12;

/** The marks after a name: pinned, a folder to sort, a download still to sort, from a mail, where the bytes live, a running transfer. */
export function Marks({ n, state }: { n: FileNode; state: AppState }) {
  const running = useRunningTransferFor(n.id);
  return <NameMarks n={n} state={state} running={n.kind === 'file' ? running : undefined} />;
}

function NameMarks({ n, state, running }: { n: FileNode; state: AppState; running: TransferEntry | undefined }) {
  const marks: { key: string; Icon: typeof Star; label: string; tip?: string }[] = [];
  if (n.favorite) marks.push({ key: 'pin', Icon: Star, label: t('common.pinned') });
  if (n.kind === 'folder' && isIntakeFolder(state, n.id)) marks.push({ key: 'intake', Icon: Inbox, label: t('intake.folder') });
  if (isOpenDownload(state, n)) marks.push({ key: 'download', Icon: Download, label: t('downloads.open'), tip: t('downloads.openTip') });
  if (n.sourceMailId) marks.push({ key: 'mail', Icon: Mail, label: t('files.fromEmail') });
  if (n.kind === 'file' && n.cloud === 'online') marks.push({ key: 'cloud', Icon: Cloud, label: t('files.onlineOnly') });
  else if (n.kind === 'file' && n.cloud === 'pinned') marks.push({ key: 'cloud', Icon: CircleCheck, label: t('files.alwaysKeepOnThisDevice') });
  return (
    <>
      {marks.map(({ key, Icon, label, tip }) => (
        <span key={key} className={`fv-mark is-${key}`} role="img" aria-label={label} title={tip ?? label}>
          <Icon size={MARK} aria-hidden="true" />
        </span>
      ))}
      {running && <TransferMark running={running} />}
    </>
  );
}

/** A file's running transfer: its bar with the whole percentage, or the bar alone while the size is unknown. */
function TransferMark({ running }: { running: TransferEntry }) {
  const share = transferFraction(running);
  return (
    <span className="fv-mark is-transfer" title={statusText(running)}>
      <TransferBar value={share} label={running.name} />
      {share !== undefined && <span className="fv-mark-pct">{`${Math.floor(share * 100)} %`}</span>}
    </span>
  );
}
