import { describe, expect, it } from "vitest";
import type { Task } from "../../core/records";
import { baseTree, bucket, project, task } from "../shared/testTree";
import { openTaskCounts, taskCounts, taskCountsByAssignee } from "./taskCounts";

const NOW = new Date(2026, 2, 10, 12, 0);

function tree(tasks: Task[]) {
  const s = baseTree();
  s.projects = [project("p1", "Hafen"), project("p2", "Alt", { archived: true })];
  s.buckets = [
    bucket("b-open", "p1", "Offen", "open", 0),
    // A waiting status that does not remind: its late tasks are open but not overdue.
    bucket("b-quiet", "p1", "Wartet", "waiting", 1, { reminders: false }),
    bucket("b-done", "p1", "Fertig", "done", 2),
    bucket("b2", "p2", "Offen", "open", 0),
  ];
  s.tasks = tasks;
  return s;
}

const t = (id: string, extra: Partial<Task> = {}, bucketId = "b-open", projectId = "p1") => task(id, projectId, bucketId, 0, { assigneeIds: ["u1"], ...extra });

describe("task counters", () => {
  it.each<[string, Task, { open: number; overdue: number }]>([
    ["open, not due", t("a"), { open: 1, overdue: 0 }],
    ["due yesterday in a status that reminds", t("a", { due: "2026-03-09" }), { open: 1, overdue: 1 }],
    ["due today", t("a", { due: "2026-03-10" }), { open: 1, overdue: 0 }],
    ["late in a status without the reminders flag", t("a", { due: "2026-03-01" }, "b-quiet"), { open: 1, overdue: 0 }],
    ["done", t("a", { due: "2026-03-01" }, "b-done"), { open: 0, overdue: 0 }],
    ["completed", t("a", { due: "2026-03-01", completedAt: "2026-03-02T08:00:00Z" }), { open: 0, overdue: 0 }],
    ["deleted", t("a", { due: "2026-03-01", deleted: true }), { open: 0, overdue: 0 }],
  ])("%s", (_what, one, expected) => {
    const s = tree([one]);
    expect(taskCounts(s, s.tasks, NOW)).toEqual(expected);
  });

  it("counts per assignee, with none for tasks without assignees and outside contacts", () => {
    const s = tree([
      t("a", { assigneeIds: ["u1", "u2"], due: "2026-03-01" }),
      t("b", { assigneeIds: [] }),
      t("c", { assigneeIds: [], externalIds: ["k1"] }),
      t("d", { assigneeIds: ["u2"] }, "b-done"),
    ]);
    expect(Object.fromEntries(taskCountsByAssignee(s, s.tasks, NOW))).toEqual({
      u1: { open: 1, overdue: 1 },
      u2: { open: 1, overdue: 1 },
      none: { open: 1, overdue: 0 },
    });
  });

  it("leaves out archived projects in the overall count", () => {
    const s = tree([t("a"), t("b", {}, "b2", "p2")]);
    expect(openTaskCounts(s, NOW)).toEqual({ open: 1, overdue: 0 });
  });
});
