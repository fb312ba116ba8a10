import { beforeAll, describe, expect, it } from 'vitest';
import type { AppState, Mail } from '../../state/core/records';
import { baseTree, bucket, mail, project } from '../../state/domain/shared/testTree';
import { setLanguage } from '../../shell/lang';
import { setDomainLanguage } from '../../state/domain/shared/domainMessages';
import { registerKitMessages } from '../../kit/messages';
import { registerApiMessages } from '../messages';
import { opByName } from '../operations';
import { callOp, opContext, refusal } from './opTesting';
import { personalRootId } from '../../state/domain/files/fileTree';

beforeAll(async () => {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
  setDomainLanguage('en');
});

const MUELLER = { name: 'Jens Müller', email: 'mueller@bau.de' };
const KIM = { name: 'Kim Muster', email: 'kim@kunde.de' };
const PDF = { id: 'a1', name: 'Plan.pdf', mime: 'application/pdf', size: 40_000 };
const LOGO = { id: 'a2', name: 'logo.png', mime: 'image/png', size: 40_000, inline: true };

/** Ada's mailbox mb1, Ben's mb2 and the shared mb-shared, with one project "26-014 Kita Nord". */
function tree(): AppState {
  const s = baseTree();
  s.signedIn = true;
  s.projects = [project('p1', 'Kita Nord', { number: '26-014' })];
  s.mailboxes[0].categories = [{ displayName: 'Wichtig', color: 'preset0' }, { displayName: 'Rechnung', color: 'preset4' }];
  s.mailboxes[2].categories = [{ displayName: 'Behörde', color: 'preset7' }];
  s.mailFolders = [
    { id: 'mb1:inbox', mailboxId: 'mb1', parentId: null, name: 'Inbox', kind: 'inbox' },
    { id: 'mb1:archive', mailboxId: 'mb1', parentId: null, name: 'Archive', kind: 'archive' },
    { id: 'mb-shared:archive', mailboxId: 'mb-shared', parentId: null, name: 'Archive', kind: 'archive' },
    { id: 'mb1:f-amt', mailboxId: 'mb1', parentId: null, name: 'Ämter', kind: 'custom', graph: { id: 'AAMkAmt' } },
  ];
  const m = (id: string, fields: Partial<Mail> & Pick<Mail, 'conversationId'>) => mail({ id, mailboxId: 'mb1', ...fields });
  s.mails = [
    // From Müller with a real attachment: the one inbox conversation the query keeps.
    m('c1a', { conversationId: 'c1', from: MUELLER, attachments: [PDF], date: '2026-03-01T09:00:00.000Z' }),
    m('c1b', { conversationId: 'c1', from: KIM, subject: 'AW: Angebot', date: '2026-03-01T11:00:00.000Z', body: 'Danke  für\n\ndas Angebot' }),
    // Müller, but the only attachment is an inline picture.
    m('c2a', { conversationId: 'c2', from: MUELLER, attachments: [LOGO], read: true }),
    // Müller and an attachment, but in two different mails.
    m('c3a', { conversationId: 'c3', from: MUELLER, date: '2026-02-20T09:00:00.000Z' }),
    m('c3b', { conversationId: 'c3', from: KIM, attachments: [PDF], date: '2026-02-21T09:00:00.000Z' }),
    // Assigned to the project, its mail in the project folder.
    m('c4a', { conversationId: 'c4', from: MUELLER, attachments: [PDF], folderId: 'mb1:p:p1' }),
    m('c5a', { conversationId: 'c5', folderId: 'mb1:archive' }),
    mail({ id: 'c6a', mailboxId: 'mb-shared', conversationId: 'c6', from: MUELLER, attachments: [PDF] }),
    // Ben's copy of c1 and a mail only Ben has: not mine to see.
    mail({ id: 'c1-ben', mailboxId: 'mb2', conversationId: 'c1', from: MUELLER }),
    mail({ id: 'ben', mailboxId: 'mb2', conversationId: 'c7' }),
  ];
  s.conversations = { c4: 'p1' };
  return s;
}

const context = opContext;

const call = callOp;


type Listed = { total: number; conversations: { id: string; subject: string; latestMailId: string; messages: number }[] };

describe('mails_list', () => {
  it.each([
    ['my inbox holds only conversations without a project', {}, ['c1', 'c2', 'c3']],
    ['a sender word and hat:anhang need one mail with both', { query: 'von:müller hat:anhang' }, ['c1']],
    ['the English keys mean the same', { query: 'from:mueller@bau.de has:attachment' }, ['c1']],
    ['a plain word searches the texts', { query: 'danke' }, ['c1']],
    ['unreadOnly', { unreadOnly: true }, ['c1', 'c3']],
    ['the archive', { folder: 'archive' }, ['c5']],
    ['all of my mailbox', { folder: 'all' }, ['c1', 'c2', 'c3', 'c4', 'c5']],
    ['the company mailbox', { mailbox: 'company' }, ['c6']],
    ['a project by its number, folder all by default', { projectId: '26-014' }, ['c4']],
    ['a project with the query', { projectId: 'kita nord', query: 'von:müller hat:anhang' }, ['c4']],
    ['a project with a query nothing meets', { projectId: 'p1', query: 'von:kim' }, []],
  ])('%s', async (_what, input, want) => {
    const { ctx } = context(tree());
    const out = (await call(ctx, 'mails_list', input)) as Listed;
    expect(out.conversations.map((c) => c.id).sort()).toEqual(want);
    expect(out.total).toBe(want.length);
  });

  it('answers conversation records, newest first', async () => {
    const { ctx } = context(tree());
    const out = (await call(ctx, 'mails_list', {})) as Listed;
    expect(out.conversations.map((c) => c.id)).toEqual(['c2', 'c1', 'c3']);
    expect(out.conversations[1]).toMatchObject({ subject: 'Angebot', latestMailId: 'c1b', messages: 2 });
  });

  it('cuts the list at limit and counts them all in total', async () => {
    const s = tree();
    for (let i = 0; i < 60; i++) s.mails.push(mail({ id: `x${i}`, mailboxId: 'mb1', conversationId: `x${i}` }));
    const { ctx } = context(s);
    expect(((await call(ctx, 'mails_list', {})) as Listed).conversations).toHaveLength(50);
    const two = (await call(ctx, 'mails_list', { limit: 2 })) as Listed;
    expect([two.total, two.conversations.length]).toEqual([63, 2]);
    expect(((await call(ctx, 'mails_list', { limit: 500 })) as Listed).conversations).toHaveLength(63);
    for (const limit of [0, 501, 2.5]) expect((await refusal(call(ctx, 'mails_list', { limit }))).status).toBe(400);
  });
});

