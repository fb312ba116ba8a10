import { beforeAll, describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { setContentLang } from '../content/demoKit';
import { seedForApp } from '../content/seed';
import { setLanguage } from '../shell/lang';
import { registerApiMessages } from './messages';
import { findMail, findPerson, findProject, findTask, timeRange } from './references';
import { bareSubject, conversationRecord, mailRecord, projectDetail, projectSummary, taskRecord } from './records';
import { registerCommitted } from '../state/core/indexBasics';

let demo: AppState;
const NOW = new Date(2026, 2, 11, 11, 0);

beforeAll(async () => {
  registerApiMessages();
  await setLanguage('en');
  setContentLang({ currentLang: () => 'de', withLang: (_l, fn) => fn(), sampleMap: () => 'none' });
  demo = seedForApp('standard', 'de', NOW);
});

describe('findProject', () => {
  it.each([
    ['p-berger', 'p-berger'],
    ['26-014', 'p-berger'],
    ['  neubau einfamilienhaus berger ', 'p-berger'],
    ['26-014 Neubau Einfamilienhaus Berger', 'p-berger'],
    ['26-021', 'p-neumann'],
  ])('%j finds %s', (ref, id) => {
    expect(findProject(demo, ref).id).toBe(id);
  });

  it.each([' p-berger', 'nope'])('%j is not found (an id is compared unchanged)', (ref) => {
    expect(() => findProject(demo, ref)).toThrow(`Project “${ref}” not found`);
  });

  it('takes a number before a name that reads the same', () => {
    const s = structuredClone(demo);
    s.projects[1].name = '26-014';
    expect(findProject(s, '26-014').id).toBe('p-berger');
    s.projects[0].number = 'x';
    expect(findProject(s, '26-014').id).toBe('p-neumann');
  });
});

describe('findPerson', () => {
  it('reads "me" as the signed-in person even when somebody is named me', () => {
    const s = structuredClone(demo);
    s.people[2].name = 'me';
    expect(findPerson(s, 'me').id).toBe('u-jonas');
    expect(findPerson(s, 'JONAS.KELLER@vermessung-albrecht.de').id).toBe('u-jonas');
    expect(() => findPerson(s, 'x@y.z')).toThrow('Person “x@y.z” not found');
  });
});

describe('tasks and mails', () => {
  it('does not find a deleted task', () => {
    const s = structuredClone(demo);
    s.tasks[0].deleted = true;
    expect(() => findTask(s, s.tasks[0].id)).toThrow(`Task “${s.tasks[0].id}” not found`);
    expect(() => findTask(s, 'nope')).toThrow('Task “nope” not found');
  });

  it('does not find a mail of a mailbox I may not use, although it is in the tree', () => {
    const s = structuredClone(demo);
    const [mine, other] = s.mails.filter((m) => m.mailboxId === 'mb-jonas');
    other.mailboxId = 'mb-lea';
    expect(findMail(s, mine.id).id).toBe(mine.id);
    expect(() => findMail(s, other.id)).toThrow(`Email “${other.id}” not found`);
  });
});

describe('timeRange', () => {
  it.each<[string | undefined, string | undefined, number, string, string]>([
    ['2026-03-02', '2026-03-02', 7, new Date(2026, 2, 2).toISOString(), new Date(2026, 2, 3).toISOString()],
    [undefined, undefined, 7, new Date(2026, 2, 11).toISOString(), new Date(2026, 2, 18).toISOString()],
    ['2026-03-02T08:00:00Z', undefined, 1, '2026-03-02T08:00:00.000Z', '2026-03-03T08:00:00.000Z'],
  ])('%s – %s', (from, to, days, start, end) => {
    const r = timeRange(from, to, NOW, days);
    expect([r.from.toISOString(), r.to.toISOString()]).toEqual([start, end]);
  });

  it('refuses a "to" before "from"', () => {
    expect(() => timeRange('2026-03-02', '2026-03-01', NOW)).toThrow('“to” is before “from”');
  });
});

describe('records', () => {
  it('pin their key order', () => {
    const p = demo.projects.find((x) => x.id === 'p-berger')!;
    expect(Object.keys(projectSummary(demo, p, NOW.getTime()))).toEqual([
      'id', 'number', 'name', 'title', 'archived', 'status', 'personal', 'ownerId', 'owner', 'memberIds', 'templateId',
      'createdAt', 'lastActivity', 'progress', 'open', 'mine', 'nextEventAt',
    ]);
    const detail = projectDetail(demo, p, NOW.getTime());
    expect(Object.keys(detail).slice(17)).toEqual(['members', 'variables', 'roles', 'folders', 'buckets', 'links', 'budget', 'costCenter']);
    expect(Object.keys(detail.open)).toEqual(['tasks', 'waiting', 'mails', 'events']);
    expect(Object.keys(detail.buckets[0])).toEqual(['id', 'name', 'category', 'status', 'icon', 'color', 'isDefault', 'order', 'properties', 'categoryLabel', 'tasks']);
    expect(detail.buckets.map((b) => b.order)).toEqual([...detail.buckets.map((b) => b.order)].sort((a, b) => a - b));
    const task = demo.tasks.find((x) => !x.deleted)!;
    expect(Object.keys(taskRecord(demo, task))).toEqual([
      'id', 'projectId', 'title', 'notes', 'status', 'category', 'statusId', 'statusLabel', 'done', 'bucketId', 'bucket', 'assigneeIds',
      'assignees', 'externalIds', 'due', 'priority', 'color', 'checklist', 'createdAt', 'completedAt', 'deleted', 'webUrl',
    ]);
    const mail = demo.mails[0];
    const rec = mailRecord(demo, { ...mail, body: 'a  \n\n b\tc' });
    expect(Object.keys(rec).slice(-3)).toEqual(['draft', 'attachments', 'preview']);
    expect('preview' in rec && rec.preview).toBe('a b c');
  });

  it('read from a committed tree, through its indexes, match a scan of the same tree, also after its lists changed', () => {
    const every = (tree: AppState) => tree.projects.map((p) => projectDetail(tree, p, NOW.getTime()));
    const committed = (tree: AppState) => {
      const copy = structuredClone(tree);
      registerCommitted(copy);
      return copy;
    };
    const scanned = every(demo);
    expect(every(committed(demo))).toEqual(scanned);
    // A newer chat message on a project channel, a task gone and an event moved to another project.
    const changed = structuredClone(demo);
    const channel = changed.channels.find((c) => c.projectId === 'p-berger')!;
    changed.chat = [...changed.chat, { ...changed.chat[0], id: 'chat-new', channelId: channel.id, at: '2026-03-12T08:30:00.000Z' }];
    changed.tasks.find((x) => x.projectId === 'p-berger' && !x.deleted)!.deleted = true;
    changed.events[0].projectId = 'p-neumann';
    const berger = (tree: AppState) => projectDetail(tree, tree.projects.find((x) => x.id === 'p-berger')!, NOW.getTime());
    expect(berger(changed).lastActivity).toBe('2026-03-12T08:30:00.000Z');
    expect(every(committed(changed))).toEqual(every(changed));
    expect(every(changed)).not.toEqual(scanned);
    // Only the files change, as the mirror's commits do: the folder paths follow the new list.
    const before = committed(demo);
    const incoming = berger(before).folders.incoming!;
    const renamed = { ...before, files: before.files.map((f) => (f.name === incoming.split('/').at(-1) && f.rootId === 'root:p-berger' ? { ...f, name: '01 Eingang neu' } : f)) };
    registerCommitted(renamed);
    expect(berger(renamed).folders.incoming).toBe(incoming.replace(/[^/]+$/, '01 Eingang neu'));
  });

  it('omits a project id that the conversation lacks and uses the body where asked', () => {
    const mail = { ...demo.mails[0], conversationId: 'conv-none' };
    const rec = mailRecord(demo, mail, true);
    expect('projectId' in rec).toBe(false);
    expect(Object.keys(rec).pop()).toBe('body');
  });

  it.each([
    ['AW: WG: Re: Lageplan', 'Lageplan'],
    ['fwd:FW :  antw: Termin ', 'Termin'],
    ['Antwort: offen', 'Antwort: offen'],
  ])('subject %j reads %j', (subject, bare) => {
    expect(bareSubject(subject)).toBe(bare);
    const m = { ...demo.mails[0], subject };
    expect(conversationRecord(demo, m.conversationId, [m]).subject).toBe(bare);
  });
});
