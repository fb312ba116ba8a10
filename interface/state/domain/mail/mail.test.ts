import { describe, expect, it } from "vitest";
import PostalMime from "postal-mime";
import type { AppState, Mail } from "../../core/records";
import { baseSubject } from "./mailBasics";
import { assignConversation, conversationList, matchesFolder, moveMailToFolder, linkFolderToProject } from "./mailFolders";
import {
  checkRecipients,
  flagDueDay,
  mailAsAttachment,
  replyDraft,
  sendMail,
  setConversationDone,
  unsendMail,
  archiveConversation,
  restoreMails,
  trashConversation,
  categoryColor,
  receiveMail,
} from "./mailActions";
import { hiddenSharedMails, propagateDone, setConversationShared, filerOf, syncSharedDone } from "./sharedMail";
import { rfc5322Message, encodedWords } from "./eml";
import { baseTree, mail, project } from "../shared/testTree";

const NOW = new Date(2026, 2, 4, 9, 0);

function tree(): AppState {
  const s = baseTree();
  s.setup = { shareProjectMails: true };
  s.projects = [project("p1", "Halle", { number: "2026-001", memberIds: ["u1", "u2"] }), project("p2", "Villa", { memberIds: ["u1", "u2"] })];
  s.mailFolders = [
    { id: "mb1:inbox", mailboxId: "mb1", parentId: null, name: "Inbox", kind: "inbox" },
    { id: "mb1:archive", mailboxId: "mb1", parentId: null, name: "Archive", kind: "archive" },
  ];
  return s;
}

describe("subjects", () => {
  it.each([
    ["AW: WG: Re: Angebot", "Angebot"],
    ["aw:wg:  RE :FWD: Angebot", "Angebot"],
    ["Antw: Fw: Plan", "Plan"],
    ["Re Angebot", "Re Angebot"],
    ["Angebot AW: alt", "Angebot AW: alt"],
    ["", ""],
  ])("baseSubject(%j) = %j", (subject, want) => {
    expect(baseSubject(subject)).toBe(want);
  });
});

describe("assigning conversations", () => {
  function conversation(s: AppState): Mail[] {
    s.mails = [
      mail({ mailboxId: "mb1", conversationId: "c1", subject: "Angebot", folderId: "mb1:inbox" }),
      mail({ mailboxId: "mb1", conversationId: "c1", subject: "AW: Angebot", folderId: "mb1:archive", date: "2026-03-03T10:00:00.000Z" }),
      mail({ mailboxId: "mb1", conversationId: "c1", subject: "AW: Angebot", direction: "out", folderId: "mb1:sent", from: { name: "Ada", email: "ada@firma.de" }, to: [{ name: "Kim", email: "kim@kunde.de" }] }),
    ];
    return s.mails;
  }

  it("moves inbox mails to the project folder, leaves archived ones, and logs it", () => {
    const s = tree();
    conversation(s);
    assignConversation(s, "c1", "p1", "drovanta", NOW);
    expect(s.conversations).toEqual({ c1: "p1" });
    expect(s.mails.filter((m) => !m.shared).map((m) => m.folderId)).toEqual(["mb1:p:p1", "mb1:archive", "mb1:sent"]);
    expect(s.mailFolders.find((f) => f.id === "mb1:p:p1")).toMatchObject({ parentId: "mb1:projects", kind: "project", projectId: "p1" });
    expect(s.projects[0].outlookFolderIds).toEqual(["mb1:p:p1"]);
    expect(s.sync.at(-1)).toMatchObject({ direction: "to-outlook", text: "„Angebot“ → Outlook-Ordner Halle" });
    expect(s.contacts.map((c) => [c.emails[0], c.status])).toEqual([["kim@kunde.de", "suggested"]]);
  });

  it("assigning to one project and then another leaves shared copies only under the second", () => {
    const s = tree();
    conversation(s);
    assignConversation(s, "c1", "p1", "drovanta", NOW);
    expect(s.mails.filter((m) => m.shared).map((m) => m.mailboxId)).toEqual(["share:p1", "share:p1", "share:p1"]);
    assignConversation(s, "c1", "p2", "drovanta", NOW);
    const copies = s.mails.filter((m) => m.shared);
    expect(copies.map((m) => [m.mailboxId, m.shared!.projectId])).toEqual([
      ["share:p2", "p2"],
      ["share:p2", "p2"],
      ["share:p2", "p2"],
    ]);
    expect(copies.map((m) => m.folderId)).toEqual(["share:p2:inbox", "share:p2:inbox", "share:p2:sent"]);
    expect(s.mails.filter((m) => !m.shared).map((m) => m.folderId)).toEqual(["mb1:p:p2", "mb1:archive", "mb1:sent"]);
    assignConversation(s, "c1", null, "drovanta", NOW);
    expect(s.mails.filter((m) => m.shared)).toEqual([]);
    expect(s.mails[0].folderId).toBe("mb1:inbox");
  });

  it("a conversation marked private is not shared on assignment, nor are its new mails", () => {
    const s = tree();
    conversation(s);
    setConversationShared(s, "c1", false, "u1", NOW);
    assignConversation(s, "c1", "p1", "drovanta", NOW);
    expect(s.mails.filter((m) => m.shared)).toEqual([]);
    receiveMail(s, mail({ mailboxId: "mb1", conversationId: "c1", subject: "AW: Angebot", date: NOW.toISOString() }));
    expect(s.mails.filter((m) => m.shared)).toEqual([]);
    expect(s.mails.at(-1)!.folderId).toBe("mb1:p:p1");
  });

  it("moving a mail into a project folder assigns; back into the inbox unassigns", () => {
    const s = tree();
    conversation(s);
    moveMailToFolder(s, s.mails[0].id, "mb1:p:p1", "outlook", NOW);
    expect(s.conversations.c1).toBe("p1");
    expect(s.sync.at(-1)).toMatchObject({ direction: "from-outlook" });
    moveMailToFolder(s, s.mails[0].id, "mb1:inbox", "outlook", NOW);
    expect(s.conversations.c1).toBeUndefined();
  });

  it("linking an Outlook folder assigns the conversations of its mails", () => {
    const s = tree();
    s.mailFolders.push({ id: "gf-1", mailboxId: "mb1", parentId: null, name: "Halle", kind: "custom" });
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c7", folderId: "gf-1" })];
    expect(linkFolderToProject(s, "gf-1", "p1", NOW)).toBe(true);
    expect(s.conversations.c7).toBe("p1");
    expect(s.mails[0].folderId).toBe("gf-1");
    expect(s.mailFolders.find((f) => f.id === "gf-1")).toMatchObject({ kind: "project", projectId: "p1" });
  });
});

