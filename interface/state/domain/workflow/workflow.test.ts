import { describe, expect, it, beforeEach } from "vitest";
import { emptyState, type AppState, type Bucket, type ProjectTemplate, type Task } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { registerCommitted } from "../../core/indexes";
import {
  companyWorkflow,
  defaultWorkflow,
  editCompanyWorkflow,
  guessStatusKind,
  isActionableNow,
  isDueParked,
  isTaskDone,
  isTaskOpen,
  insertTemplateStatus,
  kindLabel,
  moveTemplateStatus,
  pickDefaultStatus,
  plannerPercent,
  progressColor,
  projectProgress,
  removeTemplateStatus,
  repairWorkflowShift,
  statusFlag,
  statusForTodo,
  statusGaps,
  taskKind,
  todoStatusOf,
  tasksOfProject,
  updateStatus,
  upgradeStatuses,
  type StatusLike,
} from "./workflow";

beforeEach(() => setDomainLanguage("de"));

describe("flags and defaults", () => {
  it.each([
    ["open", false],
    ["active", false],
    ["waiting", true],
    ["done", true],
    ["canceled", true],
  ] as const)("stopsTimer of a plain %s status is %s", (kind, stops) => {
    expect(statusFlag({ name: "x", kind }, "stopsTimer")).toBe(stops);
  });

  it("derives stopsTimer from the other effective flags", () => {
    expect(statusFlag({ name: "w", kind: "waiting", actionable: true }, "stopsTimer")).toBe(false);
    expect(statusFlag({ name: "o", kind: "open", countsTotal: false }, "stopsTimer")).toBe(true);
    expect(statusFlag({ name: "o", kind: "open", stopsTimer: true }, "stopsTimer")).toBe(true);
  });

  it("reads flags kept in a nested flags object", () => {
    expect(statusFlag({ name: "x", kind: "open", flags: { actionable: false } }, "actionable")).toBe(false);
  });

  it("treats a missing status as open", () => {
    expect(statusFlag(undefined, "actionable")).toBe(true);
    expect(statusFlag(undefined, "countsDone")).toBe(false);
  });

  it("uses the company's kind label unless blank", () => {
    const state = emptyState();
    state.setup = { kindLabels: { done: "Fertig", open: "  " } };
    expect(kindLabel(state, "done")).toBe("Fertig");
    expect(kindLabel(state, "open")).toBe("Offen");
  });
});

describe("repair", () => {
  const s = (kind: StatusLike["kind"], extra: Partial<StatusLike> = {}): StatusLike => ({ name: kind, kind, ...extra });

  it.each([
    ["empty list", [], {}],
    ["only canceled", [s("canceled"), s("canceled")], { addDone: true, addStart: true }],
    ["only done", [s("done")], { addStart: true }],
    ["open then active", [s("open"), s("active")], { doneAt: 1 }],
    ["open then canceled", [s("open"), s("active"), s("canceled")], { doneAt: 1 }],
    ["one open status", [s("open")], { addDone: true }],
    ["done by flag", [s("open"), s("active", { countsDone: true })], {}],
  ])("gaps of %s", (_name, list, gaps) => {
    expect(statusGaps(list)).toEqual(gaps);
  });

  it("appends done and puts a start status first for a list of only canceled statuses", () => {
    const { statuses, shift } = repairWorkflowShift([s("canceled")]);
    expect(shift).toBe(1);
    expect(statuses.map((x) => [x.kind, x.isDefault ?? false])).toEqual([
      ["open", true],
      ["canceled", false],
      ["done", false],
    ]);
    expect(statuses[0].name).toBe("Zu erledigen");
  });

  it("turns the last workable status into done and drops its own flags", () => {
    const { statuses, shift } = repairWorkflowShift([s("open"), s("active", { actionable: false, icon: "x" })]);
    expect(shift).toBe(0);
    expect(statuses[1]).toEqual({ name: "active", kind: "done", icon: "x" });
    expect(statuses[0].isDefault).toBe(true);
  });

  it("picks the first marked workable status, else the first actionable open one", () => {
    const list = [s("open", { actionable: false }), s("open"), s("done", { isDefault: true })];
    expect(pickDefaultStatus(list)).toBe(1);
    expect(list.map((x) => x.isDefault)).toEqual([undefined, true, undefined]);
    expect("isDefault" in list[2]).toBe(false);
  });

  it("the built-in workflow is already sound", () => {
    const list = defaultWorkflow();
    expect(statusGaps(list)).toEqual({});
    expect(companyWorkflow(emptyState()).filter((x) => x.isDefault).map((x) => x.name)).toEqual(["Zu erledigen"]);
  });
});

