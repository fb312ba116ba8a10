// Small trees for the tests of the task, time, calendar, mail, contact and
// notes operations. Only tests import this file.

import type { AppState, Bucket, Mail, Mailbox, Person, Project, Task } from "../../core/records";
import { emptyState } from "../../core/records";

export function person(id: string, name: string, email: string, extra: Partial<Person> = {}): Person {
  return { id, name, initials: name.slice(0, 2).toUpperCase(), email, title: "", ...extra };
}

export function project(id: string, name: string, extra: Partial<Project> = {}): Project {
  return {
    id,
    number: "",
    name,
    icon: "folder-kanban",
    createdAt: "2026-01-01T08:00:00.000Z",
    ownerId: "u1",
    memberIds: ["u1"],
    archived: false,
    variables: [],
    roles: [],
    outlookFolderIds: [],
    teamsChannelId: "",
    notebookId: "",
    lastActivity: "2026-01-01T08:00:00.000Z",
    links: { outlook: "owner", sharedMailbox: true, channel: true, notes: "notebook" },
    ...extra,
  };
}

export function bucket(id: string, projectId: string, name: string, kind: Bucket["kind"], order: number, extra: Partial<Bucket> = {}): Bucket {
  return { id, projectId, name, kind, order, ...extra };
}

export function task(id: string, projectId: string, bucketId: string, order: number, extra: Partial<Task> = {}): Task {
  return {
    id,
    projectId,
    bucketId,
    title: id,
    notes: "",
    assigneeIds: [],
    createdAt: "2026-01-01T08:00:00.000Z",
    color: "default",
    order,
    checklist: [],
    ...extra,
  };
}

export function mailbox(id: string, kind: Mailbox["kind"], address: string, ownerId?: string): Mailbox {
  return { id, kind, name: address, address, ...(ownerId ? { ownerId } : {}) };
}

let mailCounter = 0;

export function mail(fields: Partial<Mail> & Pick<Mail, "mailboxId" | "conversationId">): Mail {
  mailCounter += 1;
  return {
    id: `m${mailCounter}`,
    folderId: `${fields.mailboxId}:inbox`,
    direction: "in",
    from: { name: "Kim Muster", email: "kim@kunde.de" },
    to: [{ name: "Ada", email: "ada@firma.de" }],
    cc: [],
    subject: "Angebot",
    body: "Hallo",
    date: "2026-03-03T09:00:00.000Z",
    read: false,
    done: false,
    flagged: false,
    attachments: [],
    ...fields,
  };
}

/** Ada (u1, signed in) and Ben (u2) of a company "Firma" with domain firma.de and personal mailboxes. */
export function baseTree(): AppState {
  const state = emptyState();
  state.me = "u1";
  state.company = { id: "co", name: "Firma", domain: "firma.de", sharedMailboxId: "mb-shared", teamName: "Team" };
  state.people = [person("u1", "Ada Lovelace", "ada@firma.de"), person("u2", "Ben Berg", "ben@firma.de")];
  state.mailboxes = [mailbox("mb1", "personal", "ada@firma.de", "u1"), mailbox("mb2", "personal", "ben@firma.de", "u2"), mailbox("mb-shared", "shared", "info@firma.de")];
  return state;
}
