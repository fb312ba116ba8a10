import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AppState, FileNode } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { produceDraft } from "../../core/patches";
import { registerCommitted } from "../../core/indexes";
import { baseTree, mail, project } from "../shared/testTree";
import {
  canTransfer,
  categoryOf,
  childrenOf,
  createFile,
  createFolder,
  createShare,
  displayPath,
  downloadsCount,
  duplicateNodes,
  emptyTrash,
  findConflicts,
  mimeFor,
  openDownloads,
  purgeNodes,
  renameNode,
  resolvePath,
  resolveTarget,
  restoreNodes,
  restoreVersion,
  saveText,
  setMountRegistry,
  shareUrl,
  sortNodes,
  splitName,
  transferNodes,
  removedBetween,
  trashNodes,
  typeLabel,
  uniqueName,
  validateName,
  versionList,
} from "./fileTree";

beforeEach(() => setDomainLanguage("de"));
afterEach(() => setMountRegistry({}));

function node(id: string, name: string, parentId: string | null, extra: Partial<FileNode> = {}): FileNode {
  return {
    id, rootId: "root:p1", parentId, name, kind: name.includes(".") ? "file" : "folder",
    size: 10, createdAt: "2026-01-01T00:00:00.000Z", modifiedAt: "2026-01-01T00:00:00.000Z", modifiedBy: "u2", ...extra,
  };
}

/** Project P1 "Neubau" with Pläne/Plan.pdf, Pläne/Alt/, Eingang/ and a second project root. */
function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Neubau", { number: "2026-01" }), project("p2", "Umbau", { number: "2026-02" })];
  s.fileRoots = [
    { id: "root:p1", kind: "project", projectId: "p1", label: "Neubau" },
    { id: "root:p2", kind: "project", projectId: "p2", label: "Umbau" },
  ];
  s.files = [
    node("plaene", "Pläne", null),
    node("plan", "Plan.pdf", "plaene", { mime: "application/pdf", content: { type: "blob", key: "blob-plan" } }),
    node("alt", "Alt", "plaene"),
    node("eingang", "Eingang", null),
  ];
  return s;
}

/** Runs a change the way the store does: on a draft, answering the next tree and the result. */
function change<R>(state: AppState, recipe: (draft: AppState) => R): { next: AppState; result: R } {
  return produceDraft(state, recipe);
}

const names = (s: AppState, rootId: string, parentId: string | null) => childrenOf(s, rootId, parentId).map((n) => n.name).sort();