describe("visibility and done marks of shared copies", () => {
  it("copies of a project the person is not part of are hidden, those of their projects are not", () => {
    const s = tree();
    s.projects.push({ ...s.projects[1], id: "p3", ownerId: "u2", memberIds: ["u2"] });
    const source = mail({ mailboxId: "mb2", conversationId: "c1" });
    s.mails = [source];
    const copy = (projectId: string, id: string) => ({ ...mail({ mailboxId: `share:${projectId}`, conversationId: "c1" }), id, shared: { projectId, by: "u2", at: "", sourceMailId: source.id } });
    s.mails.push(copy("p1", "copy-p1"), copy("p3", "copy-p3"), copy("gone", "copy-gone"));
    expect([...hiddenSharedMails(s)].sort()).toEqual(["copy-gone", "copy-p3"]);
  });

  it("a member who has the source mail in their own inbox does not see the copy as well", () => {
    const s = tree();
    const source = mail({ mailboxId: "mb2", conversationId: "c1", internetMessageId: "<x@kunde.de>" });
    const mine = mail({ mailboxId: "mb1", conversationId: "c1", internetMessageId: "<x@kunde.de>" });
    s.mails = [source, mine];
    s.conversations = { c1: "p1" };
    s.mails.push({ ...mail({ mailboxId: "share:p1", conversationId: "c1", internetMessageId: "<x@kunde.de>" }), shared: { projectId: "p1", by: "u2", at: "", sourceMailId: source.id } });
    expect([...hiddenSharedMails(s)]).toEqual([s.mails[2].id]);
    s.mails.splice(1, 1);
    expect([...hiddenSharedMails(s)]).toEqual([]);
  });

  it("marking a copy done marks the source and the other copies done", () => {
    const s = tree();
    const source = mail({ mailboxId: "mb2", conversationId: "c1", internetMessageId: "<x@kunde.de>" });
    const copy = (id: string, projectId: string): Mail => ({
      ...mail({ mailboxId: `share:${projectId}`, conversationId: "c1", internetMessageId: "<x@kunde.de>" }),
      id,
      shared: { projectId, by: "u2", at: "", sourceMailId: source.id },
    });
    s.mails = [source, copy("k1", "p1"), copy("k2", "p2")];
    s.mails[1].done = true;
    propagateDone(s, s.mails[1]);
    expect(s.mails.map((m) => m.done)).toEqual([true, true, true]);
  });

  it("after a pull a copy the user changed wins over its source, otherwise the source wins", () => {
    const s = tree();
    s.conversations = { c1: "p1" };
    const a = mail({ mailboxId: "mb1", conversationId: "c1", done: false });
    const b = mail({ mailboxId: "mb1", conversationId: "c1", done: true });
    const copy = (id: string, source: Mail, done: boolean): Mail => ({
      ...mail({ mailboxId: "share:p1", conversationId: "c1", done }),
      id,
      shared: { projectId: "p1", by: "u1", at: "", sourceMailId: source.id },
    });
    s.mails = [a, b, copy("k-a", a, true), copy("k-b", b, false)];
    syncSharedDone(s, ["k-a"], NOW);
    expect(s.mails.map((m) => [m.id, m.done])).toEqual([
      [a.id, true],
      [b.id, true],
      ["k-a", true],
      ["k-b", true],
    ]);
  });

  it("keeps the same hidden set while nothing it depends on changes", () => {
    const s = tree();
    s.mails = [{ ...mail({ mailboxId: "share:p9", conversationId: "c1" }), shared: { projectId: "p9", by: "u2", at: "", sourceMailId: "x" } }];
    const first = hiddenSharedMails(s);
    s.mails = [...s.mails, mail({ mailboxId: "mb1", conversationId: "c2" })];
    expect(hiddenSharedMails(s)).toBe(first);
    expect([...first]).toEqual([s.mails[0].id]);
  });

  it("without any link entry every installation files its own mails", () => {
    const s = tree();
    const m = mail({ mailboxId: "mb1", conversationId: "c1", internetMessageId: "<x@kunde.de>" });
    expect(filerOf(s, m)).toBe("u1");
    s.mailLinks = { p1: { entries: { "<x@kunde.de>": { at: "2026-03-01T00:00:00Z", by: "u2" } } } };
    expect(filerOf(s, m)).toBe("u1");
    m.to = [{ name: "Ben", email: "ben@firma.de" }];
    expect(filerOf(s, m)).toBe("u2");
  });
});

