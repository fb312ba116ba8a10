import { afterEach, describe, expect, it } from "vitest";
import { setDomainLanguage } from "../shared/domainMessages";
import { mail } from "../shared/testTree";
import { EMPTY_MAIL_SEARCH, formatMailSearch, isEmptyMailQuery, mailMatches, mailSearchFields, mailSearchTokens, parseMailSearch, type MailQuery } from "./mailSearch";

const NOW = new Date(2026, 5, 15, 12, 0);
const empty = { words: [], from: [], to: [], subject: [], category: [] };

afterEach(() => setDomainLanguage("de"));

describe("reading a query text", () => {
  it("keeps a quoted value in one token with its key", () => {
    expect(mailSearchTokens('von:müller betreff:"Angebot 2025"  "frei text" hat:anhang')).toEqual(["von:müller", "betreff:Angebot 2025", "frei text", "hat:anhang"]);
  });

  it.each<[string, Partial<MailQuery>]>([
    ['von:müller betreff:"Angebot 2025" hat:anhang', { from: ["müller"], subject: ["angebot 2025"], hasAttachment: true }],
    ["hat:bilder", { words: ["hat:bilder"] }],
    ["HAS:Attachments FROM:Kim", { from: ["kim"], hasAttachment: true }],
    ["an:a cc:b to:c kategorie:Rot category:blau", { to: ["a", "b", "c"], category: ["rot", "blau"] }],
    ["ist:ungelesen", { unread: true }],
    ["is:read", { unread: false }],
    ["ist:markiert", { flagged: true }],
    ["ist:wichtig", { words: ["ist:wichtig"] }],
    ["nach:3.4.", { after: "2026-04-03" }],
    ["vor:2025-1-5", { before: "2025-01-05" }],
    ["ab:1.2.25 bis:31.12.2027", { after: "2025-02-01", before: "2027-12-31" }],
    ["nach:morgen", { words: ["nach:morgen"] }],
    ["nach:31.2.", { words: ["nach:31.2."] }],
    ["vor:2025-13-1", { words: ["vor:2025-13-1"] }],
    ["von: :x Plan", { words: ["von:", ":x", "plan"] }],
    ['betreff:""', { words: ["betreff:"] }],
    ["unbekannt:wert", { words: ["unbekannt:wert"] }],
  ])("%s", (text, expected) => {
    expect(parseMailSearch(text, NOW)).toEqual({ ...empty, ...expected });
  });

  it("knows an empty query", () => {
    expect(isEmptyMailQuery(parseMailSearch("  ", NOW))).toBe(true);
    expect(isEmptyMailQuery(parseMailSearch("is:read", NOW))).toBe(false);
  });
});

describe("matching a mail", () => {
  const incoming = mail({
    mailboxId: "mb1", conversationId: "c1",
    from: { name: "Kim Müller", email: "kim@kunde.de" },
    to: [{ name: "Ada", email: "ada@firma.de" }], cc: [{ name: "Amt", email: "post@amt.de" }], bcc: [{ name: "Geheim", email: "bcc@x.de" }],
    subject: "Angebot 2025 Hafen", body: "Anbei die Unterlagen", date: "2026-04-03T09:00:00.000Z",
    categories: ["Rot"], read: false, flagged: true,
    attachments: [{ id: "a1", name: "logo.png", mime: "image/png", size: 1, inline: true }, { id: "a2", name: "Plan.PDF", mime: "application/pdf", size: 1 }],
  });
  const onlyInline = { ...incoming, attachments: [incoming.attachments[0]] };
  const outgoing = { ...incoming, direction: "out" as const, read: false };
  const readMail = { ...incoming, read: true };

  it.each([
    ['von:müller betreff:"Angebot 2025" hat:anhang', incoming, true],
    ["hat:anhang", onlyInline, false],
    ["von:kunde.de", incoming, true],
    ["von:ada", incoming, false],
    ["an:amt an:ada", incoming, true],
    ["an:geheim", incoming, true],
    ["geheim", incoming, false],
    ["plan.pdf unterlagen rot post@amt", incoming, true],
    ["kategorie:ro", incoming, true],
    ["kategorie:blau", incoming, false],
    ["ist:ungelesen", incoming, true],
    ["ist:ungelesen", outgoing, false],
    ["ist:gelesen", outgoing, false],
    ["ist:gelesen", readMail, true],
    ["ist:gekennzeichnet", { ...incoming, flagged: false }, false],
    ["nach:3.4. vor:3.4.", incoming, true],
    ["nach:4.4.", incoming, false],
    ["vor:2026-4-2", incoming, false],
  ] as const)("%s", (text, m, expected) => {
    expect(mailMatches(m, parseMailSearch(text, NOW))).toBe(expected);
  });
});

describe("the search form", () => {
  const fields = { ...EMPTY_MAIL_SEARCH, words: "hafen", from: "kim müller", subject: "Angebot", category: "Rot", hasAttachment: true, unread: true, flagged: true, after: "2026-04-03", before: "2026-05-01" };

  it.each([
    ["de", 'hafen von:"kim müller" betreff:Angebot kategorie:Rot hat:anhang ist:ungelesen ist:gekennzeichnet nach:2026-04-03 vor:2026-05-01'],
    ["en", 'hafen from:"kim müller" subject:Angebot category:Rot has:attachment is:unread is:flagged after:2026-04-03 before:2026-05-01'],
  ] as const)("writes the keys of the current language (%s) and reads them back", (lang, text) => {
    setDomainLanguage(lang);
    expect(formatMailSearch(fields)).toBe(text);
    expect(mailSearchFields(text, NOW)).toEqual({ ...fields, from: "kim müller", subject: "angebot", category: "rot" });
  });

  it("leaves out empty fields", () => {
    expect(formatMailSearch({ to: "  " })).toBe("");
    expect(mailSearchFields("", NOW)).toEqual(EMPTY_MAIL_SEARCH);
  });
});