describe("copy and move", () => {
  it("copies a file into its own folder under numbered copy names", () => {
    let s = tree();
    const made: string[] = [];
    for (let i = 0; i < 2; i++) {
      const { next, result } = change(s, (d) => transferNodes(d, ["plan"], { rootId: "root:p1", parentId: "plaene" }, "copy"));
      s = next;
      made.push(...result.map((id) => s.files.find((f) => f.id === id)!.name));
    }
    expect(made).toEqual(["Plan - Kopie.pdf", "Plan - Kopie (2).pdf"]);
    const copy = s.files.find((f) => f.name === "Plan - Kopie.pdf")!;
    expect(copy.id).not.toBe("plan");
    expect(copy.content).toEqual({ type: "blob", key: "blob-plan" });
  });

  it.each([
    ["de", "Plan.pdf", false, "Plan - Kopie.pdf"],
    ["de", "Pläne", true, "Pläne - Kopie"],
    ["de", "archiv.tar.gz", false, "archiv.tar - Kopie.gz"],
    ["en", "Plan.pdf", false, "Plan - Copy.pdf"],
  ] as const)("copy name in %s of %s", (lang, name, folder, expected) => {
    setDomainLanguage(lang);
    expect(uniqueName(tree(), "root:p1", "eingang", name, { copy: true, folder })).toBe(expected);
  });

  it("moving a folder into its own sub-folder changes nothing", () => {
    const s = tree();
    const { next, result } = change(s, (d) => transferNodes(d, ["plaene"], { rootId: "root:p1", parentId: "alt" }, "move"));
    expect(result).toEqual([]);
    expect(next.files).toEqual(s.files);
    expect(canTransfer(s, ["plaene"], { rootId: "root:p1", parentId: "alt" }, "move")).toBe(false);
    expect(canTransfer(s, ["plaene"], { rootId: "root:p1", parentId: "plaene" }, "copy")).toBe(false);
  });

  it("a move into the item's own folder answers it and changes nothing", () => {
    const s = tree();
    const { next, result } = change(s, (d) => transferNodes(d, ["plan"], { rootId: "root:p1", parentId: "plaene" }, "move"));
    expect(result).toEqual(["plan"]);
    expect(next.files).toEqual(s.files);
    expect(canTransfer(s, ["plan"], { rootId: "root:p1", parentId: "plaene" }, "move")).toBe(false);
  });

  it("moves a folder with its subtree into another root", () => {
    const { next } = change(tree(), (d) => transferNodes(d, ["plaene"], { rootId: "root:p2", parentId: null }, "move"));
    expect(next.files.filter((f) => f.rootId === "root:p2").map((f) => f.id).sort()).toEqual(["alt", "plaene", "plan"]);
    expect(names(next, "root:p2", null)).toEqual(["Pläne"]);
    expect(names(next, "root:p1", null)).toEqual(["Eingang"]);
  });

  it("copies a folder deeply with new ids, without trash, favourite, shares or Microsoft 365 identity", () => {
    const s = tree();
    const plan = s.files.find((f) => f.id === "plan")!;
    plan.favorite = true;
    plan.graph = { id: "graph-plan", webUrl: "https://x/Plan.pdf" };
    plan.shares = [{ id: "sh1", scope: "org", edit: false, createdAt: "", createdBy: "u1", peopleIds: [] }];
    const { next, result } = change(s, (d) => transferNodes(d, ["plaene"], { rootId: "root:p2", parentId: null }, "copy"));
    const top = next.files.find((f) => f.id === result[0])!;
    const below = next.files.filter((f) => f.parentId === top.id);
    expect(below.map((f) => f.name).sort()).toEqual(["Alt", "Plan.pdf"]);
    const planCopy = below.find((f) => f.name === "Plan.pdf")!;
    expect(planCopy.rootId).toBe("root:p2");
    expect(planCopy.favorite).toBeUndefined();
    expect(planCopy.graph).toBeUndefined();
    expect(planCopy.shares).toBeUndefined();
    expect(next.files.filter((f) => f.id === "plan")).toHaveLength(1);
  });

  it.each([
    ["keep-both", ["Plan.pdf", "plan (2).PDF"], false],
    ["skip", ["Plan.pdf"], false],
    ["replace", ["Plan.pdf"], true],
  ] as const)("a name clash with %s", (choice, expected, oldTrashed) => {
    const s = tree();
    s.files.push(node("other", "plan.PDF", "eingang", { content: { type: "blob", key: "blob-other" } }));
    expect(findConflicts(s, ["other"], { rootId: "root:p1", parentId: "plaene" }).map((c) => c.existing.id)).toEqual(["plan"]);
    const { next } = change(s, (d) => transferNodes(d, ["other"], { rootId: "root:p1", parentId: "plaene" }, "copy", choice));
    expect(names(next, "root:p1", "plaene").filter((n) => n.toLowerCase().startsWith("plan"))).toEqual(
      choice === "replace" ? ["plan.PDF"] : [...expected],
    );
    expect(!!next.files.find((f) => f.id === "plan")!.trashedAt).toBe(oldTrashed);
  });

  it("replacing a folder with a folder merges them and removes the moved source", () => {
    const s = tree();
    s.files.push(node("p2plaene", "pläne", null, { rootId: "root:p2" }), node("neu", "Neu.dwg", "p2plaene", { rootId: "root:p2" }));
    const { next, result } = change(s, (d) => transferNodes(d, ["p2plaene"], { rootId: "root:p1", parentId: null }, "move", "replace"));
    expect(result).toEqual(["plaene"]);
    expect(names(next, "root:p1", "plaene")).toEqual(["Alt", "Neu.dwg", "Plan.pdf"]);
    expect(next.files.some((f) => f.id === "p2plaene")).toBe(false);
    expect(next.files.find((f) => f.id === "neu")!.rootId).toBe("root:p1");
    // What the change took away is the merged source alone: the moved file and the kept folder stay.
    expect(removedBetween(s, next)).toEqual(["p2plaene"]);
  });

  it("duplicates beside the original", () => {
    const { next, result } = change(tree(), (d) => duplicateNodes(d, ["plan", "eingang", "plaene"]));
    // The file lies inside the selected folder, so only the folders are copied (the file with its folder).
    expect(result.map((id) => next.files.find((f) => f.id === id)!.name)).toEqual(["Eingang - Kopie", "Pläne - Kopie"]);
    expect(names(next, "root:p1", result[1])).toEqual(["Alt", "Plan.pdf"]);
  });
});

