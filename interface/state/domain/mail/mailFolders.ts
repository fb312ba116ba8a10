// Mail folders and conversations of projects: which project a conversation
// belongs to and what that does to its mails' folders, linking Outlook
// folders to projects, the folder filters and lists of the mail view, and
// its counts.

import type { AppState, Mail, MailFolder, Project } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { mailIndex, mailWideValue } from "../../core/indexes";
import { projectObjectName, projectTitle } from "../naming/naming";
import { appendSyncLog } from "../shared/syncLog";
import { behaviorOn, companyMailboxFor } from "../setup/setup";
import {
  baseSubject,
  byDate,
  conversationMails,
  conversationProject,
  isDraftMail,
  isProjectFolderId,
  isTrashedMail,
  mailFolderId,
  projectMailFolderId,
} from "./mailBasics";
import { isProjectPerson, isVisible, myMailboxIds, onConversationAssigned, shareMailboxId } from "./sharedMail";
import { fileAttachments } from "./mailRules";
import { suggestContact } from "../contacts/contacts";
import { toMs, type Moment, isoTime as iso } from "../shared/days";

export {
  baseSubject,
  folderLabel,
  folderOrder,
  isArchivedMail,
  isTrashedMail,
  mailFolderId,
  projectMailFolderId,
  conversationMails,
} from "./mailBasics";

// ------------------------------------------------------------ hooks for the open-item counts

/** How open mails are counted; the module of project states registers the full rules. */
export interface MailCountRules {
  /** Open items among the mails: one per conversation, mails of their own once each. */
  openItems(state: AppState, mails: readonly Mail[]): number;
  /** Open items among a mailbox's unsorted inbox mails. */
  unsortedCount(state: AppState, mailboxId: string): number;
  /** Open items of the company list address in my inbox. */
  companyInboxCount(state: AppState): number;
}

function simpleOpen(mail: Mail): boolean {
  return mail.direction === "in" && !mail.done && !isDraftMail(mail) && !isTrashedMail(mail);
}

const simpleRules: MailCountRules = {
  openItems: (_state, mails) => new Set(mails.filter(simpleOpen).map((m) => (m.item === "own" ? `own:${m.id}` : m.conversationId))).size,
  unsortedCount: (state, mailboxId) =>
    countRules.openItems(
      state,
      state.mails.filter((m) => m.folderId === mailFolderId(mailboxId, "inbox") && !isDraftMail(m) && !conversationProject(state, m.conversationId)),
    ),
  companyInboxCount: (state) => {
    const address = companyInboxAddress(state);
    const box = personalMailbox(state, state.me);
    if (!address || !box) return 0;
    return countRules.openItems(
      state,
      state.mails.filter(
        (m) => m.folderId === mailFolderId(box.id, "inbox") && addressedTo(m, address) && !conversationProject(state, m.conversationId),
      ),
    );
  },
};

let countRules: MailCountRules = simpleRules;

export function setMailCountRules(rules: MailCountRules | null): void {
  countRules = rules ?? simpleRules;
}

// ------------------------------------------------------------ folders

function personalMailbox(state: AppState, personId: string) {
  return state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === personId);
}

/** The id of the person's own mailbox ("my mailbox"), if they have one. */
export function personalMailboxId(state: AppState, personId: string = state.me): string | undefined {
  return personalMailbox(state, personId)?.id;
}

export function hiddenMailFolders(state: AppState): string[] {
  return state.personalSetup?.[state.me]?.hiddenMailFolders ?? [];
}

export function setMailFolderHidden(state: AppState, folderId: string, hidden: boolean): void {
  const list = hiddenMailFolders(state).filter((f) => f !== folderId);
  if (hidden) list.push(folderId);
  state.personalSetup ??= {};
  const own = (state.personalSetup[state.me] ??= {});
  if (list.length) own.hiddenMailFolders = list;
  else delete own.hiddenMailFolders;
}

export function isLinkableFolder(folder: Pick<MailFolder, "kind">): boolean {
  return folder.kind === "project" || folder.kind === "custom";
}

