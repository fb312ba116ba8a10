import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { produceDraft } from "../../core/patches";
import { detectNeeded, setDownloadsFolder } from "./downloadsFolder";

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
});
