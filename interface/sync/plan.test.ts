import { describe, expect, it } from 'vitest';
import type { AppState, CalendarEvent, Mail, Task } from '../state/core/records';
import { produceDraft } from '../state/core/patches';
import { baseTree, bucket, mail, project, task } from '../state/domain/shared/testTree';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { copiedGraphIds, planChanges, type PlannedItem } from './plan';
import { createSyncQueue, type QueueItem } from './queue';

registerSyncMessages();

const change = (state: AppState, recipe: (draft: AppState) => void): AppState => produceDraft(state, recipe).next;
const items = (planned: readonly PlannedItem[]) => planned.filter((i): i is QueueItem => 'key' in i);
const keys = (planned: readonly PlannedItem[]) => planned.map((i) => ('cancel' in i ? `-${i.cancel}` : i.key));

function event(id: string, extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return { id, ownerId: 'u1', title: id, start: '2026-03-02T09:00:00.000Z', end: '2026-03-02T10:00:00.000Z', attendeeIds: [], ...extra };
}

/** A tree with a synchronised project, plan and bucket and a few records of other kinds. */
function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Halle', { graph: { id: 'gp1', extra: { planId: 'plan1' } } }), project('p2', 'Dach', { graph: { id: 'gp2', extra: { planId: 'plan2' } } })];
  s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0, { graph: { id: 'gb1' } })];
  s.tasks = [task('t1', 'p1', 'b1', 10, { title: 'Angebot', graph: { id: 'gt1', etag: 'e1' } })];
  s.mailFolders = [{ id: 'mb1:sent', mailboxId: 'mb1', parentId: null, name: 'Gesendet', kind: 'sent', graph: { id: 'gsent' } }];
  return s;
}

