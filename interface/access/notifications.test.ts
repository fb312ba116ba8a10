import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../shell/lang';
import { emptyState, type AppState, type Mail, type Task } from '../state/core/records';
import { dueReminders } from '../state/domain/tasks/taskReminders';
import { setDomainLanguage } from '../state/domain/shared/domainMessages';
import { registerAccessMessages } from './messages';
import { newsNotices } from './news';
import { notifyId, safeHref } from './notify';
import { REMINDER_TICK_MS, REMINDERS_CHECKED, reminderStart, watchReminders } from './watchers';

beforeAll(async () => {
  registerAccessMessages();
  await setLanguage('en');
  setDomainLanguage('en');
});

const H = 3600_000;

function base(): AppState {
  const s = emptyState();
  s.people = [
    { id: 'me', name: 'Anna', initials: 'A', email: 'anna@muster.de', title: '' },
    { id: 'bo', name: 'Bo', initials: 'B', email: 'bo@muster.de', title: '' },
  ];
  s.me = 'me';
  s.signedIn = true;
  s.mailboxes = [{ id: 'mb', kind: 'personal', name: 'Anna', address: 'anna@muster.de', ownerId: 'me' }];
  s.mailFolders = [{ id: 'mb:inbox', mailboxId: 'mb', parentId: null, name: 'Inbox', kind: 'inbox' }];
  return s;
}

function task(id: string, over: Partial<Task> = {}): Task {
  return { id, projectId: 'p1', bucketId: 'b1', title: `Task ${id}`, notes: '', assigneeIds: ['me'], createdAt: '2026-03-01T00:00:00Z', color: 'default', order: 10, checklist: [], ...over } as Task;
}

function mail(id: string, over: Partial<Mail> = {}): Mail {
  return { id, mailboxId: 'mb', folderId: 'mb:inbox', conversationId: `c${id}`, direction: 'in', from: { name: `Sender ${id}`, email: `s${id}@kunde.de` }, to: [], cc: [], subject: `Subject ${id}`, body: '', date: '2026-03-01T10:00:00Z', read: false, done: false, flagged: false, attachments: [], ...over } as Mail;
}

describe('notifyId', () => {
  it.each([
    ['drovanta-reminder-t1', 1003470810],
    ['', 1083068130],
  ])('%j → %i', (tag, id) => expect(notifyId(tag)).toBe(id));
  it('is a positive 31-bit integer for any tag', () => {
    for (const tag of ['a', 'drovanta-event-x', 'ä€😀', 'drovanta-due-1 Mar']) {
      const id = notifyId(tag);
      expect(Number.isInteger(id) && id > 0 && id < 2 ** 31).toBe(true);
    }
  });
});

describe('notification targets', () => {
  it.each([
    ['#/personal/mail/m1', '#/personal/mail/m1'],
    ['#/project/p1/tasks?item=t%201', '#/project/p1/tasks?item=t%201'],
    ['https://evil.example/', null],
    ['javascript:alert(1)', null],
    ['#/ spaced', null],
    ['/personal/mail', null],
  ])('%j opens %j', (href, want) => expect(safeHref(href)).toBe(want));
});

describe('task reminders', () => {
  const at = Date.parse('2026-03-10T12:00:00Z');
  it('takes the open reminders of the person’s tasks in (from, to], oldest first', () => {
    const s = base();
    s.tasks = [
      task('late', { reminder: new Date(at - 1 * H).toISOString() }),
      task('early', { reminder: new Date(at - 2 * H).toISOString() }),
      task('edge', { reminder: new Date(at - 3 * H).toISOString() }),
      task('other', { reminder: new Date(at - H).toISOString(), assigneeIds: ['bo'] }),
      task('gone', { reminder: new Date(at - H).toISOString(), deleted: true }),
      task('none'),
    ];
    expect(dueReminders(s, at - 3 * H, at).map((r) => r.id)).toEqual(['early', 'late']);
  });

  it.each([
    { name: 'nothing stored starts now', stored: null, want: at },
    { name: 'a stored time an hour ago', stored: String(at - H), want: at - H },
    { name: 'three days closed: only the last 24 hours', stored: String(at - 72 * H), want: at - 24 * H },
    { name: 'a stored value that is no time', stored: 'x', want: at },
  ])('start point: $name', ({ stored, want }) => expect(reminderStart(stored, at)).toBe(want));

  describe('the watcher', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('after three days closed the first tick shows the last day’s reminder only; later ticks what fell due since', () => {
      let now = at;
      const s = base();
      s.tasks = [
        task('old', { reminder: new Date(at - 48 * H).toISOString() }),
        task('recent', { reminder: new Date(at - 2 * H).toISOString() }),
        task('soon', { reminder: new Date(at + 20_000).toISOString() }),
      ];
      const stored = new Map([[REMINDERS_CHECKED, String(at - 72 * H)]]);
      const toast = vi.fn();
      const notify = vi.fn();
      const stop = watchReminders({
        now: () => now,
        state: () => s,
        storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) },
        toast,
        notify,
        open: () => {},
      });
      expect(notify.mock.calls.map((c) => c[0].tag)).toEqual(['drovanta-reminder-recent']);
      expect(notify.mock.calls[0]![0]).toEqual({ tag: 'drovanta-reminder-recent', title: 'Task reminder', body: 'Task recent', href: '#/project/p1/tasks?item=recent' });
      expect(toast.mock.calls[0]![0]).toBe('Reminder: Task recent');
      expect(stored.get(REMINDERS_CHECKED)).toBe(String(at));
      now += REMINDER_TICK_MS;
      vi.advanceTimersByTime(REMINDER_TICK_MS);
      expect(notify.mock.calls.map((c) => c[0].tag)).toEqual(['drovanta-reminder-recent', 'drovanta-reminder-soon']);
      stop();
    });
  });
});

