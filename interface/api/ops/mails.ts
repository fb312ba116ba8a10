// The mail operations of the catalog: they read and change the conversations
// and mails of my mailboxes through the mail domain library, each change one
// `applyChange`; the sync engine carries the changes to Outlook afterwards.
// Most entries act on the whole conversation of the mail they are given.
import type { AppState, Mail, MailAddress } from '../../state/core/records';
import { t } from '../../shell/lang';
import { applyChange, OperationError, type OperationContext, type OperationDef } from '../catalog';
import { findMail, findMailFolder, findProject } from '../references';
import { conversationRecord, mailRecord, taskRecord } from '../records';
import { arr, bool, int, obj, str, type ObjectSchema } from '../schema';
import { parseMailSearch, mailMatches } from '../../state/domain/mail/mailSearch';
import { myMailboxIds } from '../../state/domain/mail/sharedMail';
import { byDate, conversationProject } from '../../state/domain/mail/mailBasics';
import { assignConversation, conversationList, mailboxesForScope, personalMailboxId } from '../../state/domain/mail/mailFolders';
import {
  archiveConversation,
  categoriesOf,
  categoryColor,
  flagConversation,
  moveConversation,
  replyDraft,
  saveDraft,
  type Draft,
  restoreMails,
  setCategory,
  setConversationDone,
  setConversationRead,
  trashConversation,
  unarchiveConversation,
  unflagConversation,
} from '../../state/domain/mail/mailActions';
import { companyMailboxFor } from '../../state/domain/setup/setup';
import { projectTitle } from '../../state/domain/naming/naming';
import { taskFromMail } from '../../state/domain/tasks/taskItems';
import { parseAddress } from '../../state/domain/calendar/calendarColors';
import { msg } from '../../state/domain/shared/domainMessages';

type Input = Record<string, unknown>;
type Work = Pick<OperationDef, 'run' | 'describe' | 'access'> & { input?: ObjectSchema };

const p = (name: string) => `ops.p.${name}`;
const s = (v: unknown) => (typeof v === 'string' ? v : undefined);

const mailbox = str(p('mailbox'), { enum: ['personal', 'company'] });
const mailId = str(p('mailId'), { minLength: 1 });

/** The mailbox an input names: mine by default, the company's shared one for "company". */
function chosenMailbox(state: AppState, which: unknown): string | undefined {
  return which === 'company' ? (companyMailboxFor(state) ?? undefined) : personalMailboxId(state);
}

function mailsList(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const limit = typeof input.limit === 'number' ? input.limit : 50;
  let entries;
  if (s(input.projectId)) {
    const project = findProject(state, s(input.projectId)!);
    const folder = s(input.folder) ?? 'all';
    if (folder === 'archive') throw new OperationError(400, t('api.projectsHaveNoArchive'));
    entries = conversationList(state, mailboxesForScope(state, { projectId: project.id }), `project:${folder}`, project.id);
  } else {
    const box = chosenMailbox(state, input.mailbox);
    const folder = s(input.folder) ?? 'inbox';
    entries = box ? conversationList(state, [box], `${box}:${folder}`) : [];
    // The inbox is what is still to be sorted: an assigned conversation has its place in the project.
    if (folder === 'inbox') entries = entries.filter((e) => !e.projectId);
  }
  const query = s(input.query)?.trim() ? parseMailSearch(s(input.query)!, ctx.now()) : undefined;
  if (query) entries = entries.filter((e) => e.mails.some((m) => mailMatches(m, query)));
  if (input.unreadOnly === true) entries = entries.filter((e) => e.unread > 0);
  if (input.openOnly === true) entries = entries.filter((e) => e.open > 0);
  return { total: entries.length, conversations: entries.slice(0, limit).map((e) => conversationRecord(state, e.id, e.mails)) };
}

/** A change on the conversation of the input's mail over all my mailboxes; answers the mail's record. */
function onConversation(label: (input: Input) => string, change: (draft: AppState, conversationId: string, boxes: string[], input: Input) => void) {
  return (ctx: OperationContext, input: Input) => {
    const mail = findMail(ctx.state(), String(input.mailId));
    const boxes = myMailboxIds(ctx.state());
    applyChange(ctx, label(input), (d) => change(d, mail.conversationId, boxes, input));
    return answer(ctx, mail);
  };
}

function answer(ctx: OperationContext, mail: Mail) {
  const state = ctx.state();
  return mailRecord(state, state.mails.find((m) => m.id === mail.id) ?? mail);
}

const subjectOf = (state: AppState, id: unknown) => state.mails.find((m) => m.id === id)?.subject ?? String(id ?? '');

/** A recipient as the domain library reads it; one it does not accept is 400 with the text as given. */
function recipient(text: string): MailAddress {
  const address = parseAddress(text);
  if (!address) throw new OperationError(400, t('api.invalidAddress', { v: text }));
  return address;
}

const addresses = (v: unknown): MailAddress[] | undefined => (Array.isArray(v) ? v.map((x) => recipient(String(x))) : undefined);

