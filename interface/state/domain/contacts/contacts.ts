// External contacts: the company's and each person's, linked to projects
// directly or through project roles, confirmed or only suggested (made from
// mail senders); merging, similarity, and import from vCard text.

import type { AppState, Contact, Mail, Person, ProjectRole } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { uid } from "../../core/ids";
import { suggestContactsFor } from "../setup/setup";
import { isDraftMail, isTrashedMail, byDate } from "../mail/mailBasics";
import { parseVCards } from "./vcard";
import { type Moment, isoTime as iso } from "../shared/days";

function cleanList(list: readonly string[] | undefined): string[] {
  return (list ?? []).map((x) => (x ?? "").trim()).filter(Boolean);
}

function contactById(state: AppState, id: string): Contact | undefined {
  return state.contacts.find((c) => c.id === id);
}

export interface ContactFields {
  name?: string;
  organization?: string;
  jobTitle?: string;
  emails?: string[];
  phones?: string[];
  address?: string;
  notes?: string;
  ownerId?: string;
  projectId?: string;
  roleKey?: string;
  /** Where the contact came from; "manual" unless told. */
  source?: Contact["source"];
}

export function addContact(state: AppState, fields: ContactFields, now: Moment = new Date()): string {
  const contact: Contact = {
    id: uid("c"),
    name: (fields.name ?? "").trim() || msg("contacts.newContact"),
    emails: cleanList(fields.emails),
    phones: cleanList(fields.phones),
    status: "confirmed",
    projectIds: [],
    source: fields.source ?? "manual",
    createdAt: iso(now),
  };
  for (const key of ["organization", "jobTitle", "address", "notes", "ownerId"] as const) {
    const value = fields[key];
    if (value) contact[key] = value;
  }
  state.contacts.push(contact);
  if (fields.projectId) linkContactToProject(state, contact.id, fields.projectId, fields.roleKey);
  return contact.id;
}

export function updateContact(state: AppState, id: string, patch: Partial<Contact>): void {
  const contact = contactById(state, id);
  if (!contact) return;
  const into = contact as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(patch)) {
    if (key === "id") continue;
    if (value === undefined) delete into[key];
    else if (key === "emails" || key === "phones") into[key] = cleanList(value as string[]);
    else into[key] = value;
  }
}

export function confirmContact(state: AppState, id: string): void {
  const contact = contactById(state, id);
  if (contact) contact.status = "confirmed";
}

function removeFromRoles(state: AppState, contactId: string, projectId?: string): void {
  for (const project of state.projects) {
    if (projectId && project.id !== projectId) continue;
    for (const role of project.roles ?? []) {
      if (role.contactIds?.includes(contactId)) role.contactIds = role.contactIds.filter((c) => c !== contactId);
    }
  }
}

export function deleteContact(state: AppState, id: string): void {
  const i = state.contacts.findIndex((c) => c.id === id);
  if (i < 0) return;
  state.contacts.splice(i, 1);
  removeFromRoles(state, id);
}

export function dismissSuggestion(state: AppState, id: string): void {
  if (contactById(state, id)?.status === "suggested") deleteContact(state, id);
}

export function mergeContacts(state: AppState, keepId: string, dropId: string): void {
  if (keepId === dropId) return;
  const keep = contactById(state, keepId);
  const drop = contactById(state, dropId);
  if (!keep || !drop) return;
  for (const email of drop.emails) if (!keep.emails.some((e) => e.toLowerCase() === email.toLowerCase())) keep.emails.push(email);
  for (const phone of drop.phones) if (!keep.phones.includes(phone)) keep.phones.push(phone);
  for (const key of ["organization", "jobTitle", "address"] as const) if (!keep[key] && drop[key]) keep[key] = drop[key];
  if (drop.notes) keep.notes = keep.notes ? `${keep.notes}\n${drop.notes}` : drop.notes;
  for (const p of drop.projectIds) if (!keep.projectIds.includes(p)) keep.projectIds.push(p);
  for (const project of state.projects) {
    for (const role of project.roles ?? []) {
      if (!role.contactIds?.includes(dropId)) continue;
      role.contactIds = [...new Set(role.contactIds.map((c) => (c === dropId ? keepId : c)))];
    }
  }
  keep.status = "confirmed";
  state.contacts.splice(state.contacts.indexOf(drop), 1);
}

/** Domains that say nothing about who somebody works for. */
const FREE_MAIL = new Set([
  "gmail.com", "googlemail.com", "gmx.de", "gmx.net", "gmx.at", "gmx.ch", "web.de", "t-online.de", "freenet.de",
  "yahoo.com", "yahoo.de", "outlook.com", "outlook.de", "hotmail.com", "hotmail.de", "live.com", "live.de",
  "msn.com", "icloud.com", "me.com", "aol.com", "posteo.de", "mail.de", "mailbox.org", "protonmail.com", "proton.me",
]);

const domainOf = (email: string) => email.toLowerCase().split("@")[1] ?? "";
const nameWords = (name: string) => (name ?? "").toLowerCase().split(/\s+/).filter((w) => w.length > 3);

