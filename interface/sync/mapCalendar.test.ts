import { describe, expect, it } from 'vitest';
import { applySnapshot, emptyState, personId } from './map';
import { outlookColorName, splitExtraAttendees } from '../state/domain/calendar/calendarColors';
import { mapEvent } from './mapCalendar';
import { registerSyncMessages } from './messages';
import type { CalendarRead } from './calendarReaders';
import type { Snapshot } from './pull';
import { PROP } from './util';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';
const me = { id: 'oid-a', displayName: 'Anna Berg', mail: ADDRESS };
const at = (day: string, clock = '10:00') => ({ dateTime: `${day}T${clock}:00.0000000`, timeZone: 'UTC' });
const snap = (calendars: CalendarRead[], extra: Partial<Snapshot> = {}): Snapshot => ({ at: '2025-06-01T00:00:00Z', me, mailboxes: [], docs: {}, limited: [], calendars, ...extra });
const window = { from: '2025-06-01T00:00:00Z', to: '2025-06-22T00:00:00Z' };

const weekly = {
  id: 'gm', type: 'seriesMaster', subject: 'Jour fixe', iCalUId: 'uid-1', changeKey: 'k1',
  start: at('2025-06-02'), end: at('2025-06-02', '11:00'),
  recurrence: { pattern: { type: 'weekly', interval: 1, daysOfWeek: ['monday'], firstDayOfWeek: 'sunday' }, range: { type: 'noEnd', startDate: '2025-06-02' } },
};
const occurrence = (day: string) => ({ id: `go-${day}`, type: 'occurrence', seriesMasterId: 'gm', start: at(day), end: at(day, '11:00'), originalStart: `${day}T10:00:00Z` });

