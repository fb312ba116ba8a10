// The background watchers of the page: task self-reminders every 30 seconds
// (a toast and a system notification each, catching up at most 24 hours after
// the program was closed), and desktop notifications for news that the sync
// brought in. Each starts once per page.
import { openDialog, showToast, startSearchWarm } from '../layout/frame';
import { getPlatform } from '../state/platform/platform';
import { t } from '../shell/lang';
import { inHost } from '../shell/page';
import { getState, onStateChange, whenHydrated } from '../state/core/store';
import { dueReminders } from '../state/domain/tasks/taskReminders';
import { newsNotices } from './news';
import { canNotify, notifyPermission, rememberTargets, systemNotify, taskHref } from './notify';
import { appLog } from '../shell/applog';

export const REMINDERS_CHECKED = 'drovanta-projects:reminders-checked';
export const REMINDER_TICK_MS = 30_000;
const LOOK_BACK_MS = 24 * 3600_000;
const PERMISSION_WAIT_MS = 2000;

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
  startSearchWarm({ getState, onStateChange: (fn) => onStateChange(() => fn()), listsIn: whenHydrated() });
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
  if (getPlatform()?.notifications) void import('./planned').then((m) => startMobileReminders(m.plannedNotices));
  if (!canNotify()) return;
  onStateChange((prev, next, source) => {
    if (source !== 'external') return;
    void notifyPermission().then((p) => {
      if (p !== 'granted') return;
      for (const n of newsNotices(prev, next)) systemNotify({ tag: `drovanta-${n.kind}-${n.id}`, title: n.title, body: n.body, href: n.href });
    });
  });
}

const PLAN_EVERY_MS = 6 * 3600_000;
const PLAN_AFTER_CHANGE_MS = 3000;
const ASKED = 'drovanta-projects:notify-asked';

/** On a phone: the next 14 days of reminders handed to the phone's scheduler, replanned when they change. */
export function startMobileReminders(plan: (state: ReturnType<typeof getState>, from: number) => { id: number; at: number; title: string; body: string; href: string }[]): void {
  const service = getPlatform()?.notifications;
  if (!service) return;
  let last = '';
  const run = () => {
    const list = plan(getState(), Date.now());
    const json = JSON.stringify(list);
    if (json === last) return;
    last = json;
    void (async () => {
      try {
        if (list.length && localStorage.getItem(ASKED) !== '1') {
          localStorage.setItem(ASKED, '1');
          await service.permission(true);
        }
        rememberTargets(list.map((n) => ({ id: n.id, href: n.href })));
        await service.schedule(list.map(({ id, at, title, body }) => ({ id, at, title, body })));
      } catch (e) {
        appLog('warn', 'notify', `Erinnerungen nicht geplant: ${e instanceof Error ? e.message : String(e)}`);
      }
    })();
  };
  let timer: ReturnType<typeof setTimeout> | null = null;
  onStateChange(() => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(run, PLAN_AFTER_CHANGE_MS);
  });
  setInterval(run, PLAN_EVERY_MS);
  run();
}
