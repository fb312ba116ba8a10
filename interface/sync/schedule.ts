// Free/busy of colleagues: Outlook's schedule of up to 20 addresses per request, as busy periods.
import { fromGraphDateTime, toGraphDateTime, type GraphDateTime } from '../state/domain/m365/graphConvert';
import type { GraphHttp } from './http';
import { expectOk } from './util';

export type BusyKind = 'busy' | 'tentative' | 'oof' | 'elsewhere';

export interface BusyPeriod {
  start: number;
  end: number;
  showAs: BusyKind;
}

export type FreeBusy = { email: string; busy: BusyPeriod[] } | { email: string; error: string };

const GROUP = 20;
const SHOWN: Readonly<Record<string, BusyKind>> = { busy: 'busy', tentative: 'tentative', oof: 'oof', workingElsewhere: 'elsewhere' };

interface Schedule {
  scheduleId?: string;
  error?: { responseCode?: string; message?: string };
  scheduleItems?: { status?: string; start?: GraphDateTime; end?: GraphDateTime }[];
}

const ms = (value: GraphDateTime | undefined) => Date.parse(fromGraphDateTime(value) ?? '') || 0;

/** The busy periods of each address between start and end; a failed request fails the whole call. */
export async function getSchedule(http: GraphHttp, addresses: readonly string[], start: string | number | Date, end: string | number | Date): Promise<FreeBusy[]> {
  const out: FreeBusy[] = [];
  for (let i = 0; i < addresses.length; i += GROUP) {
    const schedules = addresses.slice(i, i + GROUP);
    const request = {
      method: 'POST' as const,
      path: '/me/calendar/getSchedule',
      headers: { prefer: 'outlook.timezone="UTC"' },
      body: { schedules, startTime: toGraphDateTime(start), endTime: toGraphDateTime(end), availabilityViewInterval: 30 },
    };
    const body = expectOk<{ value?: Schedule[] }>(await http.request(request), request);
    for (const email of schedules) {
      const found = (body.value ?? []).find((s) => s.scheduleId?.toLowerCase() === email.toLowerCase());
      if (!found) out.push({ email, error: 'missing' });
      else if (found.error) out.push({ email, error: found.error.responseCode || found.error.message || 'error' });
      else {
        const busy = (found.scheduleItems ?? [])
          .map((item) => ({ item, showAs: SHOWN[item.status ?? 'busy'] }))
          .filter((x): x is { item: NonNullable<Schedule['scheduleItems']>[number]; showAs: BusyKind } => x.showAs !== undefined)
          .map(({ item, showAs }) => ({ start: ms(item.start), end: ms(item.end), showAs }))
          .sort((a, b) => a.start - b.start);
        out.push({ email, busy });
      }
    }
  }
  return out;
}
