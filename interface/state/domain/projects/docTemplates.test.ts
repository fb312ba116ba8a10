import { beforeEach, describe, expect, it } from "vitest";
import { emptyState, type AppState, type FileNode } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { companyFolderAt, createDocxFile, DOCX_MIME, documentTemplates, fileNameTokens, fillFileName, nodePathOf, setDocTemplatesFolder, templateFolderOptions, templateGroupLabel } from "./docTemplates";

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
    const list = documentTemplates(s, "p");
    expect(list.map((e) => [e.node.id, e.source, e.group])).toEqual([
      ["a1", "template", ""],
      ["a2", "company", "Briefe"],
    ]);
    expect(list.map((e) => templateGroupLabel(s, e, "p"))).toEqual(["Bau", "Unternehmen › Briefe"]);
  });

  it("names documents by filled tokens, falling back to the template's name", () => {
    const s = fixture();
    const node = (name: string) => ({ id: "n", rootId: "", parentId: null, name, kind: "file" }) as FileNode;
    expect(fillFileName(s, node("Angebot f{project.number}.dotx"), "p")).toBe("Angebot 26-1.docx");
    expect(fillFileName(s, node("Brief f{gibtsnicht} an f{variables.ort}.docx"), "p")).toBe("Brief an.docx");
    expect(fillFileName(s, node("f{variables.ort}.docx"), "p")).toBe("f{variables.ort}.docx");
    expect(fillFileName(s, node("A/B: f{project.name}.docx"), "p")).toBe("A B Halle.docx");
  });

  it("answers one token's value, or null when it has none", () => {
    const value = fileNameTokens(fixture(), "p");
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

  it.each([
    ["Angebot f{project.number}.dotx", "Angebot 26-1.docx"],
    ["Brief \\f{project.number}  an\tf{project.name}.docx", "Brief f{project.number} an Halle.docx"],
    ["Plan: f{project.name} | *Entwurf*?.docx", "Plan Halle Entwurf.docx"],
    ["  f{gibtsnicht}  .docx", "f{gibtsnicht}.docx"],
  ])("fills the file name of %j", (name, expected) => {
    expect(fillFileName(fixture(), { name }, "p")).toBe(expected);
  });

  it("gives a new document the Word type and the blob's bytes", () => {
    const s = fixture();
    const id = createDocxFile(s, { rootId: "root:company", parentId: "briefe" }, "Brief.docx", "blob-1", 42);
    const node = s.files.find((f) => f.id === id)!;
    expect([node.mime, node.size, node.content, nodePathOf(s, node)]).toEqual([DOCX_MIME, 42, { type: "blob", key: "blob-1" }, "Vorlagen/Briefe/Brief.docx"]);
  });

  it("offers the company's folders not in the trash, sorted, for the templates folder", () => {
    const s = fixture();
    s.files.push({ id: "weg", rootId: "root:company", parentId: null, name: "Alt", kind: "folder", trashedAt: "x" }, { id: "unter", rootId: "root:company", parentId: "weg", name: "Drin", kind: "folder" });
    expect(templateFolderOptions(s)).toEqual([
      { path: "Vorlagen", label: "Vorlagen" },
      { path: "Vorlagen/Bau", label: "Vorlagen › Bau" },
      { path: "Vorlagen/Briefe", label: "Vorlagen › Briefe" },
    ]);
  });

  it.each([
    ["the path itself", "Vorlagen/Bau", "b"],
    ["below the projects' sub-path", "Briefe", "briefe"],
    ["the projects' sub-path given in front", "Vorlagen/Vorlagen/Bau", "b"],
  ])("finds a folder of a SharePoint company library: %s", (_what, path, id) => {
    const s = fixture();
    s.fileRoots = [{ id: "root:company", kind: "company", label: "Firma", storage: { kind: "sharepoint", site: "s", library: "Dokumente", path: "", url: "" } }];
    s.setup = { ...s.setup, projectsStorage: { kind: "sharepoint", site: "s", library: "Dokumente", path: "Vorlagen", url: "" } };
    expect(companyFolderAt(s, path)?.id).toBe(id);
  });

  it("tries only the path itself outside SharePoint", () => {
    expect(companyFolderAt(fixture(), "Briefe")).toBeUndefined();
  });
});

