// Resizable panes: widths kept per device, and the divider that drags them.
import { useCallback, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { clamp, storedPaneWidth, writeWidth } from './paneWidth';

export { SIDEBAR_PANE, storedPaneWidth } from './paneWidth';

/** A pane's width, read once from browser storage and clamped to [min, max]. */
export function usePaneWidth(key: string, fallback: number, min: number, max: number): [number, (w: number) => void, () => void] {
  const [width, setWidth] = useState(() => storedPaneWidth(key, fallback, min, max));
  const set = useCallback(
    (w: number) => {
      const v = clamp(Math.round(w), min, max);
      setWidth(v);
      writeWidth(key, v);
    },
    [key, min, max],
  );
  const reset = useCallback(() => set(fallback), [set, fallback]);
  return [width, set, reset];
}

export interface PaneDividerProps {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (w: number) => void;
  onReset: () => void;
  /** "end" for a pane on the right: dragging left widens it. */
  side?: 'start' | 'end';
  /** A further class: "app-col-handle" for the handle at a column head's edge. */
  className?: string;
}

export function PaneDivider({ label, value, min, max, onChange, onReset, side = 'start', className }: PaneDividerProps) {
  const drag = useRef<{ x: number; value: number } | null>(null);
  const dir = side === 'end' ? -1 : 1;
  const end = () => {
    drag.current = null;
    document.body.classList.remove('is-resizing');
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const step = e.shiftKey ? 40 : 10;
    let v: number | null = null;
    if (e.key === 'ArrowLeft') v = value - dir * step;
    else if (e.key === 'ArrowRight') v = value + dir * step;
    else if (e.key === 'Home') v = min;
    else if (e.key === 'End') v = max;
    if (v === null) return;
    e.preventDefault();
    onChange(clamp(v, min, max));
  };
  return (
    <div
      className={className ? `app-divider ${className}` : 'app-divider'}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={Math.round(value)}
      tabIndex={0}
      data-tip={label}
      onKeyDown={onKeyDown}
      onDoubleClick={onReset}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e: PointerEvent<HTMLDivElement>) => {
        if (e.button !== 0) return;
        // A handle inside a column head or a row must not start that row's drag or selection.
        e.stopPropagation();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = { x: e.clientX, value };
        document.body.classList.add('is-resizing');
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (d) onChange(clamp(d.value + dir * (e.clientX - d.x), min, max));
      }}
      onPointerUp={end}
      onPointerCancel={end}
    />
  );
}

export function Pane({ width, className, label, children }: { width?: number; className?: string; label?: string; children?: ReactNode }) {
  return (
    <section className={`app-pane${className ? ` ${className}` : ''}`} aria-label={label} style={width ? { width, flex: 'none' } : undefined}>
      {children}
    </section>
  );
}

export function Panes({ className, children }: { className?: string; children?: ReactNode }) {
  return <div className={`app-panes${className ? ` ${className}` : ''}`}>{children}</div>;
}

export interface ColumnSpec {
  /** The default width in pixels. */
  width: number;
  min: number;
  max: number;
}

/**
 * The widths of a table's columns, kept per device like the panes' (under
 * "<table>.<column>"): the set width of each column, the setter and the reset.
 */
export function useColumnWidths<K extends string>(table: string, specs: Record<K, ColumnSpec>): [Record<K, number>, (column: K, width: number) => void] {
  const [widths, setWidths] = useState(() => {
    const out = {} as Record<K, number>;
    for (const k of Object.keys(specs) as K[]) out[k] = storedPaneWidth(`${table}.${k}`, specs[k].width, specs[k].min, specs[k].max);
    return out;
  });
  const set = useCallback(
    (column: K, width: number) => {
      const spec = specs[column];
      const v = clamp(Math.round(width), spec.min, spec.max);
      writeWidth(`${table}.${column}`, v);
      setWidths((w) => (w[column] === v ? w : { ...w, [column]: v }));
    },
    // The specs are constants of the table.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [table],
  );
  return [widths, set];
}

/**
 * The width that shows the whole content of a column: the widest natural
 * width among the table's cells that match `cells` (the sum of their
 * children's widths), plus the cell's padding room.
 */
export function fitWidth(table: Element | null, cells: string, room = 16): number | null {
  if (!table) return null;
  let widest = 0;
  for (const cell of table.querySelectorAll<HTMLElement>(cells)) {
    let natural = 0;
    for (const child of cell.children) natural += (child as HTMLElement).scrollWidth + 6;
    widest = Math.max(widest, natural || cell.scrollWidth);
  }
  return widest ? widest + room : null;
}
