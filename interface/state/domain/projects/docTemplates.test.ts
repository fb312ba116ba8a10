import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type FileNode } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { docFileName, docGroupLabel, docTemplates, setDocTemplatesFolder, tokenValueFor } from "./docTemplates";

beforeEach(() => setDomainLanguage("de"));

function fixture(): AppState {
  const s = emptyState();
  s.setup = { docTemplatesFolder: "Vorlagen" };
  s.templates.push({ id: "tpl", name: "Bau", docFolder: "vorlagen/bau" } as AppState["templates"][number]);
  s.projects.push({ id: "p", name: "Halle", number: "26-1", templateId: "tpl", variables: [{ key: "ort", label: "Ort", type: "text", value: "" }], roles: [], ownerId: "" } as unknown as AppState["projects"][number]);
  const f = (id: string, parentId: string | null, name: string, kind: FileNode["kind"] = "folder", extra: Partial<FileNode> = {}): FileNode =>
    ({ id, rootId: "root:company", parentId, name, kind, ...extra });
  s.files.push(
    f("v", null, "Vorlagen"),
    f("b", "v", "Bau"),
    f("a1", "b", "Angebot f{project.number}.docx", "file"),
    f("briefe", "v", "Briefe"),
    f("a2", "briefe", "Brief.DOTX", "file"),
    f("a3", "briefe", "Notiz.txt", "file"),
    f("a4", "briefe", "Alt.docx", "file", { trashedAt: "x" }),
  );
  return s;
}

describe("Word templates", () => {
  it("lists the template's folder first, then the company's, each file once, with groups", () => {
    const s = fixture();
    const list = docTemplates(s, "p");
    expect(list.map((e) => [e.node.id, e.source, e.group])).toEqual([
      ["a1", "template", ""],
      ["a2", "company", "Briefe"],
    ]);
    expect(list.map((e) => docGroupLabel(s, e, "p"))).toEqual(["Bau", "Unternehmen › Briefe"]);
  });

  it("names documents by filled tokens, falling back to the template's name", () => {
    const s = fixture();
    const node = (name: string) => ({ id: "n", rootId: "", parentId: null, name, kind: "file" }) as FileNode;
    expect(docFileName(s, node("Angebot f{project.number}.dotx"), "p")).toBe("Angebot 26-1.docx");
    expect(docFileName(s, node("Brief f{gibtsnicht} an f{variables.ort}.docx"), "p")).toBe("Brief an.docx");
    expect(docFileName(s, node("f{variables.ort}.docx"), "p")).toBe("f{variables.ort}.docx");
    expect(docFileName(s, node("A/B: f{project.name}.docx"), "p")).toBe("A B Halle.docx");
  });

  it("answers one token's value, or null when it has none", () => {
    const value = tokenValueFor(fixture(), "p");
    expect(value("projekt.nummer")).toBe("26-1");
    expect(value("variables.ort")).toBeNull();
    expect(value("nix")).toBeNull();
  });

  it("stores the company's folder path normalised", () => {
    const s = fixture();
    setDocTemplatesFolder(s, " /Vorlagen / Word/ ");
    expect(s.setup!.docTemplatesFolder).toBe("Vorlagen/Word");
    setDocTemplatesFolder(s, "");
    expect(s.setup!.docTemplatesFolder).toBeUndefined();
  });
});
