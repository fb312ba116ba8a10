// Probes of the company mailbox and of colleagues' calendars. A probe never throws: every
// failure is the "error" state.
import type { AppState } from '../../state/core/records';

export type MailboxProbe = 'ok' | 'forbidden' | 'notFound' | 'error';
export type CalendarProbe = 'ok' | 'none' | 'error';

type Request = (req: { method: 'GET'; path: string }) => Promise<{ status: number }>;

export function mailboxProbeState(status: number): MailboxProbe {
  if (status >= 200 && status < 300) return 'ok';
  if (status === 401 || status === 403) return 'forbidden';
  if (status === 400 || status === 404) return 'notFound';
  return 'error';
}

export function calendarProbeState(status: number): CalendarProbe {
  if (status >= 200 && status < 300) return 'ok';
  if (status === 401 || status === 403 || status === 404) return 'none';
  return 'error';
}

/** Probes the inbox of an address; without an account, a shared mailbox of the state counts. */
export async function probeMailbox(address: string, request: Request | null, state: AppState): Promise<MailboxProbe> {
  const a = address.trim().toLowerCase();
  if (!request) return state.mailboxes.some((m) => m.kind === 'shared' && m.address.toLowerCase() === a) ? 'ok' : 'notFound';
  try {
    const answer = await request({ method: 'GET', path: `/users/${encodeURIComponent(a)}/mailFolders/inbox?$select=id` });
    return mailboxProbeState(answer.status);
  } catch {
    return 'error';
  }
}

export async function probeCalendar(address: string, request: Request, now: Date = new Date()): Promise<CalendarProbe> {
  const from = now.toISOString();
  const to = new Date(now.getTime() + 24 * 3600 * 1000).toISOString();
  try {
    const answer = await request({
      method: 'GET',
      path: `/users/${encodeURIComponent(address.trim().toLowerCase())}/calendar/calendarView?startDateTime=${from}&endDateTime=${to}&$top=1&$select=id`,
    });
    return calendarProbeState(answer.status);
  } catch {
    return 'error';
  }
}
