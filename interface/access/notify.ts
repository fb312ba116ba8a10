// The common sender of system notifications: the phone's notification
// service when the page runs inside a phone host, else the web view's
// notifications (on the desktop the shell hands those to the desktop's own
// notification service). A click only ever opens an address inside the
// interface.
import { getPlatform } from '../state/platform/platform';

export interface SystemNotification {
  tag: string;
  title: string;
  body: string;
  /** An address inside the interface (a hash route). */
  href: string;
  silent?: boolean;
}

const TARGETS = 'drovanta-projects:notify-targets';
const MAX_TARGETS = 200;

/** The positive 31-bit id of a tag: FNV-1a over its UTF-16 units, shifted right by one, never 0. */
export function notifyId(tag: string): number {
  let h = 2166136261;
  for (let i = 0; i < tag.length; i++) {
    h ^= tag.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 1 || 1;
}

/** The address of a task in its project's task view. */
export function taskHref(projectId: string | null | undefined, taskId: string): string {
  return `#/project/${projectId ?? ''}/tasks?item=${encodeURIComponent(taskId)}`;
}

/** Only hash routes of the interface may be opened from a notification. */
export function safeHref(href: string): string | null {
  return /^#\/[^\s]*$/.test(href) ? href : null;
}

interface PhoneNotifications {
  permission(ask: boolean): Promise<string>;
  show(n: { id: number; title: string; body: string }): Promise<unknown>;
  take?(): Promise<number | null>;
}

function phone(): PhoneNotifications | null {
  const n = (getPlatform() as { notifications?: unknown } | null)?.notifications as PhoneNotifications | undefined;
  return n && typeof n.show === 'function' ? n : null;
}

function webNotification(): typeof Notification | null {
  return typeof Notification === 'undefined' ? null : Notification;
}

export function canNotify(): boolean {
  return !!phone() || !!webNotification();
}

export async function notifyPermission(ask = false): Promise<'granted' | 'denied' | 'default' | 'unsupported'> {
  const p = phone();
  if (p) {
    try {
      const answer = await p.permission(ask);
      return answer === 'granted' || answer === 'denied' || answer === 'default' ? answer : 'unsupported';
    } catch {
      return 'unsupported';
    }
  }
  const N = webNotification();
  if (!N) return 'unsupported';
  if (ask && N.permission === 'default') {
    try {
      return (await N.requestPermission()) as 'granted' | 'denied' | 'default';
    } catch {
      return 'denied';
    }
  }
  return N.permission as 'granted' | 'denied' | 'default';
}

function storedTargets(): [number, string][] {
  try {
    const v = JSON.parse(localStorage.getItem(TARGETS) ?? '[]') as unknown;
    return Array.isArray(v) ? v.filter((p): p is [number, string] => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'string') : [];
  } catch {
    return [];
  }
}

export function rememberTargets(list: readonly { id: number; href: string }[]): void {
  const ids = new Set(list.map((x) => x.id));
  const next = [...storedTargets().filter(([id]) => !ids.has(id)), ...list.map((x) => [x.id, x.href] as [number, string])].slice(-MAX_TARGETS);
  try {
    localStorage.setItem(TARGETS, JSON.stringify(next));
  } catch {
    // Without storage a tapped notification opens the fallback.
  }
}

export function targetOf(id: number): string | null {
  return storedTargets().find(([x]) => x === id)?.[1] ?? null;
}

function go(href: string): void {
  const safe = safeHref(href);
  if (safe) location.hash = safe;
}

export function systemNotify(n: SystemNotification): void {
  const p = phone();
  if (p) {
    const id = notifyId(n.tag);
    rememberTargets([{ id, href: n.href }]);
    void p.show({ id, title: n.title, body: n.body }).catch(() => {});
    return;
  }
  const N = webNotification();
  if (!N || N.permission !== 'granted') return;
  try {
    const shown = new N(n.title, { body: n.body, tag: n.tag, silent: n.silent ?? false });
    shown.onclick = () => {
      window.focus();
      go(n.href);
      shown.close();
    };
  } catch {
    // A notification the web view refuses is left out; the toast still shows.
  }
}
