import { describe, expect, it } from "vitest";
import type { AppState } from "../../core/records";
import {
  createTask,
  deleteBucket,
  deleteTask,
  duplicateTask,
  ensureBuckets,
  moveTask,
  moveTaskToKind,
  nextDueDay,
  placeTask,
  reopenTask,
  restoreTask,
  setAssignees,
  toggleTaskDone,
  updateBucket,
  createBucket,
  MIN_ORDER_GAP,
} from "./tasks";
import { stableId } from "../../core/ids";
import { baseTree, bucket, project, task } from "../shared/testTree";
import { produceDraft } from "../../core/patches";

const NOW = new Date(2026, 0, 31, 10, 0);

/** Project p1 with Offen (start) · In Arbeit · Prüfung (review) · Erledigt. */
function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Halle", { ownerId: "u1", memberIds: ["u1", "u2"] }), project("p2", "Villa")];
  s.buckets = [
    bucket("b-open", "p1", "Offen", "open", 0, { isDefault: true }),
    bucket("b-work", "p1", "In Arbeit", "active", 1),
    bucket("b-review", "p1", "Prüfung", "active", 2, { review: true }),
    bucket("b-done", "p1", "Erledigt", "done", 3),
  ];
  return s;
}

const orderOf = (s: AppState, bucketId: string) =>
  s.tasks.filter((t) => t.bucketId === bucketId && !t.deleted).sort((a, b) => a.order - b.order).map((t) => t.id);

describe("repeating tasks", () => {
  it("a monthly task due 2026-01-31 repeats to 2026-02-28, then 2026-03-31", () => {
    const s = tree();
    const first = createTask(s, { projectId: "p1", title: "Miete", due: "2026-01-31" }, NOW);
    s.tasks.find((t) => t.id === first)!.repeat = "monthly";
    expect(toggleTaskDone(s, first, NOW)).toEqual({ ok: true });
    const second = s.tasks.find((t) => t.id !== first)!;
    expect(second).toMatchObject({ due: "2026-02-28", repeat: "monthly", repeatDay: 31, bucketId: "b-open" });
    expect(s.tasks.find((t) => t.id === first)!.repeat).toBeUndefined();
    toggleTaskDone(s, second.id, NOW);
    const third = s.tasks.find((t) => t.id !== first && t.id !== second.id)!;
    expect(third.due).toBe("2026-03-31");
  });

  it.each([
    { rule: "daily", from: "2026-03-06", want: "2026-03-07" },
    { rule: "weekdays", from: "2026-03-06", want: "2026-03-09" },
    { rule: "weekly", from: "2026-03-06", want: "2026-03-13" },
    { rule: "monthly", from: "2026-12-31", want: "2027-01-31" },
    { rule: "yearly", from: "2028-02-29", want: "2029-02-28" },
  ] as const)("$rule from $from gives $want", ({ rule, from, want }) => {
    expect(nextDueDay(rule, from)).toBe(want);
  });

  it("the repetition keeps its reminder's distance from the due day and copies the checklist undone", () => {
    const s = tree();
    const id = createTask(s, { projectId: "p1", title: "Bericht", due: "2026-03-02" }, NOW);
    const t = s.tasks.find((x) => x.id === id)!;
    t.repeat = "weekly";
    t.reminder = new Date(2026, 2, 1, 18, 0).toISOString();
    t.checklist = [{ id: "cl-1", text: "Zahlen", done: true }];
    toggleTaskDone(s, id, NOW);
    const next = s.tasks.find((x) => x.id !== id)!;
    expect(next.reminder).toBe(new Date(2026, 2, 8, 18, 0).toISOString());
    expect(next.checklist).toMatchObject([{ text: "Zahlen", done: false }]);
    expect(next.checklist[0].id).not.toBe("cl-1");
  });

  it("checking off in a project without a done status only sets the completion time", () => {
    const s = tree();
    s.buckets = s.buckets.filter((b) => b.kind !== "done");
    const id = createTask(s, { projectId: "p1" }, NOW);
    expect(toggleTaskDone(s, id, NOW)).toEqual({ ok: true });
    expect(s.tasks[0]).toMatchObject({ bucketId: "b-open", completedAt: NOW.toISOString() });
  });
});

