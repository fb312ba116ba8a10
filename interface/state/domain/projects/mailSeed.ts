// A new project started from a mail conversation: what the conversation
// brings (its name, the party outside the company, that party's contact and
// the attachments) and, once the project exists, filing the conversation and
// the party into it.
import type { AppState, Mail, MailAddress, ProjectTemplate } from "../../core/records";
import { mailIndex } from "../../core/indexes";
import { baseSubject, companyDomain, isDraftMail, isSharedCopy, isTrashedMail } from "../mail/mailBasics";
import { assignConversation } from "../mail/mailFolders";
import { normalizeAddress } from "../naming/tokens";
import { addContact, linkContactToProject } from "../contacts/contacts";

export interface MailSeed {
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

/** Outside the company: neither a colleague's address nor one of the company's mail domain. */
function isOutside(state: AppState, address: string | undefined): boolean {
  const key = normalizeAddress(address ?? "");
  if (!key) return false;
  if (state.people.some((p) => normalizeAddress(p.email) === key)) return false;
  const domain = companyDomain(state).toLowerCase();
  return !key.endsWith(`@${domain}`);
}

export function contactByAddress(state: AppState, address: string) {
  const key = normalizeAddress(address);
  return key ? state.contacts.find((c) => c.emails.some((e) => normalizeAddress(e) === key)) : undefined;
}

/** What a conversation brings to a new project; null when it has no mail that counts. */
export function projectSeedFromMail(state: AppState, conversationId: string): MailSeed | null {
  const mails = conversationMails(state, conversationId);
  if (!mails.length) return null;
  const sender = mails.find((m) => m.direction === "in" && isOutside(state, m.from?.email))?.from;
  const recipient = sender ? undefined : mails.flatMap((m) => [...m.to, ...m.cc]).find((r) => isOutside(state, r.email));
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

/** The template's first role filled by a contact (no kind, or kind "contact"). */
export function firstContactRole(template: Pick<ProjectTemplate, "roles"> | undefined): { key: string; label: string } | undefined {
  const role = (template?.roles ?? []).find((r) => (r.kind as string | undefined) !== "person");
  return role ? { key: role.key, label: role.label } : undefined;
}

/**
 * Files the conversation and its party into the new project: the party's
 * contact is confirmed (an unknown address becomes a new contact from mail),
 * gets the project and fills the project's first contact role that is still
 * empty; then the conversation is assigned to the project.
 */
export function applyMailSeed(state: AppState, projectId: string, seed: MailSeed, now: Date = new Date()): void {
  const project = state.projects.find((p) => p.id === projectId);
  if (!project) return;
  if (seed.party?.email) {
    const known = contactByAddress(state, seed.party.email);
    const id = known?.id ?? addContact(state, { name: seed.party.name?.trim() || seed.party.email, emails: [seed.party.email], source: "mail" }, now);
    const contact = state.contacts.find((c) => c.id === id)!;
    contact.status = "confirmed";
    const role = project.roles.find((r) => r.kind !== "person" && !(r.contactIds ?? []).length);
    linkContactToProject(state, id, projectId, role?.key);
  }
  assignConversation(state, seed.conversationId, projectId, "drovanta", now);
}
