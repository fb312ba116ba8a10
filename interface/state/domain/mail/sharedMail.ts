// Mails shared with a project team.
//
// A conversation assigned to a project lies in one person's mailbox; the
// project's people see it through copies in the project's virtual mailbox
// ("share:" + project id). The sync engine carries the copies to the other
// installations as .eml files. Here: when copies are made and removed, who
// sees which copy, how "done" travels between a mail and its copies, and who
// of several installations files a mail.

import type { AppState, Mail, MailAddress } from "../../core/records";
import { filterIn, findIn, isPublished } from "../../core/indexes";
import { uid } from "../../core/ids";
import { hasMailboxAccess, shareProjectMails } from "../setup/setup";
import { companyDomain, conversationMails, conversationProject, isDraftMail, isSharedCopy, isTrashedMail, sameAddress } from "./mailBasics";
import { type Moment, isoTime as iso } from "../shared/days";

export function shareMailboxId(projectId: string): string {
  return `share:${projectId}`;
}

export function isShareMailbox(id: string | undefined): boolean {
  return !!id && id.startsWith("share:");
}

export function isPrivateConversation(state: AppState, conversationId: string, personId: string = state.me): boolean {
  return (state.personalSetup?.[personId]?.privateMail ?? []).includes(conversationId);
}

export function isProjectPerson(state: AppState, projectId: string, personId: string = state.me): boolean {
  const project = state.projects.find((p) => p.id === projectId);
  return !!project && (project.ownerId === personId || project.memberIds.includes(personId));
}

export function messageIdOf(state: AppState, mail: Pick<Mail, "id" | "internetMessageId">): string {
  return mail.internetMessageId || `<${mail.id}@${companyDomain(state)}>`;
}

export function sharedCopies(state: AppState, conversationId: string): Mail[] {
  return conversationMails(state, conversationId).filter(isSharedCopy);
}

export function isConversationShared(state: AppState, conversationId: string, byPersonId: string = state.me): boolean {
  return sharedCopies(state, conversationId).some((m) => m.shared!.by === byPersonId);
}

/** The copy of a mail in the project's share mailbox (not yet added to the tree). */
export function sharedCopy(state: AppState, mail: Mail, projectId: string, byPersonId: string, at: Moment, id?: string): Mail {
  const box = shareMailboxId(projectId);
  const copyId = id ?? uid("m");
  const copy: Mail = {
    id: copyId,
    mailboxId: box,
    folderId: `${box}:${mail.direction === "in" ? "inbox" : "sent"}`,
    conversationId: mail.conversationId,
    direction: mail.direction,
    from: { ...mail.from },
    to: mail.to.map((p) => ({ ...p })),
    cc: mail.cc.map((p) => ({ ...p })),
    subject: mail.subject,
    body: mail.body,
    date: mail.date,
    read: mail.direction === "out",
    done: mail.done,
    flagged: false,
    attachments: (mail.attachments ?? []).map((a) => {
      const copyA: Mail["attachments"][number] = { id: a.id, name: a.name, mime: a.mime, size: a.size };
      if (a.content) copyA.content = JSON.parse(JSON.stringify(a.content));
      return copyA;
    }),
    internetMessageId: messageIdOf(state, mail),
    shared: { projectId, by: byPersonId, at: iso(at), sourceMailId: mail.id, file: `${copyId}.eml` },
  };
  if (mail.references?.length) copy.references = [...mail.references];
  if (mail.archivedFolderId) copy.archivedFolderId = mail.archivedFolderId;
  return copy;
}

function personalMailboxOf(state: AppState, personId: string) {
  return state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === personId);
}

function hasCopyOf(state: AppState, projectId: string, mail: Mail): boolean {
  const box = shareMailboxId(projectId);
  const messageId = mail.internetMessageId;
  return !!findIn(
    state.mails,
    (m) => m.mailboxId === box && !!m.shared && (m.shared.sourceMailId === mail.id || (!!messageId && m.internetMessageId === messageId)),
  );
}

/** Shares the person's own mails of an assigned conversation with the project team; answers how many copies were made. */
export function shareMyMails(state: AppState, conversationId: string, personId: string = state.me, now: Moment = new Date()): number {
  const projectId = conversationProject(state, conversationId);
  const box = personalMailboxOf(state, personId);
  if (!projectId || !box) return 0;
  let made = 0;
  const mine = filterIn(state.mails, (m) => m.conversationId === conversationId && m.mailboxId === box.id && !isDraftMail(m) && !m.shared && !isTrashedMail(m));
  for (const mail of mine) {
    if (!mail.internetMessageId) mail.internetMessageId = messageIdOf(state, mail);
    if (hasCopyOf(state, projectId, mail)) continue;
    state.mails.push(sharedCopy(state, mail, projectId, personId, now));
    made += 1;
  }
  return made;
}

