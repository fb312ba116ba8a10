// The mail operations of the catalog: they read and change the conversations
// and mails of my mailboxes through the mail domain library, each change one
// `applyChange`; the sync engine carries the changes to Outlook afterwards.
// Most entries act on the whole conversation of the mail they are given.
import type { AppState, FileContent, FileNode, Mail, MailAddress } from '../../state/core/records';
import { t } from '../../shell/lang';
import { applyChange, OperationError, storagePaths, type AccessNeed, type OperationContext, type OperationDef } from '../catalog';
import { findMail, findMailFolder, findProject, storageRoot } from '../references';
import { conversationRecord, mailRecord, taskRecord } from '../records';
import { arr, bool, int, obj, str, type ObjectSchema } from '../schema';
import { parseMailSearch, mailMatches } from '../../state/domain/mail/mailSearch';
import { byDate, conversationProject, isDraftMail, isSharedCopy, isTrashedMail } from '../../state/domain/mail/mailBasics';
import {
  assignConversation,
  conversationList,
  linkFolderToProject,
  mailboxesForScope,
  personalMailboxId,
  setMailFolderHidden,
  unlinkFolder,
} from '../../state/domain/mail/mailFolders';
import {
  archiveConversation,
  categoriesOf,
  categoryColor,
  clearCategories,
  deleteMails,
  discardDraft,
  emptyMailTrash,
  flagConversation,
  markAllRead,
  moveConversation,
  replyDraft,
  saveDraft,
  type Draft,
  restoreMails,
  saveAttachmentToFolder,
  saveAttachmentToProject,
  setCategory,
  setConversationDone,
  setConversationRead,
  setMailDone,
  setSignature,
  sendMail,
  trashConversation,
  unarchiveConversation,
  unflagConversation,
  unsendMail,
} from '../../state/domain/mail/mailActions';
import { isConversationShared, isMyFiling, messageIdOf, myMailboxIds, setConversationShared } from '../../state/domain/mail/sharedMail';
import { markNoReplyDone, noReplyMails } from '../../state/domain/mail/noReply';
import { rfc5322Message } from '../../state/domain/mail/eml';
import { setOutlookFolder } from '../../state/domain/projects/projectCreate';
import { mailServices } from './mailServices';
import {
  defaultRule,
  emlName,
  fileAttachments,
  filingFolder,
  fileMailCopy,
  mailCopyOf,
  normalizeRulePath,
  projectRoot,
  ruleOf,
  type Adopt,
  type FilingRule,
} from '../../state/domain/mail/mailRules';
import { childrenOf } from '../../state/domain/files/fileTree';
import { outsideName } from '../../state/domain/shared/fileNames';
import { fileServices } from './fileServices';
import { storedBytes } from '../../state/domain/files/textCodec';
import { folderByPath } from './files';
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

/** The mail folder kinds of every mailbox; any other reference names a folder. */
const FOLDER_KINDS = ['inbox', 'sent', 'drafts', 'archive', 'trash'];

function folderRead(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const projectId = s(input.projectId) ? findProject(state, s(input.projectId)!).id : undefined;
  const ref = String(input.folder);
  const kind = FOLDER_KINDS.includes(ref) ? ref : undefined;
  // A named folder belongs to one mailbox; a kind means that folder in each of my mailboxes.
  const targets: [string, string][] = kind
    ? myMailboxIds(state).map((box) => [box, `${box}:${kind}`])
    : [findMailFolder(state, ref)].map((f) => [f.mailboxId, `${f.mailboxId}:${f.id}`]);
  const viaProject = projectId && kind && kind !== 'archive';
  const marked = applyChange(ctx, t('ops.mail_folder_read.t'), (d) =>
    viaProject
      ? markAllRead(d, myMailboxIds(d), `project:${kind}`, projectId)
      : targets.reduce((n, [box, filter]) => n + markAllRead(d, [box], filter, projectId), 0),
  );
  return { marked };
}

