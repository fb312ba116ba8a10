// Menus: a surface placed next to a point or an element, items with check
// marks, hints and shortcuts, submenus with a forgiving pointer path,
// type-ahead and arrow keys, and `useMenu`, through which views open a menu
// from a list of entries. Touch shows the entries as an action sheet; narrow
// layouts show submenus as pages of the same menu.
import { Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { loadable } from './loadable';
import { createPortal } from 'react-dom';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { t } from '../shell/lang';
import { findTrigger, focusReturnTarget, markExpanded, rememberFocus } from './trigger';
import { NARROW_QUERY, useMedia } from './primitives';
import { splitLabel, resolveEntries, type EntrySource, type MenuEntries, type MenuEntry } from './menuEntry';
import { isTouchInput, useRefreshTick } from './menuInput';
import { GAP, menuHost, type Rect } from './menuPlace';
import { MenuDivider, MenuItem, MenuSub, MenuSurface } from './menuSurface';

export type { MenuEntry, MenuEntries, EntrySource } from './menuEntry';
export { installInputKind, isTouchInput, refreshMenus } from './menuInput';
export { placeMenu, type Placement } from './menuPlace';
export { MenuDivider, MenuItem, MenuSub, MenuSurface, type MenuItemProps, type MenuSurfaceProps } from './menuSurface';

const MenuSheet = loadable(() => import('./menuSheet'));

// ---------------------------------------------------------------- entries into rows

function walkPath(entries: MenuEntries, path: readonly string[]): { entries: MenuEntries; title: string | null } {
  let list = entries;
  let title: string | null = null;
  for (const label of path) {
    const hit = list.find((e): e is MenuEntry => !!e && e !== 'divider' && e.label === label && !!e.items);
    if (!hit) break;
    list = hit.items!;
    title = splitLabel(hit).label;
  }
  return { entries: list, title };
}

export function EntryRows({ entries, close, narrow, enter }: { entries: MenuEntries; close: () => void; narrow: boolean; enter: (label: string) => void }) {
  const rows: ReactNode[] = [];
  entries.forEach((entry, i) => {
    if (!entry) return;
    if (entry === 'divider') {
      rows.push(<MenuDivider key={`d${i}`} />);
      return;
    }
    const { label, opens } = splitLabel(entry);
    if (entry.items) {
      if (narrow)
        rows.push(
          <MenuItem key={i} icon={entry.icon} hint={entry.hint} disabled={entry.disabled} trailing={<ChevronRight size={14} className="ui-menu-chevron" aria-hidden="true" />} onSelect={() => enter(entry.label)}>
            {label}
          </MenuItem>,
        );
      else
        rows.push(
          <MenuSub key={i} label={label} icon={entry.icon} hint={entry.hint}>
            <EntryRows entries={entry.items} close={close} narrow={narrow} enter={enter} />
          </MenuSub>,
        );
      return;
    }
    rows.push(
      <MenuItem
        key={i}
        icon={entry.icon}
        shortcut={entry.shortcut}
        disabled={entry.disabled}
        disabledReason={entry.disabledReason}
        hint={entry.hint}
        checked={entry.checked}
        kind={entry.keepOpen && entry.checked !== undefined ? 'checkbox' : undefined}
        opens={opens}
        danger={entry.danger}
        onSelect={() => {
          if (!entry.keepOpen) close();
          entry.onSelect?.();
        }}
      >
        {label}
      </MenuItem>,
    );
  });
  return <>{rows}</>;
}

// ---------------------------------------------------------------- useMenu

interface OpenMenu {
  x: number;
  y: number;
  entries: EntrySource;
  label: string;
  returnFocus: HTMLElement | null;
  opener: Element | null;
  anchor: Rect | null;
  keyboard: boolean;
  minWidth?: number;
  path: string[];
  touch: boolean;
}

interface PointOrKey {
  clientX?: number;
  clientY?: number;
  type?: string;
  button?: number;
  preventDefault(): void;
  stopPropagation(): void;
}

function rectOf(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
}

function OpenMenuView({ menu, close, setPath }: { menu: OpenMenu; close: () => void; setPath: (path: string[]) => void }) {
  useRefreshTick();
  const narrow = useMedia(NARROW_QUERY);
  const all = resolveEntries(menu.entries);
  if (menu.touch)
    return (
      <Suspense fallback={null}>
        <MenuSheet label={menu.label} entries={menu.entries} onClose={close} />
      </Suspense>
    );
  const page = narrow ? walkPath(all, menu.path) : { entries: all, title: null };
  const enter = (label: string) => setPath([...menu.path, label]);
  return createPortal(
    <MenuSurface
      key={menu.path.join('\u0000')}
      label={page.title ?? menu.label}
      x={menu.x}
      y={menu.y}
      anchor={menu.anchor}
      minWidth={menu.minWidth}
      focusFirst={menu.keyboard || menu.path.length > 0}
      onClose={close}
      returnFocus={menu.returnFocus}
    >
      <EntryRows entries={page.entries} close={close} narrow={narrow} enter={enter} />
    </MenuSurface>,
    menuHost(),
  );
}

export function useMenu() {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const current = useRef<OpenMenu | null>(null);
  current.current = menu;

  const close = useCallback(() => {
    const m = current.current;
    if (!m) return;
    rememberFocus(m.returnFocus);
    current.current = null;
    setMenu(null);
    const back = m.returnFocus;
    setTimeout(() => {
      const active = document.activeElement;
      if ((!active || active === document.body) && back?.isConnected) back.focus({ preventScroll: true });
    }, 0);
  }, []);

  const openAt = useCallback((event: PointOrKey, entries: EntrySource, label = t('common.menu')) => {
    event.preventDefault();
    event.stopPropagation();
    const focused = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    // The context-menu key (or Shift+F10) gives the focused element's place and no right button (Chromium says -1).
    const fromKey = (!event.clientX && !event.clientY) || (event.type === 'contextmenu' && event.button !== undefined && event.button !== 2);
    if (fromKey && focused) {
      const r = focused.getBoundingClientRect();
      setMenu({ x: r.left + 8, y: r.bottom, entries, label, returnFocus: focused, opener: null, anchor: null, keyboard: true, path: [], touch: false });
      return;
    }
    setMenu({ x: event.clientX ?? 0, y: event.clientY ?? 0, entries, label, returnFocus: focused, opener: null, anchor: null, keyboard: false, path: [], touch: isTouchInput() });
  }, []);

  const openBelow = useCallback((element: HTMLElement, entries: EntrySource, label = t('common.menu'), options: { matchWidth?: boolean } = {}) => {
    const { element: opener, keyboard } = findTrigger(element);
    if (current.current && current.current.opener === opener) {
      close();
      return;
    }
    const r = rectOf(element);
    setMenu({
      x: r.left,
      y: r.bottom + GAP,
      entries,
      label,
      // Opened by a key for an element that cannot hold focus (a list's row), focus goes back to where it stood.
      returnFocus: (keyboard ? focusReturnTarget() ?? opener : opener) as HTMLElement,
      opener,
      anchor: r,
      keyboard,
      minWidth: options.matchWidth ? r.width : undefined,
      path: [],
      touch: !keyboard && isTouchInput(),
    });
  }, [close]);

  useEffect(() => {
    if (!menu?.opener) return;
    return markExpanded(menu.opener, 'menu');
  }, [menu?.opener]);

  const element = menu ? <OpenMenuView menu={menu} close={close} setPath={(path) => setMenu((m) => (m ? { ...m, path } : m))} /> : null;
  return { openAt, openBelow, close, element, isOpen: menu !== null };
}

// ---------------------------------------------------------------- buttons over menus

export function MenuButton({ entries, label, tip, className = 'app-icon-btn', children }: { entries: () => MenuEntries; label: string; tip?: string; className?: string; children?: ReactNode }) {
  const menu = useMenu();
  return (
    <>
      <button
        type="button"
        className={className}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={menu.isOpen}
        data-tip={tip ?? label}
        onClick={(e) => {
          e.stopPropagation();
          menu.openBelow(e.currentTarget, entries, label);
        }}
      >
        {children}
      </button>
      {menu.element}
    </>
  );
}

export interface SelectOption<V> {
  value: V;
  label: string;
  icon?: ReactNode;
  hint?: string;
}

export interface SelectMenuProps<V> {
  value: V | null | undefined;
  options: readonly SelectOption<V>[];
  onChange: (value: V) => void;
  label?: string;
  placeholder?: string;
  bare?: boolean;
  invalid?: boolean;
  disabled?: boolean;
  className?: string;
  render?: (option: SelectOption<V>) => ReactNode;
}

export function SelectMenu<V extends string | number>({ value, options, onChange, label, placeholder, bare, invalid, disabled, className, render }: SelectMenuProps<V>) {
  const menu = useMenu();
  const current = options.find((o) => o.value === value);
  const cls = `app-select${bare ? ' is-bare' : ' app-input'}${invalid ? ' is-invalid' : ''}${className ? ` ${className}` : ''}`;
  // The accessible name holds the visible value too, so speech input can name the control by what it shows.
  const shownText = current ? current.label : (placeholder ?? t('common.select'));
  return (
    <>
      <button
        type="button"
        className={cls}
        aria-label={label ? `${label}: ${shownText}` : undefined}
        aria-invalid={invalid || undefined}
        aria-haspopup="menu"
        aria-expanded={menu.isOpen}
        disabled={disabled}
        onClick={(e) => {
          e.stopPropagation();
          const entries = () =>
            options.map((o) => ({
              label: o.label,
              icon: o.icon,
              hint: o.hint,
              checked: o.value === value,
              onSelect: () => {
                if (o.value !== value) onChange(o.value);
              },
            }));
          menu.openBelow(e.currentTarget, entries, label, { matchWidth: true });
        }}
      >
        <span className="app-select-value app-ellipsis">
          {current ? (render ? render(current) : <>{current.icon}{current.label}</>) : <span className="app-muted">{placeholder ?? t('common.select')}</span>}
        </span>
        <ChevronDown size={14} className="app-select-chevron" aria-hidden="true" />
      </button>
      {menu.element}
    </>
  );
}
