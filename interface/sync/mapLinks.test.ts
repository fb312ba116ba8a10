import { describe, expect, it } from 'vitest';
import type { Project } from '../state/core/records';
import { applySnapshot, emptyState } from './map';
import { applyEventLinks, linkedEventId, mergeLinksDocument } from './mapLinks';
import type { Run } from './mapRun';
import { registerSyncMessages } from './messages';
import type { ProjectsDriveRead } from './projectReaders';
import type { Snapshot } from './pull';

registerSyncMessages();

const NOW = Date.parse('2025-06-01T12:00:00Z');
const entry = (at: string, by = 'u-b') => ({ at, by });

describe('link files of the project team', () => {
  it('takes the file over the local entries, except local ones that are newer or only just written', () => {
    const local = { entries: { newer: entry('2025-06-01T11:00:00Z', 'u-a'), fresh: entry('2025-06-01T11:30:00Z', 'u-a'), stale: entry('2025-05-01T00:00:00Z', 'u-a'), older: entry('2025-01-01T00:00:00Z', 'u-a') } };
    const doc = { format: 1, events: { newer: entry('2025-06-01T10:00:00Z'), older: entry('2025-02-01T00:00:00Z'), broken: { at: 5 } } };
    const merged = mergeLinksDocument(local, doc, { id: 'it', eTag: '"e"' }, 'events', NOW);
    expect(merged).toEqual({ entries: { newer: local.entries.newer, older: doc.events.older, fresh: local.entries.fresh }, known: true, etag: '"e"', itemId: 'it' });
    expect(mergeLinksDocument(local, null, null, 'events', NOW)).toEqual({ entries: local.entries, known: true, lost: true });
    expect(mergeLinksDocument(undefined, null, null, 'events', NOW)).toEqual({ entries: {}, known: true });
  });

  it('reads termine.json and mails.json of each project folder, and an unchanged file only refreshes its item', () => {
    const state = emptyState();
    applySnapshot(state, { at: '2025-06-01T00:00:00Z', me: { id: 'oid-a', mail: 'anna@contoso.example' }, mailboxes: [], docs: {}, limited: [] });
    state.projects.push({ id: 'p1', name: 'Neubau', outlookFolderIds: [], graph: { id: 'doc', extra: { folderId: 'f1', driveId: 'd1' } } } as unknown as Project);
    const drive = (links: unknown, eTag: string): ProjectsDriveRead => ({
      driveId: 'd1', folderId: 'root', folders: [{ id: 'f1', name: 'Neubau', folder: {}, parentReference: { driveId: 'd1', id: 'root' } }], groups: [], unread: [],
      metas: { f1: { item: { id: 'doc', name: 'projekt.json' }, json: null } }, mails: {}, team: {},
      links: { f1: { item: { id: 'tj', name: 'termine.json', eTag }, json: links } }, mailLinks: { f1: { item: null, json: null } },
    });
    const snap = (d: ProjectsDriveRead): Snapshot => ({ at: '2025-06-01T00:00:00Z', me: { id: 'oid-a', mail: 'anna@contoso.example' }, mailboxes: [], docs: {}, limited: [], projectsDrive: d });
    applySnapshot(state, snap(drive({ format: 1, events: { 'uid-1': entry('2025-05-01T00:00:00Z') } }, '"t1"')));
    expect(state.eventLinks).toEqual({ p1: { entries: { 'uid-1': entry('2025-05-01T00:00:00Z') }, known: true, etag: '"t1"', itemId: 'tj' } });
    expect(state.mailLinks).toEqual({ p1: { entries: {}, known: true } });
    expect(applySnapshot(state, snap(drive(null, '"t1"'))).changes.eventLinks).toBeUndefined();
    applySnapshot(state, snap(drive(null, '"t2"')));
    expect((state.eventLinks as Record<string, { etag: string; entries: object }>).p1).toMatchObject({ etag: '"t2"', entries: { 'uid-1': {} } });
    // A newer format is left alone.
    applySnapshot(state, snap(drive({ format: 5, events: {} }, '"t3"')));
    expect((state.eventLinks as Record<string, { etag: string }>).p1.etag).toBe('"t2"');
  });
});

