import { describe, expect, it } from "vitest";
import type { Task } from "../../core/records";
import { baseTree, bucket, project, task } from "../shared/testTree";
import { dueTaskReminders, ownsTaskReminder, taskConcernsMe } from "./taskReminders";

const FROM = Date.parse("2026-03-10T08:00:00.000Z");
const TO = Date.parse("2026-03-10T09:00:00.000Z");

function tree(tasks: Task[]) {
  const s = baseTree();
  s.projects = [project("p1", "Hafen", { ownerId: "u2", memberIds: ["u2", "u1"] }), project("p2", "Fremd", { ownerId: "u2", memberIds: ["u2"] })];
  s.buckets = [bucket("b-open", "p1", "Offen", "open", 0), bucket("b-done", "p1", "Fertig", "done", 1), bucket("b-gone", "p1", "Abgesagt", "canceled", 2), bucket("b2", "p2", "Offen", "open", 0)];
  s.tasks = tasks;
  return s;
}

const due = (id: string, extra: Partial<Task> = {}, bucketId = "b-open", projectId = "p1") =>
  task(id, projectId, bucketId, 0, { reminder: "2026-03-10T08:30:00.000Z", assigneeIds: ["u1"], ...extra });

describe("task reminders", () => {
  it.each<[string, Task, boolean]>([
    ["mine, due in the window", due("t"), true],
    ["exactly at the window's start", due("t", { reminder: "2026-03-10T08:00:00.000Z" }), false],
    ["exactly at the window's end", due("t", { reminder: "2026-03-10T09:00:00.000Z" }), true],
    ["without reminder", due("t", { reminder: undefined }), false],
    ["deleted", due("t", { deleted: true }), false],
    ["completed", due("t", { completedAt: "2026-03-09T08:00:00.000Z" }), false],
    ["in a done status", due("t", {}, "b-done"), false],
    ["in a status that does not count", due("t", {}, "b-gone"), false],
    ["a To Do task reminds on its own", due("t", { graph: { id: "g", extra: { todoListId: "l1" } } }), false],
    ["assigned to somebody else", due("t", { assigneeIds: ["u2"] }), false],
    ["unassigned in a project I belong to", due("t", { assigneeIds: [] }), true],
    ["unassigned in a project I am not part of", due("t", { assigneeIds: [] }, "b2", "p2"), false],
  ])("%s", (_what, t, expected) => {
    expect(dueTaskReminders(tree([t]), FROM, TO).map((x) => x.id)).toEqual(expected ? ["t"] : []);
  });

  it("knows who a task concerns and whose reminder the program raises", () => {
    const s = tree([]);
    expect(taskConcernsMe(s, task("a", "", "b-open", 0), "u1")).toBe(true);
    expect(taskConcernsMe(s, task("b", "p2", "b2", 0), "u2")).toBe(true);
    expect(ownsTaskReminder(task("c", "p1", "b-open", 0, { graph: { id: "g", extra: { planId: "x" } } }))).toBe(true);
  });
});
