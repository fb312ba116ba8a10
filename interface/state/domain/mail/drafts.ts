// My drafts as the mail tab lists them, and the mailboxes I may write from.

import type { AppState, Mail } from "../../core/records";
import { DigestKeys, type DigestSelectors } from "../../core/digest";
import { digestValue } from "../../core/indexes";
import { isDraftMail } from "./mailBasics";

/** Mailboxes a mail can go out from: my own and the shared ones. */
export function senderChoices(state: AppState): AppState["mailboxes"] {
  return state.mailboxes.filter((b) => b.kind === "shared" || b.ownerId === state.me);
}

/** What the mail tab lists of a draft; opening one reads the mail itself. */
export type DraftRow = Pick<Mail, "id" | "mailboxId" | "conversationId" | "subject" | "date">;

/**
 * The drafts of the mailboxes I may write from, newest first. A stored state's digest answers
 * while its mail is still coming in: the mail tab is the first view, and finding a handful of
 * drafts in a large company's mail read all of it before anything showed.
 */
export function myDrafts(state: AppState): DraftRow[] {
  const stored = digestValue(state, DigestKeys.drafts, "mails");
  if (Array.isArray(stored)) return stored as DraftRow[];
  const boxes = new Set(senderChoices(state).map((b) => b.id));
  return state.mails
    .filter((m) => isDraftMail(m) && boxes.has(m.mailboxId))
    .sort((a, b) => b.date.localeCompare(a.date))
    .map((m) => ({ id: m.id, mailboxId: m.mailboxId, conversationId: m.conversationId, subject: m.subject, date: m.date }));
}

/** Whether `myDrafts` answers without the mail while the mail is still coming in. */
export function draftsBeforeTheMail(state: AppState): boolean {
  return digestValue(state, DigestKeys.drafts, "mails") !== undefined;
}

/** The drafts' selector of the digest (the start hands it to `setDigestSelectors`). */
export const DRAFT_DIGEST_SELECTORS: DigestSelectors = { drafts: myDrafts };