function draftCreate(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const to = addresses(input.to);
  const cc = addresses(input.cc);
  const subject = s(input.subject);
  const body = String(input.body);
  const projectId = s(input.projectId) ? findProject(state, s(input.projectId)!).id : undefined;
  const box = input.mailbox === undefined ? undefined : chosenMailbox(state, input.mailbox);
  if (input.mailbox !== undefined && !box) throw new OperationError(404, t('api.noSuchMailbox', { mailbox: String(input.mailbox) }));
  let draft: Draft;
  if (s(input.replyToMailId)) {
    const answered = findMail(state, s(input.replyToMailId)!);
    draft = replyDraft(state, answered, (s(input.replyMode) ?? 'reply') as 'reply' | 'replyAll' | 'forward', box);
    if (to) draft.to = to;
    if (cc) draft.cc = cc;
    if (subject !== undefined) draft.subject = subject;
    draft.body = body + (draft.body ?? '');
    if (projectId) draft.projectId = projectId;
  } else {
    const mailboxId = box ?? personalMailboxId(state);
    if (!mailboxId) throw new OperationError(404, t('api.noSuchMailbox', { mailbox: 'personal' }));
    draft = { mailboxId, to: to ?? [], cc: cc ?? [], bcc: [], subject: subject ?? '', body, attachments: [], ...(projectId ? { projectId } : {}) };
  }
  const id = applyChange(ctx, t('api.draftCreated'), (d) => saveDraft(d, draft, ctx.now()));
  return mailRecord(ctx.state(), ctx.state().mails.find((m) => m.id === id)!, true);
}

function describeDraft(_state: AppState, input: Input): string {
  const text = t('api.createDraft', { subject: s(input.subject) ?? '' });
  const recipients = [...(Array.isArray(input.to) ? input.to : []), ...(Array.isArray(input.cc) ? input.cc : [])].map(String);
  return recipients.length ? `${text} → ${recipients.join(', ')}` : text;
}

function taskCreate(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const mail = findMail(state, String(input.mailId));
  const projectId = s(input.projectId) ? findProject(state, s(input.projectId)!).id : conversationProject(state, mail.conversationId);
  if (!projectId) throw new OperationError(400, t('api.emailIsnTAssignedTo'));
  // A refusal inside the change throws out of it, so the tree stays as it was.
  let id: string;
  try {
    id = applyChange(ctx, msg('common.taskFromEmail'), (d) => {
      const made = taskFromMail(d, mail.id, projectId, ctx.now());
      if (!made) throw new OperationError(409, msg('common.projectHasNoBuckets'));
      return made;
    });
  } catch (e) {
    if (e instanceof OperationError) throw e;
    throw new OperationError(409, e instanceof Error ? e.message : String(e));
  }
  const task = ctx.state().tasks.find((x) => x.id === id)!;
  return taskRecord(ctx.state(), task);
}

