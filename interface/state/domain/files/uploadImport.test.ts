import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type FileNode } from "../../core/records";
import { produceDraft } from "../../core/patches";
import { importPrepared, topNames, type UploadItem } from "./uploadImport";

const text = (t: string) => ({ type: "text" as const, text: t });
const item = (path: string, t = "x"): UploadItem =>
  path.endsWith("/") ? { path, name: "", size: 0, mime: "", modified: "2026-01-01T00:00:00Z", content: text("") } : { path, name: path.split("/").pop()!, size: t.length, mime: "text/plain", modified: "2026-01-01T00:00:00Z", content: text(t) };
const start = (): AppState => ({
  ...emptyState(),
  me: "u1",
  files: [
    { id: "fold", rootId: "r", parentId: null, name: "Pläne", kind: "folder" },
    { id: "old", rootId: "r", parentId: "fold", name: "alt.txt", kind: "file", content: text("alt") },
    { id: "doc", rootId: "r", parentId: null, name: "Notiz.txt", kind: "file", content: text("v1"), size: 2 },
  ] as FileNode[],
});
const items = [item("pläne/"), item("pläne/neu.txt", "neu"), item("Notiz.txt", "v2")];
const names = (s: AppState) => s.files.filter((f) => !f.trashedAt && f.parentId === null).map((f) => f.name).sort();

describe("importing uploads", () => {
  it("keep both: a second folder and file with a number", () => {
    const { next } = produceDraft(start(), (d) => importPrepared(d, items, { rootId: "r", parentId: null }, "keep-both"));
    expect(names(next)).toEqual(["Notiz (2).txt", "Notiz.txt", "Pläne", "pläne (2)"]);
  });

  it("replace: merges into the folder and keeps the file's node with the old content as a version", () => {
    const { next, result } = produceDraft(start(), (d) => importPrepared(d, items, { rootId: "r", parentId: null }, "replace"));
    expect(names(next)).toEqual(["Notiz.txt", "Pläne"]);
    expect(next.files.filter((f) => f.parentId === "fold").map((f) => f.name).sort()).toEqual(["alt.txt", "neu.txt"]);
    const doc = next.files.find((f) => f.id === "doc")!;
    expect(doc.content).toEqual(text("v2"));
    expect(doc.versions?.[0].content).toEqual(text("v1"));
    expect(result.tops.sort()).toEqual(["doc", "fold"]);
  });

  it("replace trashes an existing item of the other kind and reports it; skip leaves existing names alone", () => {
    const { next, result } = produceDraft(start(), (d) => importPrepared(d, [item("Notiz.txt/"), item("Notiz.txt/a.txt")], { rootId: "r", parentId: null }, "replace"));
    expect(result.trashed).toEqual(["doc"]);
    expect(next.files.find((f) => f.id === "doc")!.trashedAt).toBeDefined();
    const skipped = produceDraft(start(), (d) => importPrepared(d, items, { rootId: "r", parentId: null }, "skip"));
    expect(names(skipped.next)).toEqual(["Notiz.txt", "Pläne"]);
    expect(skipped.result.tops).toEqual([]);
    expect(topNames(items)).toEqual(["pläne", "Notiz.txt"]);
  });
});