describe("lists and actions", () => {
  it("with hiding on, an assigned conversation leaves the inbox filter but stays in 'all'", () => {
    const s = tree();
    s.setup!.behavior = { "pref.inbox.hide-assigned": { enabled: true } };
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", folderId: "mb1:inbox" })];
    s.conversations = { c1: "p1" };
    expect(matchesFolder(s, s.mails[0], "mb1:inbox")).toBe(false);
    expect(matchesFolder(s, s.mails[0], "mb1:all")).toBe(true);
    expect(conversationList(s, ["mb1"], "mb1:all").map((c) => c.id)).toEqual(["c1"]);
  });

  it("'reply all' to a mail sent to the own mailbox and a colleague drops the own address", () => {
    const s = tree();
    const m = mail({ mailboxId: "mb1", conversationId: "c1", subject: "WG: Angebot", to: [{ name: "Ada", email: "ADA@firma.de" }, { name: "Ben", email: "ben@firma.de" }], cc: [{ name: "Kim", email: "kim@kunde.de" }] });
    const draft = replyDraft(s, m, "replyAll");
    expect(draft.subject).toBe("AW: Angebot");
    expect(draft.to!.map((p) => p.email)).toEqual(["kim@kunde.de", "ben@firma.de"]);
    expect(draft.cc).toEqual([]);
    expect(draft.body!.startsWith("\n\n\n")).toBe(true);
    expect(draft.body).toContain("> Hallo");
  });

  it("sending sets the message id and a sync-log entry; undo makes it a draft again", () => {
    const s = tree();
    const id = sendMail(s, { mailboxId: "mb1", to: [{ name: "Kim", email: "kim@kunde.de" }], subject: "Plan", body: "a\nb" }, NOW);
    const sent = s.mails.find((m) => m.id === id)!;
    expect(sent).toMatchObject({ folderId: "mb1:sent", internetMessageId: `<${id}@firma.de>`, read: true, done: true });
    expect(sent.isDraft).toBeUndefined();
    expect(s.sync.at(-1)!.text).toBe("Gesendet: „Plan“ an Kim");
    expect(unsendMail(s, id)).toBe(true);
    expect(s.mails.find((m) => m.id === id)).toMatchObject({ isDraft: true, folderId: "mb1:drafts", done: false });
  });

  it("checks recipients", () => {
    expect(checkRecipients({})).toEqual(["Kein Empfänger"]);
    expect(checkRecipients({ to: [{ name: "", email: "a@b.de" }, { name: "", email: "a b@c.de" }] })).toEqual(["Ungültige Adresse: a b@c.de"]);
  });

  it.each([
    { today: new Date(2026, 2, 4), choice: "thisWeek", want: "2026-03-06" },
    { today: new Date(2026, 2, 7), choice: "thisWeek", want: "2026-03-07" },
    { today: new Date(2026, 2, 4), choice: "nextWeek", want: "2026-03-09" },
    { today: new Date(2026, 2, 8), choice: "nextWeek", want: "2026-03-09" },
    { today: new Date(2026, 2, 4), choice: "none", want: null },
  ])("flag '$choice' on $today gives $want", ({ today, choice, want }) => {
    expect(flagDueDay(choice, today)).toBe(want);
  });

  it("done, archive, trash and restore act on the conversation's own mails", () => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1" }), mail({ mailboxId: "mb1", conversationId: "c1", direction: "out", folderId: "mb1:sent" })];
    setConversationDone(s, "c1", ["mb1"], true);
    expect(s.mails.map((m) => m.done)).toEqual([true, false]);
    archiveConversation(s, "c1", ["mb1"]);
    expect(s.mails.map((m) => m.folderId)).toEqual(["mb1:archive", "mb1:sent"]);
    trashConversation(s, "c1", ["mb1"]);
    restoreMails(s, s.mails.map((m) => m.id));
    expect(s.mails.map((m) => m.folderId)).toEqual(["mb1:inbox", "mb1:sent"]);
  });

  it("maps colour presets and answers grey for anything else", () => {
    expect([categoryColor("preset0"), categoryColor("preset7"), categoryColor("preset24"), categoryColor("preset25"), categoryColor("none"), categoryColor(undefined)]).toEqual([
      "red", "blue", "pink", "grey", "grey", "grey",
    ]);
  });
});

