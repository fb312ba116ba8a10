import { describe, expect, it } from "vitest";
import type { AppState, FileNode, FileRoot } from "../../core/records";
import { emptyState } from "../../core/records";
import { produceDraft } from "../../core/patches";
import {
  containsRoot,
  ensureDevice,
  localKey,
  localRoots,
  mergeScan,
  numberedFileName,
  parseLocalKey,
  planOps,
  storageLocalPath,
  type PlanOptions,
  type ScanEntry,
} from "./mirrorPlan";

const ROOT = "/home/u/Firma";

function folder(id: string, name: string, parentId: string | null = null, extra: Partial<FileNode> = {}): FileNode {
  return { id, rootId: "root:company", parentId, name, kind: "folder", ...extra };
}
function file(id: string, name: string, parentId: string | null = null, extra: Partial<FileNode> = {}): FileNode {
  return { id, rootId: "root:company", parentId, name, kind: "file", size: 3, content: { type: "blob", key: localKey(id, 3, 1000) }, ...extra };
}
function tree(files: FileNode[]): AppState {
  return { ...emptyState(), me: "u1", files };
}
function opts(extra: Partial<PlanOptions> = {}): PlanOptions {
  return { roots: new Map([["root:company", ROOT]]), sep: "/", trashed: new Map(), source: "mutate", appCreated: new Set(), protect: [], ...extra };
}
const brief = (s: AppState, n: AppState, o = opts()) =>
  planOps(s, n, o).ops.map((op) => {
    const { node: _node, ...rest } = op as { node?: unknown } & Record<string, unknown>;
    return rest;
  });

