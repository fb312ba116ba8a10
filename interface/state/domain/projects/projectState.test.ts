import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Activity, AppState, CalendarEvent, FileNode, Mail } from "../../core/records";
import { setDomainLanguage } from "../shared/domainMessages";
import { applyDigest, registerCommitted, setPendingCheck } from "../../core/indexes";
import { isPendingList } from "../../core/sections";
import { digestSteps, setDigestSelectors } from "../../core/digest";
import { setMailCountRules } from "../mail/mailFolders";
import { baseTree, bucket, mail, project, task } from "../shared/testTree";
import { mailTabCount } from "../mail/mailFolders";
import { openActivity } from "../tasks/timeclock";
import { projectProgress } from "../workflow/workflow";
import {
  companyInboxCount,
  intakeFileCount,
  isOwnItem,
  myEventsState,
  nextEvent,
  openCounts,
  openEvents,
  openItems,
  personalGroup,
  personalIntakeCount,
  personalProjectState,
  projectState,
  PROJECT_DIGEST_SELECTORS,
  PROJECT_MAIL_COUNT_RULES,
  unsortedCount,
} from "./projectState";

// The start hands these to the core (state/wire.ts); so do these tests.
setDigestSelectors(PROJECT_DIGEST_SELECTORS);
setMailCountRules(PROJECT_MAIL_COUNT_RULES);

const NOW = new Date(2026, 2, 4, 10, 0).getTime();
const YESTERDAY = "2026-03-03";
const TOMORROW = "2026-03-05";

beforeEach(() => setDomainLanguage("de"));
afterEach(() => {
  setPendingCheck((state, key) => isPendingList((state as Record<string, unknown>)[key]));
  applyDigest({}, null);
});

/** Project p1 with the statuses Offen, In Arbeit, Warten and Fertig; Ada (u1) signed in. */
function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Neubau")];
  s.buckets = [
    bucket("b-open", "p1", "Offen", "open", 0),
    bucket("b-active", "p1", "In Arbeit", "active", 1),
    bucket("b-wait", "p1", "Warten", "waiting", 2),
    bucket("b-done", "p1", "Fertig", "done", 3),
  ];
  s.conversations = {};
  return s;
}

const local = (day: string, hh: number) => new Date(`${day}T${String(hh).padStart(2, "0")}:00:00`).toISOString();

function event(id: string, start: string, extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return { id, ownerId: "u1", title: id, start, end: new Date(Date.parse(start) + 3_600_000).toISOString(), attendeeIds: [], projectId: "p1", ...extra };
}