describe('planChanges', () => {
  it('plans nothing when the trees are the same or only unrelated records changed', () => {
    const s = tree();
    expect(planChanges(s, s)).toEqual([]);
    expect(planChanges(s, change(s, (d) => void (d.sync = [{ id: 'x', at: '', direction: 'provision', text: 'x' }])))).toEqual([]);
  });

  it('renaming a task twice before it reached Planner leaves one task.create in the queue', () => {
    const queue = createSyncQueue({ kv: createGraphKv(null) });
    const s0 = tree();
    const s1 = change(s0, (d) => void d.tasks.push(task('t2', 'p1', 'b1', 20, { title: 'Neu' })));
    const s2 = change(s1, (d) => void (d.tasks[1].title = 'Neu 2'));
    const s3 = change(s2, (d) => void (d.tasks[1].title = 'Neu 3'));
    for (const [a, b] of [[s0, s1], [s1, s2], [s2, s3]]) queue.enqueue(planChanges(a, b), 1000);
    expect(queue.ops().map((o) => o.key)).toEqual(['task.create:t2']);
  });

  it('a synchronised task: field diff with completedAt as yes/no, delete, undelete', () => {
    const s = tree();
    const renamed = change(s, (d) => void (d.tasks[0].title = 'Angebot B'));
    expect(items(planChanges(s, renamed))).toEqual([{ key: 'task.patch:t1', kind: 'task.patch', ref: 't1', fields: { title: 'Angebot B' }, base: { title: 'Angebot' } }]);
    const done = change(s, (d) => void (d.tasks[0].completedAt = '2026-03-01T10:00:00.000Z'));
    const redone = change(done, (d) => void (d.tasks[0].completedAt = '2026-03-02T10:00:00.000Z'));
    expect(keys(planChanges(s, done))).toEqual(['task.patch:t1']);
    expect(planChanges(done, redone)).toEqual([]);
    const deleted = change(s, (d) => void (d.tasks[0].deleted = true));
    expect(items(planChanges(s, deleted))).toEqual([{ key: 'task.delete:t1', kind: 'task.delete', ref: 't1', data: { graphId: 'gt1', etag: 'e1' } }]);
    expect(keys(planChanges(deleted, s))).toEqual(['-task.delete:t1', 'task.restore:t1']);
  });

  it('undoing the send of a mail never uploaded cancels mail.send and plans mail.draft', () => {
    const s = tree();
    const out = mail({ id: 'm1', mailboxId: 'mb1', conversationId: 'c1', folderId: 'mb1:sent', direction: 'out', subject: 'Angebot' });
    const sent = change(s, (d) => void d.mails.push(out));
    expect(keys(planChanges(s, sent))).toEqual(['mail.send:m1']);
    const undone = change(sent, (d) => {
      d.mails[0].isDraft = true;
      d.mails[0].folderId = 'mb1:drafts';
    });
    expect(keys(planChanges(sent, undone))).toEqual(['-mail.send:m1', 'mail.draft:m1']);
    const uploaded = change(sent, (d) => void (d.mails[0].graph = { id: 'gm1' }));
    const undoneUploaded = change(uploaded, (d) => void (d.mails[0].isDraft = true));
    expect(keys(planChanges(uploaded, undoneUploaded))).toEqual(['-mail.send:m1']);
  });

  it('mail with a Graph id: move, marks, attachments compared by their ids, deletion from the trash', () => {
    const s = change(tree(), (d) => {
      d.mails.push(mail({ id: 'm1', mailboxId: 'mb1', conversationId: 'c1', folderId: 'mb1:inbox', graph: { id: 'gm1' } }) as Mail);
    });
    const moved = change(s, (d) => {
      d.mails[0].folderId = 'mb1:trash';
      d.mails[0].read = true;
      d.mails[0].attachments = [{ id: 'a1', name: 'x.pdf', mime: 'application/pdf', size: 3 }];
    });
    expect(items(planChanges(s, moved))).toEqual([
      { key: 'mail.move:m1', kind: 'mail.move', ref: 'm1', fields: { folderId: 'mb1:trash' }, base: { folderId: 'mb1:inbox' } },
      { key: 'mail.patch:m1', kind: 'mail.patch', ref: 'm1', fields: { read: true }, base: { read: false } },
    ]);
    const gone = change(moved, (d) => void d.mails.pop());
    expect(items(planChanges(moved, gone))[0].data).toEqual({ graphId: 'gm1', mailboxId: 'mb1', address: 'ada@firma.de', permanent: true });
  });

  it('a duplicated record that kept the Graph id of its original is created anew; the original keeps its id', () => {
    const s = tree();
    const copied = change(s, (d) => void d.tasks.push({ ...JSON.parse(JSON.stringify(d.tasks[0])), id: 't1copy' } as Task));
    expect(keys(planChanges(s, copied))).toEqual(['task.create:t1copy']);
    expect(copiedGraphIds(s, copied)).toEqual([{ list: 'tasks', id: 't1copy' }]);
    expect(copied.tasks[0].graph?.id).toBe('gt1');
  });

  it("a colleague's event moved to a project plans only eventLink.set", () => {
    const s = change(tree(), (d) => void d.events.push(event('e1', { ownerId: 'u2', graph: { id: 'ge1' }, linkKey: 'k1' })));
    const moved = change(s, (d) => void (d.events[0].projectId = 'p1'));
    expect(items(planChanges(s, moved))).toEqual([
      { key: 'eventLink.set:e1', kind: 'eventLink.set', ref: 'e1', fields: { projectId: 'p1' }, base: { projectId: null }, data: { key: 'k1' } },
    ]);
    const mine = change(s, (d) => void (d.events[0].ownerId = 'u1'));
    const myMoved = change(mine, (d) => void (d.events[0].projectId = 'p1'));
    expect(keys(planChanges(mine, myMoved))).toEqual(['event.patch:e1', 'eventLink.set:e1']);
  });

  it('a new exception matching a detached occurrence cancels nothing; another new exception cancels its day', () => {
    const master = event('s1', { graph: { id: 'gs1' }, recurrence: { freq: 'daily', exceptions: [] } });
    const s = change(tree(), (d) => void d.events.push(master));
    const detached = change(s, (d) => {
      d.events[0].recurrence!.exceptions = ['2026-03-05', '2026-03-09'];
      d.events.push(event('s1-x', { seriesId: 's1', start: '2026-03-05T11:00:00.000Z', end: '2026-03-05T12:00:00.000Z' }));
    });
    expect(items(planChanges(s, detached)).map((i) => [i.key, i.data])).toEqual([
      ['event.detach:s1-x', { masterId: 's1', day: '2026-03-05' }],
      ['event.cancelOccurrence:s1@2026-03-09', { day: '2026-03-09' }],
    ]);
    const foreign = change(s, (d) => {
      d.events[0].recurrence = { freq: 'daily', exceptions: ['2026-03-05'], foreign: true };
    });
    expect(planChanges(s, foreign)).toEqual([]);
  });

  it('conversation links: a change plans mailLink.set unless it came from the link file or is private', () => {
    const s = tree();
    const linked = change(s, (d) => void (d.conversations = { c1: 'p1', c2: 'p2', c3: 'p1' }));
    const applied = { ...linked, mailLinkApplied: { c2: 'p2' }, personalSetup: { u1: { privateMail: ['c3'] } } };
    expect(keys(planChanges(s, linked))).toEqual(['mailLink.set:c1', 'mailLink.set:c2', 'mailLink.set:c3']);
    expect(items(planChanges(s, applied)).filter((i) => i.kind === 'mailLink.set')).toEqual([
      { key: 'mailLink.set:c1', kind: 'mailLink.set', ref: 'c1', fields: { projectId: 'p1' }, base: { projectId: null } },
    ]);
  });

  it('new projects: folder, plan and document; a first task in a folder-only project plans its plan', () => {
    const s = tree();
    const added = change(s, (d) => void d.projects.push(project('p3', 'Neu')));
    expect(keys(planChanges(s, added))).toEqual(['project.folder:p3', 'project.plan:p3', 'project.doc:p3']);
    const folderOnly = change(s, (d) => void d.projects.push(project('p4', 'Ordner', { folderOnly: true, graph: { id: 'gp4', extra: { folderId: 'f4' } } })));
    const withTask = change(folderOnly, (d) => void d.tasks.push(task('t9', 'p4', 'b1', 10)));
    const planned = keys(planChanges(folderOnly, withTask));
    expect(planned).toContain('project.plan:p4');
    expect(planned).toContain('task.create:t9');
  });

  it('a folder-only project on a network drive without a Microsoft 365 folder plans nothing for its document', () => {
    const s = change(tree(), (d) => {
      d.projects.push(project('p5', 'Netz', { folderOnly: true }));
      d.fileRoots.push({ id: 'root:p5', kind: 'project', projectId: 'p5', label: 'Netz', storage: { kind: 'network', site: 'srv', library: 'share', path: '', url: '\\\\srv\\share' } });
    });
    const renamed = change(s, (d) => void (d.projects[2].icon = 'star'));
    expect(planChanges(s, renamed)).toEqual([]);
  });

  it('a synchronised project: renaming gives project.rename and a document diff by top-level key', () => {
    const s = tree();
    const renamed = change(s, (d) => void (d.projects[0].name = 'Halle Nord'));
    const planned = items(planChanges(s, renamed));
    expect(planned.map((i) => i.key)).toEqual(['project.rename:p1', 'project.doc:p1']);
    expect(planned[1].fields).toEqual({ name: 'Halle Nord' });
    expect(planned[1].base).toEqual({ name: 'Halle' });
  });

  it('time segments only with timeSync: an ended own segment is created, a running or foreign one is not', () => {
    const s = change(tree(), (d) => {
      d.activities.push({ id: 'a1', userId: 'u1', workIntervalId: 'w1', projectId: 'p1', start: '2026-03-02T08:00:00.000Z' });
      d.activities.push({ id: 'a2', userId: 'u2', workIntervalId: 'w2', projectId: 'p1', start: '2026-03-02T08:00:00.000Z' });
    });
    const ended = change(s, (d) => {
      d.activities[0].end = '2026-03-02T09:00:00.000Z';
      d.activities[1].end = '2026-03-02T09:00:00.000Z';
    });
    const sync = { from: '2026-03-01T00:00:00.000Z', work: false };
    expect(keys(planChanges(s, ended, { timeSync: sync })).filter((k) => k.startsWith('segment'))).toEqual(['segment.create:a1']);
    expect(keys(planChanges(s, ended)).filter((k) => k.startsWith('segment'))).toEqual([]);
    expect(keys(planChanges(s, ended, { timeSync: { ...sync, from: '2026-03-03T00:00:00.000Z' } })).filter((k) => k.startsWith('segment'))).toEqual([]);
  });

  it('files are planned only in online roots', () => {
    const s = change(tree(), (d) => {
      d.fileRoots.push({ id: 'r1', kind: 'company', label: 'Firma' });
      d.files.push({ id: 'f1', rootId: 'r1', parentId: null, name: 'a.txt', kind: 'file', graph: { id: 'gf1', extra: { driveId: 'd1' } } });
    });
    const renamed = change(s, (d) => void (d.files[0].name = 'b.txt'));
    expect(planChanges(s, renamed)).toEqual([]);
    expect(keys(planChanges(s, renamed, { onlineRoots: ['r1'] }))).toEqual(['file.patch:f1']);
    const trashed = change(s, (d) => void (d.files[0].trashedAt = '2026-03-02T08:00:00.000Z'));
    expect(items(planChanges(s, trashed, { onlineRoots: new Set(['r1']) }))[0]).toMatchObject({ key: 'file.delete:f1', data: { graphId: 'gf1', driveId: 'd1' } });
  });

  it('removals of records never uploaded cancel their creations', () => {
    const s = tree();
    const added = change(s, (d) => {
      d.tasks.push(task('t5', 'p1', 'b1', 30));
      d.contacts.push({ id: 'k1', name: 'K', emails: [], phones: [], status: 'confirmed', projectIds: [], source: 'manual', createdAt: '' });
      d.events.push(event('e5'));
    });
    const removed = change(added, (d) => {
      d.tasks.pop();
      d.contacts.pop();
      d.events.pop();
    });
    expect(keys(planChanges(added, removed)).sort()).toEqual(['-contact.create:k1', '-event.create:e5', '-event.detach:e5', '-task.create:t5']);
  });
});