describe(".eml attachments", () => {
  it("a subject with line breaks cannot forge header lines, and a real parser reads every field back", async () => {
    const m = mail({
      mailboxId: "mb1",
      conversationId: "c1",
      from: { name: 'Jürgen "Jü" Groß', email: "j@kunde.de" },
      to: [{ name: 'Ada "A" Lovelace', email: "ada@firma.de" }, { name: "", email: "ben@firma.de" }],
      cc: [{ name: "Kim\r\nBcc: evil@x.de", email: "kim@kunde.de" }],
      subject: "AW: Angebot\r\nBcc: evil@example.com\r\nX-Injected: yes — Überraschung",
      body: "Zeile 1\nZeile 2 äöü",
      date: "2026-03-03T09:00:00.000Z",
    });
    const text = rfc5322Message(m);
    const head = text.slice(0, text.indexOf("\r\n\r\n"));
    for (const line of head.split("\r\n")) expect(line).toMatch(/^(From|To|Cc|Subject|Date|MIME-Version|Content-Type): |^ /);
    expect(head).not.toMatch(/^(Bcc|X-Injected):/im);
    const parsed = await PostalMime.parse(text);
    expect(parsed.subject).toBe("AW: Angebot Bcc: evil@example.com X-Injected: yes — Überraschung");
    expect(parsed.from).toMatchObject({ name: 'Jürgen "Jü" Groß', address: "j@kunde.de" });
    expect(parsed.to).toMatchObject([{ name: 'Ada "A" Lovelace', address: "ada@firma.de" }, { address: "ben@firma.de" }]);
    expect(parsed.cc).toMatchObject([{ name: "Kim Bcc: evil@x.de", address: "kim@kunde.de" }]);
    expect(parsed.bcc ?? []).toEqual([]);
    expect(parsed.headers.map((h) => h.key)).toEqual(["from", "to", "cc", "subject", "date", "mime-version", "content-type"]);
    expect(parsed.text?.replace(/\r?\n$/, "")).toBe("Zeile 1\nZeile 2 äöü");
    expect(parsed.date).toBe("2026-03-03T09:00:00.000Z");
  });

  it("splits encoded words on whole characters", () => {
    const words = encodedWords("ü".repeat(40) + "🏗️".repeat(10));
    for (const w of words) expect(w.length).toBeLessThanOrEqual(75);
    const decoded = words.map((w) => new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(atob(w.slice(10, -2)), (c) => c.charCodeAt(0))));
    expect(decoded.join("")).toBe("ü".repeat(40) + "🏗️".repeat(10));
  });

  it("names the attachment after the subject under the file-name rules", () => {
    const m = mail({ mailboxId: "mb1", conversationId: "c1", subject: "AW: ../Plan: Halle 3?" });
    const att = mailAsAttachment(m);
    expect(att.name).toBe("Plan Halle 3.eml");
    expect(att.mime).toBe("message/rfc822");
    expect(att.size).toBe(new TextEncoder().encode((att.content as { text: string }).text).length);
    expect(mailAsAttachment(mail({ mailboxId: "mb1", conversationId: "c1", subject: "..." })).name).toBe("Nachricht.eml");
  });
});