describe("tasks", () => {
  it.each([
    ["only task waits with a past due day", [{ bucketId: "b-wait", due: YESTERDAY }], { tasks: 1, waiting: 0 }, "active", "active"],
    ["only task waits, due tomorrow", [{ bucketId: "b-wait", due: TOMORROW }], { tasks: 0, waiting: 1 }, "waiting", "waiting"],
    ["one waiting, one open", [{ bucketId: "b-wait" }, { bucketId: "b-open" }], { tasks: 1, waiting: 1 }, "active", "active"],
    ["all tasks done", [{ bucketId: "b-done" }, { bucketId: "b-open", completedAt: "2026-03-01T00:00:00.000Z" }], { tasks: 0, waiting: 0 }, "done", "done"],
    ["no tasks", [], { tasks: 0, waiting: 0 }, "active", "none"],
  ] as const)("%s", (_name, tasks, counts, company, personal) => {
    const s = tree();
    s.tasks = tasks.map((t, i) => task(`t${i}`, "p1", t.bucketId, i, { assigneeIds: ["u1"], ...t }));
    expect(openCounts(s, "p1", "company", NOW)).toEqual({ ...counts, mails: 0, events: 0, total: counts.tasks });
    expect(openCounts(s, "p1", "personal", NOW)).toMatchObject(counts);
    expect(projectState(s, "p1", NOW)).toBe(company);
    expect(personalProjectState(s, "p1", NOW)).toBe(personal);
  });

  it("answers the same from the indexes of committed trees, and follows a changed task", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-wait", 0, { assigneeIds: ["u1"] })];
    registerCommitted(s);
    expect(openCounts(s, "p1", "company", NOW)).toMatchObject({ tasks: 0, waiting: 1 });
    expect(personalGroup(s, "p1", NOW)).toBe("waiting");
    const next = { ...s, tasks: [{ ...s.tasks[0], bucketId: "b-open" }] };
    registerCommitted(next);
    expect(openCounts(next, "p1", "company", NOW)).toMatchObject({ tasks: 1, waiting: 0 });
    expect(personalGroup(next, "p1", NOW)).toBe("active");
    expect(openCounts(s, "p1", "company", NOW)).toMatchObject({ tasks: 0, waiting: 1 });
  });

  it("keeps a project's state and progress per committed tree, and follows its tasks, its statuses and the day", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-wait", 0, { due: TOMORROW }), task("t2", "p1", "b-done", 1)];
    registerCommitted(s);
    const seen = (t: AppState, now = NOW) => [projectState(t, "p1", now), projectProgress(t, "p1").done];
    expect(seen(s)).toEqual(["waiting", 1]);
    const done = { ...s, tasks: s.tasks.map((t) => ({ ...t, bucketId: "b-done" })) };
    registerCommitted(done);
    expect(seen(done)).toEqual(["done", 2]);
    // "Fertig" counted as work in progress from now on.
    const reopened = { ...done, buckets: done.buckets.map((b) => (b.id === "b-done" ? { ...b, kind: "active" as const } : b)) };
    registerCommitted(reopened);
    expect(seen(reopened)).toEqual(["active", 0]);
    // The waiting task's due day comes: it is work again.
    expect(seen(s, new Date(`${TOMORROW}T10:00:00`).getTime())).toEqual(["active", 1]);
    expect(seen(s)).toEqual(["waiting", 1]);
  });

  it("a done project is active while anybody's time runs on it, and archived stays archived", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-done", 0)];
    const run: Activity = { id: "a1", userId: "u2", workIntervalId: "", projectId: "p1", start: "2026-03-04T08:00:00.000Z" };
    s.activities = [run];
    expect(projectState(s, "p1", NOW)).toBe("active");
    expect(personalProjectState(s, "p1", NOW)).toBe("none");
    s.activities = [{ ...run, userId: "u1" }];
    expect(personalProjectState(s, "p1", NOW)).toBe("active");
    s.projects[0].archived = true;
    expect(projectState(s, "p1", NOW)).toBe("archived");
  });

  it("counts only my tasks in the personal scope: assigned, or unassigned and made by me", () => {
    const s = tree();
    s.tasks = [
      task("mine", "p1", "b-open", 0, { assigneeIds: ["u1"] }),
      task("ben", "p1", "b-open", 1, { assigneeIds: ["u2"] }),
      task("made", "p1", "b-wait", 2, { history: [{ at: "", by: "u1", text: "" }] }),
    ];
    expect(openCounts(s, "p1", "company", NOW)).toMatchObject({ tasks: 2, waiting: 1 });
    expect(personalGroup(s, "p1", NOW)).toBe("active");
    s.tasks.shift();
    expect(personalGroup(s, "p1", NOW)).toBe("waiting");
  });
});