describe("updateStatus", () => {
  it("stores a flag only when it differs from the default", () => {
    const list: StatusLike[] = [{ name: "Todo", kind: "open", isDefault: true }, { name: "W", kind: "waiting" }];
    expect(updateStatus(list, 1, { actionable: false })).toEqual({ ok: true });
    expect("actionable" in list[1]).toBe(false);
    updateStatus(list, 1, { actionable: true });
    expect(list[1].actionable).toBe(true);
    expect(statusFlag(list[1], "stopsTimer")).toBe(false);
  });

  it("a new kind clears stored flags and makes the status eligible as start status", () => {
    const list: StatusLike[] = [{ name: "D", kind: "done", reminders: true }, { name: "C", kind: "canceled" }];
    updateStatus(list, 0, { kind: "open" });
    expect(list[0]).toEqual({ name: "D", kind: "open", isDefault: true });
  });

  it("refuses a finished start status and changes nothing", () => {
    const list: StatusLike[] = [{ name: "A", kind: "open", isDefault: true }, { name: "B", kind: "done" }];
    const before = structuredClone(list);
    const answer = updateStatus(list, 1, { isDefault: true, name: "New" });
    expect(answer).toEqual({ ok: false, reason: "Der Startstatus kann nicht erledigt oder verworfen sein" });
    expect(list).toEqual(before);
  });

  it("moves the start mark, trims names, keeps ids; only a kind or flag edit drops the guess mark", () => {
    const list = [
      { id: "b1", name: "A", kind: "open", isDefault: true },
      { id: "b2", name: "B", kind: "active", unconfirmed: true, icon: "i" },
    ] as (StatusLike & { id: string })[];
    updateStatus(list, 1, { isDefault: true, name: "  Bee ", icon: "" });
    expect(list).toEqual([
      { id: "b1", name: "A", kind: "open" },
      { id: "b2", name: "Bee", kind: "active", isDefault: true, unconfirmed: true },
    ]);
    updateStatus(list, 1, { kind: "active" });
    expect(list[1].unconfirmed).toBeUndefined();
  });

  it("answers not found for a missing index", () => {
    expect(updateStatus([], 0, { name: "x" })).toEqual({ ok: false, reason: "Nicht gefunden" });
  });
});

describe("template status lists", () => {
  const template = (): ProjectTemplate => ({
    id: "tpl", name: "T", icon: "folder", version: 1, createdAt: "", createdBy: "", active: true, folders: [],
    buckets: [
      { name: "Todo", kind: "open", isDefault: true },
      { name: "Doing", kind: "active" },
      { name: "Done", kind: "done" },
    ],
    tasks: [
      { title: "a", bucket: 0, color: "default", notes: "" },
      { title: "b", bucket: 1, color: "default", notes: "" },
      { title: "c", bucket: 2, color: "default", notes: "" },
    ],
    variables: [], roles: [], mailDrafts: [],
  });

  it("inserts before the first finished status and shifts later tasks", () => {
    const t = template();
    expect(insertTemplateStatus(t, { name: "Review", kind: "active", isDefault: true })).toBe(2);
    expect(t.buckets[2]).toEqual({ name: "Review", kind: "active" });
    expect(t.tasks.map((x) => x.bucket)).toEqual([0, 1, 3]);
  });

  it("moving a status carries the task indexes along", () => {
    const t = template();
    moveTemplateStatus(t, 0, 2);
    expect(t.buckets.map((b) => b.name)).toEqual(["Doing", "Done", "Todo"]);
    expect(t.tasks.map((x) => x.bucket)).toEqual([2, 0, 1]);
    moveTemplateStatus(t, 0, 5);
    expect(t.buckets.map((b) => b.name)).toEqual(["Doing", "Done", "Todo"]);
  });

  it("removing a used status needs another target", () => {
    const t = template();
    expect(removeTemplateStatus(t, 1, 1)).toEqual({ ok: false, reason: "Zielbucket wählen" });
    expect(removeTemplateStatus(t, 1, null)).toEqual({ ok: false, reason: "Zielbucket wählen" });
    expect(removeTemplateStatus(t, 0, 2)).toEqual({ ok: true });
    expect(t.buckets.map((b) => [b.name, b.isDefault])).toEqual([["Doing", true], ["Done", undefined]]);
    expect(t.tasks.map((x) => x.bucket)).toEqual([1, 0, 1]);
  });
});

