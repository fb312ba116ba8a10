import { describe, expect, it } from "vitest";
import { baseTree, project } from "../shared/testTree";
import { addLinkedRoot, lastSegment } from "./linkedRoots";
import { rootsFor } from "./fileTree";

function tree() {
  const s = baseTree();
  s.projects = [project("p1", "Halle")];
  s.fileRoots.push({ id: "root:p1", kind: "project", projectId: "p1", label: "Halle" });
  return s;
}

describe("linked project folders", () => {
  it("links folders after the main root in order, and the same folder twice keeps one root", () => {
    const s = tree();
    const a = addLinkedRoot(s, "p1", { label: " Pläne ", location: "\\\\server\\share\\Pläne", device: { id: "d1", path: "/mnt/plaene" } })!;
    const b = addLinkedRoot(s, "p1", { label: "Fotos", location: "/home/ada/Fotos" })!;
    expect(addLinkedRoot(s, "p1", { label: "x", location: "\\\\SERVER\\share\\pläne", device: { id: "d2", path: "/media/p" } })).toBe(a);
    expect(rootsFor(s, "company", "p1").map((r) => r.id)).toEqual(["root:p1", a, b]);
    const root = s.fileRoots.find((r) => r.id === a)!;
    expect(root).toMatchObject({ label: "Pläne", linked: { order: 1 }, localPaths: { d1: "/mnt/plaene", d2: "/media/p" } });
    expect(s.fileRoots.find((r) => r.id === b)!.linked).toEqual({ order: 2 });
  });

  it("answers nothing for a project that does not exist", () => {
    expect(addLinkedRoot(tree(), "gone", { location: "/x" })).toBeNull();
  });

  it.each([
    ["\\\\server\\freigabe\\Projekte\\", "Projekte"],
    ["/home/ada/Fotos", "Fotos"],
    ["C:\\Daten\\Pläne", "Pläne"],
    ["", ""],
  ])("the last segment of %j is %j", (path, name) => expect(lastSegment(path)).toBe(name));
});
