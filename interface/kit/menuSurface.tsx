// The menu surface with its arrow keys and type-ahead, and the rows inside
// it: items, dividers and submenus with a forgiving pointer path.
import {
  createContext, useContext, useEffect, useLayoutEffect, useRef, useState,
  type KeyboardEvent as ReactKeyboardEvent, type ReactNode,
} from 'react';
import { Check, ChevronRight } from 'lucide-react';
import { NARROW_QUERY, useMedia } from './primitives';
import { EDGE, boundsOf, placeMenu, type Placement, type Rect } from './menuPlace';

const SUB_OPEN_MS = 120;
const SUB_CLOSE_MS = 400;
const SUB_TOLERANCE = 8;

// ---------------------------------------------------------------- surface

interface MenuCtx {
  close: () => void;
  narrow: boolean;
  enter?: (label: string) => void;
}
const MenuContext = createContext<MenuCtx | null>(null);

export interface MenuSurfaceProps {
  label?: string;
  x?: number;
  y?: number;
  anchor?: Rect | null;
  attached?: 'left' | 'right' | null;
  minWidth?: number;
  id?: string;
  role?: string;
  align?: 'start' | 'end';
  wide?: boolean;
  focusFirst?: boolean;
  onClose?: () => void;
  returnFocus?: HTMLElement | null;
  children?: ReactNode;
  style?: React.CSSProperties;
  surfaceRef?: (el: HTMLDivElement | null) => void;
}

function menuItemsOf(menu: HTMLElement): HTMLElement[] {
  const list = [...menu.querySelectorAll<HTMLElement>('.ui-menu-item, .ui-slot')].filter((el) => el.closest('.ui-menu') === menu);
  const out: HTMLElement[] = [];
  for (const el of list) {
    if (el.classList.contains('ui-slot')) {
      const b = el.querySelector<HTMLElement>('button');
      if (b && !b.hasAttribute('disabled')) out.push(b);
    } else if (!el.hasAttribute('disabled') && el.getAttribute('aria-disabled') !== 'true') out.push(el);
  }
  return out;
}

function menuKey(e: ReactKeyboardEvent<HTMLDivElement>, menu: HTMLElement): void {
  const target = e.target as HTMLElement;
  if (target.closest('.ui-menu') !== menu) return;
  if (target.matches('input, textarea, select')) return;
  const items = menuItemsOf(menu);
  if (!items.length) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next = -1;
  if (e.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % items.length;
  else if (e.key === 'ArrowUp') next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
  else if (e.key === 'Home') next = 0;
  else if (e.key === 'End') next = items.length - 1;
  else if (e.key.length === 1 && e.key !== ' ' && !e.ctrlKey && !e.metaKey && !e.altKey) {
    const ch = e.key.toLowerCase();
    for (let i = 1; i <= items.length; i++) {
      const cand = items[(Math.max(at, -1) + i + items.length) % items.length];
      const text = (cand.querySelector('.ui-menu-label')?.textContent ?? cand.textContent ?? '').trim().toLowerCase();
      if (text.startsWith(ch)) {
        next = items.indexOf(cand);
        break;
      }
    }
    if (next < 0) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
  } else return;
  e.preventDefault();
  e.stopPropagation();
  items[next]?.focus();
}

export function MenuSurface({ label, x = 0, y = 0, anchor, attached, minWidth, id, role = 'menu', align, wide, focusFirst, onClose, returnFocus, children, style, surfaceRef }: MenuSurfaceProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const narrow = useMedia(NARROW_QUERY);
  const latest = useRef({ onClose, returnFocus });
  latest.current = { onClose, returnFocus };
  const parent = useContext(MenuContext);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || attached) return;
    const bounds = boundsOf(el);
    const r = el.getBoundingClientRect();
    const full = Math.max(r.height, el.scrollHeight + (el.offsetHeight - el.clientHeight));
    const next = placeMenu(bounds, x, y, r.width, full, anchor ?? null);
    setPlace((old) => (old && old.left === next.left && old.top === next.top && old.maxHeight === next.maxHeight ? old : next));
    // The anchor comes as a new object with every render; only where it stands moves the menu.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [x, y, anchor?.left, anchor?.top, anchor?.width, attached]);

  useEffect(() => {
    if (focusFirst && ref.current) {
      const first = menuItemsOf(ref.current)[0];
      first?.focus({ preventScroll: true });
    }
  }, [focusFirst]);

  useEffect(() => {
    if (attached) return;
    const press = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!ref.current || (target && ref.current.contains(target))) return;
      if (target?.closest?.('[aria-haspopup][aria-expanded="true"]')) return;
      latest.current.onClose?.();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      e.preventDefault();
      const back = latest.current.returnFocus;
      latest.current.onClose?.();
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
    document.addEventListener('pointerdown', press, true);
    window.addEventListener('keydown', key, true);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [attached]);

  const cls = `ui-surface is-popover ui-menu${attached ? ` is-attached is-${attached}` : ''}${align && align !== 'start' ? ` is-align-${align}` : ''}${wide ? ' is-wide' : ''}`;
  const pos: React.CSSProperties = attached
    ? {}
    : place
      ? { left: place.left, top: place.top, maxHeight: place.maxHeight, overflowY: place.maxHeight ? 'auto' : undefined }
      : { left: 0, top: 0, opacity: 0 };
  return (
    <MenuContext.Provider value={{ close: onClose ?? parent?.close ?? (() => {}), narrow, enter: parent?.enter }}>
      <div
        ref={(el) => {
          ref.current = el;
          surfaceRef?.(el);
        }}
        id={id}
        className={cls}
        role={role}
        aria-label={label}
        style={{ minWidth, ...pos, ...style }}
        onKeyDown={(e) => ref.current && menuKey(e, ref.current)}
        onContextMenu={(e) => e.preventDefault()}
      >
        {children}
      </div>
    </MenuContext.Provider>
  );
}

