// Open counts of a place's tabs and what each count means. Mail counts the
// place's mail tab; tasks and events are summed over the route's project or
// over every project that is not archived. Events stop counting when they end,
// so the counts are worked out again at the next event boundary.
import { useEffect, useState } from 'react';
import type { AppState } from '../state/core/records';
import type { Route } from '../shell/navigation';
import { nextCountChange } from '../state/core/indexes';
import { mailTabCount } from '../state/domain/mail/mailFolders';
import { openCounts } from '../state/domain/projects/projectState';
import { behaviorOn, eventCountOf } from '../state/domain/setup/setup';
import { hasKitStore, kitStore } from '../kit/storeLink';
import { useFrame } from './frameState';

type Place = Pick<Route, 'scope' | 'projectId'>;

export function tabCounts(state: AppState, place: Place, now: number = Date.now()): Record<string, number> {
  const mail = mailTabCount(state, place.projectId ? { projectId: place.projectId } : { scope: place.scope });
  if (place.scope === 'company' && place.projectId === null) return { mail };
  const ids = place.projectId !== null ? [place.projectId] : state.projects.filter((p) => !p.archived).map((p) => p.id);
  let tasks = 0;
  let calendar = 0;
  for (const id of ids) {
    const c = openCounts(state, id, place.scope, now);
    tasks += c.tasks;
    calendar += c.events;
  }
  return { mail, tasks, calendar };
}

const CALENDAR_TIPS = {
  project: { day: 'tabcount.calendarProject', eve: 'tabcount.calendarProjectEve', now: 'tabcount.calendarProjectNow' },
  place: { day: 'tabcount.calendar', eve: 'tabcount.calendarEve', now: 'tabcount.calendarNow' },
} as const;

/** The message keys explaining the counts of the mail, calendar and tasks tabs. */
export function tabCountTips(state: AppState, place: Place): Record<string, string> {
  const project = place.projectId !== null;
  return {
    mail: project ? 'tabcount.mailProject' : behaviorOn(state, 'pref.inbox.hide-assigned') ? 'mailview.inboxCountTip' : 'mailview.inboxUnreadTip',
    calendar: CALENDAR_TIPS[project ? 'project' : 'place'][eventCountOf(state)],
    tasks: project ? 'tabcount.tasksProject' : 'tabcount.tasks',
  };
}

/** The longest the counts go unchecked, and how long after a boundary they are checked. */
const MAX_WAIT_MS = 60_000;
const AFTER_BOUNDARY_MS = 5;

/** A number that changes at the next event boundary (at least once a minute); changed events set a new timer. */
function useBoundaryClock(): number {
  const [stamp, setStamp] = useState(0);
  const events = useFrame((s) => s.events, null, '', false);
  useEffect(() => {
    const now = Date.now();
    const next = hasKitStore() ? nextCountChange(kitStore().getState(), now) : Number.POSITIVE_INFINITY;
    const wait = Math.max(0, Math.min(next + AFTER_BOUNDARY_MS - now, MAX_WAIT_MS));
    const timer = setTimeout(() => setStamp((s) => s + 1), wait);
    return () => clearTimeout(timer);
  }, [stamp, events]);
  return stamp;
}

export function useTabCounts(route: Route): { counts: Record<string, number>; tips: Record<string, string> } {
  const clock = useBoundaryClock();
  const place = `${route.scope}|${route.projectId ?? ''}`;
  const counts = useFrame((state) => tabCounts(state, route), {}, `${place}|${clock}`, false);
  const tips = useFrame((state) => tabCountTips(state, route), {}, place, false);
  return { counts, tips };
}
