import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type FileNode } from "../../core/records";
import { produceDraft } from "../../core/patches";
import { importPrepared, topNames, UploadImport, type UploadItem } from "./uploadImport";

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

describe("importing many items in one change", () => {
  const live = (s: AppState, parentId: string | null) => s.files.filter((f) => !f.trashedAt && f.parentId === parentId);
  const folderNamed = (s: AppState, parentId: string | null, name: string) => live(s, parentId).find((f) => f.kind === "folder" && f.name === name)!;

  it("names stay unique within the drop and against what the folder holds, also in folders made on the way", () => {
    const drop = [
      item("Plan.txt"), item("plan.txt"), item("Notiz.txt"),
      item("Neu/"), item("Neu/a.txt"), item("Neu/A.txt"), item("Neu/Tief/"), item("Neu/Tief/b.txt"), item("Neu/Tief/B.txt"),
      item("Pläne/alt.txt"), item("Pläne/ALT.txt"),
    ];
    const { next, result } = produceDraft(start(), (d) => importPrepared(d, drop, { rootId: "r", parentId: null }, "replace"));
    expect(live(next, null).map((f) => f.name).sort()).toEqual(["Neu", "Notiz.txt", "Plan.txt", "plan (2).txt", "Pläne"].sort());
    const neu = folderNamed(next, null, "Neu");
    expect(live(next, neu.id).map((f) => f.name).sort()).toEqual(["A (2).txt", "a.txt", "Tief"].sort());
    const tief = folderNamed(next, neu.id, "Tief");
    expect(live(next, tief.id).map((f) => f.name).sort()).toEqual(["b.txt", "B (2).txt"].sort());
    // The existing folder is merged into, and its existing file keeps its name.
    expect(live(next, "fold").map((f) => f.name).sort()).toEqual(["alt (2).txt", "ALT (3).txt", "alt.txt"].sort());
    expect(new Set(result.tops).size).toBe(result.tops.length);
  });

  it("thousands of files into one folder come in whole, each once", () => {
    const drop = [item("Scan/"), ...Array.from({ length: 5000 }, (_, i) => item(`Scan/p${i}.txt`, `punkt ${i}`))];
    const { next, result } = produceDraft(start(), (d) => importPrepared(d, drop, { rootId: "r", parentId: null }, "keep-both"));
    const scan = folderNamed(next, null, "Scan");
    const names = live(next, scan.id).map((f) => f.name);
    expect(names.length).toBe(5000);
    expect(new Set(names).size).toBe(5000);
    expect(next.files.find((f) => f.name === "p4999.txt")?.content).toEqual(text("punkt 4999"));
    expect(result.tops).toEqual([scan.id]);
  });
});

describe("an import in steps, each its own change", () => {
  /** Every live node as its path, with the content of files. */
  const tree = (s: AppState) => {
    const byId = new Map(s.files.map((f) => [f.id, f]));
    const path = (f: FileNode): string => (f.parentId ? `${path(byId.get(f.parentId)!)}/` : "") + f.name;
    return s.files.filter((f) => !f.trashedAt).map((f) => `${path(f)}${f.content?.type === "text" ? `=${f.content.text}` : ""}`).sort();
  };
  const stepwise = (state: AppState, run: UploadImport, between?: (d: AppState, step: number) => void) => {
    for (let step = 0; !run.done; step++) {
      if (step > 0 && between) state = produceDraft(state, (d) => between(d, step)).next;
      state = produceDraft(state, (d) => run.step(d, -Infinity)).next;
    }
    return state;
  };
  const drop = [
    item("Notiz.txt", "v2"), item("Pläne/alt.txt", "neu"),
    ...Array.from({ length: 150 }, (_, i) => item(`Neu/Tief/p${i % 75}.txt`, `${i}`)),
    ...Array.from({ length: 100 }, (_, i) => item(`Neu/q${i}.txt`)),
  ];

  it("ends as the same tree as one change, settling the conflicts once", () => {
    const whole = produceDraft(start(), (d) => importPrepared(d, drop, { rootId: "r", parentId: null }, "replace"));
    const run = new UploadImport(drop, { rootId: "r", parentId: null }, "replace");
    const next = stepwise(start(), run);
    expect(tree(next)).toEqual(tree(whole.next));
    expect(run.tops.length).toBe(whole.result.tops.length);
    expect(next.files.find((f) => f.id === "doc")?.versions).toHaveLength(1);
  });

  it("makes a folder again that went away between two steps, and stops when the target went", () => {
    const run = new UploadImport(drop, { rootId: "r", parentId: null }, "keep-both");
    const next = stepwise(start(), run, (d, step) => {
      if (step === 2) d.files = d.files.filter((f) => f.name !== "Tief");
    });
    const tief = next.files.filter((f) => f.name === "Tief");
    expect(tief).toHaveLength(1);
    // What came after the folder went is in the new one, named as dropped.
    const inTief = next.files.filter((f) => f.parentId === tief[0].id).map((f) => f.name);
    expect(inTief.length).toBeGreaterThan(0);
    expect(new Set(inTief).size).toBe(inTief.length);
    expect(next.files.filter((f) => f.name.startsWith("q"))).toHaveLength(100);

    const into = new UploadImport(drop, { rootId: "r", parentId: "fold" }, "keep-both");
    let state = produceDraft(start(), (d) => into.step(d, -Infinity)).next;
    state = { ...state, files: state.files.filter((f) => f.id !== "fold") };
    expect(() => produceDraft(state, (d) => into.step(d, -Infinity))).toThrow("target folder gone");
  });
});
