import { describe, expect, it } from "vitest";
import type { AppState, FileNode } from "../../core/records";
import { emptyState } from "../../core/records";
import { markCommitted, liveChildrenRaw, nodeById } from "./fileLookups";

// A committed list is looked up through its index; the same list uncommitted
// is looked up by walking it. Both must answer alike after every kind of change.
const committed = (files: FileNode[]): AppState => {
  const list = files.slice();
  markCommitted(list);
  return { ...emptyState(), files: list };
};
const walked = (files: FileNode[]): AppState => ({ ...emptyState(), files: files.slice() });

function sameAnswers(files: FileNode[]): void {
  const a = committed(files);
  const b = walked(files);
  const ids = new Set(files.flatMap((f) => [f.id, f.parentId ?? ""]));
  for (const id of ids) expect(nodeById(a, id)).toBe(nodeById(b, id));
  const folders = new Set(files.map((f) => `${f.rootId}|${f.parentId ?? ""}`));
  for (const k of [...folders, "r1|", "r2|"]) {
    const [rootId, parent] = k.split("|");
    for (const p of [parent || null, ...files.filter((f) => f.kind === "folder").map((f) => f.id)])
      expect(liveChildrenRaw(a, rootId, p)).toEqual(liveChildrenRaw(b, rootId, p));
  }
}

const n = (id: string, parentId: string | null, extra: Partial<FileNode> = {}, rootId = "r1"): FileNode => ({ id, rootId, parentId, name: id, kind: extra.kind ?? "file", ...extra });

describe("file lookups over a changing list", () => {
  it.each([
    ["nodes appended below known and new folders", (l: FileNode[]) => [...l, n("d", "F", { kind: "folder" }), n("e", "d"), n("g", "F")]],
    ["a node replaced in place (new size)", (l: FileNode[]) => l.map((f) => (f.id === "a" ? { ...f, size: 9 } : f))],
    ["a folder appended that an orphan was waiting for", (l: FileNode[]) => [...l, n("lost", null, { kind: "folder" })]],
    ["a node moved", (l: FileNode[]) => l.map((f) => (f.id === "a" ? { ...f, parentId: null } : f))],
    ["a node trashed", (l: FileNode[]) => l.map((f) => (f.id === "b" ? { ...f, trashedAt: "2026-01-01T00:00:00Z" } : f))],
    ["a node removed", (l: FileNode[]) => l.filter((f) => f.id !== "b")],
    ["a duplicate id appended", (l: FileNode[]) => [...l, n("a", null, { size: 5 })]],
    ["a node in another root below a folder of the first", (l: FileNode[]) => [...l, n("x", "F", {}, "r2")]],
  ])("%s", (_what, change) => {
    const start = [n("F", null, { kind: "folder" }), n("a", "F"), n("b", "F"), n("o", "lost"), n("t", "F", { trashedAt: "2026-01-01T00:00:00Z" })];
    sameAnswers(start);
    let list = change(start);
    sameAnswers(list);
    // A second and third step on from there, as merges follow one another.
    list = [...list, n("h", "F")];
    sameAnswers(list);
    list = list.map((f) => (f.id === "h" ? { ...f, size: 3 } : f));
    sameAnswers(list);
  });

  it("an earlier list keeps its own answers after later lists were indexed", () => {
    const first = [n("F", null, { kind: "folder" }), n("a", "F")];
    const s1 = committed(first);
    const kids1 = liveChildrenRaw(s1, "r1", "F");
    const s2 = committed([...first.map((f) => (f.id === "a" ? { ...f, size: 7 } : f)), n("b", "F")]);
    expect(liveChildrenRaw(s2, "r1", "F").map((f) => [f.id, f.size])).toEqual([["a", 7], ["b", undefined]]);
    expect(liveChildrenRaw(s1, "r1", "F")).toBe(kids1);
    expect(kids1.map((f) => f.id)).toEqual(["a"]);
    expect(nodeById(s1, "a")?.size).toBeUndefined();
    expect(nodeById(s1, "b")).toBeUndefined();
  });
});
