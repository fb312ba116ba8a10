import { describe, expect, it } from 'vitest';
import type { AppState, CalendarEvent, Project } from '../state/core/records';
import { mail, mailbox, person, project } from '../state/domain/shared/testTree';
import { eventLinkCheck, eventLinkItems, mailLinkCheck, mailLinkItems, mailLinksToApply, applyMailLinks } from './linkCheck';
import { eventSummary } from './linkWrite';
import { emptyState } from './map';

const NOW = Date.parse('2026-03-02T08:00:00Z');
const WINDOW = { from: '2026-01-01T00:00:00Z', to: '2027-03-03T00:00:00Z' };
const FOLDER = { graph: { id: 'item-p1', extra: { driveId: 'd1', folderId: 'f1' } } };

function event(extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return { id: 'e1', ownerId: 'p-me', title: 'Baubesprechung', start: '2026-03-05T09:00:00.000Z', end: '2026-03-05T10:00:00.000Z', attendeeIds: [], projectId: 'p1', linkKey: 'ical-1', graph: { id: 'g-e1' }, ...extra } as CalendarEvent;
}

const stampOf = { by: 'p-me', byName: 'Anna Berg', at: '2026-03-01T08:00:00.000Z' };

/** One project with a read termine.json and mails.json holding the entries given. */
function tree(events: CalendarEvent[], eventEntries: Record<string, unknown>, extra: { lost?: boolean; project?: Partial<Project>; mailEntries?: Record<string, unknown> } = {}): AppState {
  const s = emptyState();
  s.me = 'p-me';
  s.people = [person('p-me', 'Anna Berg', 'anna@contoso.example')];
  s.projects = [project('p1', 'Halle', { ownerId: 'p-me', memberIds: [], ...FOLDER, ...extra.project } as Partial<Project>)];
  s.events = events;
  s.eventLinks = { p1: { entries: eventEntries, known: true, etag: '"e1"', ...(extra.lost ? { lost: true } : {}) } };
  s.mailLinks = { p1: { entries: (extra.mailEntries ?? {}) as never, known: true } as never };
  s.mailboxes = [mailbox('mb1', 'personal', 'anna@contoso.example', 'p-me')];
  return s;
}

const check = (s: AppState, pending: string[] = []) => eventLinkCheck(s, { pending: new Set(pending), now: NOW, window: WINDOW });
const entryOf = (e: CalendarEvent) => ({ ...stampOf, ...eventSummary(e) });

describe('event link check', () => {
  it('an idle state whose file agrees with my calendar needs no repair', () => {
    const e = event();
    expect(check(tree([e], { 'ical-1': entryOf(e), 'ical-old': { ...stampOf, removed: true } }))).toEqual([]);
  });

  it.each([
    ['a vanished file whose entries the state holds is put back', () => tree([event()], { 'ical-1': entryOf(event()) }, { lost: true }), [{ why: 'restore', projectId: 'p1' }]],
    ['my assigned event the file lacks is written', () => tree([event()], {}), [{ why: 'heal', projectId: 'p1', key: 'ical-1', ref: 'e1' }]],
    ['an entry whose event moved in Outlook is updated', () => tree([event({ start: '2026-03-06T09:00:00.000Z', end: '2026-03-06T10:00:00.000Z' })], { 'ical-1': entryOf(event()) }), [{ why: 'refresh', projectId: 'p1', key: 'ical-1', ref: 'e1' }]],
    ['an entry of my event gone from my calendar is checked', () => tree([], { 'ical-1': entryOf(event()) }), [{ why: 'gone', projectId: 'p1', key: 'ical-1' }]],
    ['an entry of a colleague is none of mine', () => tree([], { 'ical-1': { ...entryOf(event()), by: 'p-ben', owner: 'p-ben' } }), []],
    ['an entry older than the calendar window was not read, so it is not gone', () => tree([], { 'ical-1': entryOf(event({ start: '2025-06-01T09:00:00.000Z', end: '2025-06-01T10:00:00.000Z' })) }), []],
    ['an occurrence entry of my series is not gone', () => tree([event({ linkKey: 'ical-s' })], { 'ical-s': entryOf(event({ linkKey: 'ical-s' })), 'ical-s@2026-03-12': { ...stampOf, owner: 'p-me', title: 'x', start: '2026-03-12T09:00:00.000Z', end: '2026-03-12T10:00:00.000Z' } }), []],
    ['a project without a folder in Microsoft 365 has no file to repair', () => tree([event()], {}, { project: { graph: { id: 'item-p1' } } as Partial<Project> }), []],
    ['a project I am not on is left alone', () => tree([event()], {}, { project: { ownerId: 'p-ben', memberIds: ['p-ben'] } }), []],
  ])('%s', (_, state, repairs) => {
    expect(check(state())).toEqual(repairs);
  });

  it('events and restores still queued are not repaired again, and without a calendar read nothing is gone', () => {
    expect(check(tree([event()], {}), ['e1'])).toEqual([]);
    expect(check(tree([event()], { x: {} }, { lost: true }), ['restore:p1'])).toEqual([]);
    expect(eventLinkCheck(tree([], { 'ical-1': entryOf(event()) }), { pending: new Set(), now: NOW })).toEqual([]);
  });

  it('each repair becomes its queue entry with the handler’s fields, base and data', () => {
    const items = eventLinkItems([
      { why: 'restore', projectId: 'p1' },
      { why: 'gone', projectId: 'p1', key: 'ical-1' },
      { why: 'refresh', projectId: 'p1', key: 'ical-2', ref: 'e2' },
      { why: 'heal', projectId: 'p1', key: 'ical-3', ref: 'e3' },
    ]);
    expect(items).toEqual([
      { key: 'eventLink.set:restore:p1', kind: 'eventLink.set', ref: 'restore:p1', fields: { projectId: 'p1' }, base: { projectId: 'p1' }, data: { restore: 'p1' } },
      { key: 'eventLink.set:gone:p1:ical-1', kind: 'eventLink.set', ref: 'restore:p1', fields: { projectId: null }, base: { projectId: 'p1' }, data: { key: 'ical-1', gone: true, verify: true } },
      { key: 'eventLink.set:e2:p1', kind: 'eventLink.set', ref: 'e2', fields: { projectId: 'p1' }, base: { projectId: 'p1' }, data: { key: 'ical-2', refresh: true } },
      { key: 'eventLink.set:e3', kind: 'eventLink.set', ref: 'e3', fields: { projectId: 'p1' }, base: { projectId: null }, data: { key: 'ical-3', heal: true } },
    ]);
  });
});

