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
}

export function PaneDivider({ label, value, min, max, onChange, onReset, side = 'start' }: PaneDividerProps) {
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
      className="app-divider"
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
      onPointerDown={(e: PointerEvent<HTMLDivElement>) => {
        if (e.button !== 0) return;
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