describe("planOps", () => {
  const base = [folder("a", "A"), file("a1", "x.txt", "a"), file("a2", "y.txt", "a"), file("a3", "z.txt", "a"), file("b", "b.txt")];
  const cases: { name: string; next: FileNode[]; want: unknown[]; o?: Partial<PlanOptions> }[] = [
    { name: "renaming a file is one move", next: base.map((f) => (f.id === "b" ? { ...f, name: "c.txt" } : f)), want: [{ op: "move", id: "b", from: `${ROOT}/b.txt`, to: `${ROOT}/c.txt` }] },
    {
      name: "renaming a folder moves only the folder",
      next: base.map((f) => (f.id === "a" ? { ...f, name: "B" } : f)),
      want: [{ op: "move", id: "a", from: `${ROOT}/A`, to: `${ROOT}/B` }],
    },
    {
      name: "deleting a folder with three files is one trash with the files as members",
      next: base.map((f) => (f.id === "a" ? { ...f, trashedAt: "2026-01-01T00:00:00Z" } : f)),
      want: [{ op: "trash", id: "a", path: `${ROOT}/A`, members: ["a1", "a2", "a3"] }],
    },
    {
      name: "children moved into a new folder, old folder deleted: mkdir, moves, then trash",
      next: [
        { ...base[0], trashedAt: "2026-01-01T00:00:00Z" },
        folder("n", "Neu"),
        ...base.slice(1, 4).map((f) => ({ ...f, parentId: "n" })),
        base[4],
      ],
      want: [
        { op: "mkdir", id: "n", path: `${ROOT}/Neu` },
        { op: "move", id: "a1", from: `${ROOT}/A/x.txt`, to: `${ROOT}/Neu/x.txt` },
        { op: "move", id: "a2", from: `${ROOT}/A/y.txt`, to: `${ROOT}/Neu/y.txt` },
        { op: "move", id: "a3", from: `${ROOT}/A/z.txt`, to: `${ROOT}/Neu/z.txt` },
        { op: "trash", id: "a", path: `${ROOT}/A`, members: [] },
      ],
    },
    {
      name: "a copy of a live node's local content is a host copy",
      next: [...base, file("c", "b (2).txt", null, { content: { type: "blob", key: localKey("b", 3, 1000) } })],
      want: [{ op: "copy", id: "c", from: `${ROOT}/b.txt`, to: `${ROOT}/b (2).txt` }],
    },
    { name: "a node with its own local key writes nothing", next: [...base, file("d", "d.txt")], want: [] },
    {
      name: "restoring from the desktop trash restores, members get no steps of their own",
      next: base,
      o: { trashed: new Map([["a", ["a1", "a2", "a3"]]]) },
      want: [{ op: "restore", id: "a", to: `${ROOT}/A` }],
    },
    {
      name: "new text content is created",
      next: [...base, { id: "t", rootId: "root:company", parentId: "a", name: "n.txt", kind: "file", content: { type: "text", text: "hi" } }],
      want: [{ op: "create", id: "t", path: `${ROOT}/A/n.txt` }],
    },
    {
      name: "changed content of a file is a write",
      next: base.map((f) => (f.id === "b" ? { ...f, content: { type: "text", text: "neu" } } : f)),
      want: [{ op: "write", id: "b", path: `${ROOT}/b.txt` }],
    },
    {
      name: "a vanished record without the user deleting it is not carried to disk",
      next: base.filter((f) => f.id !== "b"),
      o: { source: "undo" },
      want: [],
    },
    {
      name: "a forgotten record is never trashed, also on a user change",
      next: base.filter((f) => f.id !== "b"),
      o: { forgotten: (id) => id === "b" },
      want: [],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const prev = c.o?.trashed ? tree(base.map((f) => (f.id === "a" ? { ...f, trashedAt: "2026-01-01T00:00:00Z" } : f))) : tree(base);
      expect(brief(prev, tree(c.next), opts(c.o))).toEqual(c.want);
    });
  }

  it("a node trashed and then removed from the state is purged, unless it was forgotten", () => {
    const prev = tree(base.map((f) => (f.id === "b" ? { ...f, trashedAt: "2026-01-01T00:00:00Z" } : f)));
    const next = tree(base.filter((f) => f.id !== "b"));
    const trashed = new Map([["b", []]]);
    expect(brief(prev, next, opts({ trashed }))).toEqual([{ op: "purge", id: "b" }]);
    expect(brief(prev, next, opts({ trashed, forgotten: (_id, root) => root === "root:company" }))).toEqual([]);
  });

  it("never trashes a root folder, a folder holding a root, or a synced-library folder", () => {
    const files = [folder("p", "Projekte"), folder("p1", "P1", "p"), folder("od", "OneDrive")];
    const prev = tree(files);
    const next = tree(files.map((f) => ({ ...f, trashedAt: "2026-01-01T00:00:00Z" })));
    const roots = new Map([
      ["root:company", ROOT],
      ["root:p1", `${ROOT}/Projekte/P1`],
    ]);
    expect(brief(prev, next, opts({ roots, protect: [`${ROOT}/OneDrive`] }))).toEqual([]);
  });
});

describe("mergeScan", () => {
  const entries = (list: [string, "file" | "folder", number?][]): ScanEntry[] => list.map(([rel, kind, size = 3]) => ({ rel, kind, size, mtimeMs: 1000, birthtimeMs: 900 }));
  const start = () => tree([folder("a", "A"), file("k", "known.txt", "a"), file("w", "never.txt", "a"), file("c", "Case.txt", "a"), file("s", "same.txt", "a")]);

  it("removes known files that are gone, lists never-written ones, renames by case and adds new files", () => {
    const s = start();
    const sameBefore = s.files.find((f) => f.id === "s");
    let result!: ReturnType<typeof mergeScan>;
    const { next } = produceDraft(s, (d) => {
      result = mergeScan(d, "root:company", entries([["A/case.txt", "file"], ["A/same.txt", "file"], ["A/neu.pdf", "file", 7]]), {
        rel: "A",
        depth: 1,
        known: new Set(["k", "c", "s"]),
        by: "u1",
        busy: new Set(),
      });
    });
    const names = next.files.map((f) => f.name).sort();
    expect(names).toEqual(["A", "case.txt", "neu.pdf", "never.txt", "same.txt"]);
    expect(result.toCreate).toEqual(["w"]);
    expect(result.needsFull).toBe(false);
    const added = next.files.find((f) => f.name === "neu.pdf")!;
    expect(added.parentId).toBe("a");
    expect(parseLocalKey((added.content as { key: string }).key)).toBe(added.id);
    expect(added.mime).toBe("application/pdf");
    // The untouched node keeps its identity.
    expect(next.files.find((f) => f.id === "s")).toBe(sameBefore);
  });

  it("answers needsFull for a folder the tree does not hold and changes nothing", () => {
    const s = start();
    const { next } = produceDraft(s, (d) => {
      expect(mergeScan(d, "root:company", entries([]), { rel: "Nope", depth: 1, known: new Set(), by: "u1", busy: new Set() }).needsFull).toBe(true);
    });
    expect(next).toBe(s);
  });

  it("leaves busy nodes alone", () => {
    const s = start();
    const { next } = produceDraft(s, (d) => {
      mergeScan(d, "root:company", entries([]), { rel: "A", depth: 1, known: new Set(["k"]), by: "u1", busy: new Set(["k"]) });
    });
    expect(next.files.some((f) => f.id === "k")).toBe(true);
  });
});