describe('the refusals of the mail rows', () => {
  it.each([
    ['en', 'mail_get', { mailId: 'nope' }, 404, 'Email “nope” not found'],
    ['en', 'mail_get', { mailId: 'ben' }, 404, 'Email “ben” not found'],
    ['de', 'mail_get', { mailId: 'ben' }, 404, 'Mail „ben“ nicht gefunden'],
    ['en', 'mails_list', { projectId: 'p1', folder: 'archive' }, 400, 'Zivevuve have no archive'],
    ['de', 'mails_list', { projectId: 'p1', folder: 'archive' }, 400, 'Projekte haben kein Archiv'],
    ['en', 'mail_move', { mailId: 'c1a', folderId: 'Nirgends' }, 404, 'Mail folder: ID or name: Nirgends'],
    ['en', 'mail_assign', { mailId: 'c1a', projectId: 'Villa' }, 404, 'Project “Villa” not found'],
    ['en', 'mails_restore', { mailIds: ['c1a', 'nope'] }, 404, 'Email “nope” not found'],
  ] as const)('%s %s %j → %i %s', async (lang, name, input, status, message) => {
    await setLanguage(lang);
    try {
      const { ctx, labels } = context(tree());
      expect(await refusal(call(ctx, name, input))).toEqual({ status, message });
      expect(labels).toEqual([]);
    } finally {
      await setLanguage('en');
    }
  });
});

describe('mail_get', () => {
  it('answers the mail with its body and the thread of my mailboxes', async () => {
    const { ctx } = context(tree());
    const out = (await call(ctx, 'mail_get', { mailId: 'c1b' })) as { id: string; body: string; preview?: string; thread: { id: string; body: string }[] };
    expect(out.id).toBe('c1b');
    expect(out.body).toBe('Danke  für\n\ndas Angebot');
    expect(out.preview).toBeUndefined();
    expect(out.thread.map((m) => m.id)).toEqual(['c1a', 'c1b']);
    expect(out.thread[0].body).toBe('Hallo');
  });
});

const of = (s: AppState, id: string) => s.mails.find((m) => m.id === id)!;

describe('the changes of the mail rows', () => {
  const prep = {
    read: (s: AppState) => s.mails.forEach((m) => (m.read = true)),
    trashed: (s: AppState) => (of(s, 'c1a').folderId = 'mb1:trash'),
  };
  it.each<[string, Record<string, unknown>, string, (s: AppState) => void, ((s: AppState) => void)?]>([
    ['mail_assign', { mailId: 'c1b', projectId: 'Kita Nord' }, 'Email assigned', (s) => {
      expect(s.conversations.c1).toBe('p1');
      expect(of(s, 'c1a').folderId).toBe('mb1:p:p1');
    }],
    ['mail_assign', { mailId: 'c4a', projectId: null }, 'Assignment removed', (s) => {
      expect(s.conversations.c4).toBeUndefined();
      expect(of(s, 'c4a').folderId).toBe('mb1:inbox');
    }],
    ['mail_set_done', { mailId: 'c1a' }, 'Email done', (s) => expect([of(s, 'c1a').done, of(s, 'c1b').done, of(s, 'c1-ben').done]).toEqual([true, true, false])],
    ['mail_set_done', { mailId: 'c1a', done: false }, 'Email open', (s) => expect([of(s, 'c1a').done, of(s, 'c1b').done]).toEqual([false, false]),
      (s) => s.mails.forEach((m) => (m.done = true))],
    ['mail_read', { mailId: 'c1a' }, 'Read/unread', (s) => expect([of(s, 'c1a').read, of(s, 'c1b').read, of(s, 'c1-ben').read]).toEqual([true, true, false])],
    ['mail_read', { mailId: 'c1a', read: false }, 'Read/unread', (s) => expect([of(s, 'c1a').read, of(s, 'c1b').read]).toEqual([true, false]), prep.read],
    ['mail_flag', { mailId: 'c1a', due: '2026-03-09' }, 'Flag email', (s) => {
      expect([of(s, 'c1a').flagged, of(s, 'c1b').flagged, of(s, 'c1b').flagDue]).toEqual([false, true, '2026-03-09']);
    }],
    ['mail_flag', { mailId: 'c1a', flagged: false }, 'Flag email', (s) => expect([of(s, 'c1a').flagged, of(s, 'c1b').flagged]).toEqual([false, false]),
      (s) => s.mails.forEach((m) => (m.flagged = true))],
    ['mail_archive', { mailId: 'c1a' }, 'Archive', (s) => expect([of(s, 'c1a').folderId, of(s, 'c1b').folderId]).toEqual(['mb1:archive', 'mb1:archive'])],
    ['mail_archive', { mailId: 'c5a', archived: false }, 'Archive', (s) => expect(of(s, 'c5a').folderId).toBe('mb1:inbox')],
    ['mail_move', { mailId: 'c1a', folderId: 'ämter' }, 'Move email', (s) => expect(of(s, 'c1b').folderId).toBe('mb1:f-amt')],
    ['mail_move', { mailId: 'c1a', folderId: 'AAMkAmt' }, 'Move email', (s) => expect(of(s, 'c1a').folderId).toBe('mb1:f-amt')],
    // Both mailboxes have an "Archive": the name means the one of the mail's own mailbox.
    ['mail_move', { mailId: 'c6a', folderId: 'archive' }, 'Move email', (s) => expect(of(s, 'c6a').folderId).toBe('mb-shared:archive')],
    ['mail_categorize', { mailId: 'c1a', category: ' wichtig ' }, 'Category changed', (s) => expect(of(s, 'c1b').categories).toEqual(['Wichtig'])],
    ['mail_categorize', { mailId: 'c1a', category: 'Neu' }, 'Category changed', (s) => expect(of(s, 'c1a').categories).toEqual(['Neu'])],
    ['mail_categorize', { mailId: 'c1a', category: 'WICHTIG', on: false }, 'Category changed', (s) => expect(of(s, 'c1a').categories).toBeUndefined(),
      (s) => (of(s, 'c1a').categories = ['Wichtig'])],
    ['mail_trash', { mailId: 'c1a' }, 'Delete email', (s) => expect([of(s, 'c1a').folderId, of(s, 'c1b').folderId, of(s, 'c1-ben').folderId]).toEqual(['mb1:trash', 'mb1:trash', 'mb2:inbox'])],
    ['mails_restore', { mailIds: ['c1a'] }, 'Restore emails', (s) => expect(of(s, 'c1a').folderId).toBe('mb1:inbox'), prep.trashed],
  ])('%s %j: "%s", undone in one step', async (name, input, label, check, setup) => {
    const start = tree();
    setup?.(start);
    const { ctx, labels, undo, state } = context(start);
    const original = structuredClone(start);
    const out = (await call(ctx, name, input)) as { id?: string };
    expect(labels).toEqual([`${label} (Agent)`]);
    check(state());
    // The record answered shows the mail after the change.
    if (out.id) expect(out).toMatchObject({ id: input.mailId, folderId: of(state(), String(input.mailId)).folderId });
    undo();
    expect(state()).toEqual(original);
  });

  it('answers the conversation of a trashed mail and the ids restored', async () => {
    const { ctx } = context(tree());
    expect(await call(ctx, 'mail_trash', { mailId: 'c1b' })).toEqual({ trashed: 'c1' });
    expect(await call(ctx, 'mails_restore', { mailIds: ['c1b', 'c1a'] })).toEqual({ restored: ['c1b', 'c1a'] });
  });

  it('asks before trashing with the title and the subject, and names the project to assign to', async () => {
    const { ctx, asked } = context(tree(), { client: { id: 'c1', name: 'Agent', scopes: ['read', 'write'], confirm: 'all' } });
    await call(ctx, 'mail_trash', { mailId: 'c1b' });
    await call(ctx, 'mail_assign', { mailId: 'c2a', projectId: '26-014' });
    expect(asked.map((a) => a.detail)).toEqual(['Delete email: AW: Angebot', 'Assign “Angebot” to Kita Nord']);
  });
});