export function unshareMyMails(state: AppState, conversationId: string, personId: string = state.me): number {
  let removed = 0;
  for (let i = state.mails.length - 1; i >= 0; i--) {
    const m = state.mails[i];
    if (m.conversationId === conversationId && m.shared && m.shared.by === personId) {
      state.mails.splice(i, 1);
      removed += 1;
    }
  }
  return removed;
}

function setPrivate(state: AppState, conversationId: string, personId: string, isPrivate: boolean): void {
  const own = state.personalSetup?.[personId];
  const list = (own?.privateMail ?? []).filter((c) => c !== conversationId);
  if (isPrivate) list.push(conversationId);
  if (!own && !isPrivate) return;
  state.personalSetup ??= {};
  const record = (state.personalSetup[personId] ??= {});
  if (list.length) record.privateMail = list;
  else delete record.privateMail;
}

export function setConversationShared(state: AppState, conversationId: string, share: boolean, personId: string = state.me, now: Moment = new Date()): void {
  setPrivate(state, conversationId, personId, !share);
  if (share) shareMyMails(state, conversationId, personId, now);
  else unshareMyMails(state, conversationId, personId);
}

/** After an assignment change: the person's copies follow the conversation to its new project (or go away). */
export function onConversationAssigned(
  state: AppState,
  conversationId: string,
  projectId: string | null,
  personId: string = state.me,
  now: Moment = new Date(),
): void {
  const hadShared = isConversationShared(state, conversationId, personId);
  unshareMyMails(state, conversationId, personId);
  if (!projectId) {
    setPrivate(state, conversationId, personId, false);
    return;
  }
  if (!shareProjectMails(state)) return;
  if (isPrivateConversation(state, conversationId, personId) && !hadShared) return;
  shareMyMails(state, conversationId, personId, now);
}

/** A new mail of a conversation whose mails are already shared is shared as well. */
export function autoShare(state: AppState, mail: Mail, now: Moment = new Date()): boolean {
  if (isDraftMail(mail) || mail.shared || !shareProjectMails(state)) return false;
  const box = state.mailboxes.find((b) => b.id === mail.mailboxId);
  if (!box || box.kind !== "personal" || !box.ownerId) return false;
  if (isPrivateConversation(state, mail.conversationId, box.ownerId)) return false;
  const projectId = conversationProject(state, mail.conversationId);
  if (!projectId || sharedCopies(state, mail.conversationId).length === 0) return false;
  if (!mail.internetMessageId) mail.internetMessageId = messageIdOf(state, mail);
  if (hasCopyOf(state, projectId, mail)) return false;
  state.mails.push(sharedCopy(state, mail, projectId, box.ownerId, now));
  return true;
}

function related(a: Mail, b: Mail): boolean {
  if (a.shared?.sourceMailId === b.id || b.shared?.sourceMailId === a.id) return true;
  if (a.shared && b.shared && a.shared.sourceMailId === b.shared.sourceMailId) return true;
  return !!a.internetMessageId && a.internetMessageId === b.internetMessageId && (!!a.shared || !!b.shared);
}

/** The "done" mark of an incoming mail goes to its source and all copies of the same mail. */
export function propagateDone(state: AppState, mail: Mail): void {
  if (mail.direction !== "in") return;
  for (const other of filterIn(state.mails, (m) => m.conversationId === mail.conversationId && m.direction === "in" && m.id !== mail.id)) {
    if (related(mail, other)) other.done = mail.done;
  }
}

export function myMailboxIds(state: AppState, personId: string = state.me): string[] {
  return state.mailboxes
    .filter((m) => (m.kind === "personal" ? m.ownerId === personId : hasMailboxAccess(state, m.id, personId)))
    .map((m) => m.id);
}

const hiddenCache = new WeakMap<object, { me: string; setup: unknown; personal: unknown; projects: unknown; mailboxes: unknown; hidden: Set<string> }>();
let lastHidden: Set<string> = new Set();

function computeHidden(state: AppState): Set<string> {
  const mine = new Set(myMailboxIds(state));
  const ownIds = new Set<string>();
  const ownMessageIds = new Set<string>();
  for (const m of state.mails) {
    if (m.shared || !mine.has(m.mailboxId)) continue;
    ownIds.add(m.id);
    if (m.internetMessageId) ownMessageIds.add(`${m.conversationId}\u0000${m.internetMessageId}`);
  }
  // The projects the person is part of, found once rather than once per copy.
  // As `isProjectPerson` answers: the first project of an id decides.
  const seen = new Set<string>();
  const myProjects = new Set<string>();
  for (const p of state.projects) {
    if (seen.has(p.id)) continue;
    seen.add(p.id);
    if (p.ownerId === state.me || p.memberIds.includes(state.me)) myProjects.add(p.id);
  }
  const hidden = new Set<string>();
  for (const copy of state.mails) {
    if (!copy.shared) continue;
    const ownSource =
      ownIds.has(copy.shared.sourceMailId) ||
      (!!copy.internetMessageId && ownMessageIds.has(`${copy.conversationId}\u0000${copy.internetMessageId}`));
    if (!myProjects.has(copy.shared.projectId) || ownSource) hidden.add(copy.id);
  }
  return hidden;
}

