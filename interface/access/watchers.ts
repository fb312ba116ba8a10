// The background watchers of the page: task self-reminders every 30 seconds
// (a toast and a system notification each, catching up at most 24 hours after
// the program was closed), and desktop notifications for news that the sync
// brought in. Each starts once per page.
import { openDialog, showToast, startSearchWarm } from '../layout/frame';
import { getPlatform } from '../state/platform/platform';
import { t } from '../shell/lang';
import { inHost } from '../shell/page';
import { getState, onStateChange } from '../state/core/store';
import { dueReminders } from '../state/domain/tasks/taskReminders';
import { newsNotices } from './news';
import { canNotify, notifyPermission, systemNotify } from './notify';

export const REMINDERS_CHECKED = 'drovanta-projects:reminders-checked';
export const REMINDER_TICK_MS = 30_000;
const LOOK_BACK_MS = 24 * 3600_000;
const PERMISSION_WAIT_MS = 2000;

export function taskHref(projectId: string | null | undefined, taskId: string): string {
  return `#/project/${projectId ?? ''}/tasks?item=${encodeURIComponent(taskId)}`;
}

/** Where the reminder check starts: the stored time, but no further back than 24 hours; else now. */
export function reminderStart(stored: string | null, now: number): number {
  const v = Number(stored);
  return v > 0 ? Math.max(v, now - LOOK_BACK_MS) : now;
}

export interface ReminderDeps {
  now: () => number;
  state: typeof getState;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  toast: typeof showToast;
  notify: typeof systemNotify;
  open: (href: string) => void;
}

/** One reminder watcher; answers its stop. */
export function watchReminders(d: ReminderDeps): () => void {
  let from = reminderStart(d.storage?.getItem(REMINDERS_CHECKED) ?? null, d.now());
  const tick = () => {
    const s = d.state();
    if (!s.signedIn) return;
    const to = d.now();
    const due = dueReminders(s, from, to);
    from = to;
    try {
      d.storage?.setItem(REMINDERS_CHECKED, String(to));
    } catch {
      // The catch-up after a restart is all that is lost.
    }
    for (const r of due) {
      const href = taskHref(r.projectId, r.id);
      d.toast(t('tasks.selfReminder.due', { title: r.title }), { label: t('common.open2'), run: () => d.open(href) });
      d.notify({ tag: `drovanta-reminder-${r.id}`, title: t('tasks.selfReminder.title'), body: r.title, href });
    }
  };
  tick();
  const timer = setInterval(tick, REMINDER_TICK_MS);
  return () => clearInterval(timer);
}

let started = false;

/** Starts the page's watchers once. */
export function startWatchers(): void {
  if (started) return;
  started = true;
  // The end-to-end driver opens the account dialogs, which the sync engine opens otherwise.
  if (getPlatform()?.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), access: { openDialog } };
  }
  startSearchWarm({ getState, onStateChange: (fn) => onStateChange(() => fn()) });
  let storage: Storage | null = null;
  try {
    storage = localStorage;
  } catch {
    storage = null;
  }
  // In the desktop program the shell answers the permission request for its
  // own page, so the first reminders find it settled; a plain browser is not
  // pestered with a prompt at start.
  // A request the web view never answers holds the reminders back two seconds at most.
  const asked = inHost && canNotify() ? Promise.race([notifyPermission(true), new Promise((r) => setTimeout(r, PERMISSION_WAIT_MS))]) : Promise.resolve();
  void asked.then(() => watchReminders({ now: Date.now, state: getState, storage, toast: showToast, notify: systemNotify, open: (href) => void (location.hash = href) }));
  if (!canNotify()) return;
  onStateChange((prev, next, source) => {
    if (source !== 'external') return;
    void notifyPermission().then((p) => {
      if (p !== 'granted') return;
      for (const n of newsNotices(prev, next)) systemNotify({ tag: `drovanta-${n.kind}-${n.id}`, title: n.title, body: n.body, href: n.href });
    });
  });
}