type Record_ = { id: string; conversationId: string; mailboxId: string; folderId: string; draft: boolean; subject: string; body: string; to: unknown[]; cc: unknown[]; attachments: { name: string }[] };

describe('mail_draft_create', () => {
  it.each<[string, Record<string, unknown>, (r: Record_, s: AppState) => void]>([
    ['a new draft in my mailbox, names in quotes and bare addresses', { to: ['"Müller, Jens" <mueller@bau.de>', 'kim@kunde.de'], subject: 'Angebot', body: 'Hallo' }, (r) => {
      expect(r).toMatchObject({ mailboxId: 'mb1', folderId: 'mb1:drafts', draft: true, subject: 'Angebot', body: 'Hallo', cc: [], attachments: [] });
      expect(r.to).toEqual([{ name: 'Müller, Jens', email: 'mueller@bau.de' }, { name: 'kim', email: 'kim@kunde.de' }]);
    }],
    ['a new draft of the company mailbox for a project', { body: 'Hallo', mailbox: 'company', projectId: '26-014' }, (r, s) => {
      expect(r).toMatchObject({ mailboxId: 'mb-shared', subject: '', to: [] });
      expect(s.conversations[r.conversationId]).toBe('p1');
    }],
    ['a reply: the sender, the subject with AW and my text above the quote', { replyToMailId: 'c1a', body: 'Gern.' }, (r) => {
      expect(r).toMatchObject({ conversationId: 'c1', subject: 'AW: Angebot', to: [MUELLER] });
      expect(r.body.startsWith('Gern.\n\n\n')).toBe(true);
      expect(r.body).toContain('> Hallo');
    }],
    ['a reply whose recipients and subject are given', { replyToMailId: 'c1a', body: 'x', to: ['Kim Muster <kim@kunde.de>'], cc: [], subject: 'Neu' }, (r) => {
      expect(r).toMatchObject({ subject: 'Neu', to: [KIM], cc: [] });
    }],
    ['a forward keeps the attachments', { replyToMailId: 'c1a', replyMode: 'forward', body: 'Zur Info' }, (r) => {
      expect(r).toMatchObject({ subject: 'WG: Angebot', to: [] });
      expect(r.attachments.map((a) => a.name)).toEqual(['Plan.pdf']);
    }],
  ])('%s', async (_what, input, check) => {
    const { ctx, labels, state } = context(tree());
    const out = (await call(ctx, 'mail_draft_create', input)) as Record_;
    expect(labels).toEqual(['Draft created (Agent)']);
    check(out, state());
  });

  it.each([
    ['Kim <kein-mail>', 'Invalid address: Kim <kein-mail>'],
    ['Kim Muster', 'Invalid address: Kim Muster'],
  ])('refuses %s with 400 and changes nothing', async (to, message) => {
    const { ctx, labels } = context(tree());
    expect(await refusal(call(ctx, 'mail_draft_create', { to: ['kim@kunde.de', to], body: 'x' }))).toEqual({ status: 400, message });
    expect(labels).toEqual([]);
  });

  it('asks with the subject and the recipients', async () => {
    const { ctx, asked } = context(tree(), { client: { id: 'c1', name: 'Agent', scopes: ['read', 'write'], confirm: 'all' } });
    await call(ctx, 'mail_draft_create', { to: ['kim@kunde.de'], subject: 'Angebot', body: 'x' });
    await call(ctx, 'mail_draft_create', { subject: 'Notiz', body: 'x' });
    expect(asked.map((a) => a.detail)).toEqual(['Create draft “Angebot” → kim@kunde.de', 'Create draft “Notiz”']);
  });
});

