// The page's toasts: short texts with up to two actions that expire on their
// own. While the pointer or focus rests on the list the toasts are held: a
// removal that falls due then is tried again every second, so a held toast
// goes at most a second after it is let go.
import { useSyncExternalStore } from 'react';
import type { ToastAction } from '../kit/shellLinks';

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction;
  second?: ToastAction;
}

/** A toast with an action stays longer: the user needs the time to reach it. */
export const ACTION_LIFETIME_MS = 6000;
export const PLAIN_LIFETIME_MS = 3200;
export const HELD_RETRY_MS = 1000;
export const MAX_SHOWN = 3;

let toasts: readonly Toast[] = [];
let next = 1;
let held = false;
const timers = new Map<number, ReturnType<typeof setTimeout>>();
const listeners = new Set<() => void>();

function tell(): void {
  for (const l of [...listeners]) l();
}

function arm(id: number, ms: number): void {
  clearTimeout(timers.get(id));
  timers.set(
    id,
    setTimeout(() => {
      if (held) arm(id, HELD_RETRY_MS);
      else dismissToast(id);
    }, ms),
  );
}

/** `lifetime` keeps an action as long as it can still work (the undo of a send). */
export function showToast(text: string, action?: ToastAction, second?: ToastAction, lifetime?: number): number {
  const id = next++;
  const kept = [...toasts, { id, text, action, second }];
  for (const gone of kept.slice(0, -MAX_SHOWN)) {
    clearTimeout(timers.get(gone.id));
    timers.delete(gone.id);
  }
  toasts = kept.slice(-MAX_SHOWN);
  arm(id, lifetime ?? (action ? ACTION_LIFETIME_MS : PLAIN_LIFETIME_MS));
  tell();
  return id;
}

export function dismissToast(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (!toasts.some((t) => t.id === id)) return;
  toasts = toasts.filter((t) => t.id !== id);
  if (!toasts.length) held = false;
  tell();
}

/** Holds the toasts (the pointer or focus rests on them) or lets them go. */
export function holdToasts(on: boolean): void {
  held = on;
}

export const getToasts = (): readonly Toast[] => toasts;

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(subscribe, () => toasts, () => toasts);
}
