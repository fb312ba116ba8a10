import { describe, expect, it } from "vitest";
import type { AppState, FileNode, Mail } from "../../core/records";
import {
  emlName,
  fileAttachments,
  fileMailCopy,
  filingFolder,
  isPerMailPath,
  literalName,
  resolveRulePath,
  ruleLiterals,
  ruleRole,
  translateRuleTokens,
  withInboxToken,
  type FilingRule,
} from "./mailRules";
import { baseTree, mail, project } from "../shared/testTree";

const march3 = new Date(2026, 2, 3, 10, 0).toISOString();

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Halle")];
  s.fileRoots = [{ id: "root:p1", kind: "project", projectId: "p1", label: "Halle" }];
  s.files = [folder("f-in", "01 Eingang"), folder("f-out", "02 Ausgang")];
  s.conversations = { c1: "p1" };
  return s;
}

function folder(id: string, name: string, parentId: string | null = null): FileNode {
  return { id, rootId: "root:p1", parentId, name, kind: "folder" };
}

/** The path of folder names from the root's top down to a node. */
function pathOf(s: AppState, id: string | null | undefined): string {
  const names: string[] = [];
  let node = s.files.find((f) => f.id === id);
  while (node) {
    names.unshift(node.name);
    node = s.files.find((f) => f.id === node!.parentId);
  }
  return names.join(" › ");
}

const rule = (path: string, extra: Partial<FilingRule> = {}): FilingRule => ({ enabled: true, path, skipInlineImages: true, ...extra });

function attachment(name: string, size = 50_000, extra = {}) {
  return { id: `a-${name}-${Math.random()}`, name, mime: "application/pdf", size, ...extra };
}

describe("rule paths", () => {
  it("files a mail of 3 March 2026 with subject 'AW: Angebot' into incoming folder › 2026 › 2026-03-03 - Angebot", () => {
    const s = tree();
    const m = mail({ mailboxId: "mb1", conversationId: "c1", date: march3, subject: "AW: Angebot", attachments: [attachment("Plan.pdf")] });
    s.mails = [m];
    const notes: string[] = [];
    const [file] = fileAttachments(s, s.mails[0], rule("{Eingang}/{Jahr}/{Datum} - {Betreff}"), notes);
    const node = s.files.find((f) => f.id === file)!;
    expect(pathOf(s, node.parentId)).toBe("01 Eingang › 2026 › 2026-03-03 - Angebot");
    expect(node).toMatchObject({ name: "Plan.pdf", sourceMailId: m.id, createdAt: march3 });
    expect(s.mails[0].archivedFolderId).toBe(node.parentId);
    expect(notes).toEqual(["Ordner „2026“ angelegt"]);
  });

  it.each([
    { path: "{Eingang}/{Datum} - {Absender}", role: "incoming", perMail: true },
    { path: "{Outgoing}/{Year}", role: "outgoing", perMail: true },
    { path: "Archiv/Mails", role: null, perMail: false },
    { path: "x/{Eingang}", role: null, perMail: false },
  ])("$path: role $role, per mail $perMail", ({ path, role, perMail }) => {
    expect(ruleRole(path)).toBe(role);
    expect(isPerMailPath(path)).toBe(perMail);
  });

  it("an unknown placeholder stays as a literal folder name and is reported once", () => {
    const m = mail({ mailboxId: "mb1", conversationId: "c1", date: march3 });
    expect(ruleLiterals("{Projektakte}/{Projektakte}/{Datum}")).toEqual(["{Projektakte} ist kein Platzhalter – wird als Ordnername verwendet"]);
    expect(resolveRulePath("{Projektakte}/{Datum}", m)).toEqual(["Projektakte", "2026-03-03"]);
  });

  it("turns '*Eingang*' first segments into the incoming role and translates placeholders", () => {
    expect(withInboxToken("*eingang*/{Datum}")).toBe("{Eingang}/{Datum}");
    expect(translateRuleTokens("{Eingang}/{Datum} - {Absender}/{Foo}", "en")).toBe("{Incoming}/{Date} - {Sender}/{Foo}");
    expect(literalName("* _Eingang- *")).toBe("Eingang");
  });

  it.each([
    { path: "{Datum} - {Betreff}", subject: "../../etc/passwd", want: ["2026-03-03 - .. .. etc passwd"] },
    { path: "{Betreff}", subject: "../../etc/passwd", want: ["etc passwd"] },
    { path: "{Betreff}", subject: "..", want: [] },
    { path: "{Datum} - {Betreff}", subject: "Re: ...", want: ["2026-03-03 -"] },
    { path: "{Datum} - {Betreff}", subject: "Angebot: Halle 3 / Dach *dringend*", want: ["2026-03-03 - Angebot Halle 3 Dach dringend"] },
    { path: "{Datum} - {Betreff}", subject: "", want: ["2026-03-03 - Ohne Betreff"] },
  ])("a subject from outside input cannot leave or break its folder: $path with $subject", ({ path, subject, want }) => {
    const m = mail({ mailboxId: "mb1", conversationId: "c1", date: march3, subject });
    expect(resolveRulePath(`{Eingang}/${path}`, m)).toEqual(want);
  });
});

