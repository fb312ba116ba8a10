// Actions on conversations and mails: read, done, flags, categories, moves,
// archive and trash; drafts, sending and replies; mails and attachments saved
// as files. The flags' due days, the signatures and the arrival of mails live
// beside it and are answered from here too, so callers keep one import.

import type { AppState, FileNode, Mail, MailAddress, MailAttachment, MailCategory } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { filterIn, findIn } from "../../core/indexes";
import { longDateWithWeekday, clockOf, plainCopy, type Moment, isoTime as iso } from "../shared/days";
import {
  baseSubject,
  byDate,
  companyDomain,
  conversationMails,
  conversationProject,
  isArchivedMail,
  isDraftMail,
  isProjectFolderId,
  isTrashedMail,
  mailFolderId,
  partyName,
  projectMailFolderId,
  sameAddress,
} from "./mailBasics";
import { addSharerToReply, autoShare, isShareMailbox, isVisible, messageIdOf, propagateDone } from "./sharedMail";
import { assignConversation, ensureProjectFolder, matchesFolder, moveMailToFolder } from "./mailFolders";
import { filingFolder, projectRoot, ruleOf } from "./mailRules";
import { rfc5322Message } from "./eml";
import { cutName, outsideName, utf8Size } from "../shared/fileNames";
import { uniqueName } from "../files/fileTree";

export { FLAG_DUE_CHOICES, earliestFlagDue, flagDueDay, flagDueState } from "./flagDue";
export { defaultSignature, replaceSignature, setSignature, signatureOf, storedSignature } from "./mailSignatures";
export {
  receiveMail,
  removeSimulatedReplies,
  removeUploadedSimulatedReplies,
  simulatedReplies,
  simulatedReply,
  simulatedReplyCount,
} from "./mailArrival";

function inBoxes(mailboxIds: readonly string[]) {
  const boxes = new Set(mailboxIds);
  return (m: Mail) => boxes.has(m.mailboxId);
}

/** The conversation's mails in the mailboxes that are no drafts, by date. */
function actionMails(state: AppState, conversationId: string, mailboxIds: readonly string[]): Mail[] {
  const inside = inBoxes(mailboxIds);
  return filterIn(state.mails, (m) => m.conversationId === conversationId && inside(m) && !isDraftMail(m)).sort(byDate);
}

// ------------------------------------------------------------ read, done, flags

export function setConversationRead(state: AppState, conversationId: string, mailboxIds: readonly string[], read: boolean): void {
  const incoming = actionMails(state, conversationId, mailboxIds).filter((m) => m.direction === "in" && !isTrashedMail(m));
  if (read) for (const m of incoming) m.read = true;
  else if (incoming.length) incoming[incoming.length - 1].read = false;
}

export function setMailDone(state: AppState, mailId: string, done: boolean): void {
  const mail = findIn(state.mails, (m) => m.id === mailId);
  if (!mail) return;
  mail.done = done;
  propagateDone(state, mail);
}

export function setConversationDone(state: AppState, conversationId: string, mailboxIds: readonly string[], done: boolean): void {
  for (const m of actionMails(state, conversationId, mailboxIds)) {
    if (m.direction !== "in") continue;
    m.done = done;
    propagateDone(state, m);
  }
}

export function flagLatest(state: AppState, conversationId: string, mailboxIds: readonly string[]): void {
  const mails = actionMails(state, conversationId, mailboxIds);
  if (mails.length) mails[mails.length - 1].flagged = true;
}

export function flagConversation(state: AppState, conversationId: string, mailboxIds: readonly string[], due?: string | null): void {
  const mails = actionMails(state, conversationId, mailboxIds);
  mails.forEach((m, i) => {
    const newest = i === mails.length - 1;
    m.flagged = newest;
    if (newest && due) m.flagDue = due;
    else delete m.flagDue;
  });
}