describe('mail_task_create', () => {
  const withStatuses = () => {
    const s = tree();
    s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0), bucket('b2', 'p1', 'Fertig', 'done', 1)];
    return s;
  };

  it('makes a task of the assigned conversation for me and checks the mail off', async () => {
    const { ctx, labels, undo, state } = context(withStatuses());
    const out = (await call(ctx, 'mail_task_create', { mailId: 'c4a' })) as { projectId: string; title: string; assigneeIds: string[]; bucketId: string };
    expect(out).toMatchObject({ projectId: 'p1', title: 'Angebot', assigneeIds: ['u1'], bucketId: 'b1' });
    expect(labels).toEqual(['Task from email (Agent)']);
    expect(of(state(), 'c4a').done).toBe(true);
    undo();
    expect(state().tasks).toEqual([]);
  });

  it('assigns a conversation that has no project yet to the given one', async () => {
    const { ctx, state } = context(withStatuses());
    await call(ctx, 'mail_task_create', { mailId: 'c1a', projectId: 'Kita Nord' });
    expect(state().conversations.c1).toBe('p1');
    expect(state().tasks).toHaveLength(1);
  });

  it.each([
    ['no project to take', withStatuses, { mailId: 'c1a' }, 400, "Email isn't assigned to a project – specify projectId"],
    // A plan in Microsoft 365 whose statuses were not read yet: none to put the task in.
    ['a project without statuses', () => {
      const s = tree();
      s.projects[0].graph = { id: 'g-p1', extra: { planId: 'plan-1' } };
      return s;
    }, { mailId: 'c4a' }, 409, 'Project has no buckets'],
  ])('%s: refused, nothing changed', async (_what, make, input, status, message) => {
    const start = make();
    const { ctx, state } = context(start);
    expect(await refusal(call(ctx, 'mail_task_create', input))).toEqual({ status, message });
    expect(state()).toBe(start);
  });
});

describe('mail_categories_list', () => {
  it.each([
    [{}, ['Wichtig', 'Rechnung', 'Behörde']],
    [{ mailbox: 'personal' }, ['Wichtig', 'Rechnung']],
    [{ mailbox: 'company' }, ['Behörde']],
  ])('%j', async (input, names) => {
    const { ctx } = context(tree());
    const out = (await call(ctx, 'mail_categories_list', input)) as { categories: { name: string }[] };
    expect(out.categories.map((c) => c.name)).toEqual(names);
  });

  it('gives the Outlook preset and the colour the program shows for it', async () => {
    const { ctx } = context(tree());
    const out = (await call(ctx, 'mail_categories_list', { mailbox: 'personal' })) as { categories: unknown[] };
    expect(out.categories).toEqual([
      { name: 'Wichtig', outlookColor: 'preset0', color: 'red' },
      { name: 'Rechnung', outlookColor: 'preset4', color: 'green' },
    ]);
  });
});

/** A draft of mine to Kim, a sent mail of mine to Kim a week ago and a trashed conversation of the project. */
function writing(): AppState {
  const s = tree();
  s.mails.push(
    mail({ id: 'd1', mailboxId: 'mb1', conversationId: 'c8', folderId: 'mb1:drafts', isDraft: true, direction: 'out', from: { name: 'Ada', email: 'ada@firma.de' }, to: [KIM], subject: 'Termin', read: true, done: true }),
    mail({ id: 'd2', mailboxId: 'mb1', conversationId: 'c9', folderId: 'mb1:drafts', isDraft: true, direction: 'out', to: [], subject: 'Leer' }),
    mail({ id: 's1', mailboxId: 'mb1', conversationId: 'c10', folderId: 'mb1:sent', direction: 'out', from: { name: 'Ada', email: 'ada@firma.de' }, to: [KIM], subject: 'Nachfrage', date: '2026-02-20T09:00:00.000Z', read: true, done: true }),
    mail({ id: 't1', mailboxId: 'mb1', conversationId: 'c4', folderId: 'mb1:trash', subject: 'Alt' }),
    mail({ id: 't2', mailboxId: 'mb1', conversationId: 'c11', folderId: 'mb1:trash' }),
    mail({ id: 't3', mailboxId: 'mb-shared', conversationId: 'c12', folderId: 'mb-shared:trash' }),
    mail({ id: 't-ben', mailboxId: 'mb2', conversationId: 'c13', folderId: 'mb2:trash' }),
  );
  return s;
}

const ids = (s: AppState) => s.mails.map((m) => m.id);
/** Sending is granted on its own, beyond the write scope. */
const SENDER = { client: { id: 'c1', name: 'Agent', scopes: ['read', 'write'], confirm: 'none' as const, permissions: ['mail.send'] } };
const unread = (s: AppState) => s.mails.filter((m) => !m.read).map((m) => m.id).sort();