/** The draft an input names: one of my mails that is still a draft, else 409. */
function draftOf(state: AppState, id: unknown): Mail {
  const mail = findMail(state, String(id));
  if (!isDraftMail(mail) || isTrashedMail(mail)) throw new OperationError(409, t('ops.p.draftOnly'));
  return mail;
}

function send(ctx: OperationContext, input: Input) {
  const mail = draftOf(ctx.state(), input.draftId);
  if (!mail.to.length && !mail.cc.length && !mail.bcc?.length) throw new OperationError(400, t('ops.p.noRecipients'));
  const draft: Draft = {
    id: mail.id,
    mailboxId: mail.mailboxId,
    conversationId: mail.conversationId,
    to: mail.to,
    cc: mail.cc,
    bcc: mail.bcc ?? [],
    subject: mail.subject,
    body: mail.body,
    attachments: mail.attachments,
    ...(mail.inReplyTo ? { inReplyTo: mail.inReplyTo } : {}),
  };
  // The outbound queue derives the send from this change and holds it for the undo delay.
  applyChange(ctx, t('ops.mail_send.t'), (d) => sendMail(d, draft, ctx.now()));
  return answer(ctx, mail);
}

function describeSend(state: AppState, input: Input): string {
  const mail = state.mails.find((m) => m.id === input.draftId);
  const to = (mail?.to ?? []).map((a) => a.email).join(', ');
  return `${t('ops.mail_send.t')}: ${mail?.subject ?? String(input.draftId ?? '')} → ${to}`;
}

async function unsend(ctx: OperationContext, input: Input) {
  const mail = findMail(ctx.state(), String(input.mailId));
  const tooLate = () => new OperationError(409, t('ops.mail_unsend.d'));
  const ask = mailServices().sendPending;
  if (ask && !(await ask(mail.id))) throw tooLate();
  applyChange(ctx, t('ops.mail_unsend.t'), (d) => {
    if (!unsendMail(d, mail.id)) throw tooLate();
  });
  return answer(ctx, mail);
}

function share(ctx: OperationContext, input: Input) {
  const mail = findMail(ctx.state(), String(input.mailId));
  if (!conversationProject(ctx.state(), mail.conversationId)) throw new OperationError(409, t('ops.mail_attachments_file.noProject'));
  applyChange(ctx, t('ops.mail_share.t'), (d) => setConversationShared(d, mail.conversationId, input.share === true, d.me, ctx.now()));
  return { conversationId: mail.conversationId, shared: isConversationShared(ctx.state(), mail.conversationId) };
}

function folderUpdate(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const folder = findMailFolder(state, String(input.folderId));
  const project = s(input.projectId) ? findProject(state, s(input.projectId)!) : undefined;
  applyChange(ctx, t('ops.mail_folder_update.t'), (d) => {
    if (project && !linkFolderToProject(d, folder.id, project.id, ctx.now())) throw new OperationError(409, t('ops.mail_folder_update.notLinkable', { folder: folder.name }));
    if (input.projectId === null) unlinkFolder(d, folder.id, ctx.now());
    if (typeof input.hidden === 'boolean') setMailFolderHidden(d, folder.id, input.hidden);
  });
  return { ok: true };
}

/** The mailbox an input names, or 404 with the name given. */
function mailboxOf(state: AppState, which: unknown): string {
  const box = chosenMailbox(state, which);
  if (!box) throw new OperationError(404, t('ops.p.noMailbox', { mailbox: String(which ?? 'personal') }));
  return box;
}

function attachmentOf(mail: Mail, id: unknown) {
  const attachment = mail.attachments.find((a) => a.id === id);
  if (!attachment) throw new OperationError(404, `${t('ops.p.attachmentId')}: ${String(id)}`);
  return attachment;
}

/** Whether an attachment goes by the project's rule rather than into a folder of a storage. */
const byRule = (input: Input) => input.byRule === true || (!!s(input.projectId) && !s(input.path));