describe('mails shared with the project team', () => {
  const me = { id: 'oid-a', mail: 'anna@contoso.example' };
  const entry = (file: string, extra: Record<string, unknown> = {}) => ({
    file, item: `item-${file}`, messageId: `<${file}@x>`, conversationId: `conv-${file}`, subject: `Betreff ${file}`, from: { name: 'Ben', email: 'ben@contoso.example' },
    to: [{ name: 'Anna', email: 'anna@contoso.example' }], cc: [], date: '2025-05-01T00:00:00Z', direction: 'in', done: false, sharedBy: 'ben@contoso.example',
    sharedAt: '2025-05-02T00:00:00Z', attachments: [{ name: 'a.pdf', mime: 'application/pdf', size: 3 }], preview: 'Vorschau', ...extra,
  });
  const drive = (mails: unknown[], emls: unknown[] = []): ProjectsDriveRead => ({
    driveId: 'd1', folderId: 'root', folders: [{ id: 'f1', name: 'Neubau', folder: {}, parentReference: { driveId: 'd1', id: 'root' } }], groups: [], unread: [],
    metas: { f1: { item: { id: 'doc', name: 'projekt.json' }, json: null } }, links: {}, mailLinks: {}, team: {},
    mails: { f1: { index: { item: { id: 'idx', name: 'index.json' }, json: { format: 1, mails } }, emls } },
  });
  const snap = (d: ProjectsDriveRead): Snapshot => ({ at: '2025-06-01T00:00:00Z', me, mailboxes: [], docs: {}, limited: [], projectsDrive: d });

  it('makes copies of new entries with their preview, then the body, follows the done state and removes copies gone from the index', () => {
    const state = emptyState();
    applySnapshot(state, { ...snap(drive([])), projectsDrive: undefined });
    state.people.push({ id: 'u-b', name: 'Ben', initials: 'B', email: 'ben@contoso.example', title: '' });
    state.projects.push({ id: 'p1', name: 'Neubau', outlookFolderIds: [], graph: { id: 'doc', extra: { folderId: 'f1', driveId: 'd1' } } } as unknown as Project);
    const first = applySnapshot(state, snap(drive([entry('a.eml'), entry('b.eml', { direction: 'out' })])));
    expect(first.changes.sharedMails).toBe(1);
    const a = state.mails.find((m) => m.id === 'm-share-p1-a')!;
    expect(a).toMatchObject({ mailboxId: 'share:p1', folderId: 'share:p1:inbox', body: 'Vorschau', read: false, internetMessageId: '<a.eml@x>', shared: { projectId: 'p1', by: 'u-b', file: 'a.eml' }, graph: { id: 'item-a.eml', extra: { preview: '1' } } });
    expect(a.attachments).toEqual([{ id: 'att-share-a.eml-0', name: 'a.pdf', mime: 'application/pdf', size: 3 }]);
    expect(state.mails.find((m) => m.id === 'm-share-p1-b')).toMatchObject({ folderId: 'share:p1:sent', read: true });
    expect(state.conversations['conv-a.eml']).toBe('p1');
    const again = applySnapshot(state, snap(drive([entry('a.eml', { done: true })], [{ file: 'a.eml', mime: { body: 'Ganzer Text', references: [], messageId: '' } }])));
    expect(again.sharedDone).toEqual(['m-share-p1-a']);
    expect(state.mails.find((m) => m.id === 'm-share-p1-a')).toMatchObject({ done: true, body: 'Ganzer Text', graph: { id: 'item-a.eml' } });
    expect(state.mails.find((m) => m.id === 'm-share-p1-a')!.graph?.extra).toBeUndefined();
    expect(state.mails.find((m) => m.id === 'm-share-p1-b')).toBeUndefined();
  });
});

describe('appointments of the project team', () => {
  const run = (state: ReturnType<typeof emptyState>): Run => ({ state, pending: new Set(), changes: {}, renamed: new Map(), at: '2025-06-01T00:00:00Z', steps: 0 });
  const project = (id: string) => ({ id, name: id, ownerId: 'u-a', memberIds: [], outlookFolderIds: [] }) as unknown as Project;

  it('gives my event the earliest project of the team, names the others as conflicts, and shows other members\' appointments read-only', () => {
    const state = emptyState();
    state.me = 'u-a';
    state.projects.push(project('p1'), project('p2'));
    state.events.push({ id: 'e1', ownerId: 'u-a', title: 'Meins', start: '2025-06-02T08:00:00Z', end: '2025-06-02T09:00:00Z', attendeeIds: [], linkKey: 'uid-mine' });
    state.eventLinks = {
      p1: { entries: { 'uid-mine': { by: 'u-b', byName: 'Ben', at: '2025-05-02T00:00:00Z' }, 'uid-ben': { by: 'u-b', at: '2025-05-01T00:00:00Z', owner: 'u-b', title: 'Bens Termin', start: '2025-06-03T08:00:00Z', end: '2025-06-03T09:00:00Z', recurrence: { freq: 'weekly' } }, 'uid-ben@2025-06-10': { by: 'u-b', at: '2025-05-01T00:00:00Z', removed: true } }, known: true },
      p2: { entries: { 'uid-mine': { by: 'u-c', at: '2025-05-01T00:00:00Z' } }, known: true },
      gone: { entries: { 'uid-mine': { by: 'u-d', at: '2024-01-01T00:00:00Z' } }, known: true },
    };
    applyEventLinks(run(state));
    expect(state.events[0]).toMatchObject({ projectId: 'p2', projectConflict: [{ projectId: 'p1', by: 'u-b', byName: 'Ben', at: '2025-05-02T00:00:00Z' }] });
    const team = state.events.find((e) => e.linked)!;
    expect(team).toMatchObject({ id: linkedEventId('p1', 'uid-ben'), ownerId: 'u-b', title: 'Bens Termin', readOnly: true, projectId: 'p1', linkKey: 'uid-ben', recurrence: { freq: 'weekly', exceptions: ['2025-06-10'] } });
    expect(team.id).toMatch(/^evl-[0-9a-z]+$/);
    const text = JSON.stringify(state.events);
    expect(applyEventLinks(run(state))).toBe(0);
    expect(JSON.stringify(state.events)).toBe(text);
    delete (state.eventLinks as Record<string, { entries: Record<string, unknown> }>).p1.entries['uid-ben'];
    applyEventLinks(run(state));
    expect(state.events.some((e) => e.linked)).toBe(false);
  });
});
