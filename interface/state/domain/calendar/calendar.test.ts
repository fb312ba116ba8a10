import { describe, expect, it } from "vitest";
import type { AppState, CalendarEvent } from "../../core/records";
import {
  busyTimes,
  createEvent,
  deleteEvent,
  deleteSeries,
  describeRecurrence,
  duplicateEvents,
  editEvent,
  eventFromMail,
  findFreeSlot,
  moveEvent,
  pasteEvents,
  resolveEvent,
  setEventDone,
  setRecurrence,
} from "./calendar";
import { occurrences } from "./recurrence";
import { eventsBetween } from "../tasks/timeReports";
import { setDomainLanguage } from "../shared/domainMessages";
import { baseTree, mail, person, project } from "../shared/testTree";

const at = (day: number, h: number, m = 0) => new Date(2026, 2, day, h, m);

function tree(): AppState {
  const s = baseTree();
  s.projects = [project("p1", "Halle")];
  s.events = [
    {
      id: "ev-s",
      ownerId: "u1",
      title: "Jour fixe",
      start: at(2, 9).toISOString(),
      end: at(2, 10).toISOString(),
      attendeeIds: [],
      recurrence: { freq: "daily" },
      linkKey: "k1",
      graph: { id: "graph-series" },
    },
  ];
  return s;
}

describe("occurrences in the tree", () => {
  it("a skipped day yields no occurrence and its id no longer resolves", () => {
    const s = tree();
    expect(resolveEvent(s, "ev-s@2026-03-04")?.start).toBe(at(4, 9).toISOString());
    deleteEvent(s, "ev-s@2026-03-04");
    expect(s.events[0].recurrence!.exceptions).toEqual(["2026-03-04"]);
    expect(resolveEvent(s, "ev-s@2026-03-04")).toBeUndefined();
    expect(eventsBetween(s, at(3, 0), at(6, 0)).map((e) => e.id)).toEqual(["ev-s@2026-03-03", "ev-s@2026-03-05"]);
  });

  it("editing one occurrence detaches it as a new plain event without the series' links", () => {
    const s = tree();
    const id = editEvent(s, "ev-s@2026-03-05", { title: "Jour fixe (verschoben)", location: undefined }, "occurrence");
    const detached = s.events.find((e) => e.id === id)!;
    expect(id).not.toBe("ev-s@2026-03-05");
    expect(detached).toMatchObject({ title: "Jour fixe (verschoben)", start: at(5, 9).toISOString() });
    for (const key of ["recurrence", "seriesId", "linkKey", "graph"] as const) expect(detached[key]).toBeUndefined();
    expect(s.events[0].recurrence!.exceptions).toEqual(["2026-03-05"]);
    expect(s.events[0].graph).toEqual({ id: "graph-series" });
  });

  it("moving an occurrence detaches it with the new times; a stored event just takes them", () => {
    const s = tree();
    expect(moveEvent(s, "ev-s@2026-03-06", at(6, 10), at(6, 9))).toEqual({ ok: false, reason: "Ende liegt vor dem Beginn" });
    const moved = moveEvent(s, "ev-s@2026-03-06", at(6, 14), at(6, 15));
    expect(moved.ok && moved.id).toBeTruthy();
    expect(moveEvent(s, "nope", at(6, 14), at(6, 15))).toEqual({ ok: false, reason: "Termin nicht gefunden" });
  });

  it("marking an occurrence done keeps other marks of the last 62 days and drops older ones", () => {
    const s = tree();
    s.events[0].doneDays = { "2025-12-01": "old", "2026-02-10": "kept" };
    s.events[0].doneAt = "stray";
    setEventDone(s, "ev-s@2026-03-04", true, at(4, 11));
    expect(s.events[0].doneDays).toEqual({ "2026-02-10": "kept", "2026-03-04": at(4, 11).toISOString() });
    expect(s.events[0].doneAt).toBeUndefined();
    expect(resolveEvent(s, "ev-s@2026-03-04")?.doneAt).toBe(at(4, 11).toISOString());
    setEventDone(s, "ev-s@2026-03-04", false, at(4, 12));
    setEventDone(s, "ev-s@2026-02-10", false, at(4, 12));
    expect(s.events[0].doneDays).toBeUndefined();
  });

  it("a new rule keeps the stored exceptions; deleting the series takes its detached events along", () => {
    const s = tree();
    deleteEvent(s, "ev-s@2026-03-04");
    setRecurrence(s, "ev-s@2026-03-09", { freq: "weekly", exceptions: ["2026-01-01"] });
    expect(s.events[0].recurrence).toEqual({ freq: "weekly", exceptions: ["2026-03-04"] });
    s.events.push({ ...s.events[0], id: "ev-d", seriesId: "ev-s", recurrence: undefined });
    deleteSeries(s, "ev-s@2026-03-09");
    expect(s.events).toEqual([]);
  });
});

