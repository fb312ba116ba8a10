// One selection model for every list: click, Ctrl/Command click to toggle,
// Shift click for a range, arrow keys, select all and Escape.
import { useCallback, useRef, useState } from 'react';
import { isApplePlatform } from './shortcut';

export interface Selection {
  ids: readonly string[];
  anchor: string | null;
  cursor: string | null;
}

export interface Modifiers {
  toggle: boolean;
  range: boolean;
}

export const EMPTY_SELECTION: Selection = { ids: [], anchor: null, cursor: null };

export function selectionModifiers(e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }, apple = isApplePlatform()): Modifiers {
  return { toggle: apple ? e.metaKey : e.ctrlKey || e.metaKey, range: e.shiftKey };
}

export const isMultiSelect = (m: Modifiers) => m.toggle || m.range;

export function selectOnly(id: string | null): Selection {
  return id === null ? EMPTY_SELECTION : { ids: [id], anchor: id, cursor: id };
}

function range(list: readonly string[], from: string, to: string): string[] {
  const a = list.indexOf(from);
  const b = list.indexOf(to);
  if (a < 0 || b < 0) return [];
  return list.slice(Math.min(a, b), Math.max(a, b) + 1);
}

function addMissing(base: readonly string[], extra: readonly string[]): string[] {
  const have = new Set(base);
  return [...base, ...extra.filter((id) => !have.has(id))];
}

/** A click on a row with the given modifiers. */
export function applySelection(sel: Selection, id: string, list: readonly string[], m: Modifiers): Selection {
  if (m.range) {
    const start = [sel.anchor, sel.cursor, sel.ids[0]].find((x): x is string => !!x && list.includes(x));
    if (start) {
      const ids = range(list, start, id);
      return { ids: m.toggle ? addMissing(sel.ids, ids) : ids, anchor: start, cursor: id };
    }
  }
  if (m.toggle) {
    const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    return { ids, anchor: id, cursor: id };
  }
  return selectOnly(id);
}

interface KeyLike {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

function move(sel: Selection, list: readonly string[], step: number, m: Modifiers, edge?: 'home' | 'end'): Selection {
  if (!list.length) return sel;
  const at = sel.cursor ? list.indexOf(sel.cursor) : -1;
  let target: number;
  if (edge) target = edge === 'home' ? 0 : list.length - 1;
  else if (at < 0) target = step > 0 ? 0 : list.length - 1;
  else target = Math.min(list.length - 1, Math.max(0, at + step));
  const id = list[target];
  if (m.range) {
    const start = sel.anchor && list.includes(sel.anchor) ? sel.anchor : sel.cursor && list.includes(sel.cursor) ? sel.cursor : id;
    const ids = range(list, start, id);
    return { ids: m.toggle ? addMissing(sel.ids, ids) : ids, anchor: start, cursor: id };
  }
  if (m.toggle) return { ...sel, cursor: id };
  return selectOnly(id);
}

/** A key press on a list; nothing when the key is not handled. */
export function selectionKeys(sel: Selection, list: readonly string[], e: KeyLike, options: { cols?: number; space?: boolean } = {}, apple = isApplePlatform()): Selection | null {
  if (e.altKey) return null;
  const m = selectionModifiers(e, apple);
  const cols = options.cols ?? 0;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === 'a' && m.toggle && !m.range) {
    return { ids: [...list], anchor: sel.anchor ?? list[0] ?? null, cursor: sel.cursor ?? list[0] ?? null };
  }
  if (key === 'Escape' && !m.toggle && !m.range) {
    if (!sel.ids.length) return null;
    return { ...sel, ids: [] };
  }
  if (key === ' ' && (m.toggle || (options.space && !m.range))) {
    if (!sel.cursor) return sel;
    const id = sel.cursor;
    return { ids: sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id], anchor: id, cursor: id };
  }
  if (key === 'ArrowDown') return move(sel, list, cols || 1, m);
  if (key === 'ArrowUp') return move(sel, list, -(cols || 1), m);
  if (cols > 0 && key === 'ArrowRight') return move(sel, list, 1, m);
  if (cols > 0 && key === 'ArrowLeft') return move(sel, list, -1, m);
  if (key === 'Home') return move(sel, list, -list.length, m, 'home');
  if (key === 'End') return move(sel, list, list.length, m, 'end');
  return null;
}

/** Drops what left the list; the same record when nothing changed. */
export function keepSelection(sel: Selection, list: readonly string[]): Selection {
  const have = new Set(list);
  const ids = sel.ids.filter((id) => have.has(id));
  const anchor = sel.anchor && have.has(sel.anchor) ? sel.anchor : null;
  const cursor = sel.cursor && have.has(sel.cursor) ? sel.cursor : null;
  if (ids.length === sel.ids.length && anchor === sel.anchor && cursor === sel.cursor) return sel;
  return { ids, anchor, cursor };
}

export function useSelection(initial: Selection = EMPTY_SELECTION) {
  const [sel, setSel] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: Selection | ((old: Selection) => Selection)) => {
    const value = typeof next === 'function' ? next(ref.current) : next;
    ref.current = value;
    setSel(value);
  }, []);
  return { sel, ref, set };
}
