// Bringing the time clock back for a user whose older settings switched time
// tracking off before the clock had a record of its own: once the state is
// ready, the clock is switched on and a toast offers to hide it again.
import type { AppState } from '../state/core/records';
import type { KitStore } from '../kit/storeLink';
import { restoreTimeClock, setTimeClock, timeClockNeedsRestore } from '../state/domain/tasks/timeclock';
import { t } from '../shell/lang';

/** `me` is known and a person, and an attached Microsoft 365 account has synced at least once. */
export function stateReady(s: AppState): boolean {
  if (!s.me || !s.people.some((p) => p.id === s.me)) return false;
  return !s.graph?.account || !!s.graph.lastSync;
}

export function needsClockRestore(s: AppState): boolean {
  return !!s.personalSetup?.[s.me] && stateReady(s) && timeClockNeedsRestore(s);
}

type Toast = (text: string, action?: { label: string; run: () => void }) => void;

/** Watches the store; whenever a restore is needed it runs once. Answers the stop function. */
export function startClockRestore(store: KitStore, toast: Toast, now: () => Date = () => new Date()): () => void {
  let was = false;
  const check = () => {
    const need = needsClockRestore(store.getState());
    const rising = need && !was;
    was = need;
    if (rising) {
      store.mutate(t('shell.timeClockRestored'), (d) => restoreTimeClock(d, now()), { undoable: false });
      toast(t('shell.timeClockRestored'), {
        label: t('shell.timeClockHide'),
        run: () => store.mutate(t('shell.timeClockHidden'), (d) => setTimeClock(d, false, now())),
      });
    }
  };
  const off = store.subscribe(check);
  check();
  return off;
}