export function unflagConversation(state: AppState, conversationId: string, mailboxIds: readonly string[]): void {
  for (const m of actionMails(state, conversationId, mailboxIds)) {
    m.flagged = false;
    delete m.flagDue;
  }
}

// ------------------------------------------------------------ categories

const PRESET_COLORS = [
  "red", "orange", "brown", "yellow", "green", "green", "yellow", "blue", "purple", "pink", "blue", "grey", "grey",
  "grey", "grey", "red", "orange", "brown", "yellow", "green", "green", "yellow", "blue", "purple", "pink",
] as const;

export const DEFAULT_CATEGORIES: readonly { de: string; en: string; color: string }[] = [
  { de: "Rechnung", en: "Invoice", color: "preset4" },
  { de: "Behörde", en: "Authority", color: "preset7" },
  { de: "Termin", en: "Event", color: "preset1" },
  { de: "Wichtig", en: "Important", color: "preset0" },
  { de: "Warten auf Antwort", en: "Waiting for reply", color: "preset3" },
  { de: "Privat", en: "Private", color: "preset8" },
];

/** The colour of an Outlook colour preset; grey for "none" or anything unknown. */
export function categoryColor(preset: string | undefined): string {
  const m = /^preset(\d+)$/.exec(preset ?? "");
  return m ? (PRESET_COLORS[Number(m[1])] ?? "grey") : "grey";
}

export function categoriesOf(state: AppState, mailboxIds: readonly string[]): MailCategory[] {
  const out: MailCategory[] = [];
  for (const box of state.mailboxes) {
    if (!mailboxIds.includes(box.id)) continue;
    for (const c of box.categories ?? []) {
      if (!out.some((x) => x.displayName.toLowerCase() === c.displayName.toLowerCase())) out.push(c);
    }
  }
  return out;
}

export function colorOfCategory(state: AppState, name: string, mailboxIds: readonly string[]): string {
  const found = categoriesOf(state, mailboxIds).find((c) => c.displayName.toLowerCase() === (name ?? "").toLowerCase());
  return categoryColor(found?.color);
}

/** The categories the mails use, in the order of the known ones (unknown last), then by name. */
export function sortCategories(mails: readonly Mail[], known: readonly MailCategory[]): string[] {
  const used = [...new Set(mails.flatMap((m) => m.categories ?? []))];
  const position = (name: string) => {
    const i = known.findIndex((k) => k.displayName.toLowerCase() === name.toLowerCase());
    return i < 0 ? Number.MAX_SAFE_INTEGER : i;
  };
  return used.sort((a, b) => position(a) - position(b) || a.localeCompare(b, "de"));
}

export function setCategory(state: AppState, conversationId: string, mailboxIds: readonly string[], name: string, on: boolean): void {
  for (const m of actionMails(state, conversationId, mailboxIds)) {
    const list = (m.categories ?? []).filter((c) => c.toLowerCase() !== name.toLowerCase());
    if (on) list.push(name);
    if (list.length) m.categories = list;
    else delete m.categories;
  }
}

export function clearCategories(state: AppState, conversationId: string, mailboxIds: readonly string[]): void {
  for (const m of actionMails(state, conversationId, mailboxIds)) delete m.categories;
}

// ------------------------------------------------------------ moving, archive, trash

function ownMails(state: AppState, conversationId: string, mailboxIds: readonly string[]): Mail[] {
  return actionMails(state, conversationId, mailboxIds).filter((m) => !m.shared);
}

