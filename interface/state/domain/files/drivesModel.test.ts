import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { produceDraft } from "../../core/patches";
import { applyDrives, driveRootId, driveRoots, pinDrive, type Drive } from "./drivesModel";

const usb: Drive = { path: "/media/u/STICK", label: "STICK", kind: "removable", volume: "AB:CD 12" };
const data: Drive = { path: "/mnt/daten", kind: "fixed", volume: "V2" };
const now = new Date("2026-03-01T10:00:00Z");
const base = (): AppState => ({ ...emptyState(), me: "u1" });
const apply = (s: AppState, drives: Drive[], at = now) => produceDraft(s, (d) => applyDrives(d, drives, "dev", "/", { now: at, mirror: true }));

describe("drive roots", () => {
  it("makes a root per drive with a clean id, and an unplugged unpinned drive takes its root and files along", () => {
    let s = apply(base(), [usb, data]).next;
    expect(driveRootId(usb.volume)).toBe("root:drive:AB_CD_12");
    expect(s.fileRoots.map((r) => r.id).sort()).toEqual(["root:drive:AB_CD_12", "root:drive:V2"]);
    s = { ...s, files: [{ id: "n1", rootId: "root:drive:AB_CD_12", parentId: null, name: "a.txt", kind: "file" }] };
    s = apply(s, [data], new Date("2026-03-01T10:05:00Z")).next;
    expect(s.fileRoots.map((r) => r.id)).toEqual(["root:drive:V2"]);
    expect(s.files).toEqual([]);
  });

  it("a pinned drive stays away with its last-seen time and no path here; seen again within the hour changes nothing", () => {
    let s = apply(base(), [usb]).next;
    s = produceDraft(s, (d) => pinDrive(d, "root:drive:AB_CD_12", true, "dev")).next;
    const later = new Date("2026-03-01T10:20:00Z");
    s = apply(s, [], later).next;
    const root = s.fileRoots[0];
    expect(root.localPaths).toBeUndefined();
    expect((root.drive as { lastSeen: string }).lastSeen).toBe(later.toISOString());
    s = apply(s, [usb], new Date("2026-03-01T10:30:00Z")).next;
    expect(apply(s, [usb], new Date("2026-03-01T10:40:00Z")).result).toBe(false);
  });

  it("sorts system, fixed, removable, network; lettered drives before unlettered ones by label", () => {
    const drives: Drive[] = [
      { path: "/n", kind: "network", volume: "N", label: "Netz" },
      { path: "/b", kind: "removable", volume: "B", label: "Beta" },
      { path: "/a", kind: "removable", volume: "A", label: "Alpha" },
      { path: "/e", kind: "removable", volume: "E", label: "Zeta", letter: "E" },
      { path: "/", kind: "fixed", volume: "S", system: true },
    ];
    const s = apply(base(), drives).next;
    expect(driveRoots(s, "dev").map((r) => (r.drive as { volume: string }).volume)).toEqual(["S", "E", "A", "B", "N"]);
  });
});