/** The mailbox's folder for the project, made under its "projects" folder when missing. */
export function ensureProjectFolder(state: AppState, mailboxId: string, projectId: string): string {
  const id = projectMailFolderId(mailboxId, projectId);
  if (state.mailFolders.some((f) => f.id === id)) return id;
  const parentId = mailFolderId(mailboxId, "projects");
  if (!state.mailFolders.some((f) => f.id === parentId)) {
    state.mailFolders.push({ id: parentId, mailboxId, parentId: null, name: msg("domain.projects"), kind: "projects" });
  }
  const project = state.projects.find((p) => p.id === projectId);
  state.mailFolders.push({
    id,
    mailboxId,
    parentId,
    name: project ? projectObjectName(state, "outlook", project) : projectId,
    kind: "project",
    projectId,
  });
  if (project && !project.outlookFolderIds.includes(id)) project.outlookFolderIds.push(id);
  return id;
}

function subjectOf(state: AppState, conversationId: string): string {
  const first = conversationMails(state, conversationId)[0];
  return first?.subject || msg("mail.conversation2");
}

function log(state: AppState, direction: string, text: string, now: Moment): void {
  appendSyncLog(state, { id: uid("sync"), at: iso(now), direction, text });
}

/**
 * Assigns a conversation to a project (or to none). Incoming mails in the
 * inbox or a project folder move to the project's folder of their mailbox
 * (back to the inbox on removal), attachments are filed, senders suggested as
 * contacts, and the person's shared copies follow the conversation.
 */
export function assignConversation(
  state: AppState,
  conversationId: string,
  projectId: string | null,
  origin = "drovanta",
  now: Moment = new Date(),
): void {
  const project = projectId ? state.projects.find((p) => p.id === projectId) : undefined;
  const target = project ? project.id : null;
  const current = conversationProject(state, conversationId) ?? null;
  if (current === target) return;
  if (target) state.conversations[conversationId] = target;
  else delete state.conversations[conversationId];
  const own = state.mails.filter((m) => m.conversationId === conversationId && !m.shared && m.direction === "in" && !isDraftMail(m));
  for (const mail of own) {
    if (target) {
      if (mail.folderId === mailFolderId(mail.mailboxId, "inbox") || isProjectFolderId(mail.folderId)) {
        mail.folderId = ensureProjectFolder(state, mail.mailboxId, target);
      }
    } else if (isProjectFolderId(mail.folderId)) {
      mail.folderId = mailFolderId(mail.mailboxId, "inbox");
    }
  }
  if (target && project) {
    for (const mail of own) {
      fileAttachments(state, mail);
      suggestContact(state, mail.from, target, mail.mailboxId);
    }
    project.lastActivity = iso(now);
  }
  onConversationAssigned(state, conversationId, target, state.me, now);
  if (state.mailLinkApplied && conversationId in state.mailLinkApplied) {
    delete state.mailLinkApplied[conversationId];
    if (Object.keys(state.mailLinkApplied).length === 0) delete state.mailLinkApplied;
  }
  for (const mail of state.mails) {
    if (mail.conversationId !== conversationId) continue;
    if ("linkedBy" in mail) delete mail.linkedBy;
    if ("projectConflict" in mail) delete mail.projectConflict;
  }
  const subject = subjectOf(state, conversationId);
  if (origin === "drovanta") {
    log(state, "to-outlook", project ? msg("mail.outlookFolder", { subject, project: projectTitle(project) }) : msg("mail.inbox", { subject }), now);
  } else {
    log(
      state,
      "from-outlook",
      project
        ? msg("mail.outlookMovedToAssignedTo", { subject, number: project.number || projectTitle(project) })
        : msg("mail.outlookRemovedFromProjectFolder", { subject }),
      now,
    );
  }
}

/** A mail moved into a project folder assigns its conversation; moved from one into an inbox, the assignment goes. */
export function moveMailToFolder(state: AppState, mailId: string, folderId: string, origin = "drovanta", now: Moment = new Date()): void {
  const mail = state.mails.find((m) => m.id === mailId);
  if (!mail) return;
  if (isProjectFolderId(folderId)) {
    const folder = state.mailFolders.find((f) => f.id === folderId);
    const projectId = folder?.projectId ?? folderId.slice(folderId.indexOf(":p:") + 3);
    assignConversation(state, mail.conversationId, projectId, origin, now);
  } else if (isProjectFolderId(mail.folderId) && folderId.endsWith(":inbox")) {
    assignConversation(state, mail.conversationId, null, origin, now);
  }
  mail.folderId = folderId;
}

