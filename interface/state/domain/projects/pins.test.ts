import { describe, expect, it } from "vitest";
import { emptyState, type AppState } from "../../core/records";
import { isPinned, movePinned, movePinnedBefore, pinnedProjects, setPinned } from "./pins";
import { autoColor, nameHash, projectColor } from "./colors";

function state(pins: string[]): AppState {
  const s = emptyState();
  s.me = "u1";
  for (const id of ["a", "b", "c", "d", "old"]) s.projects.push({ id, archived: id === "old" } as AppState["projects"][number]);
  s.personalSetup = { u1: { pinnedProjects: pins } };
  return s;
}

const ids = (s: AppState) => pinnedProjects(s).map((p) => p.id);

describe("pinned projects", () => {
  it("shows pins of existing, not archived projects in order", () => {
    const s = state(["c", "gone", "old", "a"]);
    expect(ids(s)).toEqual(["c", "a"]);
    expect(isPinned(s, "old")).toBe(true);
  });

  it.each([
    [undefined, ["a", "b", "c"]],
    [0, ["c", "a", "b"]],
    [1, ["a", "c", "b"]],
    [9, ["a", "b", "c"]],
  ])("pinning at position %s", (position, order) => {
    const s = state(["a", "b"]);
    setPinned(s, "c", true, position);
    expect(ids(s)).toEqual(order);
  });

  it("pinning drops ids of deleted projects; unpinning the last pin removes the list", () => {
    const s = state(["gone", "a"]);
    setPinned(s, "b", true);
    expect(s.personalSetup!.u1.pinnedProjects).toEqual(["a", "b"]);
    setPinned(s, "a", false);
    setPinned(s, "b", false);
    expect(s.personalSetup!.u1.pinnedProjects).toBeUndefined();
  });

  it("moves within the visible list, clamped to its ends", () => {
    const s = state(["a", "old", "b", "c"]);
    expect(movePinned(s, "a", 1)).toBe(true);
    expect(ids(s)).toEqual(["b", "a", "c"]);
    expect(movePinned(s, "c", 5)).toBe(false);
    expect(movePinned(s, "c", -5)).toBe(true);
    expect(ids(s)).toEqual(["c", "b", "a"]);
    expect(movePinned(s, "d", 1)).toBe(false);
  });

  it("moves before another pin, or to the end", () => {
    const s = state(["a", "b", "c"]);
    movePinnedBefore(s, "c", "a");
    expect(ids(s)).toEqual(["c", "a", "b"]);
    movePinnedBefore(s, "c", null);
    expect(ids(s)).toEqual(["a", "b", "c"]);
    movePinnedBefore(s, "d", "b");
    expect(ids(s)).toEqual(["a", "d", "b", "c"]);
  });
});

describe("automatic colours", () => {
  it.each([
    ["p1", 3521, "green"],
    ["?", 63, "brown"],
    ["", 0, "blue"],
    ["Max Muster", undefined, "yellow"],
  ])("%j hashes to %s and takes %s", (text, hash, color) => {
    if (hash !== undefined) expect(nameHash(text)).toBe(hash);
    expect(autoColor(text)).toBe(color);
  });

  it("a project's own colour wins", () => {
    expect(projectColor({ id: "p1", iconColor: "red" })).toBe("red");
    expect(projectColor({ id: "p1" })).toBe("green");
  });
});
