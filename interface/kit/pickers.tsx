// Small choosers that open next to the element that asked for them: the
// anchored popover (a sheet on narrow layouts), the month grid, the due-date
// picker, the colour picker and the project picker; due buckets and labels.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Check, ChevronLeft, ChevronRight, X } from 'lucide-react';
import { t } from '../shell/lang';
import { findTrigger, focusFirst, markExpanded, rememberFocus } from './trigger';
import { IconButton, ProjectIcon, useNarrow, type ProjectLike } from './primitives';
import { TAG_COLORS, tagColor } from './colors';
import { addDaysToDay, dayParts, isoDay, isoWeekOf, longDateNoYear, monthTitle, noonOf, shortDate, shortDateWithWeekday, weekdayHeads, weekdayOf } from './dates';

export const PROJECT_PICKER_WIDTH = 330;

// ---------------------------------------------------------------- popover

export interface PickerPopoverProps {
  anchor: HTMLElement;
  label: string;
  width?: number;
  keyboard?: boolean;
  onClose: () => void;
  children?: ReactNode;
}

export function PickerPopover({ anchor, label, width = 260, keyboard, onClose, children }: PickerPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const narrow = useNarrow();
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const latest = useRef(onClose);
  latest.current = onClose;

  useEffect(() => {
    if (keyboard) focusFirst(ref.current);
    const undo = markExpanded(findTrigger(anchor).element, 'dialog');
    return () => {
      undo();
      rememberFocus(anchor);
    };
  }, [anchor, keyboard]);

  const place = useCallback(() => {
    const el = ref.current;
    if (!el || narrow) return;
    const a = anchor.getBoundingClientRect();
    const h = el.getBoundingClientRect().height || 300;
    const W = window.innerWidth;
    const H = window.innerHeight;
    const left = Math.min(Math.max(a.left, 8), W - width - 8);
    let top = a.bottom + 4;
    if (top + h > H - 8) {
      if (a.top - h - 4 > 8) top = a.top - h - 4;
      else top = Math.min(Math.max(top, 8), H - h - 8);
    }
    setPos((old) => (old && old.left === left && old.top === top ? old : { left, top }));
  }, [anchor, width, narrow]);

  useLayoutEffect(() => {
    place();
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(place);
    ro.observe(el);
    return () => ro.disconnect();
  }, [place]);

  useEffect(() => {
    const press = (e: PointerEvent) => {
      const target = e.target as Element;
      if (ref.current?.contains(target) || anchor.contains(target) || target.closest?.('.ui-menu')) return;
      latest.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || document.querySelector('.ui-menu')) return;
      e.stopPropagation();
      e.preventDefault();
      latest.current();
      anchor.focus({ preventScroll: true });
    };
    document.addEventListener('pointerdown', press, true);
    window.addEventListener('keydown', key, true);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [anchor]);

  const stop = { onClick: (e: React.MouseEvent) => e.stopPropagation(), onPointerDown: (e: React.PointerEvent) => e.stopPropagation() };
  const body = (
    <div
      ref={ref}
      role="dialog"
      aria-label={label}
      className={`ui-surface is-popover tk-popover${narrow ? ' is-sheet' : ''}`}
      style={narrow ? undefined : { width, ...(pos ? { left: pos.left, top: pos.top } : { left: 0, top: 0, opacity: 0 }) }}
      {...stop}
    >
      {children}
    </div>
  );
  return createPortal(narrow ? <div className="tk-sheet-backdrop" onClick={() => latest.current()}>{body}</div> : body, document.body);
}

export function usePicker() {
  const [open, setOpen] = useState<{ anchor: HTMLElement; key: string; label: string; width: number; keyboard: boolean } | null>(null);
  const current = useRef(open);
  current.current = open;
  const close = useCallback(() => setOpen(null), []);
  const openPicker = useCallback((anchor: HTMLElement, key: string, label: string, width = 260) => {
    if (current.current?.anchor === anchor) {
      setOpen(null);
      return;
    }
    setOpen({ anchor, key, label, width, keyboard: findTrigger(anchor).keyboard });
  }, []);
  const render = (content: (key: string) => ReactNode) =>
    open ? (
      <PickerPopover anchor={open.anchor} label={open.label} width={open.width} keyboard={open.keyboard} onClose={close}>
        {content(open.key)}
      </PickerPopover>
    ) : null;
  return { open: openPicker, close, render, isOpen: open !== null, openKey: open?.key ?? null };
}

// ---------------------------------------------------------------- month grid

