import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, FolderCandidate, StorageLocation } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { produceDraft } from "../../core/patches";
import { bucket, baseTree, project, task } from "../shared/testTree";
import { itemKey, storageKey } from "../files/storage";
import { onIntents } from "../../core/intents";
import { readForgetIntents, isForgotten, takeForgotten } from "../files/fileForget";
import { purgeNodes } from "../files/fileTree";
import {
  canMakeProject,
  detectFolders,
  dropBareFolderProjects,
  dropReleasedProjects,
  ensureFolderProject,
  folderKeys,
  folderProjectId,
  linkFolder,
  linkedRoots,
  massVanish,
  moveLinkedFolder,
  projectsOutsideMainStorage,
  putBackProjects,
  releaseFolders,
  suggestTemplate,
  takeOutProjects,
  unlinkFolder,
  unseenVanished,
  vanishProjects,
} from "./folderProjects";

// The start connects the forget marks to committed changes; so do these tests.
onIntents(readForgetIntents);

beforeEach(() => setDomainLanguage("de"));

const MAIN: StorageLocation = { kind: "sharepoint", site: "Projekte", library: "Dokumente", path: "Laufend", url: "https://firma.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente" };

function change<R>(state: AppState, recipe: (d: AppState) => R) {
  return produceDraft(state, recipe);
}

/** A folder project "Altbau" (p-alt) of the main storage with two files, and a project p1 with a task. */
function tree(): AppState {
  const s = baseTree();
  s.setup = { projectsStorage: MAIN };
  s.projects = [project("p1", "Neubau"), project("p-alt", "Altbau", { folderOnly: true })];
  s.buckets = [bucket("b1", "p1", "Offen", "open", 0)];
  s.tasks = [task("t1", "p1", "b1", 0)];
  s.fileRoots = [
    { id: "root:p1", kind: "project", projectId: "p1", label: "Neubau", storage: { ...MAIN, path: "Laufend/Neubau" } },
    { id: "root:p-alt", kind: "project", projectId: "p-alt", label: "Altbau", storage: { ...MAIN, path: "Laufend/Altbau" } },
  ];
  s.files = [
    { id: "f1", rootId: "root:p-alt", parentId: null, name: "Pläne", kind: "folder" },
    { id: "f2", rootId: "root:p-alt", parentId: "f1", name: "EG.dwg", kind: "file", size: 4 },
    { id: "f3", rootId: "root:p1", parentId: null, name: "Angebot.pdf", kind: "file", size: 4 },
  ];
  return s;
}

describe("vanished folders", () => {
  it.each([
    [5, 3, true],
    [5, 2, false],
    [3, 2, true],
    [2, 2, false],
    [4, 2, false],
  ])("massVanish(%i, %i) = %s", (total, missing, mass) => {
    expect(massVanish(total, missing)).toBe(mass);
  });

  it("removes a bare folder project, archives one with tasks", () => {
    const s = tree();
    s.projects[0].folderOnly = true;
    const { next, result } = change(s, (d) => vanishProjects(d, ["p-alt", "p1"], "2026-03-02T09:00:00.000Z"));
    expect(result).toBe(2);
    expect(next.projects.map((p) => p.id)).toEqual(["p1"]);
    expect(next.projects[0]).toMatchObject({ archived: true, vanishedAt: "2026-03-02T09:00:00.000Z" });
    expect(next.fileRoots.map((r) => r.id)).toEqual(["root:p1"]);
    expect(next.files.map((f) => f.id)).toEqual(["f3"]);
    expect(unseenVanished(next).map((p) => p.id)).toEqual(["p1"]);
    // The vanished folder's records are forgotten: the mirror must not trash anything for them.
    expect(["root:p-alt", "f1", "f2"].every(isForgotten)).toBe(true);
    takeForgotten(["root:p-alt", "f1", "f2"]);
  });

  it("drops the bare folder projects that the caller does not keep", () => {
    const { next, result } = change(tree(), (d) => dropBareFolderProjects(d, () => false));
    expect(result).toBe(1);
    expect(next.projects.map((p) => p.id)).toEqual(["p1"]);
    expect(takeForgotten(["root:p-alt", "f1", "f2"])).toEqual(["root:p-alt", "f1", "f2"]);
  });
});

