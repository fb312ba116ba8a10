// The small facts about mails that every mail module asks: folder ids and
// labels, where a mail lies, subjects without reply prefixes, who a mail is
// from, and excerpts for notes.

import type { AppState, Mail, MailAddress, MailFolder, MailFolderKind } from "../../core/records";
import { domainLocale, msg } from "../shared/domainMessages";
import { mailIndex } from "../../core/indexes";
import { shortDateWithYear, toMs } from "../shared/days";

/** Stands in for the company's mail domain in message ids while the company has none. */
export const LOCAL_MAIL_DOMAIN = "drovanta.local";

/** Outlook takes no mail attachment larger than this (150 MiB). */
export const MAIL_ATTACHMENT_CAP = 150 * 1024 * 1024;

export type WellKnownFolder = "inbox" | "sent" | "drafts" | "archive" | "trash" | "projects" | "company-inbox";

export function mailFolderId(mailboxId: string, kind: WellKnownFolder): string {
  return `${mailboxId}:${kind}`;
}

export function projectMailFolderId(mailboxId: string, projectId: string): string {
  return `${mailboxId}:p:${projectId}`;
}

export function isProjectFolderId(folderId: string | undefined): boolean {
  return !!folderId && folderId.includes(":p:");
}

export function isTrashedMail(mail: Pick<Mail, "folderId">): boolean {
  return (mail.folderId ?? "").endsWith(":trash");
}

export function isArchivedMail(mail: Pick<Mail, "folderId">): boolean {
  return (mail.folderId ?? "").endsWith(":archive");
}

/** Only `isDraft: true` is a draft; absent and false are not. */
export function isDraftMail(mail: Pick<Mail, "isDraft">): boolean {
  return mail.isDraft === true;
}

export function isSharedCopy(mail: Pick<Mail, "shared">): boolean {
  return !!mail.shared;
}

const LABELS: Partial<Record<MailFolderKind, string>> = {
  inbox: "common.inbox",
  sent: "common.sent",
  drafts: "common.drafts",
  archive: "common.archive",
  trash: "common.deletedItems",
};

export function folderLabel(folder: Pick<MailFolder, "kind" | "name">): string {
  const key = LABELS[folder.kind];
  return key ? msg(key) : folder.name;
}

const FIRST_KINDS: MailFolderKind[] = ["inbox", "drafts", "sent", "archive", "trash"];

/** Sort order of folders: the well-known ones first, then by name. */
export function folderOrder(a: Pick<MailFolder, "kind" | "name">, b: Pick<MailFolder, "kind" | "name">): number {
  const ia = FIRST_KINDS.indexOf(a.kind);
  const ib = FIRST_KINDS.indexOf(b.kind);
  if (ia >= 0 || ib >= 0) {
    if (ia < 0) return 1;
    if (ib < 0) return -1;
    if (ia !== ib) return ia - ib;
  }
  return a.name.localeCompare(b.name, "de", { numeric: true, sensitivity: "base" });
}

const REPLY_PREFIX = /^\s*(?:(?:aw|wg|re|fwd|fw|antw)\s*:\s*)+/i;

/** The subject without any run of leading reply and forward prefixes. */
export function baseSubject(subject: string | undefined | null): string {
  return (subject ?? "").replace(REPLY_PREFIX, "").trim();
}

export function companyDomain(state: AppState): string {
  return (state.company?.domain ?? "").trim() || LOCAL_MAIL_DOMAIN;
}

export function sameAddress(a: string | undefined, b: string | undefined): boolean {
  return !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();
}

export function partyName(party: MailAddress | undefined): string {
  return party?.name?.trim() || party?.email || "";
}

/** Who a mail is from for notes: the sender of an incoming mail, the first recipient of an outgoing one. */
export function mailWho(mail: Mail): string {
  return mail.direction === "in" ? partyName(mail.from) : partyName(mail.to[0]);
}

export function mailShortDate(mail: Mail): string {
  return shortDateWithYear(mail.date);
}

/** The body with long runs of empty lines reduced, trimmed and cut to `limit` characters. */
export function mailExcerpt(body: string | undefined, limit: number): string {
  const text = (body ?? "").replace(/\r\n?/g, "\n").replace(/\n{3,}/g, "\n\n").trim();
  return Array.from(text).slice(0, limit).join("");
}

export function byDate(a: Mail, b: Mail): number {
  return toMs(a.date) - toMs(b.date);
}

/** The mails of a conversation, by date. */
export function conversationMails(state: AppState, conversationId: string): Mail[] {
  const index = mailIndex(state);
  const list = index ? [...(index.byConversation.get(conversationId) ?? [])] : state.mails.filter((m) => m.conversationId === conversationId);
  return list.sort(byDate);
}

/** The conversation's last incoming mail that is no draft, else its last mail that is no draft. */
export function lastIncomingMail(state: AppState, conversationId: string): Mail | undefined {
  const mails = conversationMails(state, conversationId).filter((m) => !isDraftMail(m));
  for (let i = mails.length - 1; i >= 0; i--) if (mails[i].direction === "in") return mails[i];
  return mails[mails.length - 1];
}

/** The project a conversation belongs to, when that project exists. */
export function conversationProject(state: AppState, conversationId: string): string | undefined {
  const id = state.conversations?.[conversationId];
  return id && state.projects.some((p) => p.id === id) ? id : undefined;
}

export function localeCompare(a: string, b: string): number {
  return a.localeCompare(b, domainLocale() === "de-DE" ? "de" : "en", { sensitivity: "base", numeric: true });
}
