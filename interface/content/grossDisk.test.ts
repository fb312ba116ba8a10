import { describe, expect, it } from "vitest";
import { emptyState, type FileNode } from "../state/core/records";
import { folderPathsByRoot } from "./grossDisk";

const node = (id: string, rootId: string, name: string, parentId: string | null, extra: Partial<FileNode> = {}): FileNode =>
  ({ id, rootId, name, parentId, kind: "folder", ...extra }) as FileNode;

describe("the synthetic disk's root folders", () => {
  it("lists each root's folder paths from the top down, leaves out trashed folders and what lies below them, and files", () => {
    const s = emptyState();
    s.files = [
      node("a", "r1", "01_Eingang", null),
      node("b", "r1", "Scans", "a"),
      node("c", "r2", "02_Ausgang", null),
      node("d", "r1", "Alt", null, { trashedAt: "2026-01-01T00:00:00.000Z" }),
      node("e", "r1", "Unter Alt", "d"),
      node("f", "r1", "plan.pdf", "a", { kind: "file" }),
      node("g", "r3", "Fremd", null),
    ];
    const paths = folderPathsByRoot(s, ["r1", "r2", "r4"]);
    expect([...paths.keys()]).toEqual(["r1", "r2", "r4"]);
    expect(paths.get("r1")).toEqual(["01_Eingang", "01_Eingang/Scans"]);
    expect(paths.get("r2")).toEqual(["02_Ausgang"]);
    expect(paths.get("r4")).toEqual([]);
  });
});