describe('news notifications', () => {
  function synced(s: AppState): AppState {
    s.graph = { account: { tenantId: 't' }, lastSync: '2026-03-01T09:00:00Z' };
    return s;
  }

  it('five new inbox mails give two notifications and “3 more updates” leading to the mail view', () => {
    const prev = synced(base());
    const next = { ...prev, mails: [1, 2, 3, 4, 5].map((i) => mail(`m${i}`)) };
    const news = newsNotices(prev, next);
    expect(news).toEqual([
      { kind: 'mail', id: 'm1', title: 'Sender m1', body: 'Subject m1', href: '#/personal/mail/m1' },
      { kind: 'mail', id: 'm2', title: 'Sender m2', body: 'Subject m2', href: '#/personal/mail/m2' },
      { kind: 'mail', id: 'more', title: 'drov:anta', body: '3 more updates', href: '#/personal/mail' },
    ]);
  });

  it('the first sync after signing in gives none', () => {
    const prev = base();
    const next = synced({ ...base(), mails: [mail('m1')] });
    expect(newsNotices(prev, next)).toEqual([]);
  });

  it.each([
    { name: 'read, draft, own and other folders give none', mails: [mail('r', { read: true }), mail('d', { isDraft: true }), mail('o', { from: { name: 'Me', email: 'ANNA@muster.de' } }), mail('x', { folderId: 'mb:archive' })], want: [] as string[] },
    { name: 'a mail without subject', mails: [mail('n', { subject: '' })], want: ['(no subject)'] },
  ])('mail: $name', ({ mails, want }) => {
    const prev = synced(base());
    expect(newsNotices(prev, { ...prev, mails }).map((n) => n.body)).toEqual(want);
  });

  it('a task reassigned to the person notifies; a retitled task already theirs does not', () => {
    const prev = synced(base());
    prev.tasks = [task('a', { assigneeIds: ['bo'] }), task('b')];
    const next = { ...prev, tasks: [task('a', { assigneeIds: ['me'] }), task('b', { title: 'New title' })] };
    expect(newsNotices(prev, next)).toEqual([{ kind: 'tasks', id: 'a', title: 'New task for you', body: 'Task a', href: '#/project/p1/tasks/a' }]);
  });
});

describe('planned notices for a phone', () => {
  const from = new Date(2026, 2, 10, 12, 0).getTime();
  it('plans reminders, meeting alerts and morning summaries inside 14 days, sorted', async () => {
    const { plannedNotices, HORIZON_MS } = await import('./planned');
    const s = base();
    s.tasks = [
      task('r', { reminder: new Date(from + 2 * H).toISOString() }),
      task('far', { reminder: new Date(from + HORIZON_MS + H).toISOString() }),
      task('d1', { due: '2026-03-11' }),
      task('d2', { due: '2026-03-11' }),
    ];
    s.events = [
      { id: 'e1', ownerId: 'me', title: 'Site visit', location: 'Hof', start: new Date(from + 5 * H).toISOString(), end: new Date(from + 6 * H).toISOString(), attendeeIds: [], reminderMin: 15 },
      { id: 'e2', ownerId: 'me', title: 'Too late', start: new Date(from + HORIZON_MS + 2 * H).toISOString(), end: new Date(from + HORIZON_MS + 3 * H).toISOString(), attendeeIds: [], reminderMin: 15 },
      { id: 'e3', ownerId: 'me', title: 'Declined', start: new Date(from + 5 * H).toISOString(), end: new Date(from + 6 * H).toISOString(), attendeeIds: [], reminderMin: 15, response: 'declined' },
    ] as AppState['events'];
    const plan = plannedNotices(s, from);
    expect(plan.map((p) => [p.title, p.body])).toEqual([
      ['Task reminder', 'Task r'],
      [expect.stringMatching(/^Meeting at /), 'Site visit · Hof'],
      ['2 tasks due today', 'Task d1, Task d2'],
    ]);
    expect(plan[0]!.id).toBe(notifyId('drovanta-reminder-r'));
    expect(plan[2]!.at).toBe(new Date(2026, 2, 11, 8, 0).getTime());
    expect(plannedNotices({ ...s, signedIn: false }, from)).toEqual([]);
  });
});