export function moveConversation(state: AppState, conversationId: string, mailboxIds: readonly string[], folderId: string, now: Moment = new Date()): void {
  const folder = state.mailFolders.find((f) => f.id === folderId);
  if (isProjectFolderId(folderId)) {
    const at = folderId.indexOf(":p:");
    const mailboxId = folder?.mailboxId ?? folderId.slice(0, at);
    const projectId = folder?.projectId ?? folderId.slice(at + 3);
    const target = ensureProjectFolder(state, mailboxId, projectId);
    assignConversation(state, conversationId, projectId, "drovanta", now);
    for (const m of ownMails(state, conversationId, mailboxIds)) {
      if (m.mailboxId === mailboxId && m.direction === "in" && !isTrashedMail(m)) m.folderId = target;
    }
    return;
  }
  const mailboxId = folder?.mailboxId ?? folderId.slice(0, folderId.lastIndexOf(":"));
  const toInbox = folder ? folder.kind === "inbox" : folderId.endsWith(":inbox");
  for (const m of ownMails(state, conversationId, mailboxIds)) {
    if (m.mailboxId !== mailboxId || isTrashedMail(m)) continue;
    if (toInbox && m.direction === "out") continue;
    moveMailToFolder(state, m.id, folderId, "drovanta", now);
  }
}

export function archiveConversation(state: AppState, conversationId: string, mailboxIds: readonly string[]): void {
  for (const m of ownMails(state, conversationId, mailboxIds)) {
    if (m.direction === "in" && !isTrashedMail(m)) m.folderId = mailFolderId(m.mailboxId, "archive");
  }
}

/** Where a mail belongs when it leaves the archive or the trash. */
export function originalFolder(state: AppState, mail: Mail): string {
  if (isDraftMail(mail)) return mailFolderId(mail.mailboxId, "drafts");
  if (mail.direction === "out") return mailFolderId(mail.mailboxId, "sent");
  const projectId = conversationProject(state, mail.conversationId);
  if (projectId && !isShareMailbox(mail.mailboxId)) return projectMailFolderId(mail.mailboxId, projectId);
  return mailFolderId(mail.mailboxId, "inbox");
}

export function unarchiveConversation(state: AppState, conversationId: string, mailboxIds: readonly string[]): void {
  for (const m of ownMails(state, conversationId, mailboxIds)) {
    if (!isArchivedMail(m)) continue;
    const target = originalFolder(state, m);
    if (isProjectFolderId(target)) ensureProjectFolder(state, m.mailboxId, conversationProject(state, m.conversationId)!);
    m.folderId = target;
  }
}

export function trashConversation(state: AppState, conversationId: string, mailboxIds: readonly string[]): void {
  const inside = inBoxes(mailboxIds);
  for (const m of filterIn(state.mails, (x) => x.conversationId === conversationId && inside(x) && !x.shared)) {
    if (!isTrashedMail(m)) m.folderId = mailFolderId(m.mailboxId, "trash");
  }
}

export function restoreMails(state: AppState, mailIds: readonly string[]): void {
  const ids = new Set(mailIds);
  for (const m of filterIn(state.mails, (x) => ids.has(x.id) && isTrashedMail(x))) {
    const target = originalFolder(state, m);
    if (isProjectFolderId(target)) ensureProjectFolder(state, m.mailboxId, conversationProject(state, m.conversationId)!);
    m.folderId = target;
  }
}

export function deleteMails(state: AppState, mailIds: readonly string[]): void {
  const ids = new Set(mailIds);
  for (let i = state.mails.length - 1; i >= 0; i--) {
    const m = state.mails[i];
    if (ids.has(m.id) && isTrashedMail(m)) state.mails.splice(i, 1);
  }
}

export function emptyMailTrash(state: AppState, mailboxIds: readonly string[], projectId?: string): number {
  const inside = inBoxes(mailboxIds);
  let removed = 0;
  for (let i = state.mails.length - 1; i >= 0; i--) {
    const m = state.mails[i];
    if (!inside(m) || !isTrashedMail(m)) continue;
    if (projectId && state.conversations[m.conversationId] !== projectId) continue;
    state.mails.splice(i, 1);
    removed += 1;
  }
  return removed;
}

