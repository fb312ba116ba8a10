// A new project started from a mail conversation: what the conversation
// brings (its name, the party outside the company, that party's contact and
// the attachments) and, once the project exists, taking the conversation and
// the party into it.
import type { AppState, Mail, MailAddress } from "../../core/records";
import { mailIndex } from "../../core/indexes";
import { baseSubject, isDraftMail, isSharedCopy, isTrashedMail } from "./mailBasics";
import { assignConversation } from "./mailFolders";
import { normalizeAddress } from "../naming/tokens";
import { addContact, linkContactToProject } from "../contacts/contacts";
import { type Moment } from "../shared/days";

export interface MailProjectProposal {
  conversationId: string;
  name: string;
  party: MailAddress | null;
  contactId: string | null;
  attachments: number;
}

function conversationMails(state: AppState, conversationId: string): Mail[] {
  const list = mailIndex(state)?.byConversation.get(conversationId) ?? state.mails.filter((m) => m.conversationId === conversationId);
  return list.filter((m) => !isDraftMail(m) && !isTrashedMail(m)).sort((a, b) => a.date.localeCompare(b.date));
}

/** Inside the company: a colleague's address, or, with a company domain set, one of that domain. */
function isInternal(state: AppState, address: string | undefined): boolean {
  const key = normalizeAddress(address ?? "");
  if (!key) return true;
  if (state.people.some((p) => normalizeAddress(p.email) === key)) return true;
  const domain = (state.company?.domain ?? "").trim().toLowerCase();
  return !!domain && key.endsWith(`@${domain}`);
}

export function contactByAddress(state: AppState, address: string) {
  const key = normalizeAddress(address);
  return key ? state.contacts.find((c) => c.emails.some((e) => normalizeAddress(e) === key)) : undefined;
}

/** What a conversation brings to a new project; null when it has no mail that counts. */
export function projectFromMailProposal(state: AppState, conversationId: string): MailProjectProposal | null {
  const mails = conversationMails(state, conversationId);
  if (!mails.length) return null;
  const sender = mails.find((m) => m.direction === "in" && !isInternal(state, m.from?.email))?.from;
  const recipient = sender ? undefined : mails.flatMap((m) => [...m.to, ...m.cc]).find((r) => !isInternal(state, r.email));
  const party = sender ?? recipient ?? null;
  const contact = party ? contactByAddress(state, party.email) : undefined;
  return {
    conversationId,
    name: baseSubject(mails[0].subject),
    party,
    contactId: contact?.id ?? null,
    attachments: mails.filter((m) => !isSharedCopy(m)).reduce((n, m) => n + m.attachments.length, 0),
  };
}

/** The template's first role filled by a contact rather than by colleagues. */
export function templateContactRole(state: AppState, templateId: string | null | undefined): { key: string; label: string } | null {
  const template = templateId ? state.templates.find((t) => t.id === templateId) : undefined;
  const role = (template?.roles ?? []).find((r) => (r.kind as string | undefined) !== "person");
  return role ? { key: role.key, label: role.label } : null;
}

/**
 * Takes the conversation and its party into the project: the party's contact
 * is confirmed (an unknown address becomes a new contact from mail), joins
 * the project and fills the project's first contact role that is still empty;
 * then the conversation is assigned to the project.
 */
export function attachConversationToProject(draft: AppState, projectId: string, proposal: MailProjectProposal, now: Moment = new Date()): void {
  const project = draft.projects.find((p) => p.id === projectId);
  if (!project) return;
  const address = proposal.party?.email?.trim();
  if (address) {
    const known = contactByAddress(draft, address);
    const id = known?.id ?? addContact(draft, { name: proposal.party?.name?.trim() || address, emails: [address], source: "mail" }, now);
    const contact = draft.contacts.find((c) => c.id === id)!;
    if (contact.status === "suggested") contact.status = "confirmed";
    const role = project.roles.find((r) => r.kind !== "person" && !(r.contactIds ?? []).length);
    linkContactToProject(draft, id, projectId, role?.key);
  }
  assignConversation(draft, proposal.conversationId, projectId, "drovanta", now);
}