/** The 42 days a month grid shows: from the Monday of the week of the month's first day. */
export function monthDays(month: string): string[] {
  const { y, m } = dayParts(month);
  const first = `${y}-${String(m).padStart(2, '0')}-01`;
  const start = addDaysToDay(first, -((weekdayOf(first) + 6) % 7));
  return Array.from({ length: 42 }, (_, i) => addDaysToDay(start, i));
}

function shiftMonth(month: string, by: number): string {
  const { y, m } = dayParts(month);
  const d = new Date(y, m - 1 + by, 1, 12);
  return isoDay(d);
}

export interface MiniMonthProps {
  month: string;
  onMonth: (first: string) => void;
  selected?: string | null;
  onPick: (day: string) => void;
  range?: { from: string; to: string } | null;
  marks?: ReadonlySet<string>;
  weeks?: boolean;
}

export function MiniMonth({ month, onMonth, selected, onPick, range, marks, weeks }: MiniMonthProps) {
  const days = monthDays(month);
  const { m } = dayParts(month);
  const today = isoDay(new Date());
  const title = monthTitle(month);
  const heads = weekdayHeads();
  const rows = Array.from({ length: 6 }, (_, r) => days.slice(r * 7, r * 7 + 7));
  return (
    <div className="mini-month">
      <div className="mini-head">
        <span className="mini-title">{title}</span>
        <IconButton small icon={<ChevronLeft size={14} />} label={t('calendar.previousMonth')} onClick={() => onMonth(shiftMonth(month, -1))} />
        <IconButton small icon={<ChevronRight size={14} />} label={t('calendar.nextMonth')} onClick={() => onMonth(shiftMonth(month, 1))} />
      </div>
      <div role="grid" aria-label={title} className={`mini-grid${weeks ? ' has-weeks' : ''}`} data-roving="grid">
        <div role="row" className="mini-row is-head">
          {weeks && <span role="columnheader" className="mini-corner" />}
          {heads.map((h) => (
            <span key={h} role="columnheader" className="mini-dow">
              {h}
            </span>
          ))}
        </div>
        {rows.map((row) => (
          <div role="row" key={row[0]} className="mini-row">
            {weeks && (
              <span role="rowheader" className="mini-week">
                {isoWeekOf(row[0])}
              </span>
            )}
            {row.map((day) => {
              const cls = [
                'mini-day',
                dayParts(day).m !== m && 'is-out',
                day === today && 'is-today',
                day === selected && 'is-selected',
                range && range.from <= day && day < range.to && 'is-range',
                marks?.has(day) && 'is-marked',
              ]
                .filter(Boolean)
                .join(' ');
              const focusable = day === (selected && days.includes(selected) ? selected : days.includes(today) ? today : days[7]);
              return (
                <span role="gridcell" key={day} aria-selected={day === selected}>
                  <button type="button" className={cls} data-roving-item="" tabIndex={focusable ? 0 : -1} aria-label={longDateNoYear(day)} onClick={() => onPick(day)}>
                    {dayParts(day).d}
                  </button>
                </span>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}

// ---------------------------------------------------------------- due dates

/** Today plus days to the next Monday; a week ahead on a Monday. */
export function nextMonday(today: string): string {
  const n = (8 - weekdayOf(today)) % 7;
  return addDaysToDay(today, n === 0 ? 7 : n);
}

export function DueDatePicker({ value, onPick, clearLabel = t('tasks.removeDueDate') }: { value?: string | null; onPick: (day: string | null) => void; clearLabel?: string | null }) {
  const today = isoDay(new Date());
  const [month, setMonth] = useState(() => value ?? today);
  const quick: [string, string][] = [
    [t('common.today'), today],
    [t('common.tomorrow'), addDaysToDay(today, 1)],
    [t('tasks.nextMonday'), nextMonday(today)],
    [t('tasks.inAWeek'), addDaysToDay(today, 7)],
  ];
  return (
    <div className="tk-due">
      <div className="tk-rows">
        {quick.map(([label, day]) => (
          <button key={label} type="button" className={`tk-row${day === value ? ' is-on' : ''}`} onClick={() => onPick(day)}>
            <span className="tk-row-label">{label}</span>
            <span className="tk-row-hint app-num">{shortDateWithWeekday(day)}</span>
          </button>
        ))}
      </div>
      <div className="tk-sep" role="separator" />
      <MiniMonth month={month} onMonth={setMonth} selected={value} onPick={onPick} />
      {value && clearLabel && (
        <>
          <div className="tk-sep" role="separator" />
          <button type="button" className="tk-row" onClick={() => onPick(null)}>
            <X size={14} aria-hidden="true" />
            <span className="tk-row-label">{clearLabel}</span>
          </button>
        </>
      )}
    </div>
  );
}

export type DueBucket = 'none' | 'overdue' | 'today' | 'soon' | 'later';

export function dueBucket(day: string | null | undefined, done: boolean, now: Date = new Date()): DueBucket {
  if (!day) return 'none';
  if (done) return 'later';
  const today = isoDay(now);
  if (day < today) return 'overdue';
  if (day === today) return 'today';
  if (day <= addDaysToDay(today, 2)) return 'soon';
  return 'later';
}

export function dueLabel(day: string, now: Date = new Date()): string {
  const diff = Math.round((noonOf(day).getTime() - noonOf(isoDay(now)).getTime()) / 86_400_000);
  if (diff === 0) return t('common.today');
  if (diff === 1) return t('common.tomorrow');
  if (diff === -1) return t('common.yesterday');
  if (diff >= 2 && diff <= 6) return shortDateWithWeekday(day, now);
  return shortDate(day, now);
}

// ---------------------------------------------------------------- colours

export function ColorSwatch({ color, size = 18 }: { color: string; size?: number }) {
  return <span className={`tk-swatch${color === 'default' ? ' is-default' : ''}`} aria-hidden="true" style={{ width: size, height: size, background: color === 'default' ? undefined : tagColor(color) }} />;
}

export function ColorPicker({ value, onPick }: { value?: string | null; onPick: (color: string) => void }) {
  const current = value ?? 'default';
  return (
    <div role="radiogroup" aria-label={t('common.color')} data-roving="focus" className="tk-rows">
      {TAG_COLORS.map(({ color, label }) => (
        <button
          key={color}
          type="button"
          role="radio"
          aria-checked={color === current}
          tabIndex={color === current ? 0 : -1}
          className={`tk-row${color === current ? ' is-on' : ''}`}
          onClick={() => onPick(color)}
        >
          <ColorSwatch color={color} />
          <span className="tk-row-label">{label}</span>
          {color === current && <Check size={14} aria-hidden="true" />}
        </button>
      ))}
    </div>
  );
}

// ---------------------------------------------------------------- projects

export interface ProjectPickListProps {
  projects: readonly (ProjectLike & { number?: string })[];
  current?: string | null;
  onPick: (projectId: string | null) => void;
  suggestion?: string | null;
  clear?: string | null;
}

let pickList: ((p: ProjectPickListProps) => ReactNode) | null = null;
/** The files view installs its ranked project pick list here. */
export function setProjectPickList(component: (p: ProjectPickListProps) => ReactNode): void {
  pickList = component;
}

function PlainPickList({ projects, current, onPick, clear }: ProjectPickListProps) {
  const [q, setQ] = useState('');
  const words = q.trim().toLowerCase();
  const shown = projects.filter((p) => !words || `${p.name ?? ''} ${p.number ?? ''}`.toLowerCase().includes(words));
  return (
    <div className="tk-projects">
      <input className="app-input tk-search" type="search" value={q} aria-label={t('mobil.pickSearch')} placeholder={t('mobil.pickSearch')} onChange={(e) => setQ(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && shown[0] && onPick(shown[0].id)} />
      <div className="tk-rows" role="listbox" aria-label={t('common.projects')} data-roving="">
        {shown.map((p, i) => (
          <button key={p.id} type="button" role="option" aria-selected={p.id === current} tabIndex={(current ? p.id === current : i === 0) ? 0 : -1} className={`tk-row${p.id === current ? ' is-on' : ''}`} onClick={() => onPick(p.id)}>
            <ProjectIcon project={p} />
            <span className="tk-row-label app-ellipsis">{p.name}</span>
            {p.number && <span className="tk-row-hint">{p.number}</span>}
          </button>
        ))}
      </div>
      {clear && (
        <button type="button" className="tk-row" onClick={() => onPick(null)}>
          <X size={14} aria-hidden="true" />
          <span className="tk-row-label">{clear}</span>
        </button>
      )}
    </div>
  );
}

export function ProjectPicker({ projects, value, onPick, suggestion, clear }: { projects: ProjectPickListProps['projects']; value?: string | null; onPick: (id: string | null) => void; suggestion?: string | null; clear?: string | null }) {
  const props = { projects, current: value, onPick, suggestion, clear };
  return <>{pickList ? pickList(props) : <PlainPickList {...props} />}</>;
}
