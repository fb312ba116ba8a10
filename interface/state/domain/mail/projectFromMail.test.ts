import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, Contact } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { baseTree, mail, project } from "../shared/testTree";
import { attachConversationToProject, projectFromMailProposal, templateContactRole } from "./projectFromMail";

beforeEach(() => setDomainLanguage("de"));

const contact = (id: string, email: string, status: Contact["status"]): Contact => ({
  id, name: `Kontakt ${id}`, emails: [email], phones: [], status, projectIds: [], source: "mail", createdAt: "",
});

function withConversation(): AppState {
  const s = baseTree();
  const file = { id: "a1", name: "plan.pdf", mime: "application/pdf", size: 10 } as never;
  s.mails = [
    // A colleague and an address of the company's own domain are no party; a draft and a trashed mail do not count.
    mail({ mailboxId: "mb1", conversationId: "c1", subject: "AW: Re: Angebot Hafen", from: { name: "Ben", email: "ben@firma.de" }, date: "2026-03-02T09:00:00Z" }),
    mail({ mailboxId: "mb1", conversationId: "c1", subject: "Angebot Hafen", from: { name: "Empfang", email: "empfang@FIRMA.de" }, date: "2026-03-03T09:00:00Z", attachments: [file] }),
    mail({ mailboxId: "mb1", conversationId: "c1", subject: "x", from: { name: "Kim", email: "Kim@Kunde.de" }, date: "2026-03-04T09:00:00Z", attachments: [file, file] }),
    mail({ mailboxId: "mb1", conversationId: "c1", subject: "x", date: "2026-03-05T09:00:00Z", attachments: [file], shared: { projectId: "p9", by: "u2", at: "", sourceMailId: "m0" } }),
    mail({ mailboxId: "mb1", conversationId: "c1", subject: "Entwurf", date: "2026-03-01T09:00:00Z", isDraft: true, attachments: [file] }),
    mail({ mailboxId: "mb1", conversationId: "c1", subject: "Papierkorb", date: "2026-03-01T08:00:00Z", folderId: "mb1:trash" }),
    // Only outgoing mails: the first recipient outside the company is the party.
    mail({ mailboxId: "mb1", conversationId: "c2", subject: "WG: Anfrage", direction: "out", from: { name: "Ada", email: "ada@firma.de" }, to: [{ name: "Ben", email: "ben@firma.de" }, { name: "Lia", email: "lia@amt.de" }] }),
  ];
  s.contacts = [contact("k1", "kim@kunde.de", "suggested")];
  return s;
}

describe("starting a project from a conversation", () => {
  it.each([
    ["the first outside sender, the subject without prefixes, attachments of own mails", "c1", { name: "Angebot Hafen", party: "Kim@Kunde.de", contactId: "k1", attachments: 3 }],
    ["without an outside sender, the first outside recipient", "c2", { name: "Anfrage", party: "lia@amt.de", contactId: null, attachments: 0 }],
  ] as const)("%s", (_what, conversationId, expected) => {
    const seed = projectFromMailProposal(withConversation(), conversationId)!;
    expect({ name: seed.name, party: seed.party?.email, contactId: seed.contactId, attachments: seed.attachments }).toEqual(expected);
  });

  it("has no seed for a conversation without mails that count", () => {
    expect(projectFromMailProposal(withConversation(), "c-none")).toBeNull();
  });

  it.each([
    ["a suggested contact is confirmed and fills the first empty contact role", "c1", "k1", "confirmed"],
    ["an unknown address becomes a confirmed contact from mail", "c2", undefined, "confirmed"],
  ] as const)("%s; the conversation belongs to the project", (_what, conversationId, knownId, status) => {
    const s = withConversation();
    s.projects = [project("p1", "Hafen", {
      roles: [
        { key: "bauherr", label: "Bauherr", contactIds: ["k-other"] },
        { key: "pl", label: "Planer", kind: "person", contactIds: [], personIds: [] },
        { key: "kunde", label: "Kunde", contactIds: [] },
      ],
    })];
    const seed = projectFromMailProposal(s, conversationId)!;
    attachConversationToProject(s, "p1", seed);
    const c = knownId ? s.contacts.find((x) => x.id === knownId)! : s.contacts.find((x) => x.emails.includes("lia@amt.de"))!;
    expect([c.status, c.source, c.projectIds]).toEqual([status, "mail", ["p1"]]);
    expect(s.projects[0].roles.map((r) => r.contactIds)).toEqual([["k-other"], [], [c.id]]);
    expect(s.conversations[conversationId]).toBe("p1");
  });
});

describe("the template's contact role", () => {
  it.each([
    ["the first role that colleagues do not fill", [{ key: "pl", label: "Planer", kind: "person" }, { key: "kunde", label: "Kunde" }, { key: "amt", label: "Amt" }], { key: "kunde", label: "Kunde" }],
    ["none when every role is for colleagues", [{ key: "pl", label: "Planer", kind: "person" }], null],
  ] as const)("%s", (_what, roles, expected) => {
    const s = withConversation();
    s.templates = [{ id: "t1", roles } as never];
    expect(templateContactRole(s, "t1")).toEqual(expected);
    expect(templateContactRole(s, "t-missing")).toBeNull();
  });
});