describe("mails", () => {
  function withMails(mails: Mail[]): AppState {
    const s = tree();
    s.mails = mails;
    for (const m of mails) s.conversations[m.conversationId] = "p1";
    return s;
  }

  it("counts a colleague's forward to me as an item of its own next to the conversation's open mail", () => {
    const customer = mail({ mailboxId: "mb-shared", conversationId: "c1", to: [{ name: "Info", email: "info@firma.de" }], date: "2026-03-01T09:00:00.000Z" });
    const forward = mail({ mailboxId: "mb1", conversationId: "c1", subject: "WG: Angebot", from: { name: "Ben", email: "ben@firma.de" }, date: "2026-03-02T09:00:00.000Z" });
    const s = withMails([customer, forward]);
    expect(isOwnItem(s, forward)).toBe(true);
    expect(isOwnItem(s, customer)).toBe(false);
    expect(openItems(s, s.mails, NOW)).toBe(2);
    expect(openCounts(s, "p1", "company", NOW)).toMatchObject({ mails: 2, total: 2 });
    // Personal scope: only my mailbox (and the project's share mailbox).
    expect(openCounts(s, "p1", "personal", NOW)).toMatchObject({ mails: 1 });
  });

  it.each([
    ["I had written before", { from: { name: "Ada", email: "ada@firma.de" } }],
    ["I was copied before", { cc: [{ name: "Ada", email: "ADA@firma.de" }], to: [] }],
  ])("a forward is no item of its own when %s", (_name, earlier) => {
    const first = mail({ mailboxId: "mb-shared", conversationId: "c1", date: "2026-03-01T09:00:00.000Z", ...earlier });
    const forward = mail({ mailboxId: "mb1", conversationId: "c1", subject: "FW: Angebot", from: { name: "Ben", email: "ben@firma.de" }, date: "2026-03-02T09:00:00.000Z" });
    expect(isOwnItem(withMails([first, forward]), forward)).toBe(false);
  });

  it.each([
    ["settled by age", { date: "2024-12-01T09:00:00.000Z" }, 0],
    ["sent from my address", { from: { name: "Ada", email: "ada@firma.de" } }, 0],
    ["done", { done: true }, 0],
    ["a draft", { isDraft: true }, 0],
    ["in the trash", { folderId: "mb1:trash" }, 0],
    ["outgoing", { direction: "out" as const }, 0],
    ["open", {}, 1],
  ])("a mail that is %s counts %i", (_name, fields, count) => {
    const s = withMails([mail({ mailboxId: "mb1", conversationId: "c1", ...fields })]);
    expect(openCounts(s, "p1", "personal", NOW).mails).toBe(count);
  });

  it("counts no mails while mails don't count as open work", () => {
    const s = withMails([mail({ mailboxId: "mb1", conversationId: "c1" })]);
    s.setup = { behavior: { "pref.mail.counts-as-open": { enabled: false } } };
    expect(openCounts(s, "p1", "personal", NOW).mails).toBe(0);
    expect(personalGroup(s, "p1", NOW)).toBe("done");
  });

  it("counts unsorted mail and the company list address in my inbox", () => {
    const s = tree();
    s.setup = { companyMailbox: { kind: "list", address: "Alle@firma.de" } };
    s.projects.push(project("p2", "Umbau"));
    s.conversations = { c2: "p2", c9: "gone" };
    s.mails = [
      mail({ mailboxId: "mb1", conversationId: "c1" }),
      mail({ mailboxId: "mb1", conversationId: "c1" }),
      mail({ mailboxId: "mb1", conversationId: "c2" }),
      mail({ mailboxId: "mb1", conversationId: "c9" }),
      mail({ mailboxId: "mb1", conversationId: "c3", to: [{ name: "Alle", email: "alle@firma.de" }] }),
    ];
    expect(unsortedCount(s, "mb1", NOW)).toBe(3);
    expect(companyInboxCount(s, NOW)).toBe(1);
    expect(personalIntakeCount(s, NOW)).toBe(2);
  });

  // Committed trees keep the counts per identity of the mail's lists: a tree that differs only
  // in its files answers from the kept count, a changed mail list, assignment or setting counts
  // again, as an uncommitted copy of the tree (counted afresh) does.
  it.each([
    ["a new mail", (s: AppState) => ({ ...s, mails: [...s.mails, mail({ mailboxId: "mb1", conversationId: "c4" })] })],
    ["a conversation assigned", (s: AppState) => ({ ...s, conversations: { ...s.conversations, c1: "p1" } })],
    ["a mail read and done", (s: AppState) => ({ ...s, mails: s.mails.map((m, i) => (i ? m : { ...m, read: true, done: true })) })],
    ["my start set after the mails", (s: AppState) => ({ ...s, personalSetup: { u1: { since: "2030-01-01T00:00:00.000Z", behavior: { "pref.mail.before-start-settled": { enabled: true } } } } }) as AppState],
  ] as const)("committed trees count again after %s", (_name, change) => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1" }), mail({ mailboxId: "mb1", conversationId: "c2" })];
    registerCommitted(s);
    expect(unsortedCount(s, "mb1", NOW)).toBe(2);
    expect(mailTabCount(s, { scope: "personal" })).toBe(2);
    const next = change(s);
    const fresh = structuredClone(next);
    registerCommitted(next);
    expect(unsortedCount(next, "mb1", NOW)).toBe(unsortedCount(fresh, "mb1", NOW));
    expect(mailTabCount(next, { scope: "personal" })).toBe(mailTabCount(fresh, { scope: "personal" }));
    expect([unsortedCount(next, "mb1", NOW), mailTabCount(next, { scope: "personal" })]).not.toEqual([2, 2]);
  });

  it("a committed tree that differs only in its files answers from the kept counts", () => {
    const s = tree();
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1" }), mail({ mailboxId: "mb1", conversationId: "c2" })];
    registerCommitted(s);
    expect([unsortedCount(s, "mb1", NOW), mailTabCount(s, { scope: "personal" })]).toEqual([2, 2]);
    const next = { ...s, files: [] };
    registerCommitted(next);
    // Changed behind the store's back: only a count worked out again would see it.
    s.mails[0].done = true;
    s.mails[0].read = true;
    expect([unsortedCount(next, "mb1", NOW), mailTabCount(next, { scope: "personal" })]).toEqual([2, 2]);
  });
});

