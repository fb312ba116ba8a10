import { describe, expect, it } from "vitest";
import { emptyState, type AppState, type FileRoot } from "../../core/records";
import { dropMode, volumeKey } from "./dropMode";

const lib = (id: string, url: string): FileRoot => ({ id, kind: "project", label: id, storage: { kind: "sharepoint", site: "s", library: "Docs", path: id, url } });
const state: AppState = {
  ...emptyState(),
  fileRoots: [lib("a", "https://x/sites/s/Docs"), lib("b", "https://x/sites/s/Docs/"), lib("c", "https://x/sites/t/Docs"), { id: "usb", kind: "personal", label: "USB", localPaths: { d: "/media/u/STICK/x" } }],
  files: [{ id: "n", rootId: "a", parentId: null, name: "Plan.pdf", kind: "file" }],
};

describe("drop mode", () => {
  it.each([
    ["same library moves", "b", {}, {}, "move"],
    ["another library copies", "c", {}, {}, "copy"],
    ["a local drive copies", "usb", {}, {}, "copy"],
    ["Ctrl copies within the library", "b", { ctrlKey: true }, {}, "copy"],
    ["another window copies", "b", {}, { otherWindow: true }, "copy"],
    ["Shift moves even from another window", "c", { shiftKey: true }, { otherWindow: true }, "move"],
  ] as const)("%s", (_name, target, keys, options, want) => {
    expect(dropMode(state, ["n"], { rootId: target }, keys, "d", options)).toBe(want);
  });

  it.each([
    ["D:\\Daten\\x", "d:"],
    ["\\\\Server\\Share\\x", "\\\\server\\share"],
    ["/media/u/STICK/x", "/media/u/STICK"],
    ["/mnt/nas/x", "/mnt/nas"],
    ["/home/u", "/"],
  ])("volumeKey(%s) = %s", (path, want) => expect(volumeKey(path)).toBe(want));
});