function outlookKey(state: AppState, mailboxId: string): string | null {
  const address = state.mailboxes.find((m) => m.id === mailboxId)?.address;
  return address ? `outlook:${address.toLowerCase()}` : null;
}

function dropConversationsOf(state: AppState, projectId: string, folderId: string): void {
  for (const m of state.mails) {
    if (m.folderId === folderId && state.conversations[m.conversationId] === projectId) delete state.conversations[m.conversationId];
  }
}

/** Links an Outlook folder to a project: its mails' conversations join the project. */
export function linkFolderToProject(state: AppState, folderId: string, projectId: string, now: Moment = new Date()): boolean {
  const folder = state.mailFolders.find((f) => f.id === folderId);
  const project = state.projects.find((p) => p.id === projectId);
  if (!folder || !project || !isLinkableFolder(folder)) return false;
  for (const other of state.projects) {
    if (other.id === projectId || !other.outlookFolderIds.includes(folderId)) continue;
    other.outlookFolderIds = other.outlookFolderIds.filter((f) => f !== folderId);
    dropConversationsOf(state, other.id, folderId);
  }
  const key = outlookKey(state, folder.mailboxId);
  if (folder.graph?.id && key) {
    for (const p of state.projects) {
      const extra = p.graph?.extra;
      if (p.id !== projectId && extra && extra[key] === folder.graph.id) delete extra[key];
    }
    if (project.graph) (project.graph.extra ??= {})[key] = folder.graph.id;
  }
  folder.projectId = projectId;
  folder.kind = "project";
  if (!project.outlookFolderIds.includes(folderId)) project.outlookFolderIds.push(folderId);
  const conversations = new Set(state.mails.filter((m) => m.folderId === folderId && !isDraftMail(m)).map((m) => m.conversationId));
  for (const c of conversations) assignConversation(state, c, projectId, "outlook", now);
  log(state, "from-outlook", msg("mail.folderLinked", { folder: folder.name, project: projectTitle(project) }), now);
  return true;
}

export function unlinkFolder(state: AppState, folderId: string, now: Moment = new Date()): boolean {
  const folder = state.mailFolders.find((f) => f.id === folderId);
  if (!folder?.projectId) return false;
  const project = state.projects.find((p) => p.id === folder.projectId);
  if (project) {
    project.outlookFolderIds = project.outlookFolderIds.filter((f) => f !== folderId);
    dropConversationsOf(state, project.id, folderId);
    const key = outlookKey(state, folder.mailboxId);
    const extra = project.graph?.extra;
    if (key && extra && folder.graph?.id && extra[key] === folder.graph.id) delete extra[key];
  }
  delete folder.projectId;
  const parent = state.mailFolders.find((f) => f.id === folder.parentId);
  folder.kind = parent?.kind === "projects" ? "project" : "custom";
  log(state, "from-outlook", msg("mailview.folderUnlinked", { folder: folder.name, project: project ? projectTitle(project) : "" }), now);
  return true;
}

/** The one non-archived project a folder's name points to, if exactly one does. */
export function suggestProjectForFolder(state: AppState, folder: MailFolder): string | undefined {
  if (!isLinkableFolder(folder) || folder.projectId) return undefined;
  const name = folder.name.trim().toLowerCase();
  const outlookName = (p: Project) => projectObjectName(state, "outlook", p).trim().toLowerCase();
  const hits = state.projects.filter(
    (p) =>
      !p.archived &&
      (p.name.trim().toLowerCase() === name ||
        projectTitle(p).trim().toLowerCase() === name ||
        outlookName(p) === name ||
        (!!p.number && name.startsWith(`${p.number.toLowerCase()} `))),
  );
  return hits.length === 1 ? hits[0].id : undefined;
}

// ------------------------------------------------------------ lists