describe("intake files", () => {
  const node = (id: string, parentId: string | null, extra: Partial<FileNode> = {}): FileNode => ({ id, rootId: "r1", parentId, name: id, kind: "file", ...extra });
  const folder = (id: string, parentId: string | null, extra: Partial<FileNode> = {}) => node(id, parentId, { kind: "folder", ...extra });

  it.each([
    ["a file in the intake folder", [node("f", "in")], 1],
    ["a trashed file", [node("f", "in", { trashedAt: "2026-03-01T00:00:00Z" })], 0],
    ["a folder in the intake folder", [folder("sub", "in")], 0],
    ["a file one level further down", [folder("sub", "in"), node("f", "sub")], 0],
    ["a file of another root under the same folder id", [node("f", "in", { rootId: "r2" })], 1],
    ["files in an intake folder inside a trashed folder", [node("f", "in2"), node("g", "in2")], 0],
    ["files in two intake folders", [node("f", "in"), node("g", "in"), node("h", "in3")], 3],
  ] as const)("%s", (_what, files, count) => {
    const s = tree();
    s.setup = { intakeFolders: ["in", "in2", "in3"] };
    s.files = [
      folder("top", null),
      folder("in", "top"),
      folder("bin", "top", { trashedAt: "2026-03-01T00:00:00Z" }),
      folder("in2", "bin"),
      folder("in3", null),
      ...files,
    ];
    registerCommitted(s);
    expect(intakeFileCount(s, "company")).toBe(count);
  });
});

