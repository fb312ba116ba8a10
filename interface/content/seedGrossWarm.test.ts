import { describe, expect, it, vi } from "vitest";
import { emptyState, type AppState, type Project } from "../state/core/records";
import { setDigestSelectors } from "../state/core/digest";
import { isPublished } from "../state/core/indexes";
import { bookedTimes } from "../state/core/activityTimes";
import { warmSliced } from "./seedGross";

describe("warming a built set", () => {
  it("reads every project through the digest's selectors in slices, keeps the booked times and changes nothing", async () => {
    const tree: AppState = {
      ...emptyState(),
      projects: [{ id: "p1" }, { id: "p2" }] as Project[],
      activities: [{ id: "a1", userId: "u1", workIntervalId: "", projectId: "p1", start: "2026-03-02T08:00:00.000Z", end: "2026-03-02T09:00:00.000Z" }],
    };
    const before = JSON.stringify(tree);
    const lists = { projects: tree.projects, activities: tree.activities };
    const projectGroup = vi.fn(() => "none");
    setDigestSelectors({ projectGroup });
    await warmSliced(tree, async () => {});
    expect(projectGroup.mock.calls.map((c) => (c as unknown[])[1])).toEqual(["p1", "p2"]);
    expect(JSON.stringify(tree)).toBe(before);
    expect(tree.projects).toBe(lists.projects);
    expect(tree.activities).toBe(lists.activities);
    // Its lists count as committed, so what the first render reads of them is kept.
    expect(isPublished(tree.projects)).toBe(true);
    expect(bookedTimes(tree.activities).byProject.get("p1")).toBe(3_600_000);
  });
});