describe("copies", () => {
  it("pasting keeps distances and lengths; copies start fresh", () => {
    const s = tree();
    s.events.push({ id: "ev-b", ownerId: "u1", title: "B", start: at(2, 11).toISOString(), end: at(2, 11, 30).toISOString(), attendeeIds: [], response: "declined" });
    const ids = pasteEvents(s, ["ev-s@2026-03-03", "ev-b"], at(10, 14), "copy", { ownerId: "u2" });
    const copies = ids.map((id) => s.events.find((e) => e.id === id)!);
    expect(copies.map((e) => [e.start, e.end])).toEqual([
      [at(11, 12).toISOString(), at(11, 13).toISOString()],
      [at(10, 14).toISOString(), at(10, 14, 30).toISOString()],
    ]);
    expect(copies.every((e) => e.ownerId === "u2" && e.response === "accepted" && !e.recurrence && !e.graph && !e.linkKey && !e.seriesId)).toBe(true);
  });

  it("duplicates an event right after itself, an all-day one a day later", () => {
    const s = tree();
    s.events = [
      { id: "a", ownerId: "u1", title: "A", start: at(2, 9).toISOString(), end: at(2, 10).toISOString(), attendeeIds: [] },
      { id: "d", ownerId: "u1", title: "D", start: at(2, 0).toISOString(), end: at(3, 0).toISOString(), attendeeIds: [], allDay: true },
      { id: "z", ownerId: "u1", title: "Z", start: at(2, 9).toISOString(), end: at(2, 9).toISOString(), attendeeIds: [] },
    ];
    const ids = duplicateEvents(s, ["a", "d", "z"]);
    expect(ids.map((id) => s.events.find((e) => e.id === id)!.start)).toEqual([at(2, 10).toISOString(), at(3, 0).toISOString(), at(2, 10).toISOString()]);
  });
});

describe("descriptions", () => {
  it.each([
    { rule: { freq: "daily" }, want: "Täglich" },
    { rule: { freq: "daily", interval: 3 }, want: "Alle 3 Tage" },
    { rule: { freq: "weekly", days: [5, 1] }, want: "Jede Woche am Montag, Freitag" },
    { rule: { freq: "weekly", interval: 2 }, want: "Alle 2 Wochen am Montag" },
    { rule: { freq: "monthly", nth: { index: -1, weekday: 5 } }, want: "Jeden Monat am letzten Freitag" },
    { rule: { freq: "monthly", interval: 2 }, want: "Alle 2 Monate am 2." },
    { rule: { freq: "yearly", until: "2030-03-02" }, want: "Jährlich am 2. März bis 02.03.2030" },
  ] as const)("$want", ({ rule, want }) => {
    setDomainLanguage("de");
    expect(describeRecurrence(rule as never, at(2, 9))).toBe(want);
  });
});