describe("events", () => {
  it.each([
    ["now", true],
    ["eve", true],
    ["day", false],
  ] as const)("with the setting %s an event tomorrow counts today: %s", (setting, open) => {
    const s = tree();
    s.personalSetup = { u1: { eventCount: setting } };
    s.events = [event("e1", local(TOMORROW, 9))];
    expect(openEvents(s, "p1", "personal", NOW).length).toBe(open ? 1 : 0);
    expect(myEventsState(s, "p1", NOW)).toBe(open ? "ahead" : "planned");
    expect(personalProjectState(s, "p1", NOW)).toBe(open ? "active" : "planned");
    expect(nextEvent(s, "p1", NOW)?.id ?? null).toBe(open ? null : "e1");
  });

  it("merges a series, skips done occurrences and counts a meeting once for the company", () => {
    const s = tree();
    const series = event("daily", local("2026-03-02", 10), { recurrence: { freq: "daily" }, doneDays: { "2026-03-05": "x" } });
    s.personalSetup = { u1: { eventCount: "now" } };
    s.events = [
      series,
      event("ben-copy", local("2026-03-04", 15), { ownerId: "u2", title: "Abnahme" }),
      event("ada-copy", local("2026-03-04", 15), { title: "Abnahme" }),
      event("declined", local("2026-03-04", 16), { response: "declined" }),
      event("past", local("2026-03-01", 9)),
    ];
    expect(openEvents(s, "p1", "company", NOW).map((e) => e.id).sort()).toEqual(["ben-copy", "daily@2026-03-04"]);
    expect(openEvents(s, "p1", "personal", NOW).map((e) => e.id).sort()).toEqual(["ada-copy", "daily@2026-03-04"]);
    s.events = [series];
    const later = new Date(2026, 2, 4, 11, 0).getTime();
    expect(openEvents(s, "p1", "personal", later)).toEqual([]);
    expect(nextEvent(s, "p1", later)!.id).toBe("daily@2026-03-06");
    s.events = [event("past", local("2026-03-01", 9))];
    expect(myEventsState(s, "p1", NOW)).toBe("past");
    expect(personalProjectState(s, "p1", NOW)).toBe("done");
  });
  it.each(["day", "eve", "now"] as const)("a committed list's kept counts follow the clock across ends and midnights (setting %s)", (setting) => {
    const s = tree();
    s.personalSetup = { u1: { eventCount: setting } };
    s.events = [
      event("today", local("2026-03-04", 10)),
      event("tomorrow", local(TOMORROW, 9), { ownerId: "u2" }),
      event("daily", local("2026-03-02", 12), { recurrence: { freq: "daily" }, doneDays: { "2026-03-05": "x" } }),
    ];
    registerCommitted(s);
    const at = (day: string, hh: number, mm = 0) => new Date(`${day}T${String(hh).padStart(2, "0")}:${String(mm).padStart(2, "0")}:00`).getTime();
    // Forward through the ends of today's event and of the series' occurrence, over midnight, then back.
    const times = [NOW, at("2026-03-04", 10, 59), at("2026-03-04", 11, 1), at("2026-03-04", 13, 1), at("2026-03-04", 23, 59), at(TOMORROW, 0, 1), at(TOMORROW, 10, 1), at(TOMORROW, 13, 1), NOW];
    for (const t of times) {
      for (const scope of ["company", "personal"] as const) {
        expect(openCounts(s, "p1", scope, t).events, `${scope} at ${new Date(t).toString()}`).toBe(openEvents(structuredClone(s), "p1", scope, t).length);
      }
    }
  });
});

