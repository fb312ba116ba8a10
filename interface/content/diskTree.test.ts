import { describe, expect, test } from "vitest";
import { DiskTree, HEAVY_FOLDER, normalizeName } from "./diskTree";

const NOW = Date.UTC(2026, 2, 11, 10);
const ROOTS = [
  { id: "root:a", path: "/gross/Projekt A", folders: ["01_Eingang", "03_Messung/Absteckdaten"] },
  { id: "root:p-g299", path: "/gross/Projekt B" },
];

function tree(total = 20000) {
  const t = new DiskTree(() => NOW);
  t.setRoots(ROOTS, total, "root:p-g299");
  return t;
}

describe("synthetic disk", () => {
  test("two generations give the same tree", () => {
    const a = tree().list("root:a", "", { limit: 50 });
    const b = tree().list("root:a", "", { limit: 50 });
    expect(a).toEqual(b);
    expect(a!.items.length).toBeGreaterThan(0);
  });

  test("the heavy folder of the last project holds its share and lists in pages, folders first", () => {
    const t = tree(20000);
    const first = t.list("root:p-g299", HEAVY_FOLDER)!;
    expect(first.total).toBe(3000);
    expect(first.items).toHaveLength(200);
    const root = t.list("root:a", "")!;
    const kinds = root.items.map((i) => i.kind);
    expect(kinds.indexOf("file") === -1 || kinds.lastIndexOf("folder") < kinds.indexOf("file")).toBe(true);
    const page2 = t.list("root:p-g299", HEAVY_FOLDER, { offset: 200, limit: 200 })!;
    expect(page2.items[0].name).not.toBe(first.items[0].name);
    const bySize = t.list("root:p-g299", HEAVY_FOLDER, { sort: "size", desc: true, limit: 3 })!;
    expect(bySize.items[0].size).toBeGreaterThanOrEqual(bySize.items[2].size);
  });

  test.each([
    ["Hoehenplan", "Höhenplan"],
    ["hohenplan export", "Höhenplan Export"],
  ])("the search for %s finds names with %s", (query, part) => {
    const hits = tree().search(query, null, 5);
    expect(hits.total).toBeGreaterThan(0);
    expect(hits.items.every((i) => i.name.includes(part))).toBe(true);
  });

  test("a search without containing matches falls back to characters in order", () => {
    const t = tree(2000);
    expect(t.search("grundriss", null, 1).total).toBeGreaterThan(0);
    const hits = t.search("grdrss", null, 5000);
    expect(hits.items.some((i) => i.name.startsWith("Grundriss"))).toBe(true);
    expect(hits.total).toBeGreaterThanOrEqual(t.search("grundriss", null, 1).total);
    expect(normalizeName("Höhen_Plan-2.dwg")).toBe("hohenplan2dwg");
  });

  test("moving onto an existing path is refused; trash and restore bring back a whole folder", () => {
    const t = tree(2000);
    const [a, b] = t.list("root:a", "", {})!.items.filter((i) => i.kind === "file");
    const base = "/gross/Projekt A";
    expect(t.apply([{ op: "move", from: `${base}/${a.name}`, to: `${base}/${b.name}` }]).result).toEqual([{ ok: false, error: "existiert" }]);
    expect(t.apply([{ op: "copy", from: `${base}/nichts`, to: `${base}/x` }]).result).toEqual([{ ok: false, error: "fehlt" }]);
    const before = t.scan(`${base}/03_Messung`, null)!;
    t.apply([{ op: "trash", path: `${base}/03_Messung`, id: "op1" }]);
    expect(t.stat("root:a", "03_Messung")).toBeNull();
    t.apply([{ op: "restore", id: "op1", to: `${base}/03_Messung` }]);
    expect(t.scan(`${base}/03_Messung`, null)!.map((e) => e.rel)).toEqual(before.map((e) => e.rel));
    expect(new TextDecoder().decode(t.read(`${base}/${a.name}`))).toBe(a.name);
  });
});