describe("forgetting, not deleting", () => {
  it.each([
    [
      "release",
      (d: AppState) => {
        releaseFolders(d, [storageKey(d.fileRoots[1].storage!)]);
        return dropReleasedProjects(d);
      },
      ["root:p-alt", "f1", "f2"],
    ],
    ["unlink", (d: AppState) => unlinkFolder(d, "root:link"), ["root:link", "f9"]],
    ["take out", (d: AppState) => takeOutProjects(d, ["p1"]), ["root:p1", "f3"]],
  ] as const)("%s marks the records that leave the tree as forgotten", (_name, recipe, gone) => {
    const s = tree();
    s.fileRoots.push({ id: "root:link", kind: "project", projectId: "p1", label: "Fotos", linked: { order: 0 } });
    s.files.push({ id: "f9", rootId: "root:link", parentId: null, name: "IMG_1.jpg", kind: "file" });
    const { next } = change(s, recipe as (d: AppState) => unknown);
    for (const id of gone) {
      expect(next.files.some((f) => f.id === id) || next.fileRoots.some((r) => r.id === id)).toBe(false);
      expect(isForgotten(id)).toBe(true);
    }
    expect(takeForgotten(gone)).toEqual([...gone]);
    expect(gone.some(isForgotten)).toBe(false);
  });

  it("a user's deletion is no forgetting", () => {
    const { next } = change(tree(), (d) => purgeNodes(d, ["f1"]));
    expect(next.files.map((f) => f.id)).toEqual(["f3"]);
    expect(isForgotten("f1") || isForgotten("f2")).toBe(false);
  });

  it("puts taken-out projects back and drops their forget marks", () => {
    const s = tree();
    const out = change(s, (d) => takeOutProjects(d, ["p1", "nope"]));
    expect(out.result.projects.map((p) => p.id)).toEqual(["p1"]);
    expect(out.result.tasks.map((t) => t.id)).toEqual(["t1"]);
    expect(out.next.tasks).toEqual([]);
    const back = change(out.next, (d) => putBackProjects(d, out.result));
    expect(back.next.projects.map((p) => p.id).sort()).toEqual(["p-alt", "p1"]);
    expect(back.next.files.map((f) => f.id).sort()).toEqual(["f1", "f2", "f3"]);
    expect(isForgotten("root:p1") || isForgotten("f3")).toBe(false);
    expect(change(s, (d) => takeOutProjects(d, ["nope"])).next.projects).toHaveLength(2);
  });

  it("releases by any of the project's folder keys", () => {
    const s = tree();
    s.projects[1].graph = { id: "", extra: { driveId: "d1", folderId: "fo1" } };
    expect(folderKeys(s, s.projects[1])).toEqual([itemKey("d1", "fo1"), storageKey(s.fileRoots[1].storage!)]);
    const { next, result } = change(s, (d) => {
      releaseFolders(d, [itemKey("d1", "fo1")]);
      return dropReleasedProjects(d);
    });
    expect(result).toBe(1);
    expect(next.personalSetup!.u1.releasedFolders).toEqual([itemKey("d1", "fo1")]);
    takeForgotten(["root:p-alt", "f1", "f2"]);
  });
});

describe("folder-only projects", () => {
  it("makes one project per folder with its root, and answers it again by id or by its Graph folder", () => {
    const s = tree();
    const folder = { name: "Rathaus", modifiedAt: "2025-05-01T00:00:00.000Z", graph: { folderId: "g-rat", driveId: "d1", parentId: "g-lauf", webUrl: "https://x/Rathaus" } };
    const { next, result } = change(s, (d) => ensureFolderProject(d, MAIN, folder, "2026-03-02T00:00:00.000Z").id);
    const id = folderProjectId(MAIN, "Rathaus");
    expect(result).toBe(id);
    const made = next.projects.find((p) => p.id === id)!;
    expect(made).toMatchObject({ folderOnly: true, number: "", createdAt: "2025-05-01T00:00:00.000Z", ownerId: "", memberIds: [] });
    expect(made.graph).toEqual({ id: "", webUrl: "https://x/Rathaus", extra: { folderId: "g-rat", driveId: "d1", parentId: "g-lauf" } });
    const root = next.fileRoots.find((r) => r.id === `root:${id}`)!;
    expect(root.storage).toMatchObject({ path: "Laufend/Rathaus" });
    expect(root.location).toBe("SharePoint – Projekte › Dokumente › Laufend › Rathaus");
    expect(root.graph).toEqual({ id: "g-rat", webUrl: "https://x/Rathaus", extra: { driveId: "d1" } });
    const again = change(next, (d) => ensureFolderProject(d, MAIN, { ...folder, name: "Rathaus (umbenannt)" }).id);
    expect(again.result).toBe(id);
    expect(again.next.projects).toHaveLength(next.projects.length);
  });

  it("tells why a folder can't become a project", () => {
    const s = tree();
    s.fileRoots.push({ id: "root:company", kind: "company", label: "Firma" });
    s.files.push({ id: "c1", rootId: "root:company", parentId: null, name: "Akquise", kind: "folder" });
    expect(canMakeProject(s, "f1")).toBe("Ordner gehört schon zu einem Projekt");
    expect(canMakeProject(s, "c1")).toBe("Für diese Ablage ist noch kein Ort eingerichtet");
    expect(canMakeProject(s, "f2")).toBe("Nicht gefunden");
    s.fileRoots[2].storage = { ...MAIN, path: "" };
    expect(canMakeProject(s, "c1")).toBeNull();
  });

  it("lists projects outside the main storage", () => {
    const s = tree();
    s.fileRoots[0].storage = { ...MAIN, path: "Archiv/Neubau" };
    expect(projectsOutsideMainStorage(s).map((p) => p.id)).toEqual(["p1"]);
  });
});