// ---------------------------------------------------------------- rows

function useInsideMenu(name: string): MenuCtx | null {
  const ctx = useContext(MenuContext);
  useEffect(() => {
    if (!ctx) console.error(`${name} renders only inside a Menu`);
  }, [ctx, name]);
  return ctx;
}

export interface MenuItemProps {
  children?: ReactNode;
  icon?: ReactNode;
  code?: ReactNode;
  hint?: ReactNode;
  shortcut?: string;
  trailing?: ReactNode;
  checked?: boolean;
  kind?: 'checkbox' | 'radio';
  pale?: boolean;
  opens?: boolean;
  highlighted?: boolean;
  muted?: boolean;
  ariaLabel?: string;
  disabled?: boolean;
  disabledReason?: string;
  tip?: string;
  keepFocus?: boolean;
  danger?: boolean;
  onSelect?: () => unknown;
  onDoubleClick?: () => void;
  onKeyDown?: (e: ReactKeyboardEvent) => void;
}

export function MenuItem(p: MenuItemProps) {
  const ctx = useInsideMenu('MenuItem');
  if (!ctx) return null;
  const role = p.checked === undefined ? 'menuitem' : p.kind === 'checkbox' ? 'menuitemcheckbox' : 'menuitemradio';
  const cls = `ui-menu-item${p.highlighted ? ' is-highlighted' : ''}${p.muted ? ' is-muted' : ''}${p.danger ? ' is-danger' : ''}`;
  return (
    <button
      type="button"
      role={role}
      className={cls}
      tabIndex={-1}
      aria-checked={p.checked === undefined ? undefined : p.checked}
      aria-haspopup={p.opens ? 'dialog' : undefined}
      aria-label={p.ariaLabel}
      aria-disabled={p.disabled || undefined}
      data-tip={p.disabled ? p.disabledReason : p.tip}
      onMouseDown={p.keepFocus ? (e) => e.preventDefault() : undefined}
      onMouseEnter={(e) => e.currentTarget.focus({ preventScroll: true })}
      onClick={(e) => {
        e.stopPropagation();
        if (p.disabled) return;
        p.onSelect?.();
      }}
      onDoubleClick={p.onDoubleClick}
      onKeyDown={p.onKeyDown}
    >
      {p.icon !== undefined && <span className="ui-menu-icon" aria-hidden="true">{p.icon}</span>}
      {p.code !== undefined && <span className="ui-menu-code">{p.code}</span>}
      <span className="ui-menu-label app-ellipsis" data-tip-overflow="">
        {p.children}
        {p.opens && '…'}
      </span>
      {p.hint !== undefined && <span className="ui-menu-hint">{p.hint}</span>}
      {p.shortcut && <kbd className="app-kbd ui-menu-key">{p.shortcut}</kbd>}
      {p.trailing}
      {p.checked !== undefined && (
        <span className={`ui-check${p.pale ? ' is-pale' : ''}`} aria-hidden="true">
          {p.checked && <Check size={14} strokeWidth={2.25} />}
        </span>
      )}
    </button>
  );
}

export function MenuDivider() {
  return <div className="ui-menu-divider" role="separator" />;
}

interface MenuSubProps {
  label: string;
  icon?: ReactNode;
  hint?: ReactNode;
  id?: string;
  menuLabel?: string;
  checked?: boolean;
  pale?: boolean;
  onSelect?: () => void;
  children?: ReactNode;
}

function inTriangle(p: [number, number], a: [number, number], b: [number, number], c: [number, number]): boolean {
  const s = (p1: [number, number], p2: [number, number], p3: [number, number]) => (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1]);
  const d1 = s(p, a, b);
  const d2 = s(p, b, c);
  const d3 = s(p, c, a);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

