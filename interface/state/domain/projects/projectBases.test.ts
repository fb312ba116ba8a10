import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, StorageLocation } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { stableId } from "../../core/ids";
import { produceDraft } from "../../core/patches";
import { baseTree, project } from "../shared/testTree";
import { onIntents } from "../../core/intents";
import { readForgetIntents, isForgotten, takeForgotten } from "../files/fileForget";
import {
  addProjectBase,
  chooseMainStorage,
  detectDepth,
  dropBaseProjects,
  folderLevels,
  moveProjectBase,
  networkStorage,
  projectBases,
  projectDepth,
  removeProjectBase,
  setMainStorage,
  setProjectDepth,
  storageChoices,
  syncProjectGroups,
  updateProjectBase,
  type StorageFolder,
} from "./projectBases";

// The start connects the forget marks to committed changes; so do these tests.
onIntents(readForgetIntents);

beforeEach(() => setDomainLanguage("de"));

const LIB = "https://firma.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente";
const MAIN: StorageLocation = { kind: "sharepoint", site: "Projekte", library: "Dokumente", path: "Laufend", url: LIB };

function tree(): AppState {
  const s = baseTree();
  s.setup = { projectsStorage: MAIN };
  return s;
}

let n = 0;
function folder(name: string, children: StorageFolder[] = [], files = 0): StorageFolder {
  n += 1;
  return { id: `g${n}-${name}`, name, children, files, webUrl: `https://x/${name}` };
}

describe("network storage", () => {
  it.each([
    ["\\\\nas\\projekte\\laufend\\2026\\", { site: "nas", library: "projekte", path: "laufend/2026" }],
    ["//nas/projekte", { site: "nas", library: "projekte", path: "" }],
    ["\\\\nas\\projekte\\", { site: "nas", library: "projekte", path: "" }],
    ["/mnt/nas/Projekte", { site: "mnt/nas", library: "Projekte", path: "" }],
    ["Z:\\Projekte", { site: "Z:", library: "Projekte", path: "" }],
    ["/Projekte", { site: "/", library: "Projekte", path: "" }],
  ])("networkStorage(%j)", (text, fields) => {
    expect(networkStorage(text)).toEqual({ kind: "network", url: text, ...fields });
  });
});

describe("project depth", () => {
  it("detects years holding many different projects as one level of groups", () => {
    const projectFolders = (year: string) =>
      ["Rathaus", "Schule", "Kita", "Halle"].map((p) => folder(`${p} ${year}`, [folder("Pläne", [], 2), folder("Fotos", [], 3)]));
    const tree = [folder("2025", projectFolders("2025")), folder("2024", projectFolders("2024")), folder(".trash", [folder("x")])];
    expect(detectDepth(tree)).toEqual({ depth: 1, example: ["2024", "Halle 2024"] });
    const levels = folderLevels(tree, 1);
    expect(levels.groups.map((g) => g.path)).toEqual([["2025"], ["2024"]]);
    expect(levels.projects).toHaveLength(8);
    expect(levels.projects[0]).toMatchObject({ parentId: tree[0].id, path: ["2025", "Rathaus 2025"] });
  });

  it.each([
    ["project folders at the top", () => [folder("Rathaus", [folder("Pläne"), folder("Fotos")]), folder("Schule", [folder("Pläne"), folder("Fotos")])]],
    ["folders holding files", () => [folder("2025", [folder("A"), folder("B")], 1), folder("2024", [folder("C"), folder("D")], 1)]],
    ["a single child", () => [folder("2025", [folder("A")])]],
  ])("finds no groups for %s", (_name, make) => {
    expect(detectDepth(make())).toEqual({ depth: 0 });
  });

  it("stores the depth clamped, and removes it at 0", () => {
    const s = tree();
    setProjectDepth(s, 7);
    expect(projectDepth(s)).toBe(3);
    setProjectDepth(s, 0);
    expect(s.setup!.projectDepth).toBeUndefined();
    s.setup!.projectDepth = "2" as unknown as number;
    expect(projectDepth(s)).toBe(0);
  });

  it("makes the group folders project groups, keeping the groups of other bases", () => {
    const s = tree();
    s.projectGroups = [{ id: "other", name: "X", parentId: null, order: 0, storage: MAIN, baseId: "pb-1" }];
    const region = folder("Süd", [folder("2025", [folder("Rathaus")]), folder("2024", [folder("Kita")])]);
    const { groups } = folderLevels([region], 2);
    const ids = syncProjectGroups(s, MAIN, groups, () => false, "drive-1");
    const mine = s.projectGroups!.filter((g) => !g.baseId);
    expect(mine.map((g) => [g.name, g.order, g.parentId, g.storage.path])).toEqual([
      ["Süd", 0, null, "Laufend/Süd"],
      ["2025", 1, stableId("pg", region.id), "Laufend/Süd/2025"],
      ["2024", 0, stableId("pg", region.id), "Laufend/Süd/2024"],
    ]);
    expect(mine[0].graph).toEqual({ id: region.id, webUrl: "https://x/Süd", extra: { driveId: "drive-1" } });
    expect(ids.get(region.id)).toBe(stableId("pg", region.id));
    expect(s.projectGroups!.some((g) => g.id === "other")).toBe(true);

    const local = tree();
    syncProjectGroups(local, MAIN, groups);
    expect(local.projectGroups![0].id).toBe(stableId("gl", `${LIB.toLowerCase()}|Laufend/Süd`));
    syncProjectGroups(local, MAIN, []);
    expect(local.projectGroups).toBeUndefined();
  });
});