export const MAIL_WORK: Record<string, Work> = {
  mails_list: {
    input: obj('api.op.mails_list.d', {
      projectId: str(p('projectId')),
      mailbox,
      folder: str(p('folder'), { enum: ['inbox', 'all', 'sent', 'drafts', 'archive'] }),
      unreadOnly: bool(p('unreadOnly')),
      openOnly: bool(p('openOnly')),
      query: str(p('query')),
      limit: int(p('limit'), { minimum: 1, maximum: 500 }),
    }),
    run: mailsList,
  },
  mail_get: {
    input: obj('api.op.mail_get.d', { mailId }, { required: ['mailId'] }),
    run: (ctx, input) => {
      const state = ctx.state();
      const mail = findMail(state, String(input.mailId));
      const boxes = new Set(myMailboxIds(state));
      const mails = state.mails.filter((m) => m.conversationId === mail.conversationId && boxes.has(m.mailboxId)).sort(byDate);
      return { ...mailRecord(state, mail, true), thread: mails.map((m) => mailRecord(state, m, true)) };
    },
  },
  mail_assign: {
    input: obj('api.op.mail_assign.d', { mailId, projectId: str(p('projectId'), { nullable: true }) }, { required: ['mailId', 'projectId'] }),
    describe: (state, input) => {
      const subject = subjectOf(state, input.mailId);
      if (!s(input.projectId)) return t('api.removeAssignmentOf', { subject });
      let project = String(input.projectId);
      try {
        project = projectTitle(findProject(state, project));
      } catch {
        // An unknown project fails in the run; the question shows the reference as given.
      }
      return t('api.assignToProject', { subject, project });
    },
    run: (ctx, input) => {
      const mail = findMail(ctx.state(), String(input.mailId));
      const project = s(input.projectId) ? findProject(ctx.state(), s(input.projectId)!) : null;
      applyChange(ctx, t(project ? 'common.emailAssigned' : 'api.assignmentRemoved'), (d) =>
        assignConversation(d, mail.conversationId, project?.id ?? null, 'drovanta', ctx.now()),
      );
      return answer(ctx, mail);
    },
  },
  mail_set_done: {
    input: obj('api.op.mail_set_done.d', { mailId, done: bool(p('done')) }, { required: ['mailId'] }),
    run: onConversation(
      (input) => t(input.done === false ? 'api.emailOpen' : 'api.emailDone'),
      (d, id, boxes, input) => setConversationDone(d, id, boxes, input.done !== false),
    ),
  },
  mail_draft_create: {
    input: obj(
      'api.op.mail_draft_create.d',
      {
        to: arr(p('toAddresses'), str(p('address'))),
        cc: arr(p('ccAddresses'), str(p('address'))),
        subject: str(p('subject'), { maxLength: 500 }),
        body: str(p('body')),
        projectId: str(p('projectId')),
        mailbox,
        replyToMailId: str(p('replyToMailId')),
        replyMode: str(p('replyMode'), { enum: ['reply', 'replyAll', 'forward'] }),
      },
      { required: ['body'] },
    ),
    describe: describeDraft,
    run: draftCreate,
  },
  mail_task_create: {
    input: obj('api.op.mail_task_create.d', { mailId, projectId: str(p('projectId')) }, { required: ['mailId'] }),
    run: taskCreate,
  },
  mail_categories_list: {
    input: obj('api.op.mail_categories_list.d', { mailbox }),
    run: (ctx, input) => {
      const state = ctx.state();
      const chosen = input.mailbox === undefined ? myMailboxIds(state) : [chosenMailbox(state, input.mailbox)].filter((x): x is string => !!x);
      return {
        categories: categoriesOf(state, chosen).map((c) => ({ name: c.displayName, outlookColor: c.color, color: categoryColor(c.color) })),
      };
    },
  },
  mail_categorize: {
    input: obj('api.op.mail_categorize.d', { mailId, category: str(p('category'), { minLength: 1 }), on: bool(p('on')) }, { required: ['mailId', 'category'] }),
    run: onConversation(
      () => t('mail.categoryChanged'),
      (d, id, boxes, input) => {
        const given = String(input.category).trim();
        const known = categoriesOf(d, boxes).find((c) => c.displayName.toLowerCase() === given.toLowerCase());
        setCategory(d, id, boxes, known?.displayName ?? given, input.on !== false);
      },
    ),
  },
  mail_read: {
    input: obj('ops.mail_read.d', { mailId, read: bool(p('read')) }, { required: ['mailId'] }),
    run: onConversation(
      () => t('ops.mail_read.t'),
      (d, id, boxes, input) => setConversationRead(d, id, boxes, input.read !== false),
    ),
  },
  mail_flag: {
    input: obj('ops.mail_flag.d', { mailId, flagged: bool(p('flagged')), due: str(p('due'), { format: 'date' }) }, { required: ['mailId'] }),
    run: onConversation(
      () => t('ops.mail_flag.t'),
      (d, id, boxes, input) => {
        if (input.flagged === false) unflagConversation(d, id, boxes);
        else flagConversation(d, id, boxes, s(input.due) ?? null);
      },
    ),
  },
  mail_archive: {
    input: obj('ops.mail_archive.d', { mailId, archived: bool(p('archived')) }, { required: ['mailId'] }),
    run: onConversation(
      () => t('ops.mail_archive.t'),
      (d, id, boxes, input) => (input.archived === false ? unarchiveConversation(d, id, boxes) : archiveConversation(d, id, boxes)),
    ),
  },
  mail_move: {
    input: obj('ops.mail_move.d', { mailId, folderId: str(p('folderId'), { minLength: 1 }) }, { required: ['mailId', 'folderId'] }),
    run: (ctx, input) => {
      const mail = findMail(ctx.state(), String(input.mailId));
      const folder = findMailFolder(ctx.state(), String(input.folderId), mail.mailboxId);
      const boxes = myMailboxIds(ctx.state());
      applyChange(ctx, t('ops.mail_move.t'), (d) => moveConversation(d, mail.conversationId, boxes, folder.id, ctx.now()));
      return answer(ctx, mail);
    },
  },
  mail_trash: {
    input: obj('ops.mail_trash.d', { mailId }, { required: ['mailId'] }),
    describe: (state, input) => `${t('ops.mail_trash.t')}: ${subjectOf(state, input.mailId)}`,
    run: (ctx, input) => {
      const mail = findMail(ctx.state(), String(input.mailId));
      const boxes = myMailboxIds(ctx.state());
      applyChange(ctx, t('ops.mail_trash.t'), (d) => trashConversation(d, mail.conversationId, boxes));
      return { trashed: mail.conversationId };
    },
  },
  mails_restore: {
    input: obj('ops.mails_restore.d', { mailIds: arr(p('mailIds'), str(p('mailId'))) }, { required: ['mailIds'] }),
    run: (ctx, input) => {
      // Every id is looked up first, so an unknown one fails before anything moves.
      const ids = (input.mailIds as string[]).map((id) => findMail(ctx.state(), id).id);
      applyChange(ctx, t('ops.mails_restore.t'), (d) => restoreMails(d, ids));
      return { restored: ids };
    },
  },
};
