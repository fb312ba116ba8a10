// Calendar files (.ics) as the events they hold. ical.js reads the format
// (folded lines, parameters, escapes, nested blocks, durations); the times are
// placed here: Outlook writes Windows zone names and often no VTIMEZONE block,
// so a TZID is mapped to its IANA zone and the wall time turned into an
// instant with the platform's zone data.
import ICAL from 'ical.js';

export interface CalendarFileEvent {
  uid: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  location: string;
  description: string;
  organizer: { name: string; email: string } | null;
  recurring: boolean;
  cancelled: boolean;
}

const WINDOWS_ZONES: Readonly<Record<string, string>> = {
  'W. Europe Standard Time': 'Europe/Berlin',
  'Central Europe Standard Time': 'Europe/Budapest',
  'Central European Standard Time': 'Europe/Warsaw',
  'Romance Standard Time': 'Europe/Paris',
  'GMT Standard Time': 'Europe/London',
  UTC: 'UTC',
  'Coordinated Universal Time': 'UTC',
};

interface Wall {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

/** The wall time of an instant in a zone, read back as if it were UTC; null for an unknown zone. */
function wallAsUtc(zone: string, at: number): number | null {
  let parts: Intl.DateTimeFormatPart[];
  try {
    parts = new Intl.DateTimeFormat('en-US', { timeZone: zone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' }).formatToParts(new Date(at));
  } catch {
    return null;
  }
  const n = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  return Date.UTC(n('year'), n('month') - 1, n('day'), n('hour') % 24, n('minute'), n('second'));
}

/**
 * The instant of a wall time in a zone: start from the wall time read as UTC
 * and twice take off the zone's difference at the current guess. An unknown
 * zone, or none, uses the device's local time.
 */
export function zonedInstant(wall: Wall, tzid: string | undefined): Date {
  const local = () => new Date(wall.year, wall.month - 1, wall.day, wall.hour, wall.minute, wall.second);
  if (!tzid) return local();
  const zone = WINDOWS_ZONES[tzid] ?? tzid;
  const asUtc = Date.UTC(wall.year, wall.month - 1, wall.day, wall.hour, wall.minute, wall.second);
  let guess = asUtc;
  for (let i = 0; i < 2; i++) {
    const seen = wallAsUtc(zone, guess);
    if (seen === null) return local();
    guess = asUtc - (seen - guess);
  }
  return new Date(guess);
}

function timeOf(prop: ICAL.Property | null): { at: Date; allDay: boolean } | null {
  if (!prop) return null;
  const value = prop.getFirstValue();
  if (!(value instanceof ICAL.Time)) return null;
  const wall: Wall = { year: value.year, month: value.month, day: value.day, hour: value.hour, minute: value.minute, second: value.second };
  if (value.isDate) return { at: new Date(wall.year, wall.month - 1, wall.day), allDay: true };
  if (value.zone === ICAL.Timezone.utcTimezone) return { at: new Date(Date.UTC(wall.year, wall.month - 1, wall.day, wall.hour, wall.minute, wall.second)), allDay: false };
  const tzid = prop.getParameter('tzid');
  return { at: zonedInstant(wall, typeof tzid === 'string' ? tzid.replace(/^"|"$/g, '') : undefined), allDay: false };
}

const HOUR = 3_600_000;

function durationMs(prop: ICAL.Property | null): number | null {
  if (!prop) return null;
  try {
    const value = prop.getFirstValue();
    const d = value instanceof ICAL.Duration ? value : ICAL.Duration.fromString(String(value));
    const ms = d.toSeconds() * 1000;
    return Number.isFinite(ms) ? ms : HOUR;
  } catch {
    return HOUR;
  }
}

const text = (event: ICAL.Component, name: string) => {
  const v = event.getFirstPropertyValue(name);
  return typeof v === 'string' ? v : v == null ? '' : String(v);
};

/** The events of a calendar file; unreadable content holds none. */
export function readCalendarFile(source: string): CalendarFileEvent[] {
  try {
    return eventsOf(source);
  } catch {
    return [];
  }
}

function eventsOf(source: string): CalendarFileEvent[] {
  const parsed = ICAL.parse(source.replace(/\r\n?/g, '\n'));
  if (!Array.isArray(parsed) || parsed.length === 0) return [];
  const root = new ICAL.Component(Array.isArray(parsed[0]) ? parsed[0] : parsed);
  const calendars = root.name === 'vcalendar' ? [root] : root.getAllSubcomponents('vcalendar');
  const out: CalendarFileEvent[] = [];
  for (const calendar of calendars) {
    const cancelAll = text(calendar, 'method').toUpperCase() === 'CANCEL';
    for (const event of calendar.getAllSubcomponents('vevent')) {
      let start: ReturnType<typeof timeOf>;
      let endProp: ReturnType<typeof timeOf>;
      try {
        start = timeOf(event.getFirstProperty('dtstart'));
        endProp = timeOf(event.getFirstProperty('dtend'));
      } catch {
        continue;
      }
      if (!start) continue;
      const duration = endProp ? null : durationMs(event.getFirstProperty('duration'));
      const end = endProp ? endProp.at : new Date(start.at.getTime() + (duration ?? (start.allDay ? 24 * HOUR : HOUR)));
      const organizer = event.getFirstProperty('organizer');
      const cn = organizer?.getParameter('cn');
      out.push({
        uid: text(event, 'uid'),
        title: text(event, 'summary'),
        start: start.at.toISOString(),
        end: end.toISOString(),
        allDay: start.allDay,
        location: text(event, 'location'),
        description: text(event, 'description'),
        organizer: organizer
          ? { name: typeof cn === 'string' ? cn.replace(/^"|"$/g, '') : '', email: String(organizer.getFirstValue() ?? '').replace(/^mailto:/i, '') }
          : null,
        recurring: event.hasProperty('rrule'),
        cancelled: cancelAll || text(event, 'status').toUpperCase() === 'CANCELLED',
      });
    }
  }
  return out;
}

const TEAMS_LINK = /https:\/\/teams\.microsoft\.com\/l\/meetup-join\/[^\s<>"]+/i;

/** A Teams meeting link in the description or the location. */
export function teamsLink(event: Pick<CalendarFileEvent, 'description' | 'location'>): string | null {
  return TEAMS_LINK.exec(event.description)?.[0] ?? TEAMS_LINK.exec(event.location)?.[0] ?? null;
}