export function hideAssignedInInbox(state: AppState): boolean {
  return behaviorOn(state, "pref.inbox.hide-assigned");
}

/** Mailboxes the person owns and shared mailboxes open to them. */
export function mailboxesOf(state: AppState, personId: string = state.me) {
  const ids = new Set(myMailboxIds(state, personId));
  return state.mailboxes.filter((m) => ids.has(m.id));
}

export function companyInboxAddress(state: AppState): string | null {
  const box = state.setup?.companyMailbox;
  return box?.kind === "list" && box.address ? box.address.trim().toLowerCase() : null;
}

function addressedTo(mail: Mail, address: string): boolean {
  return [...(mail.to ?? []), ...(mail.cc ?? [])].some((p) => (p.email ?? "").toLowerCase() === address);
}

export function mailboxesForScope(state: AppState, where: { projectId?: string; scope?: string }): string[] {
  const mine = personalMailbox(state, state.me);
  if (where.projectId) {
    const ids = myMailboxIds(state);
    if (isProjectPerson(state, where.projectId)) ids.push(shareMailboxId(where.projectId));
    return ids;
  }
  if (where.scope === "company") {
    const company = companyMailboxFor(state);
    if (company) return [company];
    return companyInboxAddress(state) && mine ? [mine.id] : [];
  }
  return mine ? [mine.id] : [];
}

/** Whether a mail passes a folder filter of the mail view (visibility is checked by the lists). */
export function matchesFolder(state: AppState, mail: Mail, filter: string, projectId?: string): boolean {
  const trash = isTrashedMail(mail);
  const draft = isDraftMail(mail);
  if (filter.startsWith("project:")) {
    if (!projectId || state.conversations[mail.conversationId] !== projectId) return false;
    switch (filter.slice(8)) {
      case "all":
        return !trash && !draft;
      case "inbox":
        return !trash && !draft && mail.direction === "in";
      case "drafts":
        return draft && !trash;
      case "sent":
        return mail.direction === "out" && !draft && !trash;
      case "trash":
        return trash;
      default:
        return false;
    }
  }
  const prefix = `${mail.mailboxId}:`;
  if (!filter.startsWith(prefix)) return false;
  const rest = filter.slice(prefix.length);
  const inbox = mail.folderId === mailFolderId(mail.mailboxId, "inbox");
  const hiding = hideAssignedInInbox(state);
  const assigned = () => !!conversationProject(state, mail.conversationId);
  switch (rest) {
    case "all":
      return !trash && !draft;
    case "inbox":
      if (hiding) return inbox && !assigned();
      return inbox || (mail.direction === "in" && !draft && isProjectFolderId(mail.folderId));
    case "company-inbox": {
      const address = companyInboxAddress(state);
      return inbox && !!address && addressedTo(mail, address) && (!hiding || !assigned());
    }
    case "projects":
      return isProjectFolderId(mail.folderId);
    default:
      return mail.folderId === rest || mail.folderId === `${mail.mailboxId}:${rest}`;
  }
}

function candidates(state: AppState, mailboxIds: readonly string[], projectId?: string): readonly Mail[] {
  const index = mailIndex(state);
  if (!index) return state.mails;
  if (projectId) return index.byProject.get(projectId) ?? [];
  return mailboxIds.flatMap((id) => index.byMailbox.get(id) ?? []);
}

function counts(state: AppState, mail: Mail, boxes: Set<string>, filter: string, projectId?: string): boolean {
  if (!boxes.has(mail.mailboxId)) return false;
  const draftList = filter === "project:drafts" && isDraftMail(mail);
  if (!draftList && !isVisible(state, mail)) return false;
  return matchesFolder(state, mail, filter, projectId);
}

function passing(state: AppState, mailboxIds: readonly string[], filter: string, projectId?: string): Mail[] {
  const boxes = new Set(mailboxIds);
  return candidates(state, mailboxIds, projectId).filter((m) => counts(state, m, boxes, filter, projectId));
}

/** The attachments a reader sees as attachments: not inline pictures. */
export function nonInlineAttachments(mail: Mail) {
  return (mail.attachments ?? []).filter((a) => !a.inline);
}