describe('mail link check', () => {
  function withMails(entries: Record<string, unknown>, extra: { lost?: boolean } = {}): AppState {
    const s = tree([], {}, { mailEntries: entries });
    if (extra.lost) (s.mailLinks!.p1 as { lost?: boolean }).lost = true;
    s.mails = [
      mail({ id: 'm1', mailboxId: 'mb1', conversationId: 'c1', internetMessageId: '<a@x>', graph: { id: 'g1' } }),
      mail({ id: 'm2', mailboxId: 'mb1', conversationId: 'c1', internetMessageId: '<b@x>', graph: { id: 'g2' } }),
      mail({ id: 'm3', mailboxId: 'mb1', conversationId: 'c2', internetMessageId: '<c@x>', graph: { id: 'g3' } }),
      mail({ id: 'm4', mailboxId: 'mb1', conversationId: 'c3', internetMessageId: '<d@x>', graph: { id: 'g4' } }),
    ];
    s.conversations = { c1: 'p1', c2: 'p1' };
    return s;
  }
  const entry = { ...stampOf };

  it('conversations of a project whose mails the file lacks are healed in one entry per project; an agreeing file needs none', () => {
    const s = withMails({ '<a@x>': entry });
    const repairs = mailLinkCheck(s, { pending: new Set(), now: NOW });
    expect(repairs).toEqual([{ why: 'heal', conversationId: 'c1', projectId: 'p1' }, { why: 'heal', conversationId: 'c2', projectId: 'p1' }]);
    expect(mailLinkItems(repairs)).toEqual([{ key: 'mailLink.set:heal:p1', kind: 'mailLink.set', ref: 'heal:p1', fields: { projectId: 'p1' }, base: { projectId: null }, data: { heal: true, convs: ['c1', 'c2'] } }]);
    expect(mailLinkCheck(withMails({ '<a@x>': entry, '<b@x>': entry, '<c@x>': { ...entry, removed: true } }), { pending: new Set(), now: NOW })).toEqual([]);
  });

  it('a lost file is put back, a moved conversation moves in the files, and queued ones wait', () => {
    const lost = mailLinkCheck(withMails({ '<a@x>': entry }, { lost: true }), { pending: new Set(), now: NOW });
    expect(mailLinkItems(lost)).toEqual([{ key: 'mailLink.set:restore:p1', kind: 'mailLink.set', ref: 'restore:p1', fields: { projectId: 'p1' }, base: { projectId: 'p1' }, data: { restore: 'p1' } }]);
    const s = withMails({ '<a@x>': entry, '<b@x>': entry, '<c@x>': entry });
    const moved = mailLinkCheck(s, { pending: new Set(), now: NOW, moved: [{ conversationId: 'c2', from: 'p0' }] });
    expect(mailLinkItems(moved)).toEqual([{ key: 'mailLink.set:c2', kind: 'mailLink.set', ref: 'c2', fields: { projectId: 'p1' }, base: { projectId: 'p0' }, data: {} }]);
    expect(mailLinkCheck(withMails({}), { pending: new Set(['c1', 'c2']), now: NOW })).toEqual([]);
  });

  it('a conversation without project takes the one a single file names; one I unfiled or two files claim stays', () => {
    const s = withMails({ '<d@x>': entry });
    expect(mailLinksToApply(s)).toEqual([{ conversationId: 'c3', projectId: 'p1' }]);
    const unfiled = { ...s, mailLinkApplied: { c3: 'p1' } };
    expect(mailLinksToApply(unfiled)).toEqual([]);
    const two = withMails({ '<d@x>': entry });
    two.projects.push(project('p2', 'Lager', { ownerId: 'p-me', graph: { id: 'item-p2', extra: { driveId: 'd1', folderId: 'f2' } } } as Partial<Project>));
    two.mailLinks!.p2 = { entries: { '<d@x>': entry }, known: true } as never;
    expect(mailLinksToApply(two)).toEqual([]);
    const draft = structuredClone(s);
    expect(applyMailLinks(draft, mailLinksToApply(s))).toBe(1);
    expect([draft.conversations.c3, draft.mailLinkApplied]).toEqual(['p1', { c3: 'p1' }]);
  });
});