describe('calendars', () => {
  it('turns an occurrence deleted in Outlook into an exception day, and a moved one into a linked exception', () => {
    const state = emptyState();
    const moved = { id: 'gx', type: 'exception', seriesMasterId: 'gm', subject: 'Jour fixe (verschoben)', start: at('2025-06-17'), end: at('2025-06-17', '11:00'), originalStart: '2025-06-16T10:00:00Z' };
    const read: CalendarRead = { ownerEmail: ADDRESS, ownerUserId: 'oid-a', ...window, masters: [weekly], instances: [occurrence('2025-06-02'), moved] };
    applySnapshot(state, snap([read]));
    const master = state.events.find((e) => e.graph?.id === 'gm')!;
    expect(master.recurrence).toMatchObject({ freq: 'weekly', exceptions: ['2025-06-09'] });
    const exception = state.events.find((e) => e.graph?.id === 'gx')!;
    expect(exception).toMatchObject({ seriesId: master.id, linkKey: 'uid-1@2025-06-16', title: 'Jour fixe (verschoben)' });
    expect(exception.recurrence).toBeUndefined();
    // Plain occurrences are expanded locally, never stored.
    expect(state.events).toHaveLength(2);
    const text = JSON.stringify(state);
    expect(applySnapshot(state, snap([read])).changes).toEqual({});
    expect(JSON.stringify(state)).toBe(text);
  });

  it('removes only events within the window that was read, never pending ones', () => {
    const state = emptyState();
    const single = (id: string, day: string) => ({ id, type: 'singleInstance', subject: id, start: at(day), end: at(day, '11:00') });
    applySnapshot(state, snap([{ ownerEmail: ADDRESS, from: '2025-01-01T00:00:00Z', to: '2025-12-31T00:00:00Z', masters: [], instances: [single('early', '2025-03-03'), single('inside', '2025-06-10'), single('kept', '2025-06-11')] }]));
    expect(state.events).toHaveLength(3);
    const kept = state.events.find((e) => e.graph?.id === 'kept')!;
    kept.title = 'lokal';
    const result = applySnapshot(state, snap([{ ownerEmail: ADDRESS, ...window, masters: [], instances: [] }]), { pending: new Set([kept.id]) });
    expect(result.changes.events).toBe(1);
    expect(state.events.map((e) => e.graph?.id).sort()).toEqual(['early', 'kept']);
    expect(kept.title).toBe('lokal');
  });

  it("marks a colleague's events read-only while the calendar can't be edited, and records the access", () => {
    const state = emptyState();
    const read = (canEdit: boolean): CalendarRead => ({
      ownerEmail: 'ben@contoso.example', ownerUserId: 'oid-b', ...window, canEdit, color: 'lightGreen',
      masters: [], instances: [{ id: 'gb', type: 'singleInstance', subject: 'Ben', start: at('2025-06-05'), end: at('2025-06-05', '12:00') }],
    });
    applySnapshot(state, snap([read(false)], { calendarsDenied: ['cleo@contoso.example'] }));
    const event = state.events[0];
    expect(event).toMatchObject({ readOnly: true, ownerId: personId('oid-b') });
    expect(state.graph?.calendarAccess).toEqual({ 'ben@contoso.example': 'read', 'cleo@contoso.example': 'denied' });
    applySnapshot(state, snap([read(true)]));
    expect(state.events[0].readOnly).toBeUndefined();
    expect(state.graph?.calendarAccess).toEqual({ 'ben@contoso.example': 'edit' });
  });

  it('reads attendees, rooms, extra attendees and the program’s own properties of an event', () => {
    const state = emptyState();
    state.me = 'u-a';
    state.people.push({ id: 'u-a', name: 'Anna', initials: 'A', email: ADDRESS, title: '' }, { id: 'u-b', name: 'Ben', initials: 'B', email: 'ben@contoso.example', title: '' });
    const event = mapEvent(state, {
      id: 'g1', subject: 'Bauabnahme', isAllDay: true, start: at('2025-06-05', '00:00'), end: at('2025-06-06', '00:00'), sensitivity: 'confidential', showAs: 'workingElsewhere',
      attendees: [
        { type: 'required', emailAddress: { address: ADDRESS }, status: { response: 'accepted' } },
        { type: 'optional', emailAddress: { address: 'Ben@contoso.example' }, status: { response: 'tentativelyAccepted' } },
        { type: 'required', emailAddress: { address: 'max@extern.example', name: 'Max' }, status: { response: 'none' } },
        { type: 'resource', emailAddress: { address: 'raum1@contoso.example', name: 'Raum 1' } },
      ],
      locations: [{ displayName: 'Raum 1', locationType: 'conferenceRoom' }], location: { displayName: 'Raum 1' },
      body: { contentType: 'text', content: 'Bitte Pläne mitbringen.\n\nMit dabei (ohne Einladung): Frau Ott, Herr Li' },
      singleValueExtendedProperties: [{ id: PROP.project, value: 'p1' }, { id: PROP.eventMeta, value: '{"done":"2025-06-05T12:00:00Z","days":{"2025-06-05":"x","bad":"y"}}' }],
    }, undefined, 'u-a', ADDRESS);
    expect(event).toMatchObject({
      title: 'Bauabnahme', allDay: true, start: new Date('2025-06-05T00:00:00').toISOString(), attendeeIds: ['u-b'], external: [{ name: 'Max', email: 'max@extern.example' }],
      optional: ['ben@contoso.example'], responses: { 'ben@contoso.example': 'tentative' }, resources: [{ name: 'Raum 1', email: 'raum1@contoso.example' }], room: 'Raum 1',
      description: 'Bitte Pläne mitbringen.', extraAttendees: [{ name: 'Frau Ott' }, { name: 'Herr Li' }], private: true, showAs: 'elsewhere',
      projectId: 'p1', ownProject: true, doneAt: '2025-06-05T12:00:00Z', doneDays: { '2025-06-05': 'x' },
    });
    expect(event.location).toBeUndefined();
  });
});

describe('calendar helpers', () => {
  it.each([
    ['lightBlue', undefined, 'blue'],
    ['lightTeal', undefined, 'green'],
    [undefined, '#808080', undefined],
    [undefined, 'e81123', 'red'],
    [undefined, '#5c3a1e', 'brown'],
    [undefined, '#0078d4', 'blue'],
    ['auto', undefined, undefined],
  ])('Outlook colour %s / %s is %s', (preset, hex, color) => {
    expect(outlookColorName(preset, hex)).toBe(color);
  });

  it('splits the extra attendees line off a description in either language', () => {
    expect(splitExtraAttendees('Text\n\nAlso attending (not invited): A, B')).toEqual({ description: 'Text', names: ['A', 'B'] });
    expect(splitExtraAttendees('Nur Text  ')).toEqual({ description: 'Nur Text', names: [] });
  });
});
