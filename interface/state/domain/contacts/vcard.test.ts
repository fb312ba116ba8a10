import { describe, expect, it } from "vitest";
import ICAL from "ical.js";
import { foldLine, parseVCards, toVCard, vcfAttachment, type CardFields } from "./vcard";
import { importContacts, mergeContacts, similarContacts, addContact, setRoleContact, contactFromText, suggestContact } from "./contacts";
import { baseTree, project } from "../shared/testTree";

const octets = (s: string) => new TextEncoder().encode(s).length;

const contact: CardFields = {
  name: "Jürgen Groß-Öztürk 🏗️",
  organization: "Bau, Planung & Söhne; GmbH",
  jobTitle: "Bauleiter",
  emails: ["juergen@bau-soehne.de", "j.gross@example.org"],
  phones: ["+49 89 1234;ext=56", "0170 1234567"],
  address: "Hauptstraße 5, Hinterhaus; 2. OG, 80331 München",
  notes: `Erreichbar ab 7 Uhr,\nlieber per Mail; nie freitags.\\ ${"Sehr lange Notiz mit Umlauten äöü und Emoji 🧱 ".repeat(4)}`,
};

describe("vCard", () => {
  it("round-trips a contact with a multi-line address, phones with ';' and non-ASCII names", () => {
    const text = toVCard(contact);
    const [back] = parseVCards(text);
    expect(back).toEqual(contact);
  });

  it("folds at 75 octets without splitting a character, and reads the folded text whole", () => {
    const text = toVCard(contact);
    const lines = text.split("\r\n");
    for (const line of lines) expect(octets(line)).toBeLessThanOrEqual(75);
    expect(lines.some((l) => l.startsWith(" "))).toBe(true);
    expect(text).not.toMatch(/\uFFFD/);
    expect(text).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
    const long = "x".repeat(200);
    expect(foldLine(`NOTE:${long}`).split("\r\n").map((l) => l.length)).toEqual([74, 75, 1 + 5 + 200 - 74 - 74]);
  });

  it("writes output a real vCard parser reads back field by field", () => {
    // That parser keeps "\;" in plain text values of version 3.0 cards, so the texts here avoid ";".
    const card = { ...contact, name: "Jürgen Groß-Öztürk", notes: contact.notes!.replace(/;/g, ":") };
    const component = new ICAL.Component(ICAL.parse(toVCard(card)));
    expect(component.getFirstPropertyValue("fn")).toBe(card.name);
    expect(component.getFirstPropertyValue("note")).toBe(card.notes);
    expect(component.getAllProperties("tel").map((p) => p.getFirstValue())).toEqual(card.phones);
    expect(component.getAllProperties("email").map((p) => p.getFirstValue())).toEqual(card.emails);
    expect(component.getFirstPropertyValue("adr")).toEqual(["", "", "Hauptstraße 5\nHinterhaus; 2. OG\n80331 München", "", "", "", ""]);
    expect(component.getFirstPropertyValue("n")).toEqual(["Groß-Öztürk", "Jürgen", "", "", ""]);
  });

  it("reads the name from N when FN is missing, ignoring groups, parameters and case", () => {
    const text = "begin:vcard\r\nVERSION:3.0\r\nitem1.N;CHARSET=utf-8:Muster;Kim;;;\r\nitem1.EMAIL;TYPE=INTERNET: KIM@Example.ORG \r\nX-FOO:bar\r\nend:vcard\r\n";
    expect(parseVCards(text)).toEqual([{ name: "Kim Muster", emails: ["kim@example.org"], phones: [] }]);
  });

  it("skips cards without a name or an address", () => {
    expect(parseVCards("BEGIN:VCARD\r\nTEL:1\r\nEND:VCARD")).toEqual([]);
  });

  it("makes a .vcf attachment with a safe name and its UTF-8 size", () => {
    const att = vcfAttachment("../Kontakte: Bau..", [toVCard(contact)]);
    expect(att.name).toBe("Kontakte Bau.vcf");
    expect(att.mime).toBe("text/vcard");
    const text = (att.content as { text: string }).text;
    expect(text.endsWith("END:VCARD\r\n")).toBe(true);
    expect(att.size).toBe(octets(text));
    expect(vcfAttachment("...", []).name).toBe("Kontakte.vcf");
  });
});