describe("company workflow edits", () => {
  it("fails without a setup and keeps a copy of the built-in list after a successful edit", () => {
    const state = emptyState();
    expect(editCompanyWorkflow(state, () => undefined)).toEqual({ ok: false, reason: "Nicht gefunden" });
    state.setup = {};
    editCompanyWorkflow(state, (list) => {
      list.pop();
    });
    expect(state.setup.workflow).toHaveLength(5);
    const refused = editCompanyWorkflow(state, (list) => {
      list.length = 0;
      return { ok: false, reason: "no" };
    });
    expect(refused).toEqual({ ok: false, reason: "no" });
  });
});

describe("guessing kinds from Planner bucket names", () => {
  it.each([
    ["Erledigt", 0, 3, "done"],
    ["Wartet auf Kunde", 0, 3, "waiting"],
    ["In Prüfung", 0, 3, "active"],
    ["Abgebrochen", 1, 3, "canceled"],
    ["Später", 2, 4, "open"],
    ["Alpha", 2, 5, "active"],
    ["Alpha", 0, 5, "open"],
    ["Alpha", 4, 5, "done"],
    ["Alpha", 1, 2, "active"],
  ] as const)("%s at %i of %i → %s", (name, index, count, kind) => {
    expect(guessStatusKind(name, index, count)).toEqual({ kind, unconfirmed: true });
  });
});

describe("old status classes", () => {
  it("converts classes and makes the first todo the start status", () => {
    const list = [
      { name: "B", cls: "backlog" },
      { name: "T", cls: "todo" },
      { name: "R", cls: "review" },
      { name: "C", cls: "completed" },
    ] as unknown as StatusLike[];
    upgradeStatuses(list);
    expect(list).toEqual([
      { name: "B", kind: "open", icon: "circle-dashed", color: "grey" },
      { name: "T", kind: "open", isDefault: true },
      { name: "R", kind: "active", icon: "eye", color: "purple", review: true },
      { name: "C", kind: "done" },
    ]);
  });

  it("leaves a current list alone", () => {
    const list: StatusLike[] = [{ name: "a", kind: "open" }];
    upgradeStatuses(list);
    expect(list).toEqual([{ name: "a", kind: "open" }]);
  });
});

describe("Planner and To Do mapping", () => {
  const list: StatusLike[] = [
    { name: "Backlog", kind: "open" },
    { name: "Todo", kind: "open", isDefault: true },
    { name: "Doing", kind: "active", actionable: false },
    { name: "Doing2", kind: "active" },
    { name: "Wait", kind: "waiting" },
    { name: "Done", kind: "done" },
    { name: "Gone", kind: "canceled" },
  ];

  it.each([
    [0, "deferred", 0],
    [1, "notStarted", 0],
    [2, "inProgress", 50],
    [4, "waitingOnOthers", 50],
    [5, "completed", 100],
    [6, "completed", 100],
  ] as const)("status %i maps to %s / %i %%", (index, todo, percent) => {
    expect(todoStatusOf(list, list[index])).toBe(todo);
    expect(plannerPercent(list[index])).toBe(percent);
  });

  it("a missing status is not started, 0 %", () => {
    expect(todoStatusOf(list, undefined)).toBe("notStarted");
    expect(plannerPercent(undefined)).toBe(0);
  });

  it.each([
    ["completed", null, "Done"],
    ["waitingOnOthers", null, "Wait"],
    ["inProgress", null, "Doing2"],
    ["deferred", null, "Backlog"],
    ["notStarted", null, "Todo"],
    ["strange", null, "Todo"],
    ["completed", 6, "Gone"],
    ["inProgress", 2, "Doing"],
  ] as const)("To Do %s (current %s) → %s", (todo, current, name) => {
    expect(statusForTodo(list, todo, current == null ? null : list[current])?.name).toBe(name);
  });
});