/** Marks the folder's mails read; a project with a folder of a mailbox keeps to that project's conversations. */
export function markAllRead(state: AppState, mailboxIds: readonly string[], filter: string, projectId?: string): number {
  const inside = inBoxes(mailboxIds);
  const ofProject = (x: Mail) => !projectId || filter.startsWith("project:") || state.conversations[x.conversationId] === projectId;
  const passes = (x: Mail) => inside(x) && !x.read && !isDraftMail(x) && isVisible(state, x) && ofProject(x) && matchesFolder(state, x, filter, projectId);
  let n = 0;
  for (const m of filterIn(state.mails, passes)) {
    m.read = true;
    n += 1;
  }
  return n;
}

// ------------------------------------------------------------ writing

export function senderOf(state: AppState, mailboxId: string): MailAddress {
  const box = state.mailboxes.find((m) => m.id === mailboxId);
  if (!box) return { name: "", email: "" };
  if (box.kind === "shared") return { name: state.company?.name || box.name, email: box.address };
  const owner = state.people.find((p) => p.id === box.ownerId);
  return { name: owner?.name || box.name, email: box.address };
}

export interface Draft {
  id?: string;
  mailboxId: string;
  conversationId?: string;
  to?: MailAddress[];
  cc?: MailAddress[];
  bcc?: MailAddress[];
  subject?: string;
  body?: string;
  attachments?: MailAttachment[];
  inReplyTo?: string;
  templateSource?: Mail["templateSource"];
  projectId?: string;
}

/** The references of a reply: the answered mail's references and its own message id. */
export function replyHeaders(state: AppState, mail: Mail): { inReplyTo: string; references: string[] } {
  const id = messageIdOf(state, mail);
  return { inReplyTo: id, references: [...new Set([...(mail.references ?? []), id])] };
}

export function saveDraft(state: AppState, draft: Draft, now: Moment = new Date()): string {
  let mail = draft.id ? findIn(state.mails, (m) => m.id === draft.id) : undefined;
  if (!mail) {
    mail = {
      id: draft.id || uid("m"),
      mailboxId: draft.mailboxId,
      folderId: mailFolderId(draft.mailboxId, "drafts"),
      conversationId: draft.conversationId || uid("conv"),
      direction: "out",
      from: senderOf(state, draft.mailboxId),
      to: [],
      cc: [],
      subject: "",
      body: "",
      date: iso(now),
      read: true,
      done: true,
      flagged: false,
      attachments: [],
      isDraft: true,
    };
    state.mails.push(mail);
    mail = state.mails[state.mails.length - 1];
  }
  if (mail.mailboxId !== draft.mailboxId || isTrashedMail(mail)) mail.folderId = mailFolderId(draft.mailboxId, "drafts");
  mail.mailboxId = draft.mailboxId;
  mail.from = senderOf(state, draft.mailboxId);
  mail.to = plainCopy(draft.to ?? []);
  mail.cc = plainCopy(draft.cc ?? []);
  if (draft.bcc?.length) mail.bcc = plainCopy(draft.bcc);
  else delete mail.bcc;
  mail.subject = draft.subject ?? "";
  mail.body = draft.body ?? "";
  mail.attachments = plainCopy(draft.attachments ?? []);
  if (draft.conversationId) mail.conversationId = draft.conversationId;
  if (draft.inReplyTo) {
    mail.inReplyTo = draft.inReplyTo;
    const answered = findIn(state.mails, (m) => m.id === draft.inReplyTo);
    if (answered) mail.references = replyHeaders(state, answered).references;
  } else {
    delete mail.inReplyTo;
  }
  if (draft.templateSource) mail.templateSource = plainCopy(draft.templateSource);
  mail.date = iso(now);
  if (draft.projectId && !conversationProject(state, mail.conversationId) && state.projects.some((p) => p.id === draft.projectId)) {
    state.conversations[mail.conversationId] = draft.projectId;
  }
  return mail.id;
}

export function discardDraft(state: AppState, mailId: string): void {
  const i = state.mails.findIndex((m) => m.id === mailId && isDraftMail(m));
  if (i >= 0) state.mails.splice(i, 1);
}

const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isMailAddress(text: string): boolean {
  return ADDRESS.test((text ?? "").trim());
}

