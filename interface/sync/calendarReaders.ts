// The pull's calendar reader: the calendar view of a window with the series masters of its
// occurrences in one batch (the mapper needs the masters to tell which occurrences were deleted
// in Outlook), and whether I may edit the calendar. Colleagues' calendars follow mine; one that
// is not shared with me is named in calendarsDenied.
import type { GraphHttp } from './http';
import { t } from './outside';
import { registerPullReader, type PullContext, type Snapshot } from './pull';
import { EVENT_EXPAND, graphBatch, graphGetAll, graphGetOrNull, GraphError } from './util';

export const EVENT_FIELDS = 'id,subject,start,end,isAllDay,location,locations,isOnlineMeeting,onlineMeeting,attendees,organizer,isOrganizer,body,responseStatus,recurrence,type,seriesMasterId,reminderMinutesBeforeStart,isReminderOn,showAs,categories,changeKey,webLink,isCancelled,iCalUId,originalStart,sensitivity';
const UTC = { prefer: 'outlook.timezone="UTC"' };
const DAY_MS = 86400000;

interface GraphEvent {
  id: string;
  isCancelled?: boolean;
  seriesMasterId?: string;
  [field: string]: unknown;
}

export interface CalendarRead {
  ownerEmail: string;
  ownerUserId?: string;
  from: string;
  to: string;
  instances: GraphEvent[];
  masters: GraphEvent[];
  canEdit?: boolean;
  color?: string;
  hexColor?: string;
}

/** One calendar's window: its instances (cancelled ones left out), their series masters and its settings. */
export async function readCalendar(http: GraphHttp, base: string, ownerEmail: string, from: string, to: string, ownerUserId?: string): Promise<CalendarRead> {
  const query = `startDateTime=${encodeURIComponent(from)}&endDateTime=${encodeURIComponent(to)}&$top=250&$select=${EVENT_FIELDS}&$expand=${EVENT_EXPAND}`;
  const all = await graphGetAll<GraphEvent>(http, `${base}/calendarView?${query}`, UTC, 100000);
  const masterIds = [...new Set(all.map((e) => e.seriesMasterId).filter((id): id is string => !!id))];
  const masters = (await graphBatch<GraphEvent>(http, masterIds.map((id) => `${base}/events/${id}?$select=${EVENT_FIELDS}&$expand=${EVENT_EXPAND}`), UTC)).filter((m): m is GraphEvent => !!m);
  const calendar = await graphGetOrNull<{ canEdit?: boolean; color?: string; hexColor?: string }>(http, `${base}/calendar?$select=canEdit,color,hexColor`);
  const read: CalendarRead = { ownerEmail, ownerUserId, from, to, instances: all.filter((e) => !e.isCancelled), masters };
  if (base !== '/me') read.canEdit = calendar?.canEdit !== false;
  if (calendar?.color) read.color = calendar.color;
  if (calendar?.hexColor) read.hexColor = calendar.hexColor;
  return read;
}

async function calendarStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<CalendarRead[]> {
  const now = context.now?.() ?? Date.now();
  const from = context.calendarFrom ?? new Date(now - 60 * DAY_MS).toISOString();
  const to = context.calendarTo ?? new Date(now + 366 * DAY_MS).toISOString();
  const me = String(snapshot.me.mail ?? snapshot.me.userPrincipalName ?? '');
  const out = [await readCalendar(http, '/me', me, from, to, String(snapshot.me.id ?? ''))];
  if (context.caps.account === 'personal') return out;
  const denied: string[] = [];
  for (const address of context.calendars ?? []) {
    if (address.toLowerCase() === me.toLowerCase()) continue;
    try {
      out.push(await readCalendar(http, `/users/${encodeURIComponent(address)}`, address, from, to));
    } catch (e) {
      const status = e instanceof GraphError ? e.status : undefined;
      if (status === 401) throw e;
      if (status === 403 || status === 404) denied.push(address);
      else snapshot.limited.push(t('sync.temporary', { name: `calendar:${address}` }));
    }
  }
  if (denied.length) snapshot.calendarsDenied = denied;
  return out;
}

/** Installs the calendar reader into the pull; answers a disposer. */
export function registerCalendarReaders(): () => void {
  return registerPullReader('calendar', calendarStep);
}