/** Other contacts that may be the same one: shared mail domain 2 each, shared name word 1 each, same organization 1. */
export function similarContacts(state: AppState, id: string): { contact: Contact; score: number }[] {
  const contact = contactById(state, id);
  if (!contact) return [];
  const domains = new Set(contact.emails.map(domainOf).filter((d) => d && !FREE_MAIL.has(d)));
  const words = new Set(nameWords(contact.name));
  const org = (contact.organization ?? "").trim().toLowerCase();
  const out: { contact: Contact; score: number }[] = [];
  for (const other of state.contacts) {
    if (other.id === id) continue;
    let score = 0;
    for (const e of other.emails) if (domains.has(domainOf(e))) score += 2;
    for (const w of new Set(nameWords(other.name))) if (words.has(w)) score += 1;
    if (org && (other.organization ?? "").trim().toLowerCase() === org) score += 1;
    if (score > 0) out.push({ contact: other, score });
  }
  return out.sort((a, b) => b.score - a.score);
}

function contactRolesOf(project: { roles?: ProjectRole[] }): ProjectRole[] {
  return (project.roles ?? []).filter((r) => r.kind !== "person");
}

export function contactProjects(state: AppState, id: string): { projectId: string; roleKey?: string; roleLabel?: string }[] {
  const contact = contactById(state, id);
  const out: { projectId: string; roleKey?: string; roleLabel?: string }[] = [];
  for (const project of state.projects) {
    const roles = contactRolesOf(project).filter((r) => r.contactIds?.includes(id));
    if (roles.length) for (const r of roles) out.push({ projectId: project.id, roleKey: r.key, roleLabel: r.label });
    else if (contact?.projectIds.includes(project.id)) out.push({ projectId: project.id });
  }
  return out;
}

export function contactRoles(state: AppState, projectId: string, contactId: string): ProjectRole[] {
  const project = state.projects.find((p) => p.id === projectId);
  return project ? contactRolesOf(project).filter((r) => r.contactIds?.includes(contactId)) : [];
}

export function linkContactToProject(state: AppState, contactId: string, projectId: string, roleKey?: string): void {
  const contact = contactById(state, contactId);
  if (!contact) return;
  if (!contact.projectIds.includes(projectId)) contact.projectIds.push(projectId);
  if (roleKey) setRoleContact(state, projectId, contactId, roleKey);
}

export function unlinkContact(state: AppState, contactId: string, projectId: string): void {
  const contact = contactById(state, contactId);
  if (contact) contact.projectIds = contact.projectIds.filter((p) => p !== projectId);
  removeFromRoles(state, contactId, projectId);
}

/** The role then holds only this contact; its former holders stay linked to the project; other roles lose the contact. */
export function setRoleContact(state: AppState, projectId: string, contactId: string, roleKey: string): void {
  const project = state.projects.find((p) => p.id === projectId);
  const contact = contactById(state, contactId);
  if (!project || !contact) return;
  if (!contact.projectIds.includes(projectId)) contact.projectIds.push(projectId);
  for (const role of contactRolesOf(project)) {
    if (role.key === roleKey) {
      for (const previous of role.contactIds ?? []) {
        const c = contactById(state, previous);
        if (c && !c.projectIds.includes(projectId)) c.projectIds.push(projectId);
      }
      role.contactIds = [contactId];
    } else if (role.contactIds?.includes(contactId)) {
      role.contactIds = role.contactIds.filter((c) => c !== contactId);
    }
  }
}

export function contactsOfScope(state: AppState, scope: string): Contact[] {
  if (scope === "company") return state.contacts.filter((c) => !c.ownerId);
  return state.contacts.filter((c) => !c.ownerId || c.ownerId === state.me);
}

export function projectContacts(state: AppState, projectId: string): Contact[] {
  const project = state.projects.find((p) => p.id === projectId);
  const inRoles = new Set(contactRolesOf(project ?? {}).flatMap((r) => r.contactIds ?? []));
  return state.contacts.filter((c) => c.projectIds.includes(projectId) || inRoles.has(c.id));
}

/** The newest mails with one of the addresses as sender, recipient or copy. */
export function contactMails(state: AppState, addresses: readonly string[], mailboxIds: readonly string[], limit = 8): Mail[] {
  const wanted = new Set(addresses.map((a) => a.toLowerCase()));
  const boxes = new Set(mailboxIds);
  const hit = (m: Mail) => [m.from, ...(m.to ?? []), ...(m.cc ?? [])].some((p) => p?.email && wanted.has(p.email.toLowerCase()));
  return state.mails
    .filter((m) => boxes.has(m.mailboxId) && !isDraftMail(m) && !isTrashedMail(m) && hit(m))
    .sort(byDate)
    .reverse()
    .slice(0, limit);
}