async function attachmentSave(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const mail = findMail(state, String(input.mailId));
  const attachment = attachmentOf(mail, input.attachmentId);
  const nothing = () => new OperationError(409, t('ops.mail_attachment_save.t'));
  if (byRule(input)) {
    const projectId = s(input.projectId) ? findProject(state, s(input.projectId)!).id : (conversationProject(state, mail.conversationId) ?? findProject(state, '').id);
    const id = applyChange(ctx, t('ops.mail_attachment_save.t'), (d) => {
      const saved = saveAttachmentToProject(d, mail.id, attachment.id, projectId);
      if (!saved) throw nothing();
      return saved;
    });
    return { id };
  }
  const rootId = storageRoot(state, input);
  const parentId = await folderByPath(ctx, rootId, s(input.path) ?? '', true);
  const id = applyChange(ctx, t('ops.mail_attachment_save.t'), (d) => {
    const saved = saveAttachmentToFolder(d, mail.id, attachment.id, { rootId, parentId });
    if (!saved) throw nothing();
    return saved;
  });
  return { id, name: ctx.state().files.find((f) => f.id === id)?.name ?? attachment.name };
}

function attachmentSaveAccess(state: AppState, input: Input): AccessNeed[] {
  const mail = state.mails.find((m) => m.id === input.mailId);
  const where = byRule(input)
    ? storagePaths({ projectId: s(input.projectId) ?? (mail && conversationProject(state, mail.conversationId)) ?? 'project' })
    : storagePaths({ projectId: input.projectId, area: input.area, path: input.path });
  return [{ permission: 'mail.read' }, { permission: 'files.write', where }];
}

/** The project's rule with the input's path and choices in place of its own. */
function filingRule(state: AppState, projectId: string, input: Input): FilingRule {
  const rule = ruleOf(state, projectId);
  const given = s(input.path) !== undefined ? normalizeRulePath(s(input.path)!) : '';
  const path = given || rule.path || defaultRule(state).path;
  return {
    ...rule,
    path,
    ...(typeof input.skipInlineImages === 'boolean' ? { skipInlineImages: input.skipInlineImages } : {}),
    ...(typeof input.emptyFolders === 'boolean' ? { emptyFolders: input.emptyFolders } : {}),
  };
}

type Candidate = { name: string; size?: number; content?: FileContent };

/** Same bytes where both are at hand as text, else the same size. */
function sameFile(node: FileNode, c: Candidate): boolean {
  if (node.content?.type === 'text' && c.content?.type === 'text') return node.content.text === c.content.text;
  return c.size === undefined || node.size === c.size;
}

/**
 * A resumed run may have filed before it stopped: the folder the rule chooses is
 * worked out on a scratch copy, and its files of the same name and content are
 * taken over instead of added again.
 */
async function resumedAdopt(ctx: OperationContext, mailId: string, projectId: string, rule: FilingRule, candidates: readonly Candidate[]): Promise<Adopt | undefined> {
  if (!ctx.resume) return undefined;
  const root = projectRoot(ctx.state(), projectId);
  if (!root) return undefined;
  // The second try sees what the listing of the folder brought in.
  for (let attempt = 0; attempt < 2; attempt++) {
    const scratch = structuredClone(ctx.state());
    const folder = filingFolder(scratch, projectId, scratch.mails.find((m) => m.id === mailId)!, rule, [], { folder: 'any' });
    if (folder === undefined) return undefined;
    const known = folder === null || ctx.state().files.some((f) => f.id === folder);
    if (known) {
      await fileServices().ensureListed?.(root.id, folder)?.catch?.(() => {});
      const present = childrenOf(ctx.state(), root.id, folder).filter((f) => f.kind === 'file' && !f.trashedAt);
      const files = candidates.filter((c) => present.some((f) => f.name.toLowerCase() === c.name.toLowerCase() && sameFile(f, c))).map((c) => c.name);
      return { folder: folder ?? 'any', files };
    }
    if (attempt === 0) await fileServices().ensureListed?.(root.id, null)?.catch?.(() => {});
  }
  return { folder: 'any' };
}