function sameSet(a: Set<string>, b: Set<string>): boolean {
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

/**
 * The copies the signed-in person does not see: those of projects they are
 * not part of, and copies of their own mails. The same set object is answered
 * while the result does not change.
 */
export function hiddenSharedMails(state: AppState): Set<string> {
  const key = state.mails;
  const hit = isPublished(key) ? hiddenCache.get(key) : undefined;
  if (
    hit &&
    hit.me === state.me &&
    hit.setup === state.setup &&
    hit.personal === state.personalSetup &&
    hit.projects === state.projects &&
    hit.mailboxes === state.mailboxes
  ) {
    return hit.hidden;
  }
  let hidden = computeHidden(state);
  if (sameSet(hidden, lastHidden)) hidden = lastHidden;
  lastHidden = hidden;
  if (isPublished(key)) {
    hiddenCache.set(key, { me: state.me, setup: state.setup, personal: state.personalSetup, projects: state.projects, mailboxes: state.mailboxes, hidden });
  }
  return hidden;
}

export function isVisible(state: AppState, mail: Mail): boolean {
  return !mail.shared || !hiddenSharedMails(state).has(mail.id);
}

/** After a pull: done marks of my copies and their sources agree again (a copy the user changed wins), and new mails are shared. */
export function syncSharedDone(state: AppState, keepIds: readonly string[] = [], now: Moment = new Date()): void {
  const keep = new Set(keepIds);
  for (const copy of state.mails) {
    if (!copy.shared || copy.shared.by !== state.me || copy.direction !== "in") continue;
    const source = findIn(state.mails, (m) => m.id === copy.shared!.sourceMailId);
    if (!source || source.done === copy.done) continue;
    if (keep.has(copy.id)) source.done = copy.done;
    else copy.done = source.done;
  }
  const box = personalMailboxOf(state, state.me);
  if (!box) return;
  const sharedConversations = new Set(state.mails.filter((m) => m.shared).map((m) => m.conversationId));
  for (const mail of filterIn(state.mails, (m) => m.mailboxId === box.id && !m.shared && !isDraftMail(m) && sharedConversations.has(m.conversationId))) {
    autoShare(state, mail, now);
  }
}

function recipients(mail: Mail): MailAddress[] {
  return [...(mail.to ?? []), ...(mail.cc ?? [])];
}

/**
 * Who of the installations that see a mail files its attachments: the person
 * who first linked it to the project, when that person is among its
 * recipients; else the first project person (by id) who is signed in here or
 * a recipient; without any link, every installation files its own mails.
 */
export function filerOf(state: AppState, mail: Mail): string {
  const me = state.me;
  const links = state.mailLinks;
  if (!links || !mail.internetMessageId) return me;
  const ids = new Set<string>([mail.internetMessageId, ...(mail.references ?? [])]);
  for (const m of conversationMails(state, mail.conversationId)) {
    if (m.shared) continue;
    if (m.internetMessageId) ids.add(m.internetMessageId);
    for (const r of m.references ?? []) ids.add(r);
  }
  let best: { at: string; projectId: string; who: string } | undefined;
  for (const [projectId, link] of Object.entries(links)) {
    for (const [messageId, entry] of Object.entries(link?.entries ?? {})) {
      if (!ids.has(messageId) || !entry || entry.removed) continue;
      const candidate = { at: entry.at, projectId, who: entry.firstBy ?? entry.by };
      if (!best || candidate.at < best.at || (candidate.at === best.at && candidate.projectId < best.projectId)) best = candidate;
    }
  }
  if (!best || best.who === me) return me;
  const addressOf = (id: string) => state.people.find((p) => p.id === id)?.email;
  const isRecipient = (id: string) => recipients(mail).some((r) => sameAddress(r.email, addressOf(id)));
  if (isRecipient(best.who)) return best.who;
  const project = state.projects.find((p) => p.id === best!.projectId);
  const team = [...new Set([project?.ownerId, ...(project?.memberIds ?? [])].filter((x): x is string => !!x))].sort();
  return team.find((id) => id === me || isRecipient(id)) ?? me;
}

export function isMyFiling(state: AppState, mail: Mail): boolean {
  return filerOf(state, mail) === state.me;
}

/** A plain reply to a copy also goes to the colleague who shared it. */
export function addSharerToReply(state: AppState, mail: Mail, draft: { to: MailAddress[]; cc: MailAddress[] }, mode: string): void {
  if (mode !== "reply" || !mail.shared) return;
  const sharer = state.people.find((p) => p.id === mail.shared!.by);
  if (!sharer || sharer.id === state.me || !sharer.email) return;
  const me = state.people.find((p) => p.id === state.me);
  if (sameAddress(sharer.email, me?.email)) return;
  if ([...draft.to, ...draft.cc].some((r) => sameAddress(r.email, sharer.email))) return;
  draft.cc.push({ name: sharer.name, email: sharer.email });
}