describe("candidates", () => {
  const candidate = (id: string, path: string, modifiedAt: string, extra: Partial<FolderCandidate> = {}): FolderCandidate => ({
    id, name: path.split("/").pop()!, storage: { ...MAIN, path }, modifiedAt, modifiedBy: "u2", folders: [{ name: "Pläne", children: [] }, { name: "Fotos", children: [] }], files: [], ...extra,
  });

  it("offers candidates that are no root yet, newest first, with a template suggestion", () => {
    const s = tree();
    s.templates = [{ id: "tpl", name: "Bau", icon: "", version: 1, createdAt: "", createdBy: "", active: true, folders: ["Pläne", "Fotos", "Mails", "Rechnungen"].map((name) => ({ name, children: [] })), buckets: [], tasks: [], variables: [], roles: [], mailDrafts: [] }];
    s.folderCandidates = [
      candidate("c-old", "Laufend/Schule", "2024-01-01T00:00:00.000Z"),
      candidate("c-new", "Laufend/Kita", "2025-01-01T00:00:00.000Z"),
      candidate("c-root", "Laufend/altbau", "2026-01-01T00:00:00.000Z"),
      candidate("c-ign", "Laufend/Halle", "2026-01-01T00:00:00.000Z", { ignored: true }),
    ];
    expect(detectFolders(s).map((d) => [d.candidate.id, d.suggestedTemplateId])).toEqual([["c-new", "tpl"], ["c-old", "tpl"]]);
    expect(detectFolders(s, { includeIgnored: true }).map((d) => d.candidate.id)).toEqual(["c-ign", "c-new", "c-old"]);
    expect(suggestTemplate(s, s.folderCandidates[0].folders)).toEqual({ templateId: "tpl", score: 1 });
  });
});

describe("linked folders", () => {
  it("answers the first root when the same library folder is linked twice, and keeps the order", () => {
    const storage: StorageLocation = { kind: "sharepoint", site: "Fotos", library: "Dokumente", path: "2026", url: "https://firma.sharepoint.com/sites/Fotos/Freigegebene%20Dokumente" };
    let s = tree();
    const a = change(s, (d) => linkFolder(d, "p1", { label: " Fotos ", storage }));
    s = a.next;
    const b = change(s, (d) => linkFolder(d, "p1", { label: "Nochmal", storage: { ...storage, path: "/2026/" } }));
    expect(b.result).toBe(a.result);
    const c = change(b.next, (d) => linkFolder(d, "p1", { device: { id: "dev1", path: "/home/ada/Scans" } }));
    const roots = linkedRoots(c.next, "p1");
    expect(roots.map((r) => [r.label, r.linked!.order])).toEqual([["Fotos", 0], ["Ordner", 1]]);
    expect(roots[1]).toMatchObject({ location: "/home/ada/Scans", localPaths: { dev1: "/home/ada/Scans" } });
    expect(roots[0].id.startsWith("root:p1:link-")).toBe(true);
    const moved = change(c.next, (d) => moveLinkedFolder(d, roots[1].id, -1)).next;
    expect(linkedRoots(moved, "p1").map((r) => r.label)).toEqual(["Ordner", "Fotos"]);
  });
});