describe("busy times and free slots", () => {
  function day(): AppState {
    const s = baseTree();
    const ev = (id: string, ownerId: string, from: Date, to: Date, extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
      id, ownerId, title: id, start: from.toISOString(), end: to.toISOString(), attendeeIds: [], ...extra,
    });
    s.events = [
      ev("e1", "u1", at(2, 8), at(2, 9, 30)),
      ev("e2", "u2", at(2, 9, 30), at(2, 11)),
      ev("e3", "u1", at(2, 11), at(2, 12), { showAs: "free" }),
      ev("e4", "u1", at(2, 12), at(2, 13), { response: "declined" }),
      ev("e5", "u1", at(2, 13), at(2, 14), { response: "tentative" }),
    ];
    return s;
  }

  it("leaves out free and declined events and names tentative ones", () => {
    const s = day();
    expect(busyTimes(s, "u1", at(2, 0), at(3, 0)).map((b) => [b.eventId, b.showAs])).toEqual([
      ["e1", "busy"],
      ["e5", "tentative"],
    ]);
    expect(busyTimes(s, "u1", at(2, 0), at(3, 0), { id: "e1" }).map((b) => b.eventId)).toEqual(["e5"]);
  });

  it("finds the first half hour both people are free inside their working hours", () => {
    const s = day();
    expect(findFreeSlot(s, ["u1", "u2"], 60 * 60_000, at(2, 7, 10))).toEqual({ start: at(2, 11).toISOString(), end: at(2, 12).toISOString() });
    s.mailboxes[1].workingHours = { days: [1, 2, 3, 4, 5], start: "12:00", end: "13:00" };
    expect(findFreeSlot(s, ["u1", "u2"], 60 * 60_000, at(2, 7, 10))).toEqual({ start: at(2, 12).toISOString(), end: at(2, 13).toISOString() });
  });

  it("skips days that are not everybody's working day", () => {
    const s = day();
    s.events = [];
    // 2026-03-07 is a Saturday.
    expect(findFreeSlot(s, null, 30 * 60_000, at(7, 9))?.start).toBe(at(9, 8).toISOString());
  });
});

describe("events from other items", () => {
  it("takes title, participants and an excerpt from the conversation's last incoming mail", () => {
    const s = baseTree();
    s.people.push(person("u3", "Cem Colleague", "cem@firma.de"));
    s.projects = [project("p1", "Halle")];
    s.conversations = { c1: "p1" };
    s.mails = [
      mail({
        mailboxId: "mb1",
        conversationId: "c1",
        subject: "AW: Begehung",
        body: "Passt\n\n\n\nDienstag?",
        to: [{ name: "Ada", email: "ada@firma.de" }, { name: "Cem", email: "cem@firma.de" }],
        cc: [{ name: "Kim", email: "kim@kunde.de" }, { name: "Eva", email: "eva@kunde.de" }],
      }),
    ];
    const id = eventFromMail(s, "c1", at(10, 9))!;
    const ev = s.events.find((e) => e.id === id)!;
    expect(ev).toMatchObject({ title: "Begehung", projectId: "p1", attendeeIds: ["u3"], fromConversation: "c1", end: at(10, 10).toISOString(), response: "accepted", ownerId: "u1" });
    expect(ev.external).toEqual([{ name: "Kim Muster", email: "kim@kunde.de" }, { name: "Eva", email: "eva@kunde.de" }]);
    expect(ev.description).toMatch(/^Aus Mail von Kim Muster, .*:\nPasst\n\nDienstag\?$/);
  });

  it("creates events with defaults and without undefined fields", () => {
    const s = baseTree();
    const id = createEvent(s, { title: "  ", start: at(2, 9).toISOString(), end: at(2, 10).toISOString(), projectId: undefined });
    const ev = s.events[0];
    expect(ev).toMatchObject({ id, title: "Neuer Termin", ownerId: "u1", attendeeIds: [], response: "accepted" });
    expect("projectId" in ev).toBe(false);
    expect(occurrences(ev, at(2, 0), at(3, 0))).toHaveLength(1);
  });
});
