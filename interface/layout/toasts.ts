// The page's toasts: short texts with up to two actions that expire on their
// own unless the pointer or focus rests on the list.
import { useSyncExternalStore } from 'react';
import type { ToastAction } from '../kit/shellLinks';

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction;
  second?: ToastAction;
}

const LIFETIME_MS = 5000;
const MAX_SHOWN = 4;

let toasts: readonly Toast[] = [];
let next = 1;
let held = false;
const timers = new Map<number, ReturnType<typeof setTimeout>>();
const listeners = new Set<() => void>();

function tell(): void {
  for (const l of [...listeners]) l();
}

function arm(id: number): void {
  clearTimeout(timers.get(id));
  timers.set(id, setTimeout(() => dismissToast(id), LIFETIME_MS));
}

export function showToast(text: string, action?: ToastAction, second?: ToastAction): number {
  const id = next++;
  toasts = [...toasts, { id, text, action, second }].slice(-MAX_SHOWN);
  if (!held) arm(id);
  tell();
  return id;
}

export function dismissToast(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (!toasts.some((t) => t.id === id)) return;
  toasts = toasts.filter((t) => t.id !== id);
  tell();
}

/** While held no toast expires; releasing gives each shown toast its full time again. */
export function holdToasts(on: boolean): void {
  if (held === on) return;
  held = on;
  for (const t of toasts) {
    if (on) clearTimeout(timers.get(t.id));
    else arm(t.id);
  }
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(subscribe, () => toasts, () => toasts);
}