describe('the further changes of the mail rows', () => {
  it.each<[string, Record<string, unknown>, string, unknown, (s: AppState) => void, ((s: AppState) => void)?]>([
    ['mails_purge', { mailIds: ['t1', 'c1a'] }, 'Delete emails permanently', { purged: ['t1'] }, (s) => {
      // A mail outside "Deleted" stays.
      expect(ids(s)).not.toContain('t1');
      expect(ids(s)).toContain('c1a');
    }],
    ['mail_trash_empty', {}, 'Empty “Deleted”', { purged: 3 }, (s) => expect(ids(s).filter((id) => id.startsWith('t'))).toEqual(['t-ben'])],
    ['mail_trash_empty', { projectId: '26-014' }, 'Empty “Deleted”', { purged: 1 }, (s) => expect(ids(s).filter((id) => id.startsWith('t'))).toEqual(['t2', 't3', 't-ben'])],
    ['mail_folder_read', { folder: 'inbox' }, 'Mark folder as read', { marked: 5 }, (s) => expect(unread(s)).toEqual(['c1-ben', 'c4a', 'c5a', 'd2', 'ben', 't1', 't2', 't3', 't-ben'].sort())],
    ['mail_folder_read', { folder: 'Ämter' }, 'Mark folder as read', { marked: 1 }, (s) => expect(of(s, 'c1a').read).toBe(true),
      (s) => (of(s, 'c1a').folderId = 'mb1:f-amt')],
    ['mail_folder_read', { folder: 'trash', projectId: 'p1' }, 'Mark folder as read', { marked: 1 }, (s) => expect([of(s, 't1').read, of(s, 't2').read]).toEqual([true, false])],
    ['mail_folder_read', { folder: 'archive', projectId: 'p1' }, 'Mark folder as read', { marked: 0 }, (s) => expect(of(s, 'c5a').read).toBe(false)],
    ['mail_categories_clear', { mailId: 'c1a' }, 'Clear categories', undefined, (s) => expect([of(s, 'c1a').categories, of(s, 'c1b').categories, of(s, 'c1-ben').categories]).toEqual([undefined, undefined, ['Wichtig']]),
      (s) => ['c1a', 'c1b', 'c1-ben'].forEach((id) => (of(s, id).categories = ['Wichtig']))],
    ['mail_message_done', { mailId: 'c1a' }, 'Single email done', undefined, (s) => expect([of(s, 'c1a').done, of(s, 'c1b').done]).toEqual([true, false])],
    ['mail_message_done', { mailId: 'c1a', done: false }, 'Single email done', undefined, (s) => expect([of(s, 'c1a').done, of(s, 'c1b').done]).toEqual([false, true]),
      (s) => s.mails.forEach((m) => (m.done = true))],
    ['mail_send', { draftId: 'd1' }, 'Send email', undefined, (s) => expect([of(s, 'd1').isDraft, of(s, 'd1').folderId]).toEqual([undefined, 'mb1:sent'])],
    ['mail_unsend', { mailId: 's1' }, 'Undo send', undefined, (s) => expect([of(s, 's1').isDraft, of(s, 's1').folderId]).toEqual([true, 'mb1:drafts'])],
    ['mail_draft_discard', { draftId: 'd1' }, 'Discard draft', { discarded: 'd1' }, (s) => expect(ids(s)).not.toContain('d1')],
    ['mail_share', { mailId: 'c4a', share: true }, 'Share with the project team', { conversationId: 'c4', shared: true }, (s) => {
      expect(s.mails.filter((m) => m.shared).map((m) => [m.conversationId, m.shared!.by, m.shared!.projectId])).toEqual([['c4', 'u1', 'p1']]);
    }],
    ['mail_share', { mailId: 'c4a', share: false }, 'Share with the project team', { conversationId: 'c4', shared: false }, (s) => {
      expect(s.personalSetup?.u1?.privateMail).toEqual(['c4']);
    }],
    ['mail_no_reply_done', { mailId: 's1' }, 'No reply done', undefined, (s) => expect(Object.keys((s.personalSetup?.u1?.noReply as { done: object }).done)).toHaveLength(1)],
    ['mail_folder_update', { folderId: 'Ämter', projectId: 'Kita Nord' }, 'Change mail folder', { ok: true }, (s) => {
      expect(s.mailFolders.find((f) => f.id === 'mb1:f-amt')).toMatchObject({ projectId: 'p1', kind: 'project' });
      // The folder's conversations join the project.
      expect(s.conversations.c1).toBe('p1');
    }, (s) => (of(s, 'c1a').folderId = 'mb1:f-amt')],
    ['mail_folder_update', { folderId: 'mb1:f-amt', projectId: null, hidden: true }, 'Change mail folder', { ok: true }, (s) => {
      expect(s.mailFolders.find((f) => f.id === 'mb1:f-amt')!.projectId).toBeUndefined();
      expect(s.projects[0].outlookFolderIds).toEqual([]);
      expect(s.personalSetup?.u1?.hiddenMailFolders).toEqual(['mb1:f-amt']);
    }, (s) => {
      Object.assign(s.mailFolders.find((f) => f.id === 'mb1:f-amt')!, { projectId: 'p1', kind: 'project' });
      s.projects[0].outlookFolderIds = ['mb1:f-amt'];
    }],
    ['project_outlook_folder', { projectId: '26-014', on: true }, 'Outlook project folder', { ok: true }, (s) => {
      expect(s.mailFolders.find((f) => f.id === 'mb1:p:p1')).toMatchObject({ mailboxId: 'mb1', kind: 'project', projectId: 'p1' });
      expect(s.projects[0].outlookFolderIds).toEqual(['mb1:p:p1']);
    }],
    ['project_outlook_folder', { projectId: 'p1', mailbox: 'company', on: false }, 'Outlook project folder', { ok: true }, (s) => {
      expect(s.mailFolders.map((f) => f.id)).not.toContain('mb-shared:p:p1');
      expect(s.projects[0].outlookFolderIds).toEqual([]);
    }, (s) => {
      s.mailFolders.push({ id: 'mb-shared:p:p1', mailboxId: 'mb-shared', parentId: null, name: '26-014 Kita Nord', kind: 'project', projectId: 'p1' });
      s.projects[0].outlookFolderIds = ['mb-shared:p:p1'];
    }],
    ['mail_signature_set', { text: 'Viele Grüße\nAda  \n' }, 'Signature', { ok: true }, (s) => expect(s.personalSetup?.u1?.signatures).toEqual({ mb1: 'Viele Grüße\nAda' })],
    ['mail_signature_set', { mailbox: 'company', text: null }, 'Signature', { ok: true }, (s) => expect(s.personalSetup?.u1?.signatures).toEqual({ mb1: 'Ada' }),
      (s) => (s.personalSetup = { u1: { signatures: { mb1: 'Ada', 'mb-shared': 'Firma' } } })],
  ])('%s %j: "%s", undone in one step', async (name, input, label, want, check, setup) => {
    const start = writing();
    setup?.(start);
    const { ctx, labels, undo, state } = context(start, SENDER);
    const original = structuredClone(start);
    const out = (await call(ctx, name, input)) as { id?: string };
    expect(labels).toEqual([`${label} (Agent)`]);
    check(state());
    if (want !== undefined) expect(out).toEqual(want);
    else expect(out.id).toBe(input.mailId ?? input.draftId);
    undo();
    expect(state()).toEqual(original);
  });

  it.each([
    ['en', 'mail_send', { draftId: 's1' }, 409, 'Drafts only'],
    ['de', 'mail_send', { draftId: 's1' }, 409, 'Nur Entwürfe'],
    ['en', 'mail_send', { draftId: 'd2' }, 400, 'The draft has no recipients'],
    ['de', 'mail_send', { draftId: 'd2' }, 400, 'Der Entwurf hat keine Empfänger'],
    ['en', 'mail_draft_discard', { draftId: 'c1a' }, 409, 'Drafts only'],
    ['en', 'mail_unsend', { mailId: 'c1a' }, 409, 'Brings a just-sent email back as a draft as long as it has not been transferred to Microsoft 365.'],
    ['de', 'mail_unsend', { mailId: 'd1' }, 409, 'Holt eine gerade gesendete Mail als Entwurf zurück, solange sie nicht an Microsoft 365 übertragen ist.'],
    ['en', 'mails_purge', { mailIds: ['t1', 'nope'] }, 404, 'Email “nope” not found'],
    ['en', 'mail_trash_empty', { projectId: 'Villa' }, 404, 'Project “Villa” not found'],
    ['en', 'mail_folder_read', { folder: 'Nirgends' }, 404, 'Mail folder: ID or name: Nirgends'],
    ['en', 'mail_share', { mailId: 'c1a', share: true }, 409, "The email isn't assigned to a project"],
    ['de', 'mail_share', { mailId: 'c1a', share: true }, 409, 'Die Mail ist keinem Projekt zugeordnet'],
    ['en', 'mail_folder_update', { folderId: 'mb1:inbox', projectId: 'p1' }, 409, 'The folder “Inbox” can’t be linked to a project'],
    ['de', 'mail_folder_update', { folderId: 'mb1:inbox', projectId: 'p1' }, 409, 'Der Ordner „Inbox“ lässt sich keinem Projekt zuordnen'],
    ['en', 'mail_folder_update', { folderId: 'mb2:inbox', hidden: true }, 404, 'Mail folder: ID or name: mb2:inbox'],
    ['en', 'project_outlook_folder', { projectId: 'Villa', on: true }, 404, 'Project “Villa” not found'],
  ] as const)('%s %s %j → %i %s', async (lang, name, input, status, message) => {
    await setLanguage(lang);
    try {
      const start = writing();
      const { ctx, state } = context(start, SENDER);
      expect(await refusal(call(ctx, name, input))).toEqual({ status, message });
      expect(state()).toBe(start);
    } finally {
      await setLanguage('en');
    }
  });

  it('takes a send back only while the queue still holds it', async () => {
    const { setMailServices } = await import('./mailServices');
    const waiting = new Set(['s1']);
    setMailServices({ sendPending: async (id) => waiting.has(id) });
    try {
      const { ctx, state } = context(writing(), SENDER);
      await call(ctx, 'mail_unsend', { mailId: 's1' });
      expect(of(state(), 's1').isDraft).toBe(true);
      await call(ctx, 'mail_send', { draftId: 's1' });
      waiting.clear();
      expect(await refusal(call(ctx, 'mail_unsend', { mailId: 's1' }))).toEqual({ status: 409, message: 'Brings a just-sent email back as a draft as long as it has not been transferred to Microsoft 365.' });
      expect(of(state(), 's1').folderId).toBe('mb1:sent');
    } finally {
      setMailServices({ sendPending: undefined });
    }
  });

  it('lists the folders of my mailboxes with their project', async () => {
    const s = tree();
    s.mailFolders.push({ id: 'mb2:inbox', mailboxId: 'mb2', parentId: null, name: 'Inbox', kind: 'inbox' });
    s.mailFolders.push({ id: 'mb1:p:p1', mailboxId: 'mb1', parentId: 'mb1:projects', name: '26-014 Kita Nord', kind: 'project', projectId: 'p1' });
    const { ctx } = context(s);
    const out = (await call(ctx, 'mail_folders_list', {})) as { folders: { id: string; projectId: string | null }[] };
    expect(out.folders.map((f) => f.id)).toEqual(['mb1:inbox', 'mb1:archive', 'mb-shared:archive', 'mb1:f-amt', 'mb1:p:p1']);
    expect(out.folders[4]).toEqual({ id: 'mb1:p:p1', name: '26-014 Kita Nord', kind: 'project', mailboxId: 'mb1', parentId: 'mb1:projects', projectId: 'p1' });
    expect(out.folders[0].projectId).toBeNull();
  });

  it('lists my unanswered mails to external people until one is marked done', async () => {
    const s = writing();
    s.mails.push(
      // To a colleague only, and one to Kim that Kim answered.
      mail({ id: 's2', mailboxId: 'mb1', conversationId: 'c14', folderId: 'mb1:sent', direction: 'out', to: [{ name: 'Ben', email: 'ben@firma.de' }], date: '2026-02-20T09:00:00.000Z' }),
      mail({ id: 's3', mailboxId: 'mb1', conversationId: 'c15', folderId: 'mb1:sent', direction: 'out', to: [KIM], date: '2026-02-20T09:00:00.000Z' }),
      mail({ id: 's3-re', mailboxId: 'mb1', conversationId: 'c15', from: KIM, date: '2026-02-21T09:00:00.000Z' }),
      // Too recent to count yet.
      mail({ id: 's4', mailboxId: 'mb1', conversationId: 'c16', folderId: 'mb1:sent', direction: 'out', to: [KIM], date: '2026-03-01T09:00:00.000Z' }),
    );
    const { ctx } = context(s);
    const listed = async () => ((await call(ctx, 'mail_no_reply_list', {})) as { mails: { id: string }[] }).mails.map((m) => m.id);
    expect(await listed()).toEqual(['s1']);
    await call(ctx, 'mail_no_reply_done', { mailId: 's1' });
    expect(await listed()).toEqual([]);
  });

  it('always asks before sending, with the subject and the recipients', async () => {
    const { ctx, asked } = context(writing(), SENDER);
    await call(ctx, 'mail_send', { draftId: 'd1' });
    expect(asked.map((a) => [a.detail, a.always])).toEqual([['Send email: Termin → kim@kunde.de', true]]);
  });
});