export function checkRecipients(draft: Pick<Draft, "to" | "cc" | "bcc">): string[] {
  const all = [...(draft.to ?? []), ...(draft.cc ?? []), ...(draft.bcc ?? [])];
  if (all.length === 0) return [msg("mail.noRecipient")];
  return all.filter((p) => !isMailAddress(p.email)).map((p) => msg("mail.invalidAddress", { email: p.email }));
}

export function sendMail(state: AppState, draft: Draft, now: Moment = new Date()): string {
  const id = saveDraft(state, draft, now);
  const mail = findIn(state.mails, (m) => m.id === id)!;
  delete mail.isDraft;
  delete mail.sendError;
  delete mail.templateSource;
  mail.folderId = mailFolderId(mail.mailboxId, "sent");
  mail.read = true;
  mail.done = true;
  if (!mail.internetMessageId) mail.internetMessageId = `<${mail.id}@${companyDomain(state)}>`;
  const projectId = conversationProject(state, mail.conversationId);
  if (projectId) {
    const project = state.projects.find((p) => p.id === projectId)!;
    project.lastActivity = mail.date;
    autoShare(state, mail, now);
  }
  const join = [...mail.to, ...mail.cc].map(partyName).join(", ");
  // Sending appends without cutting; the next cut brings the log back to its size.
  state.sync.push({ id: uid("sync"), at: iso(now), direction: "to-outlook", text: msg("mail.sentTo", { value: mail.subject || "(ohne Betreff)", join }) });
  return id;
}

/** Undo of a delayed send: the mail is a draft again and its copies not yet in Microsoft 365 go. */
export function unsendMail(state: AppState, mailId: string): boolean {
  const mail = findIn(state.mails, (m) => m.id === mailId);
  if (!mail || mail.direction !== "out" || isDraftMail(mail) || !mail.folderId.endsWith(":sent")) return false;
  mail.isDraft = true;
  mail.done = false;
  mail.folderId = mailFolderId(mail.mailboxId, "drafts");
  for (let i = state.mails.length - 1; i >= 0; i--) {
    const m = state.mails[i];
    if (m.shared?.sourceMailId === mailId && !m.graph) state.mails.splice(i, 1);
  }
  return true;
}

function quote(body: string): string {
  return (body ?? "").split("\n").map((l) => `> ${l}`).join("\n");
}

export function replyDraft(state: AppState, mail: Mail, mode: "reply" | "replyAll" | "forward", mailboxId?: string): Draft {
  let box = mailboxId ?? mail.mailboxId;
  if (mail.shared && (!mailboxId || isShareMailbox(mailboxId))) {
    box = state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === state.me)?.id ?? box;
  }
  const recipients = (mail.to ?? []).map(partyName).join("; ");
  const header = msg("mail.fromSentToSubject", {
    name: mail.from?.name ?? "",
    email: mail.from?.email ?? "",
    date: longDateWithWeekday(mail.date),
    time: clockOf(mail.date),
    join: recipients,
    subject: mail.subject ?? "",
  });
  const draft: Draft = {
    mailboxId: box,
    conversationId: mail.conversationId,
    bcc: [],
    inReplyTo: mail.id,
    body: `\n\n\n${header}\n${quote(mail.body)}`,
    to: [],
    cc: [],
  };
  if (mode === "forward") {
    draft.subject = `WG: ${baseSubject(mail.subject)}`;
    draft.attachments = (mail.attachments ?? []).map((a) => ({ ...plainCopy(a), id: uid("att") }));
    return draft;
  }
  draft.subject = `AW: ${baseSubject(mail.subject)}`;
  const own = state.mailboxes.find((m) => m.id === box)?.address;
  const first = mail.direction === "in" ? mail.from : mail.to?.[0];
  const to: MailAddress[] = first ? [first] : [];
  const cc: MailAddress[] = [];
  if (mode === "replyAll") {
    to.push(...(mail.to ?? []));
    cc.push(...(mail.cc ?? []));
  }
  const seen = new Set<string>();
  const keep = (p: MailAddress) => {
    const key = (p.email ?? "").toLowerCase();
    if (!key || sameAddress(key, own) || seen.has(key)) return false;
    seen.add(key);
    return true;
  };
  draft.to = plainCopy(to.filter(keep));
  draft.cc = plainCopy(cc.filter(keep));
  addSharerToReply(state, mail, draft as { to: MailAddress[]; cc: MailAddress[] }, mode);
  return draft;
}