describe("names", () => {
  it.each([
    ["", "Der Name darf nicht leer sein."],
    ["   ", "Der Name darf nicht leer sein."],
    ["a/b", "Ein Name darf keines dieser Zeichen enthalten: \\ / : * ? \" < > |"],
    ["Plan?.pdf", "Ein Name darf keines dieser Zeichen enthalten: \\ / : * ? \" < > |"],
    ["...", "Ungültiger Name."],
    ["x".repeat(201), "Der Name ist zu lang."],
    ["x".repeat(200), null],
    [".bashrc", null],
    ["Plan.pdf", null],
  ])("validateName(%j)", (name, problem) => {
    expect(validateName(name)).toBe(problem);
  });

  it.each([
    [".bashrc", ".bashrc", ""],
    ["Plan.pdf", "Plan", ".pdf"],
    ["a.b.c", "a.b", ".c"],
    ["README", "README", ""],
  ])("splitName(%j)", (name, stem, ext) => {
    expect(splitName(name)).toEqual({ stem, ext });
  });

  it("renames with the clash rule ignoring case and a new mime for a new extension", () => {
    const s = tree();
    s.files.push(node("notes", "Notes.txt", "plaene"));
    expect(change(s, (d) => renameNode(d, "notes", " plan.PDF ")).result).toBe("„plan.PDF“ existiert in diesem Ordner bereits.");
    expect(change(s, (d) => renameNode(d, "gone", "x")).result).toBe("Element nicht gefunden.");
    const { next, result } = change(s, (d) => renameNode(d, "notes", "Notes.md"));
    expect(result).toBeNull();
    expect(next.files.find((f) => f.id === "notes")!.mime).toBe("text/markdown");
    expect(change(s, (d) => renameNode(d, "plan", "PLAN.pdf")).next.files.find((f) => f.id === "plan")!.name).toBe("PLAN.pdf");
  });

  it.each([
    ["Plan.pdf", "pdf", "PDF-Dokument", "application/pdf"],
    ["Foto.JPG", "image", "JPEG-Bild", "image/jpeg"],
    ["Scan.las", "points", "LAS-Punktwolke", "application/octet-stream"],
    ["Grundriss.dxf", "cad", "DXF-Zeichnung", "image/vnd.dxf"],
    ["Daten.json", "code", "JSON-Datei", "application/json"],
    ["Bericht.docx", "doc", "Microsoft Word-Dokument", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
    ["Modell.ifc", "other", "IFC-Datei", "application/octet-stream"],
    ["Makefile", "other", "Datei", "application/octet-stream"],
  ])("%s is %s, %s, %s", (name, category, label, mime) => {
    const n = { name, kind: "file" as const };
    expect(categoryOf(n)).toBe(category);
    expect(typeLabel(n)).toBe(label);
    expect(mimeFor(name)).toBe(mime);
  });

  it("sorts folders first, then numerically by name", () => {
    const s = tree();
    const list = [node("a", "Plan 10.pdf", null), node("b", "Plan 9.pdf", null), node("c", "Zeta", null), node("d", "alpha", null)];
    expect(sortNodes(s, list, "name").map((n) => n.name)).toEqual(["alpha", "Zeta", "Plan 9.pdf", "Plan 10.pdf"]);
    expect(sortNodes(s, list, "name", -1).map((n) => n.name)).toEqual(["Zeta", "alpha", "Plan 10.pdf", "Plan 9.pdf"]);
  });
});

describe("trash, restore and purge", () => {
  it("restoring a file whose folder is gone puts it at the root's top under a free name", () => {
    let s = tree();
    s.files.push(node("plan-top", "Plan.pdf", null));
    s = change(s, (d) => trashNodes(d, ["plan"])).next;
    expect(s.files.find((f) => f.id === "plan")!.trashedAt).toBeTruthy();
    s.files = s.files.filter((f) => f.id !== "plaene" && f.id !== "alt");
    const { next } = change(s, (d) => restoreNodes(d, ["plan"]));
    const back = next.files.find((f) => f.id === "plan")!;
    expect(back.parentId).toBeNull();
    expect(back.trashedAt).toBeUndefined();
    expect(back.name).toBe("Plan (2).pdf");
  });

  it("restoring a file whose folder is still in the trash brings it to the top", () => {
    let s = change(tree(), (d) => trashNodes(d, ["plan"])).next;
    s = change(s, (d) => trashNodes(d, ["plaene"])).next;
    const { next } = change(s, (d) => restoreNodes(d, ["plan"]));
    expect(next.files.find((f) => f.id === "plan")).toMatchObject({ parentId: null, name: "Plan.pdf" });
    expect(next.files.find((f) => f.id === "plaene")!.trashedAt).toBeTruthy();
  });

  it("trashes only the topmost of a selected subtree", () => {
    const { next } = change(tree(), (d) => trashNodes(d, ["plaene", "plan"]));
    expect(next.files.filter((f) => f.trashedAt).map((f) => f.id)).toEqual(["plaene"]);
    expect(names(next, "root:p1", null)).toEqual(["Eingang"]);
  });

  it("purging reports only the blobs nothing else uses", () => {
    const s = tree();
    s.files.push(node("scan", "Scan.pdf", "eingang", { content: { type: "blob", key: "blob-scan" } }));
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", attachments: [{ id: "a1", name: "Plan.pdf", mime: "application/pdf", size: 1, content: { type: "blob", key: "blob-plan" } }] })];
    const { next, result } = change(s, (d) => purgeNodes(d, ["plaene", "scan"]));
    expect(result).toEqual(["blob-scan"]);
    expect(next.files.map((f) => f.id)).toEqual(["eingang"]);
  });

  it("empties the trash of a root", () => {
    const s = change(tree(), (d) => trashNodes(d, ["alt", "eingang"])).next;
    s.files.find((f) => f.id === "alt")!.content = { type: "blob", key: "k-alt" };
    const { next, result } = change(s, (d) => emptyTrash(d, ["root:p1"]));
    expect(result).toEqual(["k-alt"]);
    expect(next.files.map((f) => f.id).sort()).toEqual(["plaene", "plan"]);
  });
});

describe("lookups", () => {
  it("answers the same children from the index of a committed tree and by scanning a draft", () => {
    const s = tree();
    s.files.push(node("orphan", "Verwaist.txt", "missing-folder"), node("gone", "Weg.txt", null, { trashedAt: "2026-01-02T00:00:00.000Z" }));
    const scanned = change(s, (d) => childrenOf(d, "root:p1", null).map((n) => n.id)).result;
    registerCommitted(s);
    expect(childrenOf(s, "root:p1", null).map((n) => n.id)).toEqual(scanned);
    expect(scanned).toEqual(["plaene", "eingang", "orphan"]);
  });

  it("resolves typed paths by root label or project name, ignoring case", () => {
    const s = tree();
    expect(resolvePath(s, s.fileRoots, "root:p2", "neubau\\pläne/ALT")).toEqual({ rootId: "root:p1", parentId: "alt" });
    expect(resolvePath(s, s.fileRoots, "root:p1", "Pläne › Alt")).toEqual({ rootId: "root:p1", parentId: "alt" });
    expect(resolvePath(s, s.fileRoots, "root:p1", "Pläne/Neu")).toBeNull();
    expect(displayPath(s, s.files.find((f) => f.id === "plan")!)).toBe("Neubau\\Pläne\\Plan.pdf");
  });

  it("follows a mounted root: children, targets and new folders land in the inner root", () => {
    const s = tree();
    s.fileRoots.push({ id: "root:company", kind: "company", label: "Firma" });
    s.files.push(node("projekte", "Projekte", null, { rootId: "root:company" }), node("neubau-dir", "Neubau", "projekte", { rootId: "root:company" }));
    setMountRegistry({ "root:company": { "Projekte/Neubau": "root:p1" } });
    expect(names(s, "root:company", "neubau-dir")).toEqual(["Eingang", "Pläne"]);
    expect(resolveTarget(s, { rootId: "root:company", parentId: "neubau-dir" })).toEqual({ rootId: "root:p1", parentId: null });
    const { next, result } = change(s, (d) => createFolder(d, "root:company", "neubau-dir", "eingang"));
    const made = next.files.find((f) => f.id === result)!;
    expect(made).toMatchObject({ rootId: "root:p1", parentId: null, name: "eingang (2)" });
  });
});

describe("contents, versions and shares", () => {
  it("keeps the old content as a version and numbers the versions newest first", () => {
    let s = tree();
    s.files.push(node("t", "Notiz.txt", null, { content: { type: "text", text: "eins" }, size: 4 }));
    s = change(s, (d) => saveText(d, "t", "zwei")).next;
    s = change(s, (d) => saveText(d, "t", "drei!")).next;
    const t = s.files.find((f) => f.id === "t")!;
    expect(t.size).toBe(5);
    expect(versionList(t).map((v) => [v.number, v.current, v.size])).toEqual([["3.0", true, 5], ["2.0", false, 4], ["1.0", false, 4]]);
    const first = t.versions![0].id;
    s = change(s, (d) => restoreVersion(d, "t", first, "2026-05-01T00:00:00.000Z")).next;
    const back = s.files.find((f) => f.id === "t")!;
    expect(back.content).toEqual({ type: "text", text: "eins" });
    expect(back.versions).toHaveLength(3);
  });

  it("creates a file with mime and size from its name and text", () => {
    const { next, result } = change(tree(), (d) => createFile(d, { rootId: "root:p1", parentId: "plaene", name: "plan.pdf", content: { type: "text", text: "äb" } }));
    expect(next.files.find((f) => f.id === result)).toMatchObject({ name: "plan (2).pdf", mime: "application/pdf", size: 3 });
  });

  it("answers an identical share instead of a second one, and links to it", () => {
    const s = tree();
    const a = change(s, (d) => createShare(d, "plan", { scope: "people", edit: true, peopleIds: ["u2", "u1"] }));
    const again = change(a.next, (d) => createShare(d, "plan", { scope: "people", edit: true, peopleIds: ["u1", "u2"] }));
    expect(again.result!.id).toBe(a.result!.id);
    expect(change(s, (d) => createShare(d, "plan", { scope: "people", edit: false, peopleIds: ["nobody"] })).result).toBeUndefined();
    const plan = a.next.files.find((f) => f.id === "plan")!;
    expect(shareUrl(a.next, plan, a.result!)).toBe(
      `https://firma.sharepoint.com/sites/Projekte/Freigegebene%20Dokumente/Neubau/Pl%C3%A4ne/Plan.pdf?share=${a.result!.id}&e=edit`,
    );
  });
});

describe("downloads", () => {
  function withDownloads(): AppState {
    const s = tree();
    s.fileRoots.push({ id: "dl", kind: "personal", ownerId: "u1", label: "Downloads", extra: { order: 0, preset: "downloads" } });
    const at = (t: string) => ({ rootId: "dl", createdAt: t, modifiedAt: t });
    s.files.push(
      node("d1", "Angebot.pdf", null, at("2026-03-01T10:00:00.000Z")),
      node("d2", "Treiber.exe.crdownload", null, at("2026-03-01T10:00:00.000Z")),
      node("d3", ".versteckt", null, at("2026-03-01T10:00:00.000Z")),
      node("d4", "Alt.pdf", null, at("2025-12-01T10:00:00.000Z")),
      node("d5", "Erledigt.pdf", null, at("2026-03-01T10:00:00.000Z")),
      node("d6", "Wieder.pdf", null, at("2026-03-05T10:00:00.000Z")),
    );
    s.personalSetup = {
      u1: { since: "2026-01-01T00:00:00.000Z", downloads: { done: { "erledigt.pdf": "2026-03-02T00:00:00.000Z", "wieder.pdf": "2026-03-02T00:00:00.000Z" } } },
    };
    return s;
  }

  it("counts finished, visible, new items not marked done", () => {
    const s = withDownloads();
    expect(openDownloads(s).map((n) => n.id)).toEqual(["d1", "d6"]);
    expect(downloadsCount(s)).toBe(2);
    s.personalSetup!.u1.downloads!.count = "off";
    expect(downloadsCount(s)).toBe(0);
  });
});