export function MenuSub({ label, icon, hint, id, menuLabel, checked, pale, onSelect, children }: MenuSubProps) {
  const ctx = useInsideMenu('MenuSub');
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  const row = useRef<HTMLButtonElement>(null);
  const sub = useRef<HTMLDivElement | null>(null);
  const timers = useRef<{ open?: ReturnType<typeof setTimeout>; close?: ReturnType<typeof setTimeout> }>({});
  const leftAt = useRef<[number, number] | null>(null);
  const focusOnOpen = useRef(false);

  const clear = (which: 'open' | 'close') => {
    if (timers.current[which]) clearTimeout(timers.current[which]);
    timers.current[which] = undefined;
  };
  useEffect(() => () => {
    clear('open');
    clear('close');
  }, []);

  useLayoutEffect(() => {
    if (!open || !row.current || !sub.current) {
      setPos(null);
      return;
    }
    const bounds = boundsOf(row.current);
    const r = row.current.getBoundingClientRect();
    const parentMenu = row.current.closest('.ui-menu')!.getBoundingClientRect();
    const s = sub.current;
    const gap = parseFloat(getComputedStyle(s).getPropertyValue('--ui-sub-gap')) || 2;
    const width = s.getBoundingClientRect().width;
    const height = Math.min(s.scrollHeight + 2, bounds.height - 16);
    const cs = getComputedStyle(s);
    const inner = (parseFloat(cs.paddingTop) || 0) + (parseFloat(cs.borderTopWidth) || 0);
    let left = parentMenu.right + gap + width <= bounds.right - EDGE ? parentMenu.right + gap : parentMenu.left - gap - width;
    left = Math.max(left, bounds.left + EDGE);
    let top = r.top - inner;
    top = Math.min(Math.max(top, bounds.top + EDGE), bounds.bottom - EDGE - height);
    setPos({ left, top, maxHeight: height });
  }, [open]);

  useEffect(() => {
    if (!open || !pos || !focusOnOpen.current) return;
    focusOnOpen.current = false;
    const frame = requestAnimationFrame(() => sub.current && menuItemsOf(sub.current)[0]?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open, pos]);

  useEffect(() => {
    if (!open) return;
    const move = (e: PointerEvent) => {
      if (!sub.current || !leftAt.current) return;
      const r = sub.current.getBoundingClientRect();
      if (e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom) {
        clear('close');
        return;
      }
      if (row.current?.contains(e.target as Node)) return;
      const nearX = r.left >= leftAt.current[0] ? r.left : r.right;
      const a: [number, number] = [nearX, r.top - SUB_TOLERANCE];
      const b: [number, number] = [nearX, r.bottom + SUB_TOLERANCE];
      if (!inTriangle([e.clientX, e.clientY], leftAt.current, a, b)) {
        clear('close');
        setOpen(false);
      } else {
        clear('close');
        timers.current.close = setTimeout(() => setOpen(false), SUB_CLOSE_MS);
      }
    };
    document.addEventListener('pointermove', move);
    return () => document.removeEventListener('pointermove', move);
  }, [open]);

  if (!ctx) return null;
  return (
    <div className="ui-menu-sub">
      <button
        ref={row}
        type="button"
        role="menuitem"
        className={`ui-menu-item${open ? ' is-open' : ''}`}
        tabIndex={-1}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onMouseEnter={(e) => {
          e.currentTarget.focus({ preventScroll: true });
          clear('close');
          if (!open) timers.current.open = setTimeout(() => setOpen(true), SUB_OPEN_MS);
        }}
        onMouseLeave={(e) => {
          clear('open');
          leftAt.current = [e.clientX, e.clientY];
          clear('close');
          timers.current.close = setTimeout(() => setOpen(false), SUB_CLOSE_MS);
        }}
        onClick={(e) => {
          e.stopPropagation();
          if (onSelect) onSelect();
          else setOpen((o) => !o);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
            e.preventDefault();
            e.stopPropagation();
            focusOnOpen.current = true;
            setOpen(true);
          }
        }}
      >
        {icon !== undefined && <span className="ui-menu-icon" aria-hidden="true">{icon}</span>}
        <span className="ui-menu-label app-ellipsis" data-tip-overflow="">{label}</span>
        {hint !== undefined && <span className="ui-menu-hint">{hint}</span>}
        {checked !== undefined && (
          <span className={`ui-check${pale ? ' is-pale' : ''}`} aria-hidden="true">
            {checked && <Check size={14} strokeWidth={2.25} />}
          </span>
        )}
        <ChevronRight size={14} className="ui-menu-chevron" aria-hidden="true" />
      </button>
      {open && (
        <MenuSurface
          id={id}
          label={menuLabel ?? label}
          attached="right"
          onClose={ctx.close}
          surfaceRef={(el) => (sub.current = el)}
          style={pos ? { position: 'fixed', left: pos.left, top: pos.top, maxHeight: pos.maxHeight, overflowY: 'auto' } : { position: 'fixed', left: 0, top: 0, opacity: 0 }}
        >
          <div
            onKeyDown={(e) => {
              if (e.key === 'ArrowLeft') {
                e.preventDefault();
                e.stopPropagation();
                setOpen(false);
                row.current?.focus();
              }
            }}
            onMouseEnter={() => clear('close')}
          >
            {children}
          </div>
        </MenuSurface>
      )}
    </div>
  );
}