export interface ConversationEntry {
  id: string;
  mails: Mail[];
  latest: Mail;
  subject: string;
  projectId?: string;
  unread: number;
  open: number;
  flagged: boolean;
  attachments: number;
  mailboxIds: string[];
  draftOnly: boolean;
}

export function conversationList(state: AppState, mailboxIds: readonly string[], filter: string, projectId?: string): ConversationEntry[] {
  const groups = new Map<string, Mail[]>();
  for (const m of passing(state, mailboxIds, filter, projectId)) {
    let g = groups.get(m.conversationId);
    if (!g) groups.set(m.conversationId, (g = []));
    g.push(m);
  }
  const out: ConversationEntry[] = [];
  for (const [id, mails] of groups) {
    mails.sort(byDate);
    out.push({
      id,
      mails,
      latest: mails[mails.length - 1],
      subject: baseSubject(mails[0].subject) || msg("common.noSubject"),
      projectId: conversationProject(state, id),
      unread: mails.filter((m) => m.direction === "in" && !m.read).length,
      open: countRules.openItems(state, mails),
      flagged: mails.some((m) => m.flagged),
      attachments: mails.reduce((n, m) => n + nonInlineAttachments(m).length, 0),
      mailboxIds: [...new Set(mails.map((m) => m.mailboxId))],
      draftOnly: mails.every(isDraftMail),
    });
  }
  return out.sort((a, b) => toMs(b.latest.date) - toMs(a.latest.date));
}

/** The conversation's visible mails in the mailboxes, without drafts (trashed ones only when asked), by date. */
export function thread(state: AppState, conversationId: string, mailboxIds: readonly string[], includeTrash = false): Mail[] {
  const boxes = new Set(mailboxIds);
  return conversationMails(state, conversationId).filter(
    (m) => boxes.has(m.mailboxId) && !isDraftMail(m) && (includeTrash || !isTrashedMail(m)) && isVisible(state, m),
  );
}

export function draftOf(state: AppState, conversationId: string, mailboxIds: readonly string[]): Mail | undefined {
  const boxes = new Set(mailboxIds);
  return conversationMails(state, conversationId).find((m) => isDraftMail(m) && !isTrashedMail(m) && boxes.has(m.mailboxId));
}

export function unreadCount(state: AppState, mailboxIds: readonly string[], filter: string, projectId?: string): number {
  return passing(state, mailboxIds, filter, projectId).filter((m) => m.direction === "in" && !m.read && !isDraftMail(m)).length;
}

export function mailCount(state: AppState, mailboxIds: readonly string[], filter: string, projectId?: string): number {
  return passing(state, mailboxIds, filter, projectId).length;
}

export function inboxBadge(state: AppState, mailboxId: string): number {
  if (hideAssignedInInbox(state)) return countRules.unsortedCount(state, mailboxId);
  const unread = passing(state, [mailboxId], `${mailboxId}:inbox`).filter((m) => m.direction === "in" && !m.read && !isDraftMail(m));
  return new Set(unread.map((m) => m.conversationId)).size;
}

export function mailTabCount(state: AppState, where: { scope?: string; projectId?: string }): number {
  // Asked on every change of the tree; the mail's lists change far less often.
  // Open items depend on the day (mails older than the settled period stop counting).
  const d = new Date();
  const day = `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
  return mailWideValue(state, `tab|${where.projectId ?? ""}|${where.scope ?? ""}|${day}`, () => countMailTab(state, where));
}

function countMailTab(state: AppState, where: { scope?: string; projectId?: string }): number {
  if (where.projectId) {
    const boxes = mailboxesForScope(state, { projectId: where.projectId });
    const mails = passing(state, boxes, "project:all", where.projectId);
    if (behaviorOn(state, "pref.mail.counts-as-open")) return countRules.openItems(state, mails);
    return mails.filter((m) => m.direction === "in" && !m.read).length;
  }
  if (where.scope === "company" && !companyMailboxFor(state)) return countRules.companyInboxCount(state);
  const box = mailboxesForScope(state, { scope: where.scope })[0];
  return box ? inboxBadge(state, box) : 0;
}