describe("main storage", () => {
  it("offers four default libraries without Microsoft 365, the current one first", () => {
    const s = tree();
    s.company.teamName = "Team Nord";
    s.setup!.projectsStorage = { ...MAIN, url: "https://firma.sharepoint.com/sites/Alt/Dokumente" };
    expect(storageChoices(s).map((c) => [c.site, c.library])).toEqual([
      ["Projekte", "Dokumente"],
      ["Projekte", "Dokumente"],
      ["Unternehmen", "Dokumente"],
      ["Team Nord", "Dokumente"],
      ["Projekte", "Archiv"],
    ]);
    expect(storageChoices(s)[0].url).toBe("https://firma.sharepoint.com/sites/Alt/Dokumente");
  });

  it("offers the joined teams' libraries when signed in", () => {
    const s = tree();
    s.signedIn = true;
    s.graph = { joinedTeams: [{ name: "Bau", driveUrl: "https://firma.sharepoint.com/sites/Bau/Shared%20Documents", driveName: "" }, { name: "Leer", driveUrl: "", driveName: "" }] };
    expect(storageChoices(s)).toEqual([{ kind: "sharepoint", site: "Bau", library: "Dokumente", path: "", url: "https://firma.sharepoint.com/sites/Bau/Shared%20Documents" }]);
    s.setup!.completedAt = "2026-01-01T00:00:00.000Z";
    expect(storageChoices(s).map((c) => c.site)).toEqual(["Projekte", "Bau"]);
  });

  it("keeps the folder when the same library is chosen again, and derives the company root", () => {
    const s = tree();
    s.setup!.completedAt = "2026-01-01T00:00:00.000Z";
    chooseMainStorage(s, { ...MAIN, path: "" });
    expect(s.setup!.projectsStorage!.path).toBe("Laufend");
    expect(s.fileRoots.find((r) => r.id === "root:company")?.storageFrom).toBe("main");
    setMainStorage(s, { ...MAIN, path: "/Neu/" });
    expect(s.setup!.projectsStorage!.path).toBe("Neu");
  });
});

describe("project bases", () => {
  const OWN: StorageLocation = { kind: "onedrive", site: "Ada", library: "Dokumente", path: "Privat/Projekte", url: "https://firma-my.sharepoint.com/personal/ada_firma_de/Documents" };

  it("lists the company base and mine", () => {
    const s = tree();
    setProjectDepth(s, 1);
    const added = addProjectBase(s, { storage: OWN, name: " ", depth: 9 });
    expect(added).toEqual({ id: stableId("pb", `${OWN.url.toLowerCase()}|Privat/Projekte`) });
    expect(projectBases(s).map((b) => [b.id, b.name, b.depth, b.scope])).toEqual([
      ["base:company", "Laufend", 1, "company"],
      [(added as { id: string }).id, "Projekte", 3, "personal"],
    ]);
  });

  it.each([
    ["inside the main storage", { ...MAIN, path: "Laufend/2026" }, "Laufend"],
    ["above the main storage", { ...MAIN, path: "" }, "Laufend"],
  ])("refuses a base %s", (_name, storage, name) => {
    expect(addProjectBase(tree(), { storage })).toEqual({ problem: `Liegt in bzw. über dem Projekt-Überordner „${name}“ – sonst wären Ordner doppelt Projekte` });
  });

  it("edits, moves and removes my bases", () => {
    const s = tree();
    const a = (addProjectBase(s, { storage: OWN, name: "Privat" }) as { id: string }).id;
    const b = (addProjectBase(s, { storage: { ...OWN, path: "Verein" }, name: "Verein" }) as { id: string }).id;
    expect(updateProjectBase(s, "nope", { name: "x" })).toBe("Nicht gefunden");
    expect(updateProjectBase(s, a, { name: "  " })).toBe("Bezeichnung fehlt");
    expect(updateProjectBase(s, a, { name: " Eigen ", depth: 2 })).toBeNull();
    moveProjectBase(s, a, 1);
    moveProjectBase(s, a, 1);
    expect(projectBases(s).slice(1).map((x) => [x.name, x.depth])).toEqual([["Verein", 0], ["Eigen", 2]]);
    removeProjectBase(s, a);
    removeProjectBase(s, b);
    expect(s.personalSetup!.u1.projectFolders).toBeUndefined();
  });

  it("drops a base's projects and groups, forgetting their folders", () => {
    const s = tree();
    s.projects = [project("p1", "Mein", { baseId: "pb-x" }), project("p2", "Firma")];
    s.fileRoots = [{ id: "root:p1", kind: "project", projectId: "p1", label: "Mein" }];
    s.files = [{ id: "f1", rootId: "root:p1", parentId: null, name: "a.txt", kind: "file" }];
    s.projectGroups = [{ id: "g1", name: "G", parentId: null, order: 0, storage: OWN, baseId: "pb-x" }];
    const { next, result } = produceDraft(s, (d) => dropBaseProjects(d, "pb-x"));
    expect(result).toBe(1);
    expect(next.projects.map((p) => p.id)).toEqual(["p2"]);
    expect(next.projectGroups).toBeUndefined();
    expect(next.files).toEqual([]);
    expect(isForgotten("f1") && isForgotten("root:p1")).toBe(true);
    takeForgotten(["f1", "root:p1"]);
    expect(produceDraft(next, (d) => dropBaseProjects(d, "pb-none")).result).toBe(0);
  });
});