/** A mail sender of a project becomes a suggested contact, unless known or a colleague. */
export function suggestContact(state: AppState, party: { name?: string; email?: string }, projectId?: string, mailboxId?: string): string | null {
  const address = (party.email ?? "").trim().toLowerCase();
  if (!address) return null;
  if (state.people.some((p) => (p.email ?? "").toLowerCase() === address)) return null;
  const existing = state.contacts.find((c) => c.emails.some((e) => e.toLowerCase() === address));
  if (existing) {
    if (projectId && !existing.projectIds.includes(projectId)) existing.projectIds.push(projectId);
    return existing.id;
  }
  if (!suggestContactsFor(state, address, projectId)) return null;
  const box = mailboxId ? state.mailboxes.find((b) => b.id === mailboxId) : undefined;
  const contact: Contact = {
    id: uid("c"),
    name: (party.name ?? "").trim() || address,
    emails: [address],
    phones: [],
    status: "suggested",
    projectIds: projectId ? [projectId] : [],
    source: "mail",
    createdAt: new Date().toISOString(),
  };
  if (box?.kind === "personal" && box.ownerId) contact.ownerId = box.ownerId;
  state.contacts.push(contact);
  return contact.id;
}

export function personAsContact(state: AppState, person: Person): Pick<Contact, "name" | "organization" | "jobTitle" | "emails" | "phones"> {
  return {
    name: person.name,
    organization: state.company?.name ?? "",
    jobTitle: person.title ?? "",
    emails: person.email ? [person.email] : [],
    phones: person.phone ? [person.phone] : [],
  };
}

export function duplicateContact(state: AppState, id: string, now: Moment = new Date()): string | null {
  const contact = contactById(state, id);
  if (!contact) return null;
  const copy: Contact = JSON.parse(JSON.stringify(contact));
  copy.id = uid("c");
  copy.name = msg("common.copy2", { name: contact.name });
  copy.createdAt = iso(now);
  delete copy.graph;
  state.contacts.push(copy);
  return copy.id;
}

export function pasteContacts(
  state: AppState,
  ids: readonly string[],
  projectId: string | null | undefined,
  mode: "cut" | "copy",
  fromProjectId?: string | null,
  now: Moment = new Date(),
): string[] {
  const out: string[] = [];
  for (const id of ids) {
    if (!contactById(state, id)) continue;
    if (projectId) {
      linkContactToProject(state, id, projectId);
      if (mode === "cut" && fromProjectId && fromProjectId !== projectId) unlinkContact(state, id, fromProjectId);
      out.push(id);
    } else if (mode === "copy") {
      const copy = duplicateContact(state, id, now);
      if (copy) out.push(copy);
    } else {
      out.push(id);
    }
  }
  return out;
}

/** A contact from a pasted "Name <address>" or a bare address; an existing contact with the address is linked instead. */
export function contactFromText(state: AppState, text: string, options: { projectId?: string; ownerId?: string } = {}, now: Moment = new Date()): string | null {
  const line = (text ?? "").split(/\r?\n/).map((l) => l.trim()).find(Boolean);
  if (!line) return null;
  const angled = /^(.*?)<\s*([^<>\s@]+@[^<>\s@]+\.[^<>\s@]+)\s*>$/.exec(line);
  const bare = /^[^<>\s@]+@[^<>\s@]+\.[^<>\s@]+$/.test(line) ? line : null;
  const address = (angled?.[2] ?? bare ?? "").toLowerCase();
  if (!address) return null;
  const existing = state.contacts.find((c) => c.emails.some((e) => e.toLowerCase() === address));
  if (existing) {
    if (options.projectId) linkContactToProject(state, existing.id, options.projectId);
    return existing.id;
  }
  const name = (angled?.[1] ?? "").trim().replace(/^(["'])(.*)\1$/, "$2").trim() || address.split("@")[0];
  return addContact(state, { name, emails: [address], ownerId: options.ownerId, projectId: options.projectId }, now);
}

/** Cards sharing an address with a contact update it; the others become new contacts. */
export function importContacts(
  state: AppState,
  text: string,
  options: { ownerId?: string; projectId?: string } = {},
  now: Moment = new Date(),
): { created: number; updated: number } {
  let created = 0;
  let updated = 0;
  for (const card of parseVCards(text)) {
    const lower = card.emails.map((e) => e.toLowerCase());
    const existing = state.contacts.find((c) => c.emails.some((e) => lower.includes(e.toLowerCase())));
    if (existing) {
      for (const e of card.emails) if (!existing.emails.some((x) => x.toLowerCase() === e.toLowerCase())) existing.emails.push(e);
      for (const p of card.phones) if (!existing.phones.includes(p)) existing.phones.push(p);
      for (const key of ["organization", "jobTitle", "address"] as const) if (!existing[key] && card[key]) existing[key] = card[key];
      if (options.projectId && !existing.projectIds.includes(options.projectId)) existing.projectIds.push(options.projectId);
      updated += 1;
    } else {
      addContact(state, { ...card, ownerId: options.ownerId, projectId: options.projectId }, now);
      created += 1;
    }
  }
  return { created, updated };
}