describe("filing", () => {
  it("two attachments of the same name get the name and the name with ' (2)' before its extension", () => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", date: march3, attachments: [attachment("Plan.pdf"), attachment("Plan.pdf")] })];
    const ids = fileAttachments(s, s.mails[0], rule("{Eingang}/{Datum} - {Absender}"));
    expect(ids.map((id) => s.files.find((f) => f.id === id)!.name)).toEqual(["Plan.pdf", "Plan (2).pdf"]);
    expect(pathOf(s, s.files.find((f) => f.id === ids[0])!.parentId)).toBe("01 Eingang › 2026-03-03 - Kim Muster");
  });

  it.each([
    { name: "..", want: "Unbekannt" },
    { name: "../../x.pdf", want: "x.pdf" },
    { name: "bericht.pdf...", want: "bericht.pdf" },
    { name: "a\\b:c?.pdf", want: "a b c .pdf" },
    { name: "CON", want: "Unbekannt" },
  ])("attachment name '$name' becomes '$want'", ({ name, want }) => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", date: march3, attachments: [attachment(name)] })];
    const [id] = fileAttachments(s, s.mails[0], rule("{Eingang}"));
    expect(s.files.find((f) => f.id === id)!.name).toBe(want);
  });

  it("a mail without attachments under a rule without empty folders makes no folder but counts as filed", () => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", date: march3, attachments: [attachment("logo.png", 2_000, { mime: "image/png" })] })];
    const before = s.files.length;
    expect(fileAttachments(s, s.mails[0], rule("{Eingang}/{Datum}", { emptyFolders: false }))).toEqual([]);
    expect(s.files).toHaveLength(before);
    expect(s.mails[0].archivedFolderId).toBe("root:p1");
  });

  it("an outgoing mail under the default rule goes into the outgoing folder's sub-folder named after its first recipient", () => {
    const s = tree();
    const m: Mail = mail({ mailboxId: "mb1", conversationId: "c1", date: march3, direction: "out", to: [{ name: "Eva Kunde", email: "eva@kunde.de" }] });
    const id = filingFolder(s, "p1", m, rule("*Eingang*/{Datum} - {Absender}"));
    expect(pathOf(s, id)).toBe("02 Ausgang › 2026-03-03 - Eva Kunde");
  });

  it("with two folders matching the incoming pattern, takes the first by numeric name order and notes the count", () => {
    const s = tree();
    s.files.push(folder("f-in2", "10 Eingang alt"), folder("f-in3", "2 Eingang"));
    const notes: string[] = [];
    const m = mail({ mailboxId: "mb1", conversationId: "c1", date: march3 });
    const id = filingFolder(s, "p1", m, rule("{Eingang}"), notes);
    expect(id).toBe("f-in");
    expect(notes).toEqual(["„*Eingang*“ trifft 3 Ordner – genommen: 01 Eingang"]);
  });

  it("creates the incoming folder when the project has none, and reuses the folder made for the same mail", () => {
    const s = tree();
    s.files = [];
    const m = mail({ mailboxId: "mb1", conversationId: "c1", date: march3 });
    const first = filingFolder(s, "p1", m, rule("{Eingang}/{Datum} - {Absender}"));
    const second = filingFolder(s, "p1", m, rule("{Eingang}/{Datum} - {Absender}"));
    expect(second).toBe(first);
    expect(pathOf(s, first)).toBe("Eingang › 2026-03-03 - Kim Muster");
  });

  it("another mail of the same day and sender gets a numbered folder", () => {
    const s = tree();
    const a = mail({ mailboxId: "mb1", conversationId: "c1", date: march3 });
    const b = mail({ mailboxId: "mb1", conversationId: "c1", date: march3 });
    filingFolder(s, "p1", a, rule("{Eingang}/{Datum} - {Absender}"));
    expect(pathOf(s, filingFolder(s, "p1", b, rule("{Eingang}/{Datum} - {Absender}")))).toBe("01 Eingang › 2026-03-03 - Kim Muster (2)");
  });

  it("files nothing for drafts, shared copies, unassigned or already filed mails", () => {
    const s = tree();
    const r = rule("{Eingang}");
    const cases: Mail[] = [
      mail({ mailboxId: "mb1", conversationId: "c1", isDraft: true, attachments: [attachment("a.pdf")] }),
      mail({ mailboxId: "mb1", conversationId: "c1", archivedFolderId: "f-in", attachments: [attachment("a.pdf")] }),
      mail({ mailboxId: "mb1", conversationId: "c9", attachments: [attachment("a.pdf")] }),
      mail({ mailboxId: "share:p1", conversationId: "c1", shared: { projectId: "p1", by: "u2", at: march3, sourceMailId: "x" }, attachments: [attachment("a.pdf")] }),
    ];
    s.mails = cases;
    for (const m of s.mails) expect(fileAttachments(s, m, r)).toEqual([]);
  });

  it("names the .eml copy after date and subject and files it once", () => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", date: march3, subject: "WG: Angebot / Dach" })];
    expect(emlName(s.mails[0])).toBe("2026-03-03 Angebot Dach.eml");
    const first = fileMailCopy(s, s.mails[0], rule("{Eingang}"), { size: 10 })!;
    expect(first).toMatchObject({ already: false, node: { name: "2026-03-03 Angebot Dach.eml", mime: "message/rfc822", mailCopy: true, parentId: "f-in" } });
    expect(fileMailCopy(s, s.mails[0], rule("{Eingang}"), { size: 10 })).toMatchObject({ already: true, node: { id: first.node.id } });
  });
});