/** The files that adoption took over: the mirror keeps the copies already on disk. */
function noteAdopted(ctx: OperationContext, adopt: Adopt | undefined, ids: readonly string[]) {
  if (adopt && ids.length) fileServices().noteResumedFiles?.(ids);
}

async function attachmentsFile(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const mail = findMail(state, String(input.mailId));
  const projectId = conversationProject(state, mail.conversationId);
  if (!projectId) throw new OperationError(409, t('ops.mail_attachments_file.noProject'));
  if (mail.archivedFolderId) return { folderId: mail.archivedFolderId, files: 0, already: true };
  // The team's shared mail is filed once, by whoever files it.
  if (!isMyFiling(state, mail)) return { folderId: null, files: 0, already: true };
  const rule = filingRule(state, projectId, input);
  const notes: string[] = [];
  const unknown = msg('common.unknown');
  const adopt = await resumedAdopt(ctx, mail.id, projectId, rule, mail.attachments.map((a) => ({ name: outsideName(a.name, unknown), size: a.size, content: a.content })));
  const before = new Set(ctx.state().files.map((f) => f.id));
  const ids = applyChange(ctx, t('ops.mail_attachments_file.t'), (d) => fileAttachments(d, d.mails.find((m) => m.id === mail.id)!, rule, notes, adopt));
  noteAdopted(ctx, adopt, ids);
  // Files taken over were there before; only the added ones count.
  const files = ids.filter((id) => !before.has(id)).length;
  const folderId = ctx.state().mails.find((m) => m.id === mail.id)?.archivedFolderId ?? null;
  const unique = [...new Set(notes)];
  return { folderId, files, ...(unique.length ? { notes: unique } : {}) };
}

async function fileEml(ctx: OperationContext, input: Input) {
  const state = ctx.state();
  const mail = findMail(state, String(input.mailId));
  const projectId = conversationProject(state, mail.conversationId);
  if (!projectId) throw new OperationError(409, t('ops.mail_attachments_file.noProject'));
  if (isDraftMail(mail)) throw new OperationError(409, t('ops.mail_file_eml.draft'));
  if (isSharedCopy(mail) || !isMyFiling(state, mail)) return { id: null, name: null, already: true };
  const existing = mailCopyOf(state, mail);
  if (existing) return { id: existing.id, name: existing.name, already: true };
  const noStorage = () => new OperationError(409, t('ops.mail_file_eml.noStorage'));
  if (!projectRoot(state, projectId)) throw noStorage();
  // A mail from Microsoft 365 is fetched by the sync engine later; one that exists only here is written now.
  let copy: { size: number; content?: Awaited<ReturnType<typeof storedBytes>> } = { size: 0 };
  if (!mail.graph) {
    const own = { ...mail, internetMessageId: mail.internetMessageId || messageIdOf(state, mail) };
    const make = mailServices().mimeText;
    const bytes = new TextEncoder().encode(make ? await make(own) : rfc5322Message(own));
    copy = { size: bytes.length, content: await storedBytes(bytes, true, 'message/rfc822') };
  }
  const rule = filingRule(state, projectId, input);
  const notes: string[] = [];
  const name = s(input.fileName)?.trim();
  const shownName = name ? `${outsideName(name.replace(/\.eml$/i, ''), msg('common.message'))}.eml` : emlName(mail);
  // A copy still to be fetched has no size yet: its name decides.
  const adopt = await resumedAdopt(ctx, mail.id, projectId, rule, [{ name: shownName, ...(copy.content ? { size: copy.size, content: copy.content } : {}) }]);
  const made = applyChange(ctx, t('ops.mail_file_eml.t'), (d) => {
    const filed = fileMailCopy(d, d.mails.find((m) => m.id === mail.id)!, rule, {
      notes,
      size: copy.size,
      ...(copy.content ? { content: copy.content } : {}),
      ...(name ? { name } : {}),
      ...(adopt?.files?.length ? { adopt } : {}),
    });
    if (!filed) throw noStorage();
    return { id: filed.node.id, name: filed.node.name, already: filed.already };
  });
  if (made.already) noteAdopted(ctx, adopt, [made.id]);
  const unique = [...new Set(notes)];
  return { ...made, ...(unique.length ? { notes: unique } : {}) };
}

