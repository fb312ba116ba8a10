// One entry of every context menu, drop-down and action sheet.
import type { ReactNode } from 'react';

export interface MenuEntry {
  label: string;
  icon?: ReactNode;
  hint?: string;
  shortcut?: string;
  disabled?: boolean;
  disabledReason?: string;
  checked?: boolean;
  keepOpen?: boolean;
  opens?: boolean;
  danger?: boolean;
  items?: MenuEntries;
  onSelect?: () => unknown;
}

export type MenuSlot = MenuEntry | 'divider' | null | undefined | false;
export type MenuEntries = readonly MenuSlot[];
export type EntrySource = MenuEntries | (() => MenuEntries);

const ELLIPSIS = /\s*(…|\.\.\.)$/;

/** The label without a trailing ellipsis, and whether the entry opens a window. */
export function splitLabel(entry: Pick<MenuEntry, 'label' | 'opens'>): { label: string; opens: boolean } {
  const label = entry.label.replace(ELLIPSIS, '');
  return { label, opens: Boolean(entry.opens) || label !== entry.label };
}

export function resolveEntries(source: EntrySource | null | undefined): MenuEntries {
  if (!source) return [];
  return typeof source === 'function' ? source() : source;
}
