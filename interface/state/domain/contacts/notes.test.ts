import { describe, expect, it } from "vitest";
import type { AppState, Page, PageBlock } from "../../core/records";
import { createPage, duplicatePage, notebooksFor, numberOf, pageToFile, searchPages } from "./notes";
import { baseTree, project } from "../shared/testTree";

const block = (type: string, text = type, extra: Partial<PageBlock> = {}): PageBlock => ({ id: `${type}-${text}`, type, text, ...extra });

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p2", "Villa", { number: "2026-010", notebookId: "nb-p2" }), project("p1", "Halle", { number: "2026-002" }), project("p3", "Alt", { number: "2025-001", archived: true })];
  s.notebooks = [
    { id: "nb-co", name: "Firma", scope: "company" },
    { id: "nb-me", name: "Meins", scope: "personal", ownerId: "u1" },
    { id: "nb-ben", name: "Bens", scope: "personal", ownerId: "u2" },
    { id: "nb-p2", name: "Villa", scope: "project", projectId: "p2" },
    { id: "nb-p1", name: "Halle", scope: "project", projectId: "p1" },
    { id: "nb-p3", name: "Alt", scope: "project", projectId: "p3" },
  ];
  s.sections = [{ id: "sec-1", notebookId: "nb-co", name: "Allgemein", order: 0 }, { id: "sec-2", notebookId: "nb-co", name: "Zweite", order: 1 }];
  const page = (id: string, title: string, blocks: PageBlock[], updatedAt: string): Page => ({
    id, sectionId: "sec-1", title, blocks, createdAt: updatedAt, updatedAt, updatedBy: "u1", order: 1,
  });
  s.pages = [
    page("pg-1", "Dach Angebot", [block("p", "Ziegel rot"), block("bullet", "Rinne", { children: [block("p", "Kupfer")] })], "2026-03-01T00:00:00Z"),
    page("pg-2", "Kupferdach", [block("p", "Angebot folgt")], "2026-03-02T00:00:00Z"),
  ];
  return s;
}

describe("notes", () => {
  it("orders the notebooks a place shows", () => {
    const s = tree();
    expect(notebooksFor(s, "personal").map((n) => n.id)).toEqual(["nb-me", "nb-co"]);
    expect(notebooksFor(s, "company").map((n) => n.id)).toEqual(["nb-co", "nb-p1", "nb-p2"]);
    expect(notebooksFor(s, "project", "p2").map((n) => n.id)).toEqual(["nb-p2"]);
  });

  it("searching two words finds a page whose title holds one and whose text the other", () => {
    const s = tree();
    const found = searchPages(s, ["nb-co"], "angebot KUPFER");
    expect(found.map((r) => [r.page.id, r.snippet])).toEqual([
      ["pg-2", "Angebot folgt"],
      ["pg-1", "Kupfer"],
    ]);
    expect(searchPages(s, ["nb-co"], "   ")).toEqual([]);
  });

  it("numbers runs of 'number' blocks and restarts after another block", () => {
    const blocks = ["number", "number", "number", "p", "number"].map((t, i) => block(t, String(i)));
    expect([0, 1, 2, 4].map((i) => numberOf(blocks, i))).toEqual([1, 2, 3, 1]);
  });

  it("duplicating into another section keeps the title; in the same one it marks the copy", () => {
    const s = tree();
    const other = duplicatePage(s, "pg-1", "sec-2")!;
    const same = duplicatePage(s, "pg-1", null)!;
    expect(s.pages.find((p) => p.id === other)).toMatchObject({ title: "Dach Angebot", sectionId: "sec-2", order: 1 });
    expect(s.pages.find((p) => p.id === same)).toMatchObject({ title: "Dach Angebot (Kopie)", sectionId: "sec-1", order: 2 });
    expect(createPage(s, "sec-1", "  Neu  ").order).toBe(3);
  });

  it("saves a page as Markdown under a safe, free name", () => {
    const s = tree();
    s.fileRoots = [{ id: "root:company", kind: "company", label: "Firma" }];
    s.files = [{ id: "f1", rootId: "root:company", parentId: null, name: "Dach Angebot.md", kind: "file" }];
    s.pages[0].title = "Dach/Angebot...";
    s.pages[0].blocks = [block("h2", "Teile"), block("todo", "Ziegel", { checked: true }), block("todo", "Rinne"), block("number", "eins"), block("p", "Ende")];
    const id = pageToFile(s, "pg-1", { rootId: "root:company", parentId: null })!;
    const file = s.files.find((f) => f.id === id)!;
    expect(file.name).toBe("Dach Angebot (2).md");
    expect((file.content as { text: string }).text).toBe("# Dach/Angebot...\n\n## Teile\n- [x] Ziegel\n- [ ] Rinne\n1. eins\nEnde");
    expect(pageToFile(s, "pg-1", { rootId: "nope", parentId: null })).toBeNull();
  });
});