describe("contacts", () => {
  it("importing a card whose address exists updates that contact instead of adding one", () => {
    const s = baseTree();
    const id = addContact(s, { name: "Kim", emails: ["Kim@Kunde.de"] });
    const text = toVCard({ name: "Kim Muster", emails: ["kim@kunde.de", "kim@privat.de"], phones: ["089 1"], organization: "Kunde AG" });
    expect(importContacts(s, text, { projectId: "p1" })).toEqual({ created: 0, updated: 1 });
    expect(s.contacts).toHaveLength(1);
    expect(s.contacts[0]).toMatchObject({ id, emails: ["Kim@Kunde.de", "kim@privat.de"], phones: ["089 1"], organization: "Kunde AG", projectIds: ["p1"] });
  });

  it("merging keeps each address once regardless of case and takes over the roles", () => {
    const s = baseTree();
    s.projects = [project("p1", "Halle", { roles: [{ key: "arch", label: "Architekt", contactIds: ["c2"] }] })];
    s.contacts = [
      { id: "c1", name: "Kim", emails: ["kim@kunde.de"], phones: [], status: "suggested", projectIds: [], source: "mail", createdAt: "" },
      { id: "c2", name: "Kim M.", emails: ["KIM@kunde.de", "k@kunde.de"], phones: ["1"], notes: "alt", status: "confirmed", projectIds: ["p1"], source: "manual", createdAt: "" },
    ];
    mergeContacts(s, "c1", "c2");
    expect(s.contacts).toEqual([
      { id: "c1", name: "Kim", emails: ["kim@kunde.de", "k@kunde.de"], phones: ["1"], notes: "alt", status: "confirmed", projectIds: ["p1"], source: "mail", createdAt: "" },
    ]);
    expect(s.projects[0].roles[0].contactIds).toEqual(["c1"]);
  });

  it("scores similar contacts by company domain, shared name words and organization", () => {
    const s = baseTree();
    const mk = (id: string, name: string, email: string, organization?: string) =>
      s.contacts.push({ id, name, emails: [email], phones: [], status: "confirmed", projectIds: [], source: "manual", createdAt: "", ...(organization ? { organization } : {}) });
    mk("a", "Kim Muster", "kim@kunde.de", "Kunde");
    mk("b", "Eva Muster", "eva@kunde.de", "kunde");
    mk("c", "Kim Gmail", "kim@gmail.com");
    mk("d", "Otto Other", "otto@gmail.com");
    expect(similarContacts(s, "a").map((x) => [x.contact.id, x.score])).toEqual([["b", 4]]);
  });

  it("a role holds one contact; its former holder stays linked to the project", () => {
    const s = baseTree();
    s.projects = [project("p1", "Halle", { roles: [{ key: "arch", label: "Architekt", contactIds: ["c1"] }, { key: "stat", label: "Statik", contactIds: ["c2"] }] })];
    s.contacts = ["c1", "c2"].map((id) => ({ id, name: id, emails: [], phones: [], status: "confirmed" as const, projectIds: [], source: "manual", createdAt: "" }));
    setRoleContact(s, "p1", "c2", "arch");
    expect(s.projects[0].roles.map((r) => r.contactIds)).toEqual([["c2"], []]);
    expect(s.contacts.map((c) => c.projectIds)).toEqual([["p1"], ["p1"]]);
  });

  it("makes contacts from pasted text and suggestions from senders, but never from colleagues", () => {
    const s = baseTree();
    const id = contactFromText(s, '\n  "Kim Muster" <Kim@Kunde.de>\nmore', { projectId: "p1" })!;
    expect(s.contacts[0]).toMatchObject({ id, name: "Kim Muster", emails: ["kim@kunde.de"], projectIds: ["p1"] });
    expect(contactFromText(s, "kim@kunde.de", { projectId: "p2" })).toBe(id);
    expect(s.contacts[0].projectIds).toEqual(["p1", "p2"]);
    expect(suggestContact(s, { name: "Ben", email: "BEN@firma.de" }, "p1", "mb1")).toBeNull();
    const sid = suggestContact(s, { name: "", email: " Neu@Kunde.de " }, "p1", "mb1")!;
    expect(s.contacts.find((c) => c.id === sid)).toMatchObject({ name: "neu@kunde.de", status: "suggested", ownerId: "u1", source: "mail" });
  });
});
