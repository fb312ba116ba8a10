import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { produceDraft } from "../../core/patches";
import type { FileNode } from "../../core/records";
import { addDriveFolder, applyDrives, driveRootId, driveRoots, inDriveSearch, pinDrive, setDriveSearch, withoutRecycleBin, type Drive } from "./drivesModel";
import type { FileRoot } from "../../core/records";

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

  it("a favourite folder is a pinned root of its own with the joined path, made once per sub-path whatever its case", () => {
    let s = apply(base(), [usb]).next;
    const r1 = produceDraft(s, (d) => addDriveFolder(d, "root:drive:AB_CD_12", "Fotos/2024", "Fotos 2024", "dev", "/"));
    s = r1.next;
    expect(r1.result).toBe("root:drive:AB_CD_12:fotos_2024");
    const fav = s.fileRoots.find((r) => r.id === r1.result)!;
    expect(fav).toMatchObject({ label: "Fotos 2024", location: "/media/u/STICK/Fotos/2024", localPaths: { dev: "/media/u/STICK/Fotos/2024" }, extra: { preset: "custom" } });
    expect(fav.drive).toMatchObject({ volume: "AB:CD 12", pinned: true, sub: "Fotos/2024" });
    expect((fav.drive as { deviceId?: string }).deviceId).toBeUndefined();
    expect(produceDraft(s, (d) => addDriveFolder(d, "root:drive:AB_CD_12", "fotos/2024", "x", "dev", "/")).result).toBe(r1.result);
    // Unplugged, the favourite stays (pinned) without a path here.
    s = apply(s, [], new Date("2026-03-01T10:05:00Z")).next;
    expect(s.fileRoots.map((r) => r.id)).toEqual(["root:drive:AB_CD_12:fotos_2024"]);
  });

  describe("search over a drive", () => {
    const R = "root:drive:V2";
    const node = (id: string, parentId: string | null, name: string, kind: "file" | "folder" = "folder", hidden?: boolean): FileNode => ({ id, rootId: R, parentId, name, kind, ...(hidden ? { hidden } : {}) });
    const tree = (): AppState => {
      const s = apply(base(), [data]).next;
      return {
        ...s,
        files: [
          node("src", null, "src"),
          node("nm", "src", "node_modules"),
          node("pkg", "nm", "pkg"),
          node("lib", "pkg", "index.js", "file"),
          node("doc", "src", "Notes.txt", "file"),
          node("exe", "src", "setup.EXE", "file"),
          node("dot", null, ".git"),
          node("hid", null, "Versteckt", "folder", true),
          node("arc", null, "Archiv"),
          node("old", "arc", "alt.pdf", "file"),
        ],
      };
    };
    const on = (s: AppState) => produceDraft(s, (d) => setDriveSearch(d, R, null, true)).next;
    const rootOf = (s: AppState) => s.fileRoots.find((r) => r.id === R)!;
    const nodeOf = (s: AppState, id: string) => s.files.find((f) => f.id === id)!;

    it.each([
      // [explicit choices (folder id → on/off) after including the whole drive, node id, searched?]
      [[], "doc", true],
      [[], "exe", false],
      [[], "nm", false],
      [[], "lib", false],
      [[["nm", true]], "lib", true],
      [[["nm", true]], "pkg", true],
      [[], "dot", false],
      [[], "hid", false],
      [[["src", false]], "doc", false],
      [[["src", false], ["nm", true]], "lib", true],
      [[["arc", false]], "old", false],
    ] as [[string, boolean][], string, boolean][])("with %j the node %s is searched: %s", (choices, id, expected) => {
      let s = on(tree());
      for (const [folder, want] of choices) s = produceDraft(s, (d) => setDriveSearch(d, R, folder, want)).next;
      expect(inDriveSearch(s, rootOf(s), nodeOf(s, id))).toBe(expected);
    });

    it("nothing of a drive not included is searched; choices the rules already give store nothing", () => {
      const plain = tree();
      expect(inDriveSearch(plain, rootOf(plain), nodeOf(plain, "doc"))).toBe(false);
      expect(inDriveSearch(plain, rootOf(plain))).toBe(false);
      let s = on(plain);
      expect(inDriveSearch(s, rootOf(s))).toBe(true);
      s = produceDraft(s, (d) => setDriveSearch(d, R, "nm", false)).next;
      s = produceDraft(s, (d) => setDriveSearch(d, R, "src", true)).next;
      expect(rootOf(s).search).toBeUndefined();
      s = produceDraft(s, (d) => setDriveSearch(d, R, "nm", true)).next;
      expect(rootOf(s).search).toEqual({ include: ["src/node_modules"] });
      // Back to what the rules give: the entry and the record go.
      s = produceDraft(s, (d) => setDriveSearch(d, R, "nm", false)).next;
      expect(rootOf(s).search).toBeUndefined();
      s = produceDraft(s, (d) => setDriveSearch(d, R, null, false)).next;
      expect((rootOf(s).drive as { search?: boolean }).search).toBeUndefined();
    });
  });
});

describe("roots without a desktop trash", () => {
  const root = (extra: Partial<FileRoot>): FileRoot => ({ id: "r", kind: "personal", label: "R", ...extra });
  it.each([
    ["a USB stick", root({ drive: { volume: "v", kind: "removable", lastSeen: "" } }), "/media/u/STICK", true],
    ["a network drive", root({ drive: { volume: "v", kind: "network", lastSeen: "" } }), "/mnt/net", true],
    ["a fixed drive", root({ drive: { volume: "v", kind: "fixed", lastSeen: "" } }), "/mnt/daten", false],
    ["network storage", root({ storage: { kind: "network", site: "srv", library: "share", path: "", url: "\\\\srv\\share" } }), "/home/u/x", true],
    ["a UNC path", root({}), "\\\\srv\\share\\Firma", true],
    ["a folder in the home", root({}), "/home/u/Firma", false],
  ])("%s", (_, r, path, none) => {
    expect(withoutRecycleBin(r, path)).toBe(none);
  });
});