describe("digest", () => {
  it("stands in for pending sections, only for that very tree", () => {
    const s = tree();
    const pending = (_state: object, key: string) => key === "mails" || key === "events";
    setPendingCheck(pending);
    applyDigest(
      s,
      {
        v: 10, "ev<": NOW + 3_600_000, "oc|company|p1": { tasks: 7, waiting: 1, mails: 3 }, "oe|company|p1": 2, "pg|p1": "waiting", "me|p1": "planned", "um|mb1": 4,
        "ne|p1": { id: "e1", title: "Abnahme", start: local(TOMORROW, 9), end: local(TOMORROW, 10) },
      },
      pending,
    );
    expect(nextEvent(s, "p1", NOW)?.title).toBe("Abnahme");
    expect(openCounts(s, "p1", "company", NOW)).toEqual({ tasks: 7, waiting: 1, mails: 3, events: 2, total: 12 });
    expect(personalProjectState(s, "p1", NOW)).toBe("waiting");
    expect(unsortedCount(s, "mb1", NOW)).toBe(4);
    // Past its "ev<" the stored count still stands in while the events come in: the idle loading brings them soon.
    expect(openCounts(s, "p1", "company", NOW + 7_200_000).events).toBe(2);
    expect(openCounts({ ...s }, "p1", "company", NOW)).toEqual({ tasks: 0, waiting: 0, mails: 0, events: 0, total: 0 });
  });

  it("stands in for the sidebar's intake counts and running activity, only for that very tree", () => {
    const s = tree();
    s.setup = { companyMailbox: { kind: "list", address: "alle@firma.de" }, intakeFolders: ["in-c"] };
    s.personalSetup = { [s.me]: { intakeFolders: ["in-p"] } } as AppState["personalSetup"];
    const running = { id: "a1", userId: s.me, projectId: "p1", start: new Date(NOW).toISOString() } as Activity;
    const pending = (_state: object, key: string) => key === "mails" || key === "files" || key === "activities";
    setPendingCheck(pending);
    applyDigest(s, { v: 10, ci: 5, "if|company": 3, "if|personal": 2, [`oa|${s.me}`]: { a: running } }, pending);
    expect([companyInboxCount(s, NOW), intakeFileCount(s, "company"), intakeFileCount(s, "personal"), openActivity(s)?.id]).toEqual([5, 3, 2, "a1"]);
    // Any other tree (the next commit, a change's draft) reads its own lists.
    const other = { ...s };
    expect([companyInboxCount(other, NOW), intakeFileCount(other, "company"), intakeFileCount(other, "personal"), openActivity(other)]).toEqual([0, 0, 0, undefined]);
  });

  it("is written with the project states and counts", () => {
    const s = tree();
    s.tasks = [task("t1", "p1", "b-wait", 0, { assigneeIds: ["u1"], due: YESTERDAY })];
    s.mails = [mail({ mailboxId: "mb1", conversationId: "c1" })];
    const steps = digestSteps(s, NOW);
    let r = steps.next();
    while (!r.done) r = steps.next();
    const d = r.value;
    expect(d["pg|p1"]).toBe("active");
    expect(d["me|p1"]).toBe("none");
    expect(d["ne|p1"]).toBeNull();
    expect(d["oc|company|p1"]).toEqual({ tasks: 1, waiting: 0, mails: 0 });
    expect(d["oe|personal|p1"]).toBe(0);
    expect(d["um|mb1"]).toBe(1);
    expect(d["mt|personal|"]).toBe(mailTabCount(s, { scope: "personal" }));
    expect([d.ci, d["if|company"], d["if|personal"], d[`oa|${s.me}`]]).toEqual([0, 0, 0, null]);
    expect(typeof d["ev<"]).toBe("number");
  });

  it("warms the first screen's caches in steps of their own", () => {
    const s = tree();
    const parts = Object.keys(PROJECT_DIGEST_SELECTORS.warm ?? {}).length;
    expect(parts).toBeGreaterThan(1);
    // Each warming is a pause of the digest: warming more pauses it as often more.
    const pausesOf = () => {
      const run = digestSteps(s, NOW);
      let n = 0;
      while (!run.next().done) n += 1;
      return n;
    };
    const withWarm = pausesOf();
    setDigestSelectors({ warm: {} });
    try {
      expect(pausesOf()).toBe(withWarm - parts);
    } finally {
      setDigestSelectors(PROJECT_DIGEST_SELECTORS);
    }
  });
});