describe("paths and names", () => {
  it.each([
    ["Plan.pdf", 3, "Plan (3).pdf"],
    ["Notes", 2, "Notes (2)"],
    [".env", 2, ".env (2)"],
    ["a.b.c", 2, "a.b (2).c"],
  ])("numberedFileName(%s, %i) = %s", (name, n, want) => expect(numberedFileName(name, n)).toBe(want));

  it("containsRoot compares whole segments, case-blind with backslashes", () => {
    expect(containsRoot("/a/b", "/a/b/c", "/")).toBe(true);
    expect(containsRoot("/a/b", "/a/bc", "/")).toBe(false);
    expect(containsRoot("C:\\Daten", "c:/daten/x", "\\")).toBe(true);
    expect(containsRoot("", "/a", "/")).toBe(false);
  });

  it("a library below a synced library resolves through the longest matching sync", () => {
    const device = { id: "d1", userId: "u1", name: "pc", platform: "linux" as const, lastSeen: "", syncs: [
      { url: "https://x.sharepoint.com/sites/a/Docs", localPath: "/home/u/A" },
      { url: "https://x.sharepoint.com/sites/a/Docs/Projekte", localPath: "/home/u/P" },
    ] };
    const storage = { kind: "sharepoint" as const, site: "a", library: "Docs", path: "Projekte/P%201/Plan", url: "https://x.sharepoint.com/sites/a/Docs" };
    expect(storageLocalPath({ ...storage, path: "Projekte/P 1" }, device)).toBe("/home/u/P/P 1");
    expect(storageLocalPath({ ...storage, path: "Intern" }, device)).toBe("/home/u/A/Intern");
    expect(storageLocalPath({ ...storage, url: "https://y/z" }, device)).toBeUndefined();
  });

  it("localRoots leaves out other people's personal roots and archived projects; ensureDevice records this computer", () => {
    const roots: FileRoot[] = [
      { id: "root:company", kind: "company", label: "F", localPaths: { d1: "/f" } },
      { id: "root:personal:u2", kind: "personal", ownerId: "u2", label: "X", localPaths: { d1: "/x" } },
      { id: "root:p", kind: "project", projectId: "p", label: "P", localPaths: { d1: "/f/p" } },
    ];
    const s = { ...emptyState(), me: "u1", fileRoots: roots, projects: [{ id: "p", archived: true } as never] };
    expect([...localRoots(s, "d1").keys()]).toEqual([]);
    const { next, result } = produceDraft(s, (d) => ensureDevice(d, { deviceId: "d1", hostName: "pc", platform: "linux" }, [{ url: "https://u", path: "/od" }], new Date(0)));
    expect(result).toBe(true);
    expect(next.devices![0]).toMatchObject({ id: "d1", userId: "u1", platform: "linux", syncs: [{ url: "https://u", localPath: "/od" }] });
    expect([...localRoots(next, "d1").entries()]).toEqual([["root:company", "/f"]]);
    expect(produceDraft(next, (d) => ensureDevice(d, { deviceId: "d1", hostName: "pc", platform: "linux" }, [], new Date(1000))).result).toBe(false);
  });
});
