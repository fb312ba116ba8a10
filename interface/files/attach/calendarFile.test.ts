import { describe, expect, it } from 'vitest';
import { readCalendarFile, teamsLink } from './calendarFile';

const ics = (event: string, head = '') => `BEGIN:VCALENDAR\r\nVERSION:2.0\r\n${head}BEGIN:VEVENT\r\n${event}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`;
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).toISOString();

describe('calendar files', () => {
  it.each([
    ['Berlin time in summer', 'UID:a\r\nSUMMARY:Abnahme\r\nDTSTART;TZID=W. Europe Standard Time:20250612T100000\r\nDTEND;TZID=W. Europe Standard Time:20250612T110000', '2025-06-12T08:00:00.000Z', '2025-06-12T09:00:00.000Z', false],
    ['Berlin time in winter', 'UID:b\r\nSUMMARY:Abnahme\r\nDTSTART;TZID=W. Europe Standard Time:20250115T100000', '2025-01-15T09:00:00.000Z', '2025-01-15T10:00:00.000Z', false],
    ['an IANA zone as given', 'DTSTART;TZID=Europe/London:20250701T090000\r\nDURATION:PT90M', '2025-07-01T08:00:00.000Z', '2025-07-01T09:30:00.000Z', false],
    ['UTC', 'DTSTART:20250701T090000Z\r\nDURATION:P1DT2H', '2025-07-01T09:00:00.000Z', '2025-07-02T11:00:00.000Z', false],
    ['an all-day date lasts one day', 'DTSTART;VALUE=DATE:20250320', local(2025, 3, 20), local(2025, 3, 21), true],
    ['an unknown zone is local time', 'DTSTART;TZID=Nowhere/Land:20250320T083000', local(2025, 3, 20, 8, 30), local(2025, 3, 20, 9, 30), false],
  ])('%s', (_, event, start, end, allDay) => {
    expect(readCalendarFile(ics(event))).toMatchObject([{ start, end, allDay }]);
  });

  it('reads title, place, text with escapes, organizer, series and cancelling, and skips alarms and events without start', () => {
    const text = ics(
      [
        'UID:x1',
        'SUMMARY:Baubesprechung\\, Halle 3',
        'LOCATION:Büro\\; Raum 2',
        'DESCRIPTION:Tagesordnung:\\nPunkt 1\\n Teams: https://teams.microsoft.com/l/meetup-join/19%3a',
        ' abc/0?context=1',
        'ORGANIZER;CN="Kim Muster":mailto:kim@kunde.de',
        'DTSTART:20250701T090000Z',
        'RRULE:FREQ=WEEKLY',
        'BEGIN:VALARM',
        'TRIGGER:-PT15M',
        'DESCRIPTION:Erinnerung',
        'END:VALARM',
        'END:VEVENT',
        'BEGIN:VEVENT',
        'UID:x2',
        'SUMMARY:Ohne Beginn',
      ].join('\r\n'),
      'METHOD:REQUEST\r\n',
    );
    const [event, ...rest] = readCalendarFile(text);
    expect(rest).toEqual([]);
    expect(event).toMatchObject({
      uid: 'x1',
      title: 'Baubesprechung, Halle 3',
      location: 'Büro; Raum 2',
      description: 'Tagesordnung:\nPunkt 1\n Teams: https://teams.microsoft.com/l/meetup-join/19%3aabc/0?context=1',
      organizer: { name: 'Kim Muster', email: 'kim@kunde.de' },
      recurring: true,
      cancelled: false,
    });
    expect(teamsLink(event)).toBe('https://teams.microsoft.com/l/meetup-join/19%3aabc/0?context=1');
    expect(readCalendarFile(text.replace('METHOD:REQUEST', 'METHOD:CANCEL'))[0].cancelled).toBe(true);
    expect(readCalendarFile(ics('DTSTART:20250701T090000Z\r\nSTATUS:CANCELLED'))[0].cancelled).toBe(true);
  });

  it('unreadable content holds no events', () => {
    for (const text of ['', 'kein Kalender', 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:gestern\r\nEND:VEVENT\r\nEND:VCALENDAR']) expect(readCalendarFile(text)).toEqual([]);
  });
});