describe("moving", () => {
  function three(s: AppState) {
    s.tasks = [task("t1", "p1", "b-open", 10), task("t2", "p1", "b-open", 20), task("t3", "p1", "b-work", 10)];
  }

  it("moving before a task of another bucket appends at the end of the target", () => {
    const s = tree();
    three(s);
    expect(moveTask(s, "t1", "b-work", "t2", NOW)).toEqual({ ok: true });
    expect(orderOf(s, "b-work")).toEqual(["t3", "t1"]);
    expect(s.tasks.find((t) => t.id === "t1")!.history!.at(-1)).toMatchObject({ text: "Offen → In Arbeit", fromBucketId: "b-open", by: "u1" });
    expect(s.tasks.find((t) => t.id === "t2")!.order).toBe(10);
  });

  it("refuses a bucket of another project", () => {
    const s = tree();
    three(s);
    s.buckets.push(bucket("b-x", "p2", "Offen", "open", 0));
    expect(moveTask(s, "t1", "b-x", null, NOW)).toEqual({ ok: false, reason: "Bucket gehört zu einem anderen Projekt" });
  });

  it("with approval by the lead, a member's move to done goes to review, and out of review it is blocked", () => {
    const s = tree();
    three(s);
    s.me = "u2";
    s.setup = { approval: { who: "lead", ids: [] } };
    expect(moveTask(s, "t1", "b-done", null, NOW)).toEqual({ ok: true, review: "Prüfung" });
    expect(s.tasks.find((t) => t.id === "t1")!.bucketId).toBe("b-review");
    expect(moveTask(s, "t1", "b-done", null, NOW)).toEqual({ ok: false, reason: "Freigabe durch Ada Lovelace" });
  });

  it("a done status sets the completion time and stops the task's running timer; leaving it clears the time", () => {
    const s = tree();
    three(s);
    s.work = [{ id: "w1", userId: "u1", start: new Date(2026, 0, 31, 8).toISOString() }];
    s.activities = [{ id: "a1", userId: "u1", workIntervalId: "w1", projectId: "p1", taskId: "t1", start: new Date(2026, 0, 31, 8).toISOString() }];
    s.timerMemory = { projectId: "p1", taskId: "t1" };
    moveTaskToKind(s, "t1", "done", null, NOW);
    const t1 = s.tasks.find((t) => t.id === "t1")!;
    expect(t1.completedAt).toBe(NOW.toISOString());
    expect(s.activities[0].end).toBe(NOW.toISOString());
    expect(s.timerMemory).toBeNull();
    expect(reopenTask(s, "t1", NOW)).toEqual({ ok: true });
    expect(t1.bucketId).toBe("b-open");
    expect(t1.completedAt).toBeUndefined();
  });

  it("placing between neighbours takes the midpoint; neighbours too close to split are renumbered first", () => {
    const s = tree();
    s.tasks = [task("a", "p1", "b-open", 10), task("b", "p1", "b-open", 10 + MIN_ORDER_GAP / 4), task("c", "p1", "b-open", 30), task("x", "p1", "b-work", 10)];
    placeTask(s, "x", "b-open", "b", "c", NOW);
    expect(s.tasks.find((t) => t.id === "x")!.order).toBe((10 + MIN_ORDER_GAP / 4 + 30) / 2);
    placeTask(s, "x", "b-open", "a", "b", NOW);
    const order = orderOf(s, "b-open");
    expect(order).toEqual(["a", "x", "b", "c"]);
    const orders = order.map((id) => s.tasks.find((t) => t.id === id)!.order);
    expect(new Set(orders).size).toBe(4);
    expect(orders[1] - orders[0]).toBeGreaterThan(1);
  });

  it("repeated splitting at the same place always keeps a strict order", () => {
    const s = tree();
    s.tasks = [task("a", "p1", "b-open", 10), task("b", "p1", "b-open", 20)];
    for (let i = 0; i < 80; i++) {
      const id = `n${i}`;
      s.tasks.push(task(id, "p1", "b-work", 10));
      placeTask(s, id, "b-open", "a", orderOf(s, "b-open")[1], NOW);
    }
    const list = orderOf(s, "b-open");
    expect(list[0]).toBe("a");
    expect(list[1]).toBe("n79");
    expect(list.at(-1)).toBe("b");
    const orders = list.map((id) => s.tasks.find((t) => t.id === id)!.order);
    for (let i = 1; i < orders.length; i++) expect(orders[i]).toBeGreaterThan(orders[i - 1]);
  });
});