/** The project p1 with its storage; c4a (assigned, with Plan.pdf) can be filed. */
function filing(): AppState {
  const s = tree();
  s.fileRoots = [
    { id: personalRootId('u1'), kind: 'personal', ownerId: 'u1', label: 'Meine Dateien' },
    { id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Kita Nord' },
  ];
  s.files = [{ id: 'post', rootId: personalRootId('u1'), parentId: null, name: 'Post', kind: 'folder' }];
  return s;
}

const fileNamed = (s: AppState, name: string) => s.files.find((f) => f.name === name);
const parentName = (s: AppState, name: string) => s.files.find((f) => f.id === fileNamed(s, name)?.parentId)?.name;

describe('filing mails and attachments', () => {
  it.each<[string, Record<string, unknown>, string, (s: AppState, out: Record<string, unknown>) => void]>([
    ['mail_attachment_save', { mailId: 'c4a', attachmentId: 'a1', byRule: true }, 'Save attachment', (s, out) => {
      expect(Object.keys(out)).toEqual(['id']);
      expect(s.files.find((f) => f.id === out.id)).toMatchObject({ rootId: 'root:p1', name: 'Plan.pdf', sourceMailId: 'c4a' });
    }],
    ['mail_attachment_save', { mailId: 'c1a', attachmentId: 'a1', path: 'post' }, 'Save attachment', (s, out) => {
      expect(out).toMatchObject({ name: 'Plan.pdf' });
      expect(s.files.find((f) => f.id === out.id)).toMatchObject({ rootId: personalRootId('u1'), parentId: 'post' });
    }],
    ['mail_attachments_file', { mailId: 'c4a' }, 'File email attachments', (s, out) => {
      expect(out).toMatchObject({ files: 1, folderId: fileNamed(s, 'Plan.pdf')!.parentId });
      expect(of(s, 'c4a').archivedFolderId).toBe(out.folderId);
    }],
    ['mail_attachments_file', { mailId: 'c4a', path: 'Eingang\\Pläne/' }, 'File email attachments', (s, out) => {
      expect(out.files).toBe(1);
      expect(parentName(s, 'Plan.pdf')).toBe('Pläne');
      expect(s.files.find((f) => f.name === 'Pläne')!.parentId).toBe(fileNamed(s, 'Eingang')!.id);
    }],
  ])('%s %j: "%s", undone in one step', async (name, input, label, check) => {
    const start = filing();
    const { ctx, labels, undo, state } = context(start);
    const original = structuredClone(start);
    const out = (await call(ctx, name, input)) as Record<string, unknown>;
    expect(labels).toEqual([`${label} (Agent)`]);
    check(state(), out);
    undo();
    expect(state()).toEqual(original);
  });

  it('makes the folders of a path that is missing, one change each', async () => {
    const { ctx, labels, state } = context(filing());
    const out = (await call(ctx, 'mail_attachment_save', { mailId: 'c1a', attachmentId: 'a1', area: 'personal', path: 'Post/Pläne' })) as { id: string };
    expect(labels).toEqual(['Folder Pläne created (Agent)', 'Save attachment (Agent)']);
    expect(parentName(state(), 'Plan.pdf')).toBe('Pläne');
    expect(state().files.find((f) => f.id === out.id)!.rootId).toBe(personalRootId('u1'));
  });

  it('files once: the second call answers already, without a change', async () => {
    const { ctx, labels } = context(filing());
    const first = (await call(ctx, 'mail_attachments_file', { mailId: 'c4a' })) as { folderId: string };
    expect(await call(ctx, 'mail_attachments_file', { mailId: 'c4a' })).toEqual({ folderId: first.folderId, files: 0, already: true });
    // Saving the same attachment by the rule again answers the file it made.
    const saved = (await call(ctx, 'mail_attachment_save', { mailId: 'c4a', attachmentId: 'a1', projectId: 'p1' })) as { id: string };
    expect(saved.id).toBe(ctx.state().files.find((f) => f.name === 'Plan.pdf')!.id);
    expect(labels).toHaveLength(2);
  });

  it.each<[string, boolean, (s: AppState) => void, number, string[]]>([
    ['a resumed run takes over the file it made before', true, () => {}, 0, ['Plan.pdf']],
    ['an ordinary call adds a second one', false, () => {}, 1, ['Plan.pdf', 'Plan (2).pdf']],
    ['a resumed run does not take over a file of another size', true, (s) => (fileNamed(s, 'Plan.pdf')!.size = 12), 1, ['Plan.pdf', 'Plan (2).pdf']],
  ])('filing again after the mark was lost: %s', async (_what, resume, change, files, names) => {
    const noted: string[][] = [];
    const { setFileServices } = await import('./fileServices');
    setFileServices({ noteResumedFiles: (list) => void noted.push([...list]) });
    try {
      const first = context(filing());
      const done = (await call(first.ctx, 'mail_attachments_file', { mailId: 'c4a' })) as { folderId: string };
      const s = structuredClone(first.state());
      delete of(s, 'c4a').archivedFolderId;
      change(s);
      const { ctx, state } = context(s, { resume });
      const out = (await call(ctx, 'mail_attachments_file', { mailId: 'c4a' })) as { folderId: string; files: number };
      expect([out.folderId, out.files]).toEqual([done.folderId, files]);
      expect(state().files.filter((f) => f.parentId === done.folderId).map((f) => f.name)).toEqual(names);
      expect(noted).toEqual(resume && files === 0 ? [[fileNamed(s, 'Plan.pdf')!.id]] : resume ? [[fileNamed(state(), 'Plan (2).pdf')!.id]] : []);
    } finally {
      setFileServices({});
    }
  });

  it.each([
    ['en', 'mail_attachment_save', { mailId: 'c4a', attachmentId: 'zz' }, 404, 'ID of an attachment: zz'],
    ['en', 'mail_attachment_save', { mailId: 'c1a', attachmentId: 'a1', byRule: true }, 404, 'Project “” not found'],
    ['en', 'mail_attachments_file', { mailId: 'c1a' }, 409, "The email isn't assigned to a project"],
    ['de', 'mail_attachments_file', { mailId: 'c1a' }, 409, 'Die Mail ist keinem Projekt zugeordnet'],
  ] as const)('%s %s %j → %i %s', async (lang, name, input, status, message) => {
    await setLanguage(lang);
    try {
      const start = filing();
      const { ctx, state } = context(start);
      expect(await refusal(call(ctx, name, input))).toEqual({ status, message });
      expect(state()).toBe(start);
    } finally {
      await setLanguage('en');
    }
  });

  it('a project without storage saves nothing and says so with the title', async () => {
    const s = filing();
    s.fileRoots = s.fileRoots.filter((r) => r.id !== 'root:p1');
    const { ctx, state } = context(s);
    expect(await refusal(call(ctx, 'mail_attachment_save', { mailId: 'c4a', attachmentId: 'a1', byRule: true }))).toEqual({ status: 409, message: 'Save attachment' });
    expect(state()).toBe(s);
  });

  it.each<[string, Record<string, unknown>, (s: AppState) => void, (s: AppState, out: { id: string; name: string; already: boolean }) => void]>([
    ['a mail that exists only here is written as MIME text', { mailId: 'c4a' }, () => {}, (s, out) => {
      expect(out).toMatchObject({ name: '2026-03-03 Angebot.eml', already: false });
      const node = s.files.find((f) => f.id === out.id)!;
      expect(node).toMatchObject({ rootId: 'root:p1', mime: 'message/rfc822', mailCopy: true, sourceMailId: 'c4a' });
      expect(node.content).toMatchObject({ type: 'text' });
      expect((node.content as { text: string }).text).toContain('Subject: Angebot');
      expect(node.size).toBe((node.content as { text: string }).text.length);
    }],
    ['a given name, trimmed', { mailId: 'c4a', fileName: ' Protokoll ' }, () => {}, (_s, out) => expect(out.name).toBe('Protokoll.eml')],
    ['a mail from Microsoft 365 waits for the sync engine to fetch it', { mailId: 'c4a' }, (s) => (of(s, 'c4a').graph = { id: 'AAMk1' }), (s, out) => {
      const node = s.files.find((f) => f.id === out.id)!;
      expect([node.content, node.size]).toEqual([undefined, 0]);
    }],
  ])('mail_file_eml: %s', async (_what, input, setup, check) => {
    const start = filing();
    setup(start);
    const { ctx, labels, undo, state } = context(start);
    const original = structuredClone(start);
    const out = (await call(ctx, 'mail_file_eml', input)) as { id: string; name: string; already: boolean };
    expect(labels).toEqual(['File email as .eml (Agent)']);
    check(state(), out);
    // It goes where the attachments go.
    const filed = (await call(ctx, 'mail_attachments_file', { mailId: 'c4a' })) as { folderId: string };
    expect(state().files.find((f) => f.id === out.id)!.parentId).toBe(filed.folderId);
    undo();
    undo();
    expect(state()).toEqual(original);
  });

  it('mail_file_eml: the second call answers the copy already there; the text comes from the sync engine with the message id', async () => {
    const { setMailServices } = await import('./mailServices');
    const seen: (string | undefined)[] = [];
    setMailServices({ mimeText: (m) => (seen.push(m.internetMessageId), 'MIME') });
    try {
      const { ctx, labels, state } = context(filing());
      const first = (await call(ctx, 'mail_file_eml', { mailId: 'c4a' })) as { id: string; name: string };
      expect(await call(ctx, 'mail_file_eml', { mailId: 'c4a' })).toEqual({ id: first.id, name: first.name, already: true });
      expect(labels).toHaveLength(1);
      expect(seen).toEqual(['<c4a@firma.de>']);
      expect(state().files.find((f) => f.id === first.id)!.content).toEqual({ type: 'text', text: 'MIME' });
    } finally {
      setMailServices({ mimeText: undefined });
    }
  });

  it.each<['en' | 'de', string, (s: AppState) => void, unknown]>([
    ['en', 'c1a', () => {}, { status: 409, message: "The email isn't assigned to a project" }],
    ['en', 'dp', () => {}, { status: 409, message: "Drafts aren't filed" }],
    ['de', 'dp', () => {}, { status: 409, message: 'Entwürfe werden nicht abgelegt' }],
    ['en', 'c4a', (s) => (s.fileRoots = []), { status: 409, message: 'The project has no storage' }],
    ['de', 'c4a', (s) => (s.fileRoots = []), { status: 409, message: 'Das Projekt hat keine Ablage' }],
  ])('mail_file_eml %s %s refused: %j', async (lang, mailId, setup, want) => {
    await setLanguage(lang);
    try {
      const start = filing();
      start.mails.push(mail({ id: 'dp', mailboxId: 'mb1', conversationId: 'c4', folderId: 'mb1:drafts', isDraft: true, direction: 'out' }));
      setup(start);
      const { ctx, state } = context(start);
      expect(await refusal(call(ctx, 'mail_file_eml', { mailId }))).toEqual(want);
      expect(state()).toBe(start);
    } finally {
      await setLanguage('en');
    }
  });

  it.each([
    ['mail_file_eml', { mailId: 'c4a', path: 'Pläne/{Date}' }, ['project/Pläne']],
    ['mail_attachments_file', { mailId: 'c4a', path: 'Pläne/{Date}' }, ['project/Pläne']],
    ['mail_attachments_file', { mailId: 'c4a', path: '{Incoming}/{Date}' }, ['project']],
    ['mail_attachments_file', { mailId: 'c1a', path: 'Pläne' }, ['project']],
    ['mail_attachment_save', { mailId: 'c1a', attachmentId: 'a1', area: 'company', path: 'Post' }, ['company/Post']],
    ['mail_attachment_save', { mailId: 'c4a', attachmentId: 'a1', byRule: true }, ['project']],
  ])('%s %j needs mail.read and files.write on %j', (name, input, where) => {
    expect(opByName(name)!.access!(filing(), input)).toEqual([{ permission: 'mail.read' }, { permission: 'files.write', where }]);
  });
});

describe('the texts of the mail rows', () => {
  it('hold the same keys and placeholders in both languages and no key of the other API tables', async () => {
    const [{ checkPair }, { mailsDe }, { mailsEn }, { apiDe }, { opsDe }, { filesDe }] = await Promise.all([
      import('../../messages/pairCheck'),
      import('./mailsTexts.de'),
      import('./mailsTexts.en'),
      import('../messages.de'),
      import('../opsTexts.de'),
      import('./filesTexts.de'),
    ]);
    checkPair(mailsDe, mailsEn);
    expect(Object.keys(mailsDe).filter((k) => k in apiDe || k in opsDe || k in filesDe)).toEqual([]);
  });
});
