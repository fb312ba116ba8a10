import { describe, expect, it } from "vitest";
import type { AppState } from "../../core/records";
import {
  externalLabel,
  matchesAssigneeFilter,
  moveToProject,
  pasteTasks,
  setExternals,
  taskAccess,
  taskDiagnosis,
  taskFromConversation,
  tasksFromText,
  waitingWithoutExternal,
} from "./taskItems";
import { baseTree, bucket, mail, project, task } from "../shared/testTree";

const NOW = new Date(2026, 2, 4, 9, 0);

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Halle"), project("p2", "Villa")];
  s.buckets = [
    bucket("b1-open", "p1", "Offen", "open", 0, { isDefault: true }),
    bucket("b1-wait", "p1", "Wartet", "waiting", 1),
    bucket("b2-open", "p2", "Offen", "open", 0, { isDefault: true }),
    bucket("b2-wait", "p2", "Wartet", "waiting", 1),
  ];
  s.contacts = [
    { id: "c1", name: "Kim Muster", organization: "Kunde AG", emails: ["kim@kunde.de"], phones: [], status: "confirmed", projectIds: [], source: "manual", createdAt: "" },
    { id: "c2", name: "Eva", organization: "Privat", emails: [], phones: [], status: "confirmed", projectIds: [], source: "manual", createdAt: "" },
  ];
  return s;
}

describe("externals", () => {
  it("labels contacts with their organization unless it is private", () => {
    const s = tree();
    expect(s.contacts.map(externalLabel)).toEqual(["Kim Muster (Kunde AG)", "Eva"]);
    expect(externalLabel(undefined)).toBe("Kontakt");
  });

  it("keeps only existing contacts and writes the changes to the history", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b1-wait", 10)];
    expect(waitingWithoutExternal(s, "t1")).toBe(true);
    setExternals(s, "t1", ["c1", "c1", "gone"], NOW);
    expect(s.tasks[0].externalIds).toEqual(["c1"]);
    expect(waitingWithoutExternal(s, "t1")).toBe(false);
    setExternals(s, "t1", [], NOW);
    expect(s.tasks[0].externalIds).toBeUndefined();
    expect(s.tasks[0].history!.map((h) => h.text)).toEqual(["Extern bei Kim Muster (Kunde AG)", "Nicht mehr extern bei Kim Muster (Kunde AG)"]);
  });

  it.each([
    { filters: [], want: [true, true, true] },
    { filters: ["none"], want: [false, false, true] },
    { filters: ["ext:c1"], want: [false, true, false] },
    { filters: ["u2", "ext:c1"], want: [true, true, false] },
  ])("assignee filter $filters", ({ filters, want }) => {
    const tasks = [task("a", "p1", "b1-open", 10, { assigneeIds: ["u2"] }), task("b", "p1", "b1-open", 20, { externalIds: ["c1"] }), task("c", "p1", "b1-open", 30)];
    expect(tasks.map((t) => matchesAssigneeFilter(t, filters))).toEqual(want);
  });
});

describe("pasting", () => {
  it("'copy' into the same project creates new tasks and keeps the copied ones", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b1-wait", 10, { checklist: [{ id: "cl-1", text: "x", done: false }], priority: "urgent" }), task("t2", "p1", "b1-open", 10)];
    const ids = pasteTasks(s, ["t1"], { projectId: "p1", bucketId: "b1-open", afterId: "t2" }, "copy", NOW);
    expect(s.tasks).toHaveLength(3);
    const copy = s.tasks.find((t) => t.id === ids[0])!;
    expect(copy).toMatchObject({ bucketId: "b1-open", priority: "urgent", title: "t1" });
    expect(copy.checklist[0].id).not.toBe("cl-1");
    expect(s.tasks.find((t) => t.id === "t1")!.deleted).toBeUndefined();
  });

  it("'cut' into another project lands in the bucket of the same name and deletes the source", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b1-wait", 10)];
    const [id] = pasteTasks(s, ["t1"], { projectId: "p2" }, "cut", NOW);
    expect(s.tasks.find((t) => t.id === id)).toMatchObject({ projectId: "p2", bucketId: "b2-wait" });
    expect(s.tasks.find((t) => t.id === "t1")!.deleted).toBe(true);
  });

  it("makes one task per line without bullets, numbers and check boxes, in order", () => {
    const s = tree();
    const ids = tasksFromText(s, "- Dach\n\n  2) Fenster\n[x] Türen\n• Keller", { projectId: "p1" }, NOW);
    const titles = s.tasks.filter((t) => ids.includes(t.id)).sort((a, b) => a.order - b.order).map((t) => t.title);
    expect(titles).toEqual(["Dach", "Fenster", "Türen", "Keller"]);
  });
});

describe("tasks from mails and moving onto projects", () => {
  it("assigns the conversation, names the task after the subject and attaches the mail", () => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1", subject: "AW: Fenster", body: "Bitte prüfen" })];
    const id = taskFromConversation(s, "c1", { projectId: "p1", externalId: "c1" }, NOW)!;
    const t = s.tasks.find((x) => x.id === id)!;
    expect(s.conversations.c1).toBe("p1");
    expect(t).toMatchObject({ title: "Fenster", assigneeIds: ["u1"], externalIds: ["c1"], attachments: [{ name: "Fenster", conversationId: "c1" }] });
    expect(t.notes).toMatch(/^Aus Mail von Kim Muster, .*:\nBitte prüfen$/);
    expect(taskFromConversation(s, "nope", { projectId: "p1" }, NOW)).toBeNull();
  });

  it("says why a project cannot take tasks", () => {
    const s = tree();
    s.projects.push(project("p3", "Plan", { graph: { id: "g", extra: { planId: "plan-1" } } }));
    s.graph = { tasksAccess: { read: "ok", missingPlans: ["p3"] } };
    expect(taskAccess(s, "p1")).toBeNull();
    expect(taskAccess(s, "p3")).toEqual({ kind: "gap", gap: { kind: "plans", team: undefined, projects: ["p3"] } });
    expect(taskDiagnosis(s, "p3")).toBe("Plan bekannt, mit projekt.json, Buckets 0, Aufgaben 0");
    s.setup = { modules: { tasks: false } };
    expect(taskAccess(s, "p1")).toEqual({ kind: "module" });
  });

  it("moves a task, an event, a contact and a conversation onto a project", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b1-open", 10)];
    s.events = [{ id: "ev-s", ownerId: "u1", title: "S", start: NOW.toISOString(), end: NOW.toISOString(), attendeeIds: [], recurrence: { freq: "daily" } }];
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c9" })];
    expect(moveToProject(s, "task", "t1", "p2", NOW)).toBe(true);
    expect(moveToProject(s, "event", "ev-s@2026-03-05", "p2", NOW)).toBe(true);
    expect(s.events[0].projectId).toBe("p2");
    expect(moveToProject(s, "contact", "c1", "p2", NOW)).toBe(true);
    expect(moveToProject(s, "contact", "c1", "p2", NOW)).toBe(false);
    expect(moveToProject(s, "mail", s.mails[0].id, "p2", NOW)).toBe(true);
    expect(s.conversations.c9).toBe("p2");
    expect(moveToProject(s, "task", "t1", "nope", NOW)).toBe(false);
  });
});