describe("creating, copying, deleting", () => {
  it("a task created on top of an empty bucket gets order −10", () => {
    const s = tree();
    const id = createTask(s, { projectId: "p1", top: true }, NOW);
    expect(s.tasks.find((t) => t.id === id)).toMatchObject({ order: -10, title: "Neue Aufgabe", bucketId: "b-open", createdBy: "u1" });
  });

  it("a project without buckets gets its statuses with the ids every installation makes", () => {
    const s = tree();
    ensureBuckets(s, "p2");
    const made = s.buckets.filter((b) => b.projectId === "p2");
    expect(made.map((b) => b.id)).toEqual(made.map((_, i) => stableId("b", `p2|ablauf|${i}`)));
    expect(made.filter((b) => b.isDefault)).toHaveLength(1);
  });

  it("duplicating places the copy right after the original with new checklist ids", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-open", 10, { checklist: [{ id: "cl-a", text: "x", done: true }] }), task("t2", "p1", "b-open", 20)];
    const id = duplicateTask(s, "t1", NOW)!;
    expect(orderOf(s, "b-open")).toEqual(["t1", id, "t2"]);
    const copy = s.tasks.find((t) => t.id === id)!;
    expect(copy.title).toBe("t1 (Kopie)");
    expect(copy.checklist[0].id).not.toBe("cl-a");
    expect(copy.history).toHaveLength(1);
  });

  it("writes assignee changes to the history by name", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-open", 10, { assigneeIds: ["u1"] })];
    setAssignees(s, "t1", ["u2"], NOW);
    expect(s.tasks[0].history!.map((h) => h.text)).toEqual(["Zugewiesen: Ben Berg", "Zuweisung entfernt: Ada Lovelace"]);
  });

  it("changing a bucket's flags applies the status effects to its tasks", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-work", 10)];
    expect(updateBucket(s, "b-work", { countsDone: true }, NOW)).toEqual({ ok: true });
    expect(s.tasks[0].completedAt).toBe(NOW.toISOString());
  });

  it("a new bucket after another renumbers the project's buckets", () => {
    const s = tree();
    const id = createBucket(s, "p1", { kind: "waiting" }, "b-work");
    const list = s.buckets.filter((b) => b.projectId === "p1").sort((a, b) => a.order - b.order);
    expect(list.map((b) => b.id)).toEqual(["b-open", "b-work", id, "b-review", "b-done"]);
    expect(list.find((b) => b.id === id)!.name).toBe("Wartet");
  });
});

describe("deleting buckets", () => {
  it("needs a target while live tasks remain, and moves them there", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-work", 10)];
    expect(deleteBucket(s, "b-work", null, NOW)).toEqual({ ok: false, reason: "Zielbucket wählen" });
    expect(deleteBucket(s, "b-work", "b-open", NOW)).toEqual({ ok: true });
    expect(s.tasks[0].bucketId).toBe("b-open");
    expect(s.buckets.filter((b) => b.projectId === "p1").map((b) => [b.id, b.order])).toEqual([
      ["b-open", 0],
      ["b-review", 1],
      ["b-done", 2],
    ]);
  });

  it("with only deleted tasks needs no target; a given target takes them", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-work", 10, { deleted: true })];
    expect(deleteBucket(s, "b-work", "b-review", NOW)).toEqual({ ok: true });
    expect(s.tasks[0].bucketId).toBe("b-review");
  });

  it("without a target the deleted tasks go to the default bucket, so a restore lands in a bucket", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-work", 10)];
    deleteTask(s, "t1", NOW);
    expect(deleteBucket(s, "b-work", null, NOW)).toEqual({ ok: true });
    restoreTask(s, "t1", NOW);
    expect(s.tasks[0]).toMatchObject({ bucketId: "b-open" });
    expect(s.tasks[0].deleted).toBeUndefined();
    expect(s.tasks[0].history!.map((h) => h.text)).toEqual(["Gelöscht", "Wiederhergestellt"]);
  });

  it("refuses as a whole when approval would block one of the moves", () => {
    const s = tree();
    s.me = "u2";
    s.setup = { approval: { who: "lead", ids: [] } };
    s.tasks = [task("t1", "p1", "b-review", 10)];
    const before = JSON.stringify(s);
    expect(deleteBucket(s, "b-review", "b-done", NOW)).toEqual({ ok: false, reason: "Freigabe durch Ada Lovelace" });
    expect(JSON.stringify(s)).toBe(before);
  });

  it("picks a start status again when the start status goes", () => {
    const s = tree();
    deleteBucket(s, "b-open", null, NOW);
    expect(s.buckets.filter((b) => b.isDefault).map((b) => b.id)).toEqual(["b-work"]);
  });
});

describe("inside a store change", () => {
  it("works on a draft and keeps the tree plain", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-open", 10)];
    const { next } = produceDraft(s, (draft) => {
      moveTask(draft, "t1", "b-done", null, NOW);
      duplicateTask(draft, "t1", NOW);
    });
    expect(JSON.parse(JSON.stringify(next.tasks))).toEqual(next.tasks);
    expect(next.tasks).toHaveLength(2);
    expect(s.tasks[0].bucketId).toBe("b-open");
  });
});
