import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { produceDraft } from "../../core/patches";
import type { FileNode } from "../../core/records";
import { detectNeeded, markDownloadsDone, setDownloadsCount, setDownloadsFolder, transferWithDownloads } from "./downloadsFolder";
import { isOpenDownload, openDownloads } from "./fileIntake";

const now = new Date("2026-02-01T00:00:00Z");
const set = (s: AppState, path: string, auto: boolean) => produceDraft(s, (d) => setDownloadsFolder(d, { path, deviceId: "d1", label: "Downloads", auto }, now));

describe("downloads folder", () => {
  it("creates the root once, sets the start of counting, and a new path drops the old folder's records", () => {
    let s: AppState = { ...emptyState(), me: "u1" };
    const first = set(s, "/home/u/Downloads", true);
    s = first.next;
    expect(first.result).toBe("root:local:downloads:u1");
    expect(s.fileRoots[0]).toMatchObject({ kind: "personal", ownerId: "u1", localPaths: { d1: "/home/u/Downloads" }, extra: { preset: "downloads", auto: true } });
    expect(s.personalSetup?.u1?.downloads?.from).toBe(now.toISOString());
    s = { ...s, files: [{ id: "x", rootId: first.result, parentId: null, name: "a.pdf", kind: "file" }] };
    s = set(s, "/data/dl", false).next;
    expect(s.fileRoots.length).toBe(1);
    expect(s.fileRoots[0].localPaths).toEqual({ d1: "/data/dl" });
    expect(s.fileRoots[0].extra?.auto).toBeUndefined();
    expect(s.files).toEqual([]);
  });

  it("the system folder replaces only an automatic or missing one, and not while counting is off", () => {
    let s: AppState = { ...emptyState(), me: "u1" };
    expect(detectNeeded(s, "d1", "/home/u/Downloads")).toBe(true);
    s = set(s, "/home/u/Downloads", true).next;
    expect(detectNeeded(s, "d1", "/home/u/Downloads/")).toBe(false);
    expect(detectNeeded(s, "d1", "/home/u/Herunterladen")).toBe(true);
    expect(detectNeeded(set(s, "/mine", false).next, "d1", "/home/u/Herunterladen")).toBe(false);
    expect(detectNeeded({ ...s, personalSetup: { u1: { downloads: { count: "off" } } } as never }, "d1", "/x")).toBe(false);
  });

  describe("open downloads", () => {
    const DL = "root:local:downloads:u1";
    const file = (id: string, name: string, modifiedAt: string, parentId: string | null = null): FileNode => ({ id, rootId: DL, parentId, name, kind: "file", createdAt: modifiedAt, modifiedAt });
    const withFiles = (files: FileNode[]): AppState => {
      const s = set({ ...emptyState(), me: "u1" }, "/home/u/Downloads", true).next;
      return {
        ...s,
        fileRoots: [...s.fileRoots, { id: "root:p1", kind: "project", projectId: "p1", label: "P1" }],
        files: [...files, { id: "pf", rootId: "root:p1", parentId: null, name: "Eingang", kind: "folder" }],
      };
    };
    const names = (s: AppState) => openDownloads(s).map((n) => n.name).sort();
    const old = "2026-01-15T00:00:00Z"; // before counting started
    const fresh = "2026-02-02T00:00:00Z";

    it.each([
      ["since", ["a.pdf"]],
      ["all", ["a.pdf", "old.pdf"]],
      ["off", []],
    ] as const)("mode %s counts %j; partial, hidden and nested items never count", (mode, expected) => {
      let s = withFiles([file("a", "a.pdf", fresh), file("o", "old.pdf", old), file("p", "b.pdf.crdownload", fresh), file("t", "~tmp.docx", fresh), { ...file("h", "h.pdf", fresh), hidden: true }, { ...file("f", "sub", fresh), kind: "folder" }, file("n", "deep.pdf", fresh, "f")]);
      s = produceDraft(s, (d) => setDownloadsCount(d, mode, now)).next;
      expect(names(s).filter((n) => n !== "sub")).toEqual(expected);
      expect(isOpenDownload(s, s.files.find((f) => f.id === "n")!)).toBe(false);
    });

    it("a renamed partial file counts; a mark holds until a newer file of that name arrives, and a copy into a project marks it", () => {
      let s = withFiles([file("p", "b.pdf.crdownload", fresh), file("c", "c.pdf", fresh), file("g", "gone.pdf", fresh)]);
      expect(names(s)).toEqual(["c.pdf", "gone.pdf"]);
      s = { ...s, files: s.files.map((f) => (f.id === "p" ? { ...f, name: "b.pdf" } : f)) };
      expect(names(s)).toEqual(["b.pdf", "c.pdf", "gone.pdf"]);
      const at = new Date("2026-02-03T00:00:00Z");
      s = produceDraft(s, (d) => markDownloadsDone(d, [d.files.find((f) => f.id === "g")!], true, at)).next;
      s = { ...s, files: s.files.filter((f) => f.id !== "g") };
      s = produceDraft(s, (d) => markDownloadsDone(d, [d.files.find((f) => f.id === "p")!], true, at)).next;
      // The mark of a name no longer there was cleaned away.
      expect(s.personalSetup?.u1?.downloads?.done).toEqual({ "b.pdf": at.toISOString() });
      expect(names(s)).toEqual(["c.pdf"]);
      s = { ...s, files: s.files.map((f) => (f.id === "p" ? { ...f, modifiedAt: "2026-02-04T00:00:00Z" } : f)) };
      expect(names(s)).toEqual(["b.pdf", "c.pdf"]);
      s = produceDraft(s, (d) => void transferWithDownloads(d, ["c"], { rootId: "root:p1", parentId: "pf" }, "copy", "keep-both", at)).next;
      expect(names(s)).toEqual(["b.pdf"]);
      expect(s.files.filter((f) => f.rootId === "root:p1" && f.name === "c.pdf").length).toBe(1);
      s = produceDraft(s, (d) => markDownloadsDone(d, [d.files.find((f) => f.id === "c")!], false, at)).next;
      expect(names(s)).toEqual(["b.pdf", "c.pdf"]);
    });
  });
});