describe("task judgements", () => {
  function fixture(): AppState {
    const state = emptyState();
    const b = (id: string, kind: Bucket["kind"], extra: Partial<Bucket> = {}): Bucket => ({
      id, projectId: "p", name: id, kind, order: state.buckets.length, ...extra,
    });
    state.buckets.push(
      b("open", "open", { isDefault: true }),
      b("wait", "waiting"),
      b("parked", "active", { actionable: false, parksProject: true }),
      b("idle", "active", { actionable: false }),
      b("done", "done"),
      b("gone", "canceled"),
    );
    return state;
  }
  const task = (bucketId: string, extra: Partial<Task> = {}): Task => ({
    id: "t-" + bucketId, projectId: "p", bucketId, title: "", notes: "", assigneeIds: [], createdAt: "",
    color: "default", order: 0, checklist: [], ...extra,
  });
  const now = new Date(2026, 2, 10, 12);

  it.each([
    // bucket, extra, done, open, actionable now
    ["open", {}, false, true, true],
    ["open", { completedAt: "2026-03-01T00:00:00Z" }, true, false, false],
    ["done", {}, true, false, false],
    ["gone", {}, false, false, false],
    ["wait", {}, false, true, false],
    ["wait", { due: "2026-03-10" }, false, true, true],
    ["wait", { due: "2026-03-11" }, false, true, false],
    ["parked", { due: "2026-03-01" }, false, true, true],
    ["idle", { due: "2026-03-01" }, false, true, false],
    ["missing", {}, false, true, true],
  ] as const)("task in %s %j", (bucket, extra, done, open, actionable) => {
    const state = fixture();
    const t = task(bucket, extra);
    expect(isTaskDone(state, t)).toBe(done);
    expect(isTaskOpen(state, t)).toBe(open);
    expect(isActionableNow(state, t, now)).toBe(actionable);
  });

  it("a task in a missing bucket is of kind open and never due-parked", () => {
    const state = fixture();
    const t = task("missing", { due: "2020-01-01" });
    expect(taskKind(state, t)).toBe("open");
    expect(isDueParked(state, t, now)).toBe(false);
  });

  it("progress counts tasks whose status counts toward it", () => {
    const state = fixture();
    state.tasks.push(task("open"), task("done"), task("gone"), { ...task("wait"), id: "x", deleted: true });
    expect(projectProgress(state, "p")).toEqual({ done: 1, total: 2, percent: 50 });
    expect(projectProgress(state, "none")).toEqual({ done: 0, total: 0, percent: null });
  });

  it("a committed tree answers from its indexes what a scan of a draft answers", () => {
    const draft = fixture();
    // A second status under a used id: the first one counts, as a scan finds it first.
    draft.buckets.push({ id: "done", projectId: "p", name: "late twin", kind: "open", order: 9 });
    draft.tasks.push(
      task("open", { id: "b", order: 2 }),
      task("done", { id: "a", order: 1 }),
      task("wait", { id: "c", order: 3, deleted: true }),
      task("gone", { id: "d", order: 0, projectId: "q" }),
      task("missing", { id: "e", order: 4 }),
    );
    const committed: AppState = { ...draft, buckets: [...draft.buckets], tasks: [...draft.tasks] };
    registerCommitted(committed);
    for (const state of [draft, committed]) {
      expect(tasksOfProject(state, "p").map((t) => t.id)).toEqual(["a", "b", "e"]);
      expect(projectProgress(state, "p")).toEqual({ done: 1, total: 3, percent: 33 });
      expect(draft.tasks.map((t) => isTaskOpen(state, t))).toEqual([true, false, true, false, true]);
    }
    // The caller's list is its own: sorting it leaves the index as it was.
    tasksOfProject(committed, "p").reverse();
    expect(tasksOfProject(committed, "p").map((t) => t.id)).toEqual(["a", "b", "e"]);
  });

  it.each([
    [null, "var(--ui-line-strong)"],
    [0, "hsl(0 72% 50%)"],
    [50, "hsl(63 72% 50%)"],
    [150, "hsl(125 72% 50%)"],
  ] as const)("progress colour of %s", (percent, color) => {
    expect(progressColor(percent)).toBe(color);
  });
});