/** The mail as an .eml attachment, named after its subject under the file-name rules. */
export function mailAsAttachment(mail: Mail): MailAttachment {
  const base = cutName(outsideName(baseSubject(mail.subject), msg("common.message")), 80).trim();
  const name = `${outsideName(base, msg("common.message"))}.eml`;
  const text = rfc5322Message(mail);
  return { id: uid("att"), name, mime: "message/rfc822", size: utf8Size(text), content: { type: "text", text } };
}

export function forwardAsAttachment(state: AppState, mail: Mail, mailboxId?: string): Draft {
  return {
    mailboxId: mailboxId ?? mail.mailboxId,
    conversationId: uid("conv"),
    to: [],
    cc: [],
    subject: `WG: ${baseSubject(mail.subject)}`,
    body: "",
    attachments: [mailAsAttachment(mail)],
    projectId: conversationProject(state, mail.conversationId),
  };
}

function newFile(state: AppState, rootId: string, parentId: string | null, name: string, fields: Partial<FileNode>): FileNode {
  const now = new Date().toISOString();
  const node: FileNode = {
    id: uid("f"),
    rootId,
    parentId,
    name: uniqueName(state, rootId, parentId, name),
    kind: "file",
    createdAt: now,
    modifiedAt: now,
    modifiedBy: state.me,
    ...fields,
  };
  state.files.push(node);
  return node;
}

export function saveAttachmentToFolder(
  state: AppState,
  mailId: string,
  attachmentId: string,
  target: { rootId: string; parentId: string | null },
): string | null {
  const mail = findIn(state.mails, (m) => m.id === mailId);
  const attachment = mail?.attachments.find((a) => a.id === attachmentId);
  if (!mail || !attachment || !state.fileRoots.some((r) => r.id === target.rootId)) return null;
  const node = newFile(state, target.rootId, target.parentId, outsideName(attachment.name, msg("common.unknown")), {
    mime: attachment.mime,
    size: attachment.size,
    sourceMailId: mail.id,
    ...(attachment.content ? { content: plainCopy(attachment.content) } : {}),
  });
  return node.id;
}

/** The conversation's last incoming mail as an .eml file, then each of its attachments, into the folder. */
export function saveMailToFolder(state: AppState, conversationId: string, target: { rootId: string; parentId: string | null }): string[] {
  const mails = conversationMails(state, conversationId).filter((m) => !isDraftMail(m));
  const mail = [...mails].reverse().find((m) => m.direction === "in") ?? mails[mails.length - 1];
  if (!mail || !state.fileRoots.some((r) => r.id === target.rootId)) return [];
  const eml = mailAsAttachment(mail);
  const ids = [newFile(state, target.rootId, target.parentId, eml.name, { mime: eml.mime, size: eml.size, content: eml.content, sourceMailId: mail.id }).id];
  for (const a of mail.attachments ?? []) {
    const id = saveAttachmentToFolder(state, mail.id, a.id, target);
    if (id) ids.push(id);
  }
  return ids;
}

export function savedAttachment(state: AppState, mail: Mail, attachment: MailAttachment): FileNode | undefined {
  const name = outsideName(attachment.name, msg("common.unknown")).toLowerCase();
  return state.files.find((f) => f.sourceMailId === mail.id && !f.trashedAt && f.kind === "file" && f.name.toLowerCase() === name);
}