/** Filing writes into the project folder that the path's (or the rule's) first segment names. */
function filingAccess(state: AppState, input: Input): AccessNeed[] {
  const mail = state.mails.find((m) => m.id === input.mailId);
  const projectId = mail && conversationProject(state, mail.conversationId);
  if (!projectId) return [{ permission: 'mail.read' }, { permission: 'files.write', where: ['project'] }];
  const path = normalizeRulePath(s(input.path) ?? '') || ruleOf(state, projectId).path;
  const first = (path.split('/').find((x) => x.trim()) ?? '').replace(/^\{[^}]*\}/, '').trim();
  return [{ permission: 'mail.read' }, { permission: 'files.write', where: storagePaths({ projectId, path: first }) }];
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
  mails_purge: {
    input: obj('ops.mails_purge.d', { mailIds: arr(p('mailIds'), str(p('mailId'))) }, { required: ['mailIds'] }),
    run: (ctx, input) => {
      const ids = (input.mailIds as string[]).map((id) => findMail(ctx.state(), id).id);
      applyChange(ctx, t('ops.mails_purge.t'), (d) => deleteMails(d, ids));
      // Only mails in "Deleted" go for good; the answer names those that went.
      const left = new Set(ctx.state().mails.map((m) => m.id));
      return { purged: ids.filter((id) => !left.has(id)) };
    },
  },
  mail_trash_empty: {
    input: obj('ops.mail_trash_empty.d', { projectId: str(p('projectId')) }),
    run: (ctx, input) => {
      const projectId = s(input.projectId) ? findProject(ctx.state(), s(input.projectId)!).id : undefined;
      const purged = applyChange(ctx, t('ops.mail_trash_empty.t'), (d) => emptyMailTrash(d, myMailboxIds(d), projectId));
      return { purged };
    },
  },
  mail_folder_read: {
    input: obj('ops.mail_folder_read.d', { folder: str(p('mailFolder'), { minLength: 1 }), projectId: str(p('projectId')) }, { required: ['folder'] }),
    run: folderRead,
  },
  mail_categories_clear: {
    input: obj('ops.mail_categories_clear.d', { mailId }, { required: ['mailId'] }),
    run: onConversation(
      () => t('ops.mail_categories_clear.t'),
      (d, id, boxes) => clearCategories(d, id, boxes),
    ),
  },
  mail_message_done: {
    input: obj('ops.mail_message_done.d', { mailId, done: bool(p('done')) }, { required: ['mailId'] }),
    run: (ctx, input) => {
      const mail = findMail(ctx.state(), String(input.mailId));
      applyChange(ctx, t('ops.mail_message_done.t'), (d) => setMailDone(d, mail.id, input.done !== false));
      return answer(ctx, mail);
    },
  },
  mail_send: {
    input: obj('ops.mail_send.d', { draftId: str(p('draftId'), { minLength: 1 }) }, { required: ['draftId'] }),
    describe: describeSend,
    run: send,
  },
  mail_unsend: {
    input: obj('ops.mail_unsend.d', { mailId }, { required: ['mailId'] }),
    run: unsend,
  },
  mail_draft_discard: {
    input: obj('ops.mail_draft_discard.d', { draftId: str(p('draftId'), { minLength: 1 }) }, { required: ['draftId'] }),
    run: (ctx, input) => {
      const draft = draftOf(ctx.state(), input.draftId);
      applyChange(ctx, t('ops.mail_draft_discard.t'), (d) => discardDraft(d, draft.id));
      return { discarded: draft.id };
    },
  },
  mail_attachment_save: {
    input: obj(
      'ops.mail_attachment_save.d',
      {
        mailId,
        attachmentId: str(p('attachmentId'), { minLength: 1 }),
        projectId: str(p('projectId')),
        area: str(p('area'), { enum: ['personal', 'company'] }),
        path: str(p('path')),
        byRule: bool(p('byRule')),
      },
      { required: ['mailId', 'attachmentId'] },
    ),
    access: attachmentSaveAccess,
    run: attachmentSave,
  },
  mail_attachments_file: {
    input: obj(
      'ops.mail_attachments_file.d',
      { mailId, path: str(p('rulePath')), skipInlineImages: bool(p('skipInlineImages')), emptyFolders: bool(p('emptyFolders')) },
      { required: ['mailId'] },
    ),
    access: filingAccess,
    run: attachmentsFile,
  },
  mail_file_eml: {
    input: obj('ops.mail_file_eml.d', { mailId, path: str(p('rulePath')), fileName: str(p('emlName')) }, { required: ['mailId'] }),
    access: filingAccess,
    run: fileEml,
  },
  mail_share: {
    input: obj('ops.mail_share.d', { mailId, share: bool(p('share')) }, { required: ['mailId', 'share'] }),
    run: share,
  },
  mail_folders_list: {
    input: obj('ops.mail_folders_list.d', {}),
    run: (ctx) => {
      const state = ctx.state();
      const boxes = new Set(myMailboxIds(state));
      return {
        folders: state.mailFolders
          .filter((f) => boxes.has(f.mailboxId))
          .map((f) => ({ id: f.id, name: f.name, kind: f.kind, mailboxId: f.mailboxId, parentId: f.parentId, projectId: f.projectId ?? null })),
      };
    },
  },
  mail_no_reply_list: {
    input: obj('ops.mail_no_reply_list.d', {}),
    run: (ctx) => {
      const state = ctx.state();
      const box = personalMailboxId(state);
      if (!box) return { mails: [] };
      const conversations = new Set(state.mails.filter((m) => m.mailboxId === box).map((m) => m.conversationId));
      const waiting = [...noReplyMails(state, conversations, [box], ctx.now()).values()].sort(byDate);
      return { mails: waiting.map((m) => mailRecord(state, m)) };
    },
  },
  mail_no_reply_done: {
    input: obj('ops.mail_no_reply_done.d', { mailId }, { required: ['mailId'] }),
    run: (ctx, input) => {
      const mail = findMail(ctx.state(), String(input.mailId));
      applyChange(ctx, t('ops.mail_no_reply_done.t'), (d) => markNoReplyDone(d, [mail], ctx.now()));
      return answer(ctx, mail);
    },
  },
  mail_folder_update: {
    input: obj(
      'ops.mail_folder_update.d',
      { folderId: str(p('folderId'), { minLength: 1 }), projectId: str(p('folderProjectId'), { nullable: true }), hidden: bool(p('hidden')) },
      { required: ['folderId'] },
    ),
    run: folderUpdate,
  },
  project_outlook_folder: {
    input: obj('ops.project_outlook_folder.d', { projectId: str(p('projectId'), { minLength: 1 }), mailbox, on: bool(p('outlookFolderOn')) }, { required: ['projectId', 'on'] }),
    run: (ctx, input) => {
      const project = findProject(ctx.state(), String(input.projectId));
      const box = mailboxOf(ctx.state(), input.mailbox);
      applyChange(ctx, t('ops.project_outlook_folder.t'), (d) => setOutlookFolder(d, project.id, box, input.on === true));
      return { ok: true };
    },
  },
  mail_signature_set: {
    input: obj('ops.mail_signature_set.d', { mailbox, text: str(p('signature'), { nullable: true }) }, { required: ['text'] }),
    run: (ctx, input) => {
      const box = mailboxOf(ctx.state(), input.mailbox);
      applyChange(ctx, t('ops.mail_signature_set.t'), (d) => setSignature(d, box, typeof input.text === 'string' ? input.text : null));
      return { ok: true };
    },
  },
};