/** Into the project's filing folder; the same mail's file of that name is answered instead of a second copy. */
export function saveAttachmentToProject(state: AppState, mailId: string, attachmentId: string, projectId: string): string | null {
  const mail = findIn(state.mails, (m) => m.id === mailId);
  const attachment = mail?.attachments.find((a) => a.id === attachmentId);
  const root = projectRoot(state, projectId);
  if (!mail || !attachment || !root) return null;
  const existing = savedAttachment(state, mail, attachment);
  if (existing) return existing.id;
  const folder = filingFolder(state, projectId, mail, ruleOf(state, projectId));
  if (folder === undefined) return null;
  return saveAttachmentToFolder(state, mailId, attachmentId, { rootId: root.id, parentId: folder });
}

export interface RecipientSuggestion {
  kind: "contact" | "person" | "mailbox";
  name: string;
  email: string;
  hint: string;
  rank: number;
}

export function recipientSuggestions(state: AppState, projectId?: string): RecipientSuggestion[] {
  const project = projectId ? state.projects.find((p) => p.id === projectId) : undefined;
  const out: RecipientSuggestion[] = [];
  for (const c of state.contacts) {
    if (c.ownerId && c.ownerId !== state.me) continue;
    const role = project?.roles.find((r) => r.contactIds?.includes(c.id));
    const linked = !!project && (c.projectIds.includes(project.id) || !!role);
    for (const email of c.emails) out.push({ kind: "contact", name: c.name, email, hint: role?.label ?? c.organization ?? "", rank: linked ? 0 : 2 });
  }
  for (const p of state.people) {
    if (p.id === state.me || !p.email) continue;
    const member = !!project && (project.ownerId === p.id || project.memberIds.includes(p.id));
    out.push({ kind: "person", name: p.name, email: p.email, hint: p.title ?? "", rank: member ? 1 : 3 });
  }
  const shared = state.mailboxes.find((m) => m.id === state.company?.sharedMailboxId);
  if (shared) out.push({ kind: "mailbox", name: state.company.name, email: shared.address, hint: msg("common.companyMailbox"), rank: 4 });
  return out;
}

export function externalRecipients(state: AppState, mail: Mail): MailAddress[] {
  const domain = `@${companyDomain(state).toLowerCase()}`;
  return [...(mail.to ?? []), ...(mail.cc ?? [])].filter((p) => !(p.email ?? "").toLowerCase().endsWith(domain));
}

const HTML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };
const esc = (text: string) => (text ?? "").replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]);

export function printHtml(state: AppState, mails: readonly Mail[]): string {
  const me = senderOf(state, state.mailboxes.find((m) => m.kind === "personal" && m.ownerId === state.me)?.id ?? "");
  const row = (label: string, value: string) => `<tr><th>${esc(label)}</th><td>${esc(value)}</td></tr>`;
  const articles = mails.map((m) => {
    const paragraphs = (m.body ?? "")
      .split(/\n\s*\n/)
      .map((p) => `<p>${esc(p).replace(/\n/g, "<br>")}</p>`)
      .join("");
    return msg("mail.articleTableTrThFrom", {
      esc: esc(`${partyName(m.from)} <${m.from?.email ?? ""}>`),
      esc2: esc(`${longDateWithWeekday(m.date)} ${clockOf(m.date)}`),
      list: m.to?.length ? row("An", m.to.map(partyName).join(", ")) : "",
      list2: m.cc?.length ? row("Cc", m.cc.map(partyName).join(", ")) : "",
      esc3: esc(m.subject ?? ""),
      value: m.attachments?.length ? row("Anlagen", m.attachments.map((a) => a.name).join(", ")) : "",
      join: paragraphs,
    });
  });
  return msg("mail.doctypeHtmlHtmlLangEn", {
    title: esc(baseSubject(mails[0]?.subject)),
    esc: esc(me.name),
    esc2: esc(longDateWithWeekday(Date.now())),
    body: articles.join("<hr>"),
  });
}
